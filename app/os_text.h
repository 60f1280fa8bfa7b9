// Texts of operating-system failures as the command line shows them.
#pragma once

#include <filesystem>
#include <string>

namespace palvex {

// The system's message for an errno value followed by " (os error N)":
// "No such file or directory (os error 2)".
std::string system_error_text(int errnum);

// "{}: {}": the path as displayed, then the system's message for the errno value.
std::string io_error_with_path(const std::filesystem::path& path, int errnum);

}  // namespace palvex
