/*
 * Decodes, checks and escapes byte strings that need not be UTF-8, and words system errors. One
 * stepping function decides what a valid character is; the validity check, the decoder and the
 * lossy conversion all go by its answer, so they agree on where a sequence ends. Message text is
 * first repaired to valid UTF-8 and then escaped character by character. The debug form decodes
 * the raw bytes instead, so that a bad byte shows its own value.
 */
#include "base/text.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace palvex {

namespace {

// Length of the UTF-8 sequence at p (at most n bytes): a whole valid character when *valid,
// else the maximal prefix of a valid sequence (at least one byte), which is replaced as a unit.
size_t utf8_step(const unsigned char* p, size_t n, bool* valid) {
  const unsigned char b = p[0];
  *valid = false;
  if (b < 0x80) {
    *valid = true;
    return 1;
  }
  size_t len;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  // C0 and C1 could only start overlong forms of ASCII, so two-byte leads begin at C2. Bytes 80 to
  // BF only continue a character, and leads above F4 would pass U+10FFFF.
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    // After E0 a second byte below A0 would be overlong; after ED one above 9F would encode a
    // surrogate.
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return 1;
  }
  size_t i = 1;
  for (; i < len; ++i) {
    if (i >= n) return i;
    const unsigned char c = p[i];
    const unsigned char l = i == 1 ? lo : 0x80, h = i == 1 ? hi : 0xBF;
    // The offending byte is not counted, so the caller reads it afresh: E2 82 41 returns 2, and 41
    // is then an ordinary 'A'.
    if (c < l || c > h) return i;
  }
  *valid = true;
  return len;
}

}  // namespace

std::optional<Utf8Char> utf8_char_at(std::string_view bytes, size_t i) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + i;
  bool valid;
  const size_t len = utf8_step(p, bytes.size() - i, &valid);
  if (!valid) return std::nullopt;
  static constexpr unsigned char LEAD_MASK[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  // The mask, indexed by length, strips the length bits of the lead. For E2 82 AC it leaves 2,
  // then the loop makes 0x82 and finally 0x20AC.
  char32_t cp = p[0] & LEAD_MASK[len];
  for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (p[k] & 0x3F);
  return Utf8Char{cp, len};
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool is_valid_utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t i = 0;
  const size_t n = bytes.size();
  while (i < n) {
    // Eight ASCII bytes at a time: whole files pass here.
    uint64_t word;
    // The mask tests the top bit of every byte, so byte order does not matter, and memcpy permits
    // any alignment.
    if (n - i >= 8 && (std::memcpy(&word, p + i, 8), (word & 0x8080808080808080ULL) == 0)) {
      i += 8;
      continue;
    }
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    bool valid;
    i += utf8_step(p + i, n - i, &valid);
    if (!valid) return false;
  }
  return true;
}

std::string_view trim_blanks(std::string_view text, std::string_view blanks) {
  const size_t first = text.find_first_not_of(blanks);
  // Empty or all-blank text gives an empty view at the end of `text`, not a detached one.
  if (first == std::string_view::npos) return text.substr(text.size());
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t i = 0;
  while (i < bytes.size()) {
    bool valid;
    const size_t len = utf8_step(p + i, bytes.size() - i, &valid);
    if (valid) {
      out.append(bytes.data() + i, len);
    } else {
      out += "\xEF\xBF\xBD";
    }
    // The step is at least 1 even for invalid bytes, so the loop always advances.
    i += len;
  }
  return out;
}

std::string control_escape(char32_t c) {
  switch (c) {
    case 0: return "\\0";
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\r': return "\\r";
    default: break;
  }
  if (c >= 0x20 && c != 0x7F && (c < 0x80 || c > 0x9F)) return {};
  static constexpr char HEX[] = "0123456789abcdef";
  std::string digits;
  // Digits come out lowest first, hence the insertion at the front: 0x1B gives "1b". Zero would
  // give no digits, but it has returned above.
  for (char32_t v = c; v != 0; v >>= 4) digits.insert(digits.begin(), HEX[v & 0xF]);
  return "\\u{" + digits + "}";
}

std::string message_text(std::string_view bytes) {
  const std::string text = lossy_utf8(bytes);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const std::optional<Utf8Char> c = utf8_char_at(text, i);  // always valid after lossy_utf8
    const size_t len = c ? c->length : 1;
    const std::string escape = c ? control_escape(c->code_point) : std::string();
    if (escape.empty()) {
      out.append(text, i, len);
    } else {
      out += escape;
    }
    i += len;
  }
  return out;
}

std::string quoted_text(std::string_view bytes) { return "\"" + message_text(bytes) + "\""; }

std::string debug_quoted(std::string_view bytes) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out = "\"";
  for (size_t i = 0; i < bytes.size();) {
    const std::optional<Utf8Char> c = utf8_char_at(bytes, i);
    if (!c) {  // not UTF-8: the byte stays visible instead of passing through raw
      const auto byte = static_cast<unsigned char>(bytes[i]);
      out += "\\x";
      out += HEX[byte >> 4];
      out += HEX[byte & 0xF];
      // Only one byte is skipped, so a truncated E2 82 shows as \xe2\x82, one escape per byte.
      ++i;
      continue;
    }
    if (c->code_point == '"' || c->code_point == '\\') {
      out += '\\';
      out += bytes[i];
    } else if (const std::string escape = control_escape(c->code_point); !escape.empty()) {
      out += escape;
    } else {
      out.append(bytes, i, c->length);
    }
    i += c->length;
  }
  return out + "\"";
}

std::string path_display(const std::filesystem::path& path) { return message_text(path.native()); }

std::string os_error_description(int errnum) {
  // The result is null for a number the C library does not know, which the fallback text covers.
  const char* desc = strerrordesc_np(errnum);
  return desc ? desc : "Unknown error " + std::to_string(errnum);
}

std::string os_error_text(int errnum) {
  return os_error_description(errnum) + " (os error " + std::to_string(errnum) + ")";
}

}  // namespace palvex
