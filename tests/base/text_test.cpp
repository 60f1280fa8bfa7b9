/*
 * Covers trimming, the escaping of text for messages, and UTF-8 decoding and validation. The
 * message, path and debug forms write control characters with the same escapes but differ in
 * quotes and in how they show bytes that are not UTF-8. Inputs are mostly spelled as raw bytes, so
 * each case fixes the exact encoding it tests.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace palvex {
namespace {

// Only the given blanks go, only at the ends; a text of blanks alone is empty.
TEST(TrimBlanks, DropsTheGivenBlanksAtBothEndsOnly) {
  // The blanks are a set, not a sequence: their order in the argument does not matter. The last
  // row needs an explicit length, since a view made from the plain literal would end at its first
  // NUL.
  const struct {
    std::string_view text, blanks, out;
  } cases[] = {
      {" 1.5\t", " \t", "1.5"},
      {"\n\r 2 3 \r\n", " \n\r", "2 3"},
      {"\f1\v", " \t\n\r", "\f1\v"},
      {"\f1\v", " \t\n\r\f\v", "1"},
      {"   ", " ", ""},
      {"", " ", ""},
      {"x", " ", "x"},
      {" x", " ", "x"},
      {"x ", " ", "x"},
      {std::string_view("\0x\0", 3), " ", std::string_view("\0x\0", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_blanks(c.text, c.blanks), c.out) << c.text;
}

TEST(MessageText, ControlCharactersAreEscapedByCodePoint) {
  // C2 80 to C2 9F encode the C1 controls U+0080 to U+009F; C2 A0 is the first code point past
  // them and stays.
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"arm", "arm"},
      {std::string("a\0b", 3), "a\\0b"},
      {"tab\there\nline\rend", "tab\\there\\nline\\rend"},
      {"\x01\x1b\x1f", "\\u{1}\\u{1b}\\u{1f}"},
      {"del\x7f", "del\\u{7f}"},
      {"c1 \xC2\x80 \xC2\x9F", "c1 \\u{80} \\u{9f}"},
      {"gr\xC3\xBCn \xC2\xA0 \xE2\x82\xAC", "gr\xC3\xBCn \xC2\xA0 \xE2\x82\xAC"},  // printable stays
      {"\"q\" \\b", "\"q\" \\b"},                                             // quotes, backslash stay
      {"x\xFFy", "x\xEF\xBF\xBDy"},                                           // not UTF-8: U+FFFD
      {"\xC2", "\xEF\xBF\xBD"},  // a cut-off C1 lead byte is no control
  };
  for (const auto& c : cases) EXPECT_EQ(message_text(c.in), c.out) << c.in;
  EXPECT_EQ(quoted_text("a\nb"), "\"a\\nb\"");
  EXPECT_EQ(path_display("/d/\x01x\xFF.stl"), "/d/\\u{1}x\xEF\xBF\xBD.stl");
}

TEST(MessageText, Utf8CharactersDecode) {
  const std::string text = "a\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80";
  // Each offset is the one before plus its length: 0+1=1, 1+2=3, 3+3=6.
  const std::pair<size_t, Utf8Char> expected[] = {
      {0, {U'a', 1}}, {1, {U'\u00FC', 2}}, {3, {U'\u20AC', 3}}, {6, {U'\U0001F600', 4}}};
  for (const auto& [at, c] : expected) {
    const auto got = utf8_char_at(text, at);
    ASSERT_TRUE(got.has_value()) << at;
    EXPECT_EQ(got->code_point, c.code_point) << at;
    EXPECT_EQ(got->length, c.length) << at;
  }
  EXPECT_FALSE(utf8_char_at(text, 2).has_value());  // a continuation byte
  // Decoded by the bit pattern alone, these three bytes would give U+D800.
  EXPECT_FALSE(utf8_char_at("\xED\xA0\x80", 0).has_value());  // a surrogate
}

TEST(DebugQuoted, QuotesEscapesAndShowsBytesThatAreNotText) {
  // Unlike message_text, this form escapes quotes and backslashes and shows a bad byte by its
  // value. The literal with FF is split because the hex escape would otherwise take the letter a
  // as another digit.
  const std::pair<std::string, std::string> cases[] = {
      {"solid", "\"solid\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {std::string("n\0l", 3), "\"n\\0l\""},
      {"\t\x01\x7f", "\"\\t\\u{1}\\u{7f}\""},
      {"\xC2\x85", "\"\\u{85}\""},
      {"\xC3\xA9", "\"\xC3\xA9\""},
      {"\xFF" "a", "\"\\xffa\""},
      {"", "\"\""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(debug_quoted(in), out);
}

}  // namespace
// ASCII runs are checked several bytes at a time: a fault anywhere around such a run is found.
TEST(Utf8, FaultsAfterAnyLengthOfAsciiAreFound) {
  // Lengths 0 to 19 put the fault at every position of an 8-byte or 16-byte step.
  for (size_t k = 0; k < 20; ++k) {
    const std::string ascii(k, 'a');
    // In turn: an overlong slash, a three-byte character cut after two bytes, a byte that UTF-8
    // never uses, and a lone continuation byte.
    for (const char* bad : {"\xC0\xAF", "\xE2\x86", "\xFF", "\x80"}) {
      EXPECT_FALSE(is_valid_utf8(ascii + bad + ascii)) << k << " " << bad;
      EXPECT_FALSE(is_valid_utf8(ascii + bad)) << k << " " << bad;
    }
    EXPECT_TRUE(is_valid_utf8(ascii + "\xE2\x86\x92" + ascii)) << k;
  }
}

}  // namespace palvex
