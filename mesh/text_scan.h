// Line and word scanning for the text mesh formats (ASCII STL, OBJ).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace palvex {

// How a line ends, besides a line feed (with a carriage return before it dropped).
enum class LoneCr { InLine, EndsLine };

// Walks the lines of a byte buffer: each ends before a line feed (a carriage return before it
// is dropped) or, with LoneCr::EndsLine, before a carriage return alone, as files of the old
// Mac convention end their lines; a last line without an ending counts; nothing follows a
// final ending.
class LineCursor {
 public:
  explicit LineCursor(std::span<const uint8_t> bytes, LoneCr lone_cr = LoneCr::InLine)
      : data_(reinterpret_cast<const char*>(bytes.data())), size_(bytes.size()), lone_cr_(lone_cr) {}
  // The next line, or false at the end of the buffer.
  bool next(std::string_view* line);

 private:
  const char* data_;
  size_t size_;
  LoneCr lone_cr_;
  size_t pos_ = 0;
  // The next line feed at or after pos_ (size_ when there is none), found once for all the
  // lone-CR lines before it.
  size_t next_lf_ = 0;
  bool lf_known_ = false;
};

// Splits a valid UTF-8 line at white space (the Unicode White_Space characters), dropping
// empty words; `words` is cleared first.
void split_words(std::string_view line, std::vector<std::string_view>* words);

// Whether `s` equals the lower-case ASCII word `lower`, A to Z compared in either case.
bool equals_ignore_case(std::string_view s, std::string_view lower);

// The words as a bracketed list of double-quoted, escaped words: ["facet", "normal", "0"].
std::string quoted_word_list(const std::vector<std::string_view>& words);

}  // namespace palvex
