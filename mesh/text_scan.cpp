/*
 * Cuts a byte buffer into lines and lines into words without copying: the views handed out point
 * into the caller's bytes, which must outlive them. A cursor's next gives one line per call,
 * split_words breaks it up by code point, and the other two functions compare a word or print the
 * list.
 */
#include "mesh/text_scan.h"

#include <cstring>

#include "base/text.h"

namespace palvex {

namespace {

// Decodes the code point at p and its length; the text is valid UTF-8, but a cut-off sequence
// still stays inside the n bytes (it decodes as U+FFFD).
uint32_t decode(const unsigned char* p, size_t n, size_t* len) {
  const unsigned char b = p[0];
  const size_t want = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  // Taking all the remaining bytes brings split_words exactly to the end of its line, with no read
  // past it.
  if (want > n) {
    *len = n;
    return 0xFFFD;
  }
  *len = want;
  switch (want) {
    case 1: return b;
    case 2: return (uint32_t(b & 0x1F) << 6) | (p[1] & 0x3F);
    case 3: return (uint32_t(b & 0x0F) << 12) | (uint32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    default:
      return (uint32_t(b & 0x07) << 18) | (uint32_t(p[1] & 0x3F) << 12) | (uint32_t(p[2] & 0x3F) << 6) |
             (p[3] & 0x3F);
  }
}

}  // namespace

// Only `s` is folded, so a capital in `lower` never matches.
bool equals_ignore_case(std::string_view s, std::string_view lower) {
  if (s.size() != lower.size()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

bool LineCursor::next(std::string_view* line) {
  if (pos_ >= size_) return false;
  const char* start = data_ + pos_;
  // The search runs again only once pos_ has passed the stored line feed; otherwise a buffer with
  // many lone carriage returns would be scanned to its end for each line.
  if (!lf_known_ || next_lf_ < pos_) {
    const void* nl = std::memchr(start, '\n', size_ - pos_);
    next_lf_ = nl ? static_cast<size_t>(static_cast<const char*>(nl) - data_) : size_;
    lf_known_ = true;
  }
  const bool has_lf = next_lf_ < size_;
  size_t len = next_lf_ - pos_;
  size_t advance = has_lf ? len + 1 : len;
  // advance is already set, so the dropped byte is still skipped: "a\r\n" gives len 1 and advance
  // 3.
  if (has_lf && len > 0 && start[len - 1] == '\r') --len;
  if (lone_cr_ == LoneCr::EndsLine) {
    // Any carriage return left before the line feed stands alone.
    if (const void* cr = std::memchr(start, '\r', len)) {
      len = static_cast<size_t>(static_cast<const char*>(cr) - start);
      // In "a\rb\n" the first line is "a" with advance 2, and next_lf_ stays 3 for "b".
      advance = len + 1;
    }
  }
  pos_ += advance;
  *line = std::string_view(start, len);
  return true;
}

void split_words(std::string_view line, std::vector<std::string_view>* words) {
  words->clear();
  const auto* p = reinterpret_cast<const unsigned char*>(line.data());
  const size_t n = line.size();
  size_t i = 0, word_start = 0;
  bool in_word = false;
  while (i < n) {
    size_t len = 1;
    const uint32_t c = p[i] < 0x80 ? p[i] : decode(p + i, n - i, &len);
    if (is_white_space(c)) {
      if (in_word) words->push_back(line.substr(word_start, i - word_start));
      in_word = false;
    } else if (!in_word) {
      in_word = true;
      word_start = i;
    }
    i += len;
  }
  // A word that runs to the end of the line has no white space after it to close it.
  if (in_word) words->push_back(line.substr(word_start));
}

std::string quoted_word_list(const std::vector<std::string_view>& words) {
  std::string out = "[";
  for (size_t w = 0; w < words.size(); ++w) {
    if (w > 0) out += ", ";
    out += debug_quoted(words[w]);
  }
  out += ']';
  return out;
}

}  // namespace palvex
