// Text that reaches the user: UTF-8 checks, path display and system-error texts.
// Everything here is independent of the process locale.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace palvex {

// True when `bytes` is well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// One character of a UTF-8 text: its code point and its length in bytes.
struct Utf8Char {
  char32_t code_point = 0;
  size_t length = 0;
};

// The character that starts at bytes[i] (i below the size), or nothing when the bytes there
// are not a valid UTF-8 sequence.
std::optional<Utf8Char> utf8_char_at(std::string_view bytes, size_t i);

// Whether `c` is one of Unicode's White_Space characters.
bool is_white_space(char32_t c);

// `text` without the characters of `blanks` at either end.
std::string_view trim_blanks(std::string_view text, std::string_view blanks);

// `bytes` read as UTF-8, each maximal invalid sequence replaced by one U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// How a message shows a control character: "\\0", "\\t", "\\n", "\\r", and "\\u{..}" with the
// code point in lower-case hex for the other C0 controls, DEL and the C1 controls (U+0080 to
// U+009F); empty for every other character, which is shown as itself.
std::string control_escape(char32_t c);

// A name or path from input as a message shows it: its bytes read as UTF-8 with replacements
// (lossy_utf8), every control character escaped (control_escape), so that no input can put a
// raw control character, a line break or a NUL into a message. Quotes and backslashes stay.
std::string message_text(std::string_view bytes);

// message_text between double quotes: how messages show a name ("link \"arm\": …").
std::string quoted_text(std::string_view bytes);

// How a refusal quotes the text it found: between double quotes, with \" and \\ escaped,
// control characters as control_escape gives them and each byte that is not UTF-8 as "\xNN".
std::string debug_quoted(std::string_view bytes);

// The display text of a path in messages: message_text of its bytes.
std::string path_display(const std::filesystem::path& path);

// The system's description of an error number, in English whatever the locale.
std::string os_error_description(int errnum);

// A system error as "{description} (os error {number})", the description in English.
std::string os_error_text(int errnum);

}  // namespace palvex
