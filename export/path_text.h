// Texts of paths and operating-system errors as the user sees them in export messages and
// files.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace palvex {

// A path's bytes as text, invalid UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& p);

// The system's description of the error, then " (os error N)".
std::string os_error_text(const std::error_code& ec);

}  // namespace palvex
