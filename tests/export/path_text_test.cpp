#include "export/path_text.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace palvex {
namespace {

TEST(PathText, InvalidUtf8BecomesReplacementCharacters) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain/ascii", "plain/ascii"},
      {"gr\xC3\xBCn", "gr\xC3\xBCn"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"a\xFF" "b", "a" + r + "b"},
      {"\xC3", r},                         // truncated two-byte sequence
      {"\xE2\x82" "x", r + "x"},           // one maximal invalid prefix, one replacement
      {"\xED\xA0\x80", r + r + r},         // surrogate: each byte on its own
      {"\xC0\xAF", r + r},                 // overlong
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
  };
  for (const Case& c : cases) EXPECT_EQ(path_text(std::filesystem::path(c.in)), c.out) << c.in;
  EXPECT_EQ(path_text(std::filesystem::path("/d\xFF/x")), "/d" + r + "/x");
}

TEST(PathText, OsErrorCarriesItsNumber) {
  const std::error_code ec(ENOENT, std::generic_category());
  EXPECT_EQ(os_error_text(ec), ec.message() + " (os error 2)");
}

}  // namespace
}  // namespace palvex
