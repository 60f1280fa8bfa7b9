// Line and word scanning for the text mesh formats (ASCII STL, OBJ).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace palvex {

// Walks the lines of a byte buffer: each ends before a line feed (a carriage return before it
// is dropped), and a last line without a line feed counts; nothing follows a final line feed.
class LineCursor {
 public:
  explicit LineCursor(std::span<const uint8_t> bytes)
      : data_(reinterpret_cast<const char*>(bytes.data())), size_(bytes.size()) {}
  // The next line, or false at the end of the buffer.
  bool next(std::string_view* line);

 private:
  const char* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Splits a valid UTF-8 line at white space (the Unicode White_Space characters), dropping
// empty words; `words` is cleared first.
void split_words(std::string_view line, std::vector<std::string_view>* words);

// The words as a bracketed list of double-quoted, escaped words: ["facet", "normal", "0"].
std::string quoted_word_list(const std::vector<std::string_view>& words);

}  // namespace palvex
