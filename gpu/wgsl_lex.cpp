// The tokenizer of the WGSL subset.
#include "base/text.h"
#include "gpu/wgsl_internal.h"

#include <array>
#include <charconv>

namespace palvex::gpu::wgsl {
namespace {

// ASCII ranges are spelled out, so the result does not depend on the locale, and a byte of 0x80 or
// above never starts or continues an identifier.
bool is_ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) { return is_ident_start(c) || is_digit(c); }
bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Longest first, so that `<<=` is not read as `<` `<=`.
constexpr std::array<std::string_view, 21> LONG_PUNCT = {
    "<<=", ">>=", "->", "<=", ">=", "==", "!=", "&&", "||", "<<", ">>",
    "++",  "--",  "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^="};
// Tried only after LONG_PUNCT, comments and numbers: by then a `/` opens no comment and a `.` has
// no digit after it.
constexpr std::string_view SHORT_PUNCT = "{}()[]<>=+-*/%&|^~!,;:.@";

// Picks the clearest form for the message: printable ASCII is quoted, a decodable UTF-8 character
// is given as a code point, and a byte that does not decode is shown in hex.
std::string unexpected_character(std::string_view source, size_t i) {
  const char c = source[i];
  if (c > ' ' && c < 0x7f) return "unexpected character " + code(std::string_view(&source[i], 1));
  if (const auto u = utf8_char_at(source, i)) {
    char hex[16];
    const auto r = std::to_chars(hex, hex + sizeof hex, static_cast<uint32_t>(u->code_point), 16);
    std::string digits(hex, r.ptr);
    // to_chars writes lower-case digits; é goes from `e9` to `E9` and is then padded to `00E9`.
    for (char& d : digits) d = static_cast<char>(d >= 'a' ? d - 'a' + 'A' : d);
    while (digits.size() < 4) digits.insert(digits.begin(), '0');
    return "unexpected character U+" + digits;
  }
  char hex[4];
  // Without the cast, a byte such as 0xff would print as a negative number where char is signed.
  const auto r = std::to_chars(hex, hex + sizeof hex, static_cast<unsigned char>(c), 16);
  return "unexpected byte 0x" + std::string(hex, r.ptr);
}

}  // namespace

std::vector<Token> tokenize(std::string_view s) {
  std::vector<Token> out;
  uint32_t line = 1;
  size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '\n') {
      ++line;
      ++i;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f') {
      ++i;
      continue;
    }
    if (s.substr(i, 2) == "//") {
      while (i < s.size() && s[i] != '\n') ++i;
      // The newline is left for the top of the loop, which counts it.
      continue;
    }
    if (s.substr(i, 2) == "/*") {
      // Block comments nest in WGSL.
      const uint32_t start_line = line;
      int depth = 0;
      do {
        // Reports the line where the outermost comment opened, since the end of the source would
        // not help find it.
        if (i >= s.size()) fail(start_line, "unterminated comment");
        if (s.substr(i, 2) == "/*") {
          ++depth;
          i += 2;
        } else if (s.substr(i, 2) == "*/") {
          --depth;
          i += 2;
        } else {
          if (s[i] == '\n') ++line;
          ++i;
        }
      } while (depth > 0);
      continue;
    }
    const size_t start = i;
    if (is_ident_start(c)) {
      while (i < s.size() && is_ident_char(s[i])) ++i;
      out.push_back({Tok::Ident, s.substr(start, i - start), line});
      continue;
    }
    if (is_digit(c) || (c == '.' && i + 1 < s.size() && is_digit(s[i + 1]))) {
      bool is_float = false;
      if (c == '0' && i + 1 < s.size() && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        // `f` counts as a digit here, so `0x1f` is one Int and never reaches the float suffix test
        // below.
        i += 2;
        while (i < s.size() && is_hex_digit(s[i])) ++i;
        if (i < s.size() && (s[i] == '.' || s[i] == 'p' || s[i] == 'P'))
          fail(line, "hexadecimal floating-point literals are not supported");
      } else {
        while (i < s.size() && is_digit(s[i])) ++i;
        if (i < s.size() && s[i] == '.') {
          is_float = true;
          ++i;
          while (i < s.size() && is_digit(s[i])) ++i;
        }
        if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
          is_float = true;
          ++i;
          if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
          if (i >= s.size() || !is_digit(s[i])) fail(line, "malformed number " + code(s.substr(start, i - start)));
          while (i < s.size() && is_digit(s[i])) ++i;
        }
      }
      // A suffix stays in the token's text, and `f` or `h` makes even `1f` a Float.
      if (i < s.size() && (s[i] == 'f' || s[i] == 'h')) {
        is_float = true;
        ++i;
      } else if (i < s.size() && (s[i] == 'i' || s[i] == 'u')) {
        ++i;
      }
      // Takes the rest of the run so that `12abc` is reported whole instead of splitting into `12`
      // and `abc`.
      if (i < s.size() && is_ident_char(s[i])) {
        while (i < s.size() && is_ident_char(s[i])) ++i;
        fail(line, "malformed number " + code(s.substr(start, i - start)));
      }
      out.push_back({is_float ? Tok::Float : Tok::Int, s.substr(start, i - start), line});
      continue;
    }
    bool matched = false;
    // The first match wins, so two adjacent closing `>` come out as a single `>>` token.
    for (const std::string_view p : LONG_PUNCT) {
      if (s.substr(i, p.size()) == p) {
        out.push_back({Tok::Punct, s.substr(i, p.size()), line});
        i += p.size();
        matched = true;
        break;
      }
    }
    if (matched) continue;
    if (SHORT_PUNCT.find(c) != std::string_view::npos) {
      out.push_back({Tok::Punct, s.substr(i, 1), line});
      ++i;
      continue;
    }
    fail(line, unexpected_character(s, i));
  }
  out.push_back({Tok::End, {}, line});
  return out;
}

}  // namespace palvex::gpu::wgsl
