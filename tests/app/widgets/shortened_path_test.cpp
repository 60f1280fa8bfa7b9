// A path's display text shortened in the middle to a width: whole when it fits, else its start,
// "…" and its last folders, never wider than the room and never cut inside a UTF-8 character.
#include "app/widgets/shortened_path.h"

#include "base/text.h"

#include <gtest/gtest.h>

#include <string>

namespace palvex {
namespace {

// Ten points per character, "…" among them, whatever its length in bytes.
float ten_per_char(std::string_view text) {
  float w = 0;
  for (size_t i = 0; i < text.size();) {
    const auto c = utf8_char_at(text, i);
    i += c ? c->length : 1;
    w += 10;
  }
  return w;
}

struct Case {
  const char* name;
  std::string path;
  float room;
  std::string shown;
};

TEST(ShortenedPath, KeepsTheStartAndTheLastFoldersThatFitInTheRoom) {
  const std::string deep = "/home/ada/research/project-alpha/experiments/run-2026/robots/arm_export";  // 71
  const Case CASES[] = {
      {"fits exactly", "/home/ada/arm", 130, "/home/ada/arm"},
      {"fits with room to spare", "/home/ada/arm", 1000, "/home/ada/arm"},
      // 40 characters: the end takes whole folders up to 20 of them, the start the rest.
      {"two last folders", deep, 400, "/home/ada/research/pr…/robots/arm_export"},
      {"one last folder when two take more than half", deep, 300, "/home/ada/research…/arm_export"},
      {"the last folder wider than half the room", deep, 140, "/h…/arm_export"},
      {"a short last folder after a long one", "/a/bbbbbbbbbbbbbbbbbbbb/c", 100, "/a/bbbb…/c"},
      // Where "…" and the last folder do not fit, each side gets characters from half the room.
      {"the last folder alone too wide", "/home/a-very-long-last-folder-name", 100, "/home…name"},
      {"no separator", "a-name-without-any-folders-at-all", 100, "a-nam…-all"},
      {"room for the ellipsis alone", deep, 10, "…"},
      {"no room for the ellipsis", deep, 9, ""},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.name);
    const std::string shown = shortened_path(c.path, c.room, ten_per_char);
    EXPECT_EQ(shown, c.shown);
    EXPECT_LE(ten_per_char(shown), c.room);
  }
}

// Two- to four-byte characters at every place a cut can fall: each result is whole UTF-8 text of
// the path's own characters, at most the room wide.
TEST(ShortenedPath, NeverCutsInsideAMultibyteCharacter) {
  const std::string path = "/d\xc3\xa9j\xc3\xa0/\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e/\xf0\x9f\xa4\x96-robots/"
                           "\xc3\xa9t\xc3\xa9/mod\xc3\xa8les/bras_\xe2\x86\x92_export";
  ASSERT_TRUE(is_valid_utf8(path));
  // Wider characters count more: widths grow with bytes, as no real font's do, to move the cuts.
  const TextWidth by_bytes = [](std::string_view text) { return float(text.size()) * 3; };
  for (float room = 3; room <= by_bytes(path) + 3; room += 1) {
    SCOPED_TRACE(room);
    for (const TextWidth& width : {TextWidth(ten_per_char), by_bytes}) {
      const std::string shown = shortened_path(path, room, width);
      ASSERT_TRUE(is_valid_utf8(shown)) << shown;
      EXPECT_LE(width(shown), room);
      if (shown == path || shown.empty()) continue;
      const size_t cut = shown.find(ELLIPSIS);
      ASSERT_NE(cut, std::string::npos) << shown;
      EXPECT_EQ(path.substr(0, cut), shown.substr(0, cut)) << "the start is the path's";
      const std::string end = shown.substr(cut + ELLIPSIS.size());
      EXPECT_EQ(path.substr(path.size() - end.size()), end) << "the end is the path's";
    }
  }
}

}  // namespace
}  // namespace palvex
