// The Joints window: slider ranges and units per joint kind as a table, the rows it shows, and
// the window in the real frame: its first place, a slider drag stored in radians, "Reset all"
// and the close button.
#include "frame_harness.h"

#include "app/joints_window.h"

#include <gtest/gtest.h>

#include "imgui_internal.h"

#include <cmath>
#include <numbers>

namespace palvex {
namespace joints_testing {
namespace {

using frame_testing::FrameHarness;

constexpr double PI = std::numbers::pi;

TEST(JointSliders, RangeAndUnitFollowTheKindAndLimits) {
  const Limits half_turn{-PI / 2, PI / 2, 1, 1};
  const Limits stroke{-0.05, 0.2, 1, 1};
  struct Case {
    JointKind kind;
    std::optional<Limits> limits;
    double min, max;
    std::string suffix;
  };
  const Case cases[] = {
      {JointKind::Revolute, half_turn, -90.0, 90.0, "\xc2\xb0"},
      {JointKind::Revolute, std::nullopt, -180.0, 180.0, "\xc2\xb0"},
      {JointKind::Continuous, half_turn, -180.0, 180.0, "\xc2\xb0"},  // limits ignored
      {JointKind::Continuous, std::nullopt, -180.0, 180.0, "\xc2\xb0"},
      {JointKind::Prismatic, stroke, -0.05, 0.2, " m"},
      {JointKind::Prismatic, std::nullopt, -1.0, 1.0, " m"},
  };
  for (const Case& c : cases) {
    const JointSlider s = joint_slider(c.kind, c.limits);
    EXPECT_NEAR(s.min, c.min, 1e-12) << to_string(c.kind);
    EXPECT_NEAR(s.max, c.max, 1e-12) << to_string(c.kind);
    EXPECT_EQ(s.suffix, c.suffix) << to_string(c.kind);
    // Shown and stored units convert back and forth.
    if (c.limits && c.kind != JointKind::Continuous) {
      EXPECT_NEAR(s.max * s.to_stored, c.limits->upper, 1e-12);
    }
  }
  const JointSlider degrees = joint_slider(JointKind::Revolute, half_turn);
  EXPECT_EQ(degrees.to_shown, 57.29577951308232);
  EXPECT_EQ(degrees.to_stored, 0.017453292519943295);
  EXPECT_NEAR(45.0 * degrees.to_stored, PI / 4, 1e-15);
}

TEST(JointSliders, TheTextHasDecimalsByTheRangeAndNoLocale) {
  const JointSlider degrees = joint_slider(JointKind::Continuous, std::nullopt);
  EXPECT_EQ(joint_slider_text(degrees, 45.0), "45.0\xc2\xb0");
  EXPECT_EQ(joint_slider_text(degrees, -0.04), "0.0\xc2\xb0");  // no minus on a shown zero
  const JointSlider metres = joint_slider(JointKind::Prismatic, std::nullopt);
  EXPECT_EQ(joint_slider_text(metres, 0.25), "0.250 m");
  const JointSlider fine = joint_slider(JointKind::Prismatic, Limits{0.0, 0.01, 1, 1});
  EXPECT_EQ(joint_slider_text(fine, 0.005), "0.00500 m");
  const JointSlider empty = joint_slider(JointKind::Prismatic, Limits{0.1, 0.1, 1, 1});
  EXPECT_EQ(joint_slider_text(empty, 0.1), "0.100 m");
}

// root ─ j(fixed) ─ a ─ j(revolute ±90°) ─ b ─ j(prismatic) ─ c
struct Doc {
  Robot robot = default_robot();
  JointId fixed, revolute, prismatic;
  Doc() {
    LinkId parent = robot.root;
    for (const auto& [name, kind] : {std::pair{"a", JointKind::Fixed}, std::pair{"b", JointKind::Revolute},
                                     std::pair{"c", JointKind::Prismatic}}) {
      const LinkId link(*robot.alloc_id());
      const JointId joint(*robot.alloc_id());
      Link l;
      l.name = name;
      robot.links[link] = l;
      Joint j;
      j.name = std::string(name) + "_joint";
      j.kind = kind;
      j.parent = parent;
      j.child = link;
      if (kind == JointKind::Revolute) j.limits = Limits{-PI / 2, PI / 2, 1, 1};
      robot.joints[joint] = j;
      (kind == JointKind::Fixed ? fixed : kind == JointKind::Revolute ? revolute : prismatic) = joint;
      parent = link;
    }
  }
};

TEST(JointSliders, RowsAreTheMovableJointsByIdOnly) {
  const Doc doc;
  const auto rows = joint_rows(doc.robot);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].id, doc.revolute);
  EXPECT_EQ(rows[0].name, "b_joint");
  EXPECT_EQ(rows[0].limits, doc.robot.joints.at(doc.revolute).limits);
  EXPECT_EQ(rows[1].id, doc.prismatic);
  EXPECT_EQ(rows[1].kind, JointKind::Prismatic);
  EXPECT_TRUE(joint_rows(default_robot()).empty());
}

struct JointsHarness : FrameHarness {
  JointsHarness() {
    app->install_document(Doc().robot, std::nullopt);
    app->joints_window_open = true;
    frame();
    frame();
  }
  ImGuiWindow* window() { return ImGui::FindWindowByName(JOINTS_WINDOW); }
  void move(ImVec2 p, bool down) {
    io().MousePos = p;
    io().MouseDown[0] = down;
    frame();
  }
  // The pointer rests a frame before it presses: Dear ImGui hovers by the frame before.
  void click(ImVec2 p) {
    move(p, false);
    move(p, true);
    move(p, false);
  }
  // The vertical centre of slider row `index`.
  float row_y(int index) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float row = ImGui::GetFrameHeight() + 2 * style.CellPadding.y;
    return window()->DC.CursorStartPos.y + float(index) * row + row * 0.5f;
  }
};

TEST(JointsWindowFrame, OpensAtTheViewsTopRightAndAClickOnCloseWritesTheFlag) {
  JointsHarness w;
  ImGuiWindow* win = w.window();
  ASSERT_NE(win, nullptr);
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  float right = display.x, top = 0.0f;
  if (w.app->viewport.rect) {
    right = w.app->viewport.rect->max.x;
    top = w.app->viewport.rect->min.y;
  }
  EXPECT_EQ(win->Pos.x, right - 336.0f);
  EXPECT_EQ(win->Pos.y, top + 16.0f);
  EXPECT_EQ(win->Size.x, 300.0f);

  const ImGuiStyle& style = ImGui::GetStyle();
  const float font = ImGui::GetFontSize();
  w.click(ImVec2(win->Pos.x + win->Size.x - style.FramePadding.x - font * 0.5f,
                 win->Pos.y + style.FramePadding.y + font * 0.5f));
  EXPECT_FALSE(w.app->joints_window_open);
}

TEST(JointsWindowFrame, DraggingASliderStoresRadiansAndResetAllEmptiesTheValues) {
  JointsHarness w;
  const JointId revolute = joint_rows(w.app->robot)[0].id;
  const JointId prismatic = joint_rows(w.app->robot)[1].id;
  ImGuiWindow* win = w.window();
  ASSERT_NE(win, nullptr);
  const float right = win->Pos.x + win->Size.x - ImGui::GetStyle().WindowPadding.x - 4.0f;
  // Press on the revolute slider and drag to its right end: the upper limit, 90°.
  w.move(ImVec2(right - 40.0f, w.row_y(0)), true);
  w.move(ImVec2(right + 50.0f, w.row_y(0)), true);
  w.move(ImVec2(right + 50.0f, w.row_y(0)), false);
  ASSERT_EQ(w.app->joint_values.count(revolute), 1u);
  EXPECT_NEAR(w.app->joint_values.at(revolute), PI / 2, 1e-12);
  EXPECT_EQ(w.app->joint_values.count(prismatic), 0u);
  EXPECT_FALSE(w.app->is_dirty());  // joint values are no part of the document

  // "Reset all" sits below the grid and its separator.
  for (float y = w.row_y(1) + 8.0f; y < win->Pos.y + win->Size.y && !w.app->joint_values.empty(); y += 6.0f) {
    w.click(ImVec2(win->DC.CursorStartPos.x + 10.0f, y));
  }
  EXPECT_TRUE(w.app->joint_values.empty());
}

TEST(JointsWindowFrame, ADocumentWithoutMovableJointsShowsNoGrid) {
  FrameHarness w;
  w.app->joints_window_open = true;
  w.frame();
  w.frame();
  ImGuiWindow* win = ImGui::FindWindowByName(JOINTS_WINDOW);
  ASSERT_NE(win, nullptr);
  EXPECT_TRUE(win->Active);
  EXPECT_EQ(ImGui::TableFindByID(win->GetID(JOINT_SLIDERS_TABLE)), nullptr);
  // One line of text only: no separator and no "Reset all" below it.
  EXPECT_LE(win->ContentSize.y, ImGui::GetTextLineHeight() + 1.0f);
}

}  // namespace
}  // namespace joints_testing
}  // namespace palvex
