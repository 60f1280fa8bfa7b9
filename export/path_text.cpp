#include "export/path_text.h"

namespace palvex {

namespace {

bool in(unsigned char c, unsigned lo, unsigned hi) { return c >= lo && c <= hi; }

// The length of the valid UTF-8 sequence at the start of s, or 0 with `bad` set to the number
// of bytes that form the maximal invalid prefix (at least 1).
size_t valid_sequence(std::string_view s, size_t& bad) {
  const auto c0 = static_cast<unsigned char>(s[0]);
  if (c0 < 0x80) return 1;
  size_t need = 0;
  unsigned lo = 0x80, hi = 0xBF;  // range of the second byte
  if (in(c0, 0xC2, 0xDF)) {
    need = 1;
  } else if (c0 == 0xE0) {
    need = 2, lo = 0xA0;
  } else if (in(c0, 0xE1, 0xEC) || in(c0, 0xEE, 0xEF)) {
    need = 2;
  } else if (c0 == 0xED) {
    need = 2, hi = 0x9F;
  } else if (c0 == 0xF0) {
    need = 3, lo = 0x90;
  } else if (in(c0, 0xF1, 0xF3)) {
    need = 3;
  } else if (c0 == 0xF4) {
    need = 3, hi = 0x8F;
  } else {
    bad = 1;
    return 0;
  }
  for (size_t i = 1; i <= need; ++i) {
    const bool ok = i < s.size() && (i == 1 ? in(static_cast<unsigned char>(s[i]), lo, hi)
                                            : in(static_cast<unsigned char>(s[i]), 0x80, 0xBF));
    if (!ok) {
      bad = i;
      return 0;
    }
  }
  return need + 1;
}

// The bytes read as UTF-8, each maximal invalid sequence replaced by U+FFFD.
std::string lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    size_t bad = 0;
    const size_t n = valid_sequence(bytes.substr(i), bad);
    if (n > 0) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      i += bad;
    }
  }
  return out;
}

}  // namespace

std::string path_text(const std::filesystem::path& p) { return lossy(p.native()); }

std::string os_error_text(const std::error_code& ec) {
  return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

}  // namespace palvex
