#include "core/fs.h"

#include <gtest/gtest.h>

#include "base/text.h"

namespace palvex {
namespace {

namespace fs = std::filesystem;

TEST(NormalizePath, LexicalRules) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"/a/b/../c/./d", "/a/c/d"}, {"a/../../b", "../b"}, {"/../x", "/x"}, {"./x/", "x"},
      {"//a//b", "/a/b"},          {"a/..", ""},          {"", ""},         {".", ""},
      {"/..", "/"},                {"../../x", "../../x"}, {"/", "/"},      {"a/./b/", "a/b"},
      {"../a/../..", "../.."},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_path(c.in).native(), c.out) << c.in;
}

TEST(AbsolutePath, RelativeJoinsWorkingDirectory) {
  std::string cwd = fs::current_path().native();
  EXPECT_EQ(absolute_path("/x/../y").value().native(), "/x/../y");
  EXPECT_EQ(absolute_path("./a/b").value().native(), cwd + "/a/b");
  EXPECT_EQ(absolute_path("../a").value().native(), cwd + "/../a");
  auto e = absolute_path("");
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error().to_string(), "cannot make an empty path absolute");
}

TEST(DisplayPath, InvalidBytesBecomeReplacementCharacters) {
  EXPECT_EQ(path_display(fs::path("/tmp/a\xFFz.stl")), "/tmp/a\xEF\xBF\xBDz.stl");
}

}  // namespace
}  // namespace palvex
