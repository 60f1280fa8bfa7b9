// Text that reaches the user: UTF-8 checks, path display and system-error texts.
// Everything here is independent of the process locale.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace palvex {

// True when `bytes` is well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// `bytes` read as UTF-8, each maximal invalid sequence replaced by one U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// The display text of a path in messages: its bytes read as UTF-8 with replacements.
std::string path_display(const std::filesystem::path& path);

// The system's description of an error number, in English whatever the locale.
std::string os_error_description(int errnum);

// A system error as "{description} (os error {number})", the description in English.
std::string os_error_text(int errnum);

}  // namespace palvex
