#include "mesh/text_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace palvex {
namespace {

// Mesh files from other tools separate their numbers with more than ASCII blanks: a no-break
// space from a word processor, an ideographic space from an input method.
TEST(SplitWords, EveryUnicodeWhiteSpaceSeparatesAndOtherLettersStay) {
  struct Case {
    std::string line;
    std::vector<std::string> words;
  };
  const std::vector<Case> cases = {
      {"v 1 2 3", {"v", "1", "2", "3"}},
      {"  v\t1\v2\f3\r", {"v", "1", "2", "3"}},
      {"v\u00A01\u30002\u20093", {"v", "1", "2", "3"}},
      {"\u0085f\u16801/2\u2028 3\u2029\u202F4\u205F", {"f", "1/2", "3", "4"}},
      {"usemtl t\u00F6\u00F6l\u200B", {"usemtl", "t\u00F6\u00F6l\u200B"}},  // no white space in U+200B
      {"\u3000\u3000", {}},
      {"", {}},
  };
  std::vector<std::string_view> words = {"left over"};
  for (const Case& c : cases) {
    split_words(c.line, &words);
    EXPECT_EQ(std::vector<std::string>(words.begin(), words.end()), c.words) << c.line;
  }
}

}  // namespace
}  // namespace palvex
