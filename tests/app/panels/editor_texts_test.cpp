// Every character of the tree panel's, the Joints window's and the Materials window's texts has
// a glyph of its own in each of the window's fonts (no fallback box).
#include "app/widgets/fonts.h"
#include "app/panels/joints_window.h"
#include "app/panels/materials_window.h"
#include "app/panels/tree.h"

#include "base/text.h"

#include <gtest/gtest.h>

#include <string_view>

namespace palvex {
namespace {

TEST(EditorTexts, EveryCharacterHasAGlyphInEveryFont) {
  ImGuiContext* ctx = ImGui::CreateContext();
  // With no ini name, Dear ImGui neither reads nor writes a settings file in the working
  // directory.
  ImGui::GetIO().IniFilename = nullptr;
  const FontLoad load = load_fonts_from(ImGui::GetIO(), DEJAVU_FONT_DIR);
  ASSERT_TRUE(load.missing.empty());
  // The glyph lookups below need the built atlas: building fills each font's glyph table.
  ASSERT_TRUE(ImGui::GetIO().Fonts->Build());

  Joint joint;
  joint.name = "elbow";
  joint.kind = JointKind::Prismatic;
  // The slider entries bring in formatted characters: -12.5 on the unlimited revolute range gives
  // "-12.5°", and 0.5 on the prismatic one "0.500 m".
  const std::string texts[] = {
      TREE_HEADING, ADD_LINK_LABEL, ADD_LINK_HINT, REMOVE_LINK_LABEL, REMOVE_LINK_HINT, joint_label(joint),
      JOINTS_WINDOW, NO_MOVABLE_JOINTS, RESET_ALL_LABEL,
      joint_slider_text(joint_slider(JointKind::Revolute, std::nullopt), -12.5),
      joint_slider_text(joint_slider(JointKind::Prismatic, std::nullopt), 0.5),
      MATERIALS_WINDOW, "name", DENSITY_HEADER, "colour", "Remove", NEW_MATERIAL_HINT, "Add"};
  const Fonts& f = load.fonts;
  for (ImFont* font : {f.ui, f.strong, f.mono, f.small, f.mono_small}) {
    ASSERT_NE(font, nullptr);
    for (const std::string& text : texts) {
      const std::string_view s(text);
      // Steps by whole UTF-8 characters, not bytes: "°" is the bytes C2 B0, looked up once as
      // U+00B0 before `i` moves on by 2.
      for (size_t i = 0; i < s.size();) {
        const auto ch = utf8_char_at(s, i);
        ASSERT_TRUE(ch) << text;
        // Plain FindGlyph would return the fallback glyph for a missing character, hiding the gap;
        // this variant returns null.
        EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(ch->code_point)), nullptr)
            << text << ": U+" << std::hex << uint32_t(ch->code_point);
        i += ch->length;
      }
    }
  }
  ImGui::DestroyContext(ctx);
}

}  // namespace
}  // namespace palvex
