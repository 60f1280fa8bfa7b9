// What the tree shows back in the real frame: the joint label drawn in the glyph highlight
// colour for the joint hovered in the view or in the tree, and the status line of a refused
// rename.
#include "app/panels/status_bar.h"
#include "app/panels/tree.h"
#include "app/widgets/keys.h"
#include "tests/support/field_input.h"
#include "tests/support/frame_harness.h"

#include "imgui_internal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace palvex {
namespace {

using frame_testing::FrameHarness;

// The root with two revolute joints below it, each to a link of its own: `near` at the origin,
// where the default camera looks, and `far` 0.6 m out along X. Rows: base_link, near, far.
struct TwoJoints {
  FrameHarness w{1400, 800};
  JointId near, far;

  TwoJoints() {
    near = add("near", {0, 0, 0});
    far = add("far", {0.6, 0, 0});
    w.frame();
    w.frame();
  }
  // A movable joint, which the view draws as a glyph.
  JointId add(const std::string& name, Vec3 at) {
    Link link;
    link.name = name;
    const JointId joint = *w.app->robot.parent_joint(w.app->add_link(link, w.app->robot.root).value());
    Joint& j = w.app->robot.joints.at(joint);
    j.kind = JointKind::Revolute;
    j.limits = Limits{-1.0, 1.0, 1.0, 1.0};
    j.origin.t = at;
    return joint;
  }

  static const ImGuiWindow& rows_window() { return *ImGui::FindWindowByName("tree_panel")->DC.ChildWindows[0]; }
  static float row_pitch() { return ImGui::GetFontSize() + ImGui::GetStyle().ItemSpacing.y; }
  // The middle of the link name of row `index` (from 0), one level below the root.
  static ImVec2 child_name(int index) {
    const ImVec2 start = rows_window().DC.CursorStartPos;
    return ImVec2(start.x + 2 * ImGui::GetStyle().IndentSpacing + 4.0f,
                  start.y + float(index) * row_pitch() + ImGui::GetFontSize() * 0.5f);
  }
  // The rows (from 0) in which the tree drew glyphs of text in `colour` in the last frame.
  static std::set<int> text_rows(ImU32 colour) {
    const ImGuiWindow& rows = rows_window();
    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    std::set<int> out;
    for (const ImDrawVert& v : rows.DrawList->VtxBuffer) {
      if (v.col != colour || (v.uv.x == white.x && v.uv.y == white.y)) continue;
      out.insert(int(std::floor((v.pos.y - rows.DC.CursorStartPos.y) / row_pitch())));
    }
    return out;
  }
};

TEST(TreeFeedback, OnlyTheHoveredJointsLabelTakesTheHighlightUnlessItIsSelected) {
  const ImU32 highlight = IM_COL32(255, 236, 179, 255);
  const ImU32 on_fill = IM_COL32(204, 204, 204, 255);
  struct Case {
    const char* name;
    bool hover_far_row;  // else the pointer rests on the near joint's glyph in the view
    bool select_near;
    std::set<int> highlighted, weak, weak_on_fill;
  };
  const Case cases[] = {
      {"the near glyph hovered in the view", false, false, {1}, {2}, {}},
      {"the near glyph hovered while its joint is selected", false, true, {}, {2}, {1}},
      // Over a row's name its link's parent joint is hovered; the label is drawn after that
      // hover has reached the view, a frame later.
      {"the far row hovered in the tree", true, false, {2}, {1}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TwoJoints t;
    App& app = *t.w.app;
    if (c.select_near) app.set_selection(Selection::joint(t.near));
    if (c.hover_far_row) {
      t.w.io().MousePos = TwoJoints::child_name(2);
    } else {
      const viewport::Vec2f at = app.viewport.project({0, 0, 0}).value();
      t.w.io().MousePos = ImVec2(at.x, at.y);
    }
    for (int i = 0; i < 3; ++i) t.w.frame();
    ASSERT_EQ(app.hovered_glyph, c.hover_far_row ? t.far : t.near);
    EXPECT_EQ(TwoJoints::text_rows(highlight), c.highlighted);
    EXPECT_EQ(TwoJoints::text_rows(ImGui::GetColorU32(ImGuiCol_TextDisabled)), c.weak);
    EXPECT_EQ(TwoJoints::text_rows(on_fill), c.weak_on_fill);
  }
}

TEST(TreeFeedback, ARefusedRenameKeepsTheNameAndSaysWhyInTheStatusLine) {
  struct Case {
    const char* typed;
    const char* status;
  };
  const Case cases[] = {
      {"base_link", "two links are named \"base_link\""},
      {"2arm", "link name \"2arm\" is not a valid identifier (letter or _ first, then letters, digits, _ . -)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    FrameHarness w;
    field_input::map_keys(w.io());
    field_input::Driver typing{[&] { w.frame(); }};
    Link link;
    link.name = "arm";
    const LinkId arm = w.app->add_link(link, w.app->robot.root).value();
    w.app->history.mark_saved();
    const size_t depth = w.app->history.undo_stack.size();
    w.app->set_selection(Selection::link(arm));
    w.frame();

    typing.key(KEY_F2);
    ASSERT_TRUE(w.app->renaming);
    typing.type(c.typed);  // over the name, which the field opens selected
    ASSERT_EQ(w.app->renaming->second, c.typed);
    typing.key(KEY_ENTER);
    EXPECT_FALSE(w.app->renaming);
    EXPECT_EQ(w.app->robot.links.at(arm).name, "arm");
    EXPECT_FALSE(w.app->is_dirty());
    EXPECT_EQ(w.app->history.undo_stack.size(), depth);
    EXPECT_EQ(w.app->status, std::optional<std::string>(c.status));
    const std::vector<StatusItem> items = status_bar_items(build_status_bar_info(*w.app));
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items.back().text, c.status);
    EXPECT_EQ(items.back().style, StatusStyle::Plain);
  }
}

}  // namespace
}  // namespace palvex
