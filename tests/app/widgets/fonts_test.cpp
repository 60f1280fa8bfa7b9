// The window's fonts: the DejaVu files load, the atlas builds with every character the texts
// use, and missing or broken files fall back to Dear ImGui's own font.
#include "app/widgets/fonts.h"

#include "base/text.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <set>

namespace palvex {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Texts of the window that go beyond ASCII, as they are shown.
const char* const NON_ASCII_TEXTS[] = {
    "Open\xe2\x80\xa6",                          // Open…
    "hover: \xe2\x80\x94",                       // hover: —
    "{}{} \xe2\x80\x94 palvex",                  // title
    "\xe2\x80\xa2 {}",                           // • {}
    "View \xe2\x80\xba Collision geometry",      // View › Collision geometry
    "\xe2\x88\x92 Remove",                       // − Remove
    "(I1 + I2 \xe2\x89\xa5 I3)",                 // ≥
    "\xc3\x97{}",                                // ×{}
    "rotation \xc2\xb0",                         // °
    "inertia kg\xc2\xb7m\xc2\xb2",               // kg·m²
    "density kg/m\xc2\xb3",                      // kg/m³
};

// Gathers what each font must be able to draw. The shown texts are decoded as well as the declared
// extras, so a text using a character that the fonts were not asked to load makes the glyph test
// fail. The set removes repeats.
std::set<ImWchar> needed_code_points() {
  std::set<ImWchar> points;
  for (ImWchar c = 0x20; c < 0x7f; ++c) points.insert(c);
  // Starts at 0xa0 because 0x7f to 0x9f are control codes without glyphs.
  for (ImWchar c = 0xa0; c <= 0xff; ++c) points.insert(c);
  for (ImWchar c : EXTRA_CODE_POINTS) points.insert(c);
  for (const char* text : NON_ASCII_TEXTS) {
    const std::string_view s(text);
    // No step in the header: i moves by the byte length of each decoded character, three for the
    // dash and two for the degree sign.
    for (size_t i = 0; i < s.size();) {
      const auto ch = utf8_char_at(s, i);
      EXPECT_TRUE(ch) << text;
      // Without a decoded character there is no length to advance by, so going on would never end.
      if (!ch) break;
      points.insert(static_cast<ImWchar>(ch->code_point));
      i += ch->length;
    }
  }
  return points;
}

class FontsTest : public ::testing::Test {
 protected:
  // The new context becomes current because no other exists, which GetIO() depends on. Clearing
  // IniFilename keeps Dear ImGui from reading or writing its settings file.
  FontsTest() : ctx_(ImGui::CreateContext()) { ImGui::GetIO().IniFilename = nullptr; }
  ~FontsTest() override { ImGui::DestroyContext(ctx_); }
  ImGuiIO& io() { return ImGui::GetIO(); }

 private:
  ImGuiContext* ctx_;
};

// Pairs each font with a name for the failure messages. Pointers may repeat, as they do when fonts
// fall back.
std::vector<std::pair<const char*, ImFont*>> all_fonts(const Fonts& f) {
  return {{"ui", f.ui},       {"strong", f.strong},         {"mono", f.mono},
          {"small", f.small}, {"small_strong", f.small_strong}, {"mono_small", f.mono_small}};
}

TEST_F(FontsTest, TheDejaVuFontsCarryEveryCharacterTheTextsUse) {
  const FontLoad load = load_fonts_from(io(), DEJAVU_FONT_DIR);
  EXPECT_TRUE(load.missing.empty());
  // Glyphs and their widths exist only once the atlas is built, so this comes before every lookup.
  ASSERT_TRUE(io().Fonts->Build());
  const Fonts& f = load.fonts;
  EXPECT_EQ(io().FontDefault, f.ui);
  std::set<ImFont*> distinct;
  for (const auto& [name, font] : all_fonts(f)) {
    ASSERT_NE(font, nullptr) << name;
    distinct.insert(font);
    for (ImWchar c : needed_code_points()) {
      // The plain FindGlyph would answer with the replacement glyph and hide a gap; this variant
      // returns null.
      EXPECT_NE(font->FindGlyphNoFallback(c), nullptr) << name << " lacks U+" << std::hex << int(c);
    }
  }
  // Three files in two sizes each, with no font standing in for another.
  EXPECT_EQ(distinct.size(), 6u);
  EXPECT_EQ(f.ui->FontSize, UI_FONT_SIZE);
  EXPECT_EQ(f.strong->FontSize, UI_FONT_SIZE);
  EXPECT_EQ(f.mono->FontSize, UI_FONT_SIZE);
  EXPECT_EQ(f.small->FontSize, 12.0f);
  EXPECT_EQ(f.small_strong->FontSize, 12.0f);
  EXPECT_EQ(f.mono_small->FontSize, 12.0f);
  // The mono fonts are monospaced and the others are not: a check that each file went where
  // it belongs.
  EXPECT_EQ(f.mono->FindGlyph('i')->AdvanceX, f.mono->FindGlyph('W')->AdvanceX);
  EXPECT_LT(f.ui->FindGlyph('i')->AdvanceX, f.ui->FindGlyph('W')->AdvanceX);
  EXPECT_GT(f.strong->FindGlyph('W')->AdvanceX, f.ui->FindGlyph('W')->AdvanceX);
  EXPECT_GT(f.small_strong->FindGlyph('W')->AdvanceX, f.small->FindGlyph('W')->AdvanceX);
}

TEST_F(FontsTest, AHighDensityDisplayGetsSharperGlyphsOfTheSameSizeInPoints) {
  const FontLoad load = load_fonts_from(io(), DEJAVU_FONT_DIR, 17.0f, 2.0f);
  ASSERT_TRUE(io().Fonts->Build());
  EXPECT_EQ(load.fonts.ui->FontSize, 34.0f);
  EXPECT_EQ(load.fonts.small->FontSize, 24.0f);
  // Glyphs are rasterized at twice the size, 17 to 34 and 12 to 24, and drawn at half scale, so
  // layout still sees 17 and 12.
  EXPECT_EQ(io().FontGlobalScale, 0.5f);
}

TEST_F(FontsTest, WithoutTheFilesEveryFontIsDearImGuisOwn) {
  TempDir tmp;
  const FontLoad load = load_fonts_from(io(), tmp.path() / "no such dir");
  // Counts files, not fonts: each of the three serves two sizes.
  EXPECT_EQ(load.missing.size(), 3u);
  ASSERT_TRUE(io().Fonts->Build());
  ASSERT_NE(load.fonts.ui, nullptr);
  for (const auto& [name, font] : all_fonts(load.fonts)) EXPECT_EQ(font, load.fonts.ui) << name;
  EXPECT_EQ(io().Fonts->Fonts.Size, 1);
  EXPECT_EQ(io().FontDefault, load.fonts.ui);
}

TEST_F(FontsTest, ABrokenFileFallsBackAloneAndTheAtlasStillBuilds) {
  TempDir tmp;
  tmp.write("DejaVuSans.ttf", "not a font at all, though the name says so");
  for (const char* name : {"DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf"}) {
    // Links the real files in beside the broken one, so only the regular face fails.
    fs::create_symlink(DEJAVU_FONT_DIR / name, tmp.path() / name);
  }
  const FontLoad load = load_fonts_from(io(), tmp.path());
  // A file that exists but cannot be used is listed as missing too, with its full path.
  EXPECT_EQ(load.missing, std::vector<fs::path>{tmp.path() / "DejaVuSans.ttf"});
  ASSERT_TRUE(io().Fonts->Build());
  const Fonts& f = load.fonts;
  // Both sizes of the broken face share one fallback font, which is why the atlas below holds five
  // fonts and not six.
  EXPECT_EQ(f.small, f.ui);
  EXPECT_NE(f.strong, f.ui);
  EXPECT_NE(f.mono, f.ui);
  EXPECT_NE(f.strong->FindGlyphNoFallback(0x2014), nullptr);
  EXPECT_EQ(io().Fonts->Fonts.Size, 1 + 2 + 2);  // the fallback, the two bold and the two mono sizes
}

// Dear ImGui reads glyph ranges as pairs of first and last character, both included. A single
// extra character is therefore a pair with itself.
TEST(FontGlyphRanges, LatinOneThenEachExtraCharacterAscending) {
  const ImWchar* r = font_glyph_ranges();
  EXPECT_EQ(r[0], 0x20);
  EXPECT_EQ(r[1], 0xff);
  size_t i = 2;
  ImWchar last = 0xff;
  for (ImWchar c : EXTRA_CODE_POINTS) {
    EXPECT_EQ(r[i], c);
    EXPECT_EQ(r[i + 1], c);
    // Strictly ascending from 0xff, which also rules out repeats and characters the Latin range
    // already covers.
    EXPECT_GT(c, last);
    last = c;
    i += 2;
  }
  // The zero ends the list; without it Dear ImGui would read on past the array.
  EXPECT_EQ(r[i], 0);
}

}  // namespace
}  // namespace palvex
