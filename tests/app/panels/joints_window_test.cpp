// The Joints window: slider ranges and units per joint kind as a table, the rows it shows, and
// the window in the real frame: its first place, a slider drag stored in radians, "Reset all"
// and the close button.
#include "tests/support/frame_harness.h"

#include "app/view/align.h"
#include "app/panels/joints_window.h"
#include "app/widgets/keys.h"
#include "app/view/viewport_panel.h"
#include "core/fk.h"
#include "tests/support/doc_fixtures.h"
#include "tests/support/field_input.h"
#include "tests/support/ui_app_fixture.h"
#include "tests/support/imgui_frames.h"

#include <gtest/gtest.h>

#include "imgui_internal.h"

#include <cfloat>
#include <cmath>
#include <functional>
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

// Dear ImGui's slider stops the program on a bound beyond half the largest double; the window
// hands it no such bound for any finite limits.
TEST(JointSliders, HugeLimitsAreCutToWhatTheSliderTakes) {
  constexpr double BOUND = DBL_MAX / 2;
  struct Case {
    JointKind kind;
    Limits limits;
    double min, max;
  };
  const Case cases[] = {
      {JointKind::Prismatic, {-1e308, 1e308, 1, 1}, -BOUND, BOUND},
      {JointKind::Prismatic, {-DBL_MAX, 0.5, 1, 1}, -BOUND, 0.5},
      {JointKind::Prismatic, {-BOUND, BOUND, 1, 1}, -BOUND, BOUND},  // at the bound: kept
      {JointKind::Revolute, {-5e306, 5e306, 1, 1}, -BOUND, BOUND},   // finite in degrees, too wide
      {JointKind::Revolute, {-1e307, 1e307, 1, 1}, -BOUND, BOUND},   // infinite in degrees
      {JointKind::Revolute, {-1e306, 2.0, 1, 1}, -1e306 * 57.29577951308232, 2.0 * 57.29577951308232},
  };
  for (const Case& c : cases) {
    const JointSlider s = joint_slider(c.kind, c.limits);
    EXPECT_EQ(s.min, c.min) << c.limits.lower;
    EXPECT_EQ(s.max, c.max) << c.limits.upper;
    EXPECT_TRUE(std::isfinite(s.min * s.to_stored) && std::isfinite(s.max * s.to_stored));
  }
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
  // Below the tool strip where the view is too narrow for both side by side.
  ASSERT_TRUE(w.app->tool_strip_rect);
  const bool strip_in_the_way = w.app->tool_strip_rect->max.x > win->Pos.x;
  EXPECT_EQ(win->Pos.y, strip_in_the_way ? w.app->tool_strip_rect->max.y + 8.0f : top + 16.0f);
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
  w.drag(ImVec2(right - 40.0f, w.row_y(0)), ImVec2(right + 50.0f, w.row_y(0)));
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

// The slider assertion is compiled into the Dear ImGui library the window links, whatever this
// build's NDEBUG: a bound it refuses would end this test program here. Only the window is drawn
// (the view's glyphs of such joints are not what this is about).
TEST(JointsWindowFrame, JointsWithHugeLimitsShowAndDragWithinTheirLimits) {
  Doc doc;
  doc.robot.joints.at(doc.prismatic).limits = Limits{-1e308, 1e308, 1, 1};
  doc.robot.joints.at(doc.revolute).limits = Limits{-5e306, 5e306, 1, 1};
  palvex::testing::ImGuiFrames ui(1000, 700);
  palvex::testing::UiApp ui_app;
  App& app = ui_app.app;
  app.install_document(doc.robot, std::nullopt);
  app.joints_window_open = true;
  const auto frame = [&](ImVec2 pointer, bool down) {
    ui.mouse(pointer, down);
    ui.frame([&] {
      std::vector<std::pair<JointId, double>> changes;
      bool reset = false;
      joints_window(app, ScreenBox{0.0f, 0.0f, 1000.0f, 700.0f}, changes, reset);
      for (const auto& [joint, value] : changes) app.set_joint_value(joint, value);
    });
  };
  for (int i = 0; i < 3; ++i) frame(ImVec2(0, 0), false);
  ImGuiWindow* win = ImGui::FindWindowByName(JOINTS_WINDOW);
  ASSERT_NE(win, nullptr);
  ASSERT_NE(ImGui::TableFindByID(win->GetID(JOINT_SLIDERS_TABLE)), nullptr);
  // Drag each slider to its right end: the values stay finite and within the limits.
  const float right = win->Pos.x + win->Size.x - ImGui::GetStyle().WindowPadding.x - 4.0f;
  const float row = ImGui::GetFrameHeight() + 2 * ImGui::GetStyle().CellPadding.y;
  for (int i = 0; i < 2; ++i) {
    const float y = win->DC.CursorStartPos.y + float(i) * row + row * 0.5f;
    frame(ImVec2(right - 40.0f, y), false);
    frame(ImVec2(right - 40.0f, y), true);
    frame(ImVec2(right + 50.0f, y), true);
    frame(ImVec2(right + 50.0f, y), false);
  }
  ASSERT_EQ(app.joint_values.size(), 2u);
  EXPECT_EQ(app.joint_values.at(doc.prismatic), DBL_MAX / 2);
  const double revolute = app.joint_values.at(doc.revolute);
  EXPECT_NEAR(revolute, DBL_MAX / 2 * 0.017453292519943295, 1e292);
  EXPECT_LE(revolute, 5e306);
}

// Posing the robot from the window while a placement tool is active returns to Select first:
// those tools only ever work on the zero configuration.
TEST(JointsWindowFrame, PosingTheRobotReturnsAPlacementToolToSelect) {
  enum class How { Drag, Typed, ResetAll };
  for (Tool tool : {Tool::Move, Tool::Rotate, Tool::PlaceJoint, Tool::Align}) {
    for (How how : {How::Drag, How::Typed, How::ResetAll}) {
      SCOPED_TRACE(std::string(tool_label(tool)) + " " + std::to_string(int(how)));
      JointsHarness w;
      field_input::map_keys(w.io());
      const JointId revolute = joint_rows(w.app->robot)[0].id;
      w.app->set_tool(tool);
      w.app->align_from = Snap{};
      w.frame();
      ImGuiWindow* win = w.window();
      ASSERT_NE(win, nullptr);
      const float slider_x = win->Pos.x + win->Size.x - ImGui::GetStyle().WindowPadding.x - 60.0f;
      switch (how) {
        case How::Drag:
          w.drag(ImVec2(slider_x, w.row_y(0)), ImVec2(slider_x + 200.0f, w.row_y(0)));
          EXPECT_NEAR(w.app->joint_values.at(revolute), PI / 2, 1e-12);
          break;
        case How::Typed:
          w.pointer(ImVec2(slider_x, w.row_y(0)), false);
          w.io().KeyCtrl = true;  // Ctrl+click turns the slider into a text field
          w.pointer(ImVec2(slider_x, w.row_y(0)), true);
          w.pointer(ImVec2(slider_x, w.row_y(0)), false);
          w.io().KeyCtrl = false;
          EXPECT_EQ(w.app->tool, tool) << "still only typing";
          w.io().AddInputCharactersUTF8("45");
          w.frame();
          w.press(KEY_ENTER);
          w.frame();
          EXPECT_NEAR(w.app->joint_values.at(revolute), PI / 4, 1e-12);
          break;
        case How::ResetAll:
          w.app->joint_values[revolute] = 0.25;  // as a pose the tool was chosen over
          for (float y = w.row_y(1) + 8.0f; y < win->Pos.y + win->Size.y && w.app->tool != Tool::Select; y += 6.0f) {
            w.click(ImVec2(win->DC.CursorStartPos.x + 10.0f, y));
          }
          EXPECT_TRUE(w.app->joint_values.empty());
          break;
      }
      EXPECT_EQ(w.app->tool, Tool::Select);
      EXPECT_FALSE(w.app->align_from);
    }
  }
}

// root ─ revolute about z ─ b ─ 1 m along x, prismatic ─ c: turning the revolute moves c.
struct ArmDoc {
  Robot robot = Doc().robot;
  JointId revolute, prismatic;
  LinkId b, c;
  ArmDoc() {
    const auto rows = joint_rows(robot);
    revolute = rows[0].id;
    prismatic = rows[1].id;
    robot.joints.at(prismatic).origin.t = {1.0, 0.0, 0.0};
    robot.joints.at(prismatic).limits = Limits{-1.0, 1.0, 1, 1};
    b = robot.joints.at(revolute).child;
    c = robot.joints.at(prismatic).child;
  }
};

// The gizmo, Place joint and Align place and commit for the zero configuration, which is what
// their commands assume, even where joint values were left set.
TEST(PlacementTools, WorkOnTheZeroConfigurationWhateverTheJointValues) {
  const ArmDoc doc;
  const auto run = [&](bool posed, const std::function<void(App&)>& action) {
    testing::UiApp ui;
    ui.app.install_document(doc.robot, std::nullopt);
    if (posed) ui.app.joint_values[doc.revolute] = 1.0;
    action(ui.app);
    return ui.app.robot;
  };
  const Pose zero_c = forward_kinematics(doc.robot, {}).at(doc.c);
  (void)run(true, [&](App& app) {
    EXPECT_EQ(app.gizmo_target_pose(GizmoTarget::link(doc.c)), std::optional<Pose>(zero_c));
  });

  // A gizmo drag of c to (2, 1, 0) ends with c there.
  const auto drag = [&](App& app) {
    app.tool = Tool::Move;
    Pose to = zero_c;
    to.t = {2.0, 1.0, 0.0};
    app.gizmo_drag = GizmoDrag{GizmoTarget::link(doc.c), to};
    app.end_gizmo_drag(std::nullopt);
  };
  const Robot dragged = run(true, drag);
  EXPECT_EQ(dragged, run(false, drag));
  EXPECT_NEAR(forward_kinematics(dragged, {}).at(doc.c).t[1], 1.0, 1e-12);

  Snap snap;
  snap.kind = FeatureKind::Vertex;
  snap.point = {0.5, 0.5, 0.0};
  snap.link = doc.b;
  const auto place = [&](App& app) { app.place_joint(doc.prismatic, snap); };
  EXPECT_EQ(run(true, place), run(false, place));
  EXPECT_NE(run(false, place), doc.robot);

  const auto align = [&](App& app) {
    app.tool = Tool::Align;
    app.selection = Selection::link(doc.c);
    Snap from = snap;
    from.link = doc.c;
    from.point = {1.0, 0.0, 0.0};
    align_click(app, from);
    align_click(app, snap);
  };
  EXPECT_EQ(run(true, align), run(false, align));
  EXPECT_NE(run(false, align), doc.robot);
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

// A chain of `count` revolute joints, as a large humanoid has.
Robot many_joints(size_t count) {
  Robot robot = testing::deep_chain(count);
  for (auto& [id, joint] : robot.joints) joint.kind = JointKind::Revolute;
  return robot;
}

// What the Joints window covers, and where "Reset all" is, after a frame.
struct JointsWindowSeen {
  ImRect window;
  float status_bar_top = 0, menu_bar_bottom = 0;
  std::optional<ImRect> reset_all;
  float window_scroll_max = 0;  // of the window itself, which never scrolls
  float rows_scroll_max = 0;
  float rows_content = 0;
};

JointsWindowSeen joints_window_seen(FrameHarness& h) {
  const ItemProbe probe = h.probed_frame();
  JointsWindowSeen seen;
  ImGuiWindow* win = ImGui::FindWindowByName(JOINTS_WINDOW);
  if (!win) return seen;
  seen.window = win->Rect();
  seen.window_scroll_max = win->ScrollMax.y;
  seen.status_bar_top = ImGui::FindWindowByName("status_bar")->Pos.y;
  const ImGuiWindow* menu = ImGui::FindWindowByName("menu_bar");
  seen.menu_bar_bottom = menu->Pos.y + menu->Size.y;
  if (const ProbedItem* reset = probe.find(RESET_ALL_LABEL)) seen.reset_all = ImRect(reset->min, reset->max);
  if (const ImGuiTable* table = ImGui::TableFindByID(win->GetID(JOINT_SLIDERS_TABLE))) {
    seen.rows_scroll_max = table->InnerWindow->ScrollMax.y;
    seen.rows_content = table->InnerWindow->ContentSize.y;
  }
  return seen;
}

// Opens the Joints window on a chain of `count` revolute joints; what it covers once it settled.
JointsWindowSeen open_with_joints(FrameHarness& h, size_t count) {
  h.app->install_document(many_joints(count), std::nullopt);
  h.app->joints_window_open = true;
  h.frame();
  h.frame();
  return joints_window_seen(h);
}

void expect_inside_the_main_window(const JointsWindowSeen& seen) {
  EXPECT_LE(seen.window.Max.y, seen.status_bar_top) << "ends above the status bar";
  EXPECT_GE(seen.window.Min.y, seen.menu_bar_bottom);
  ASSERT_TRUE(seen.reset_all) << "\"Reset all\" is drawn";
  EXPECT_TRUE(seen.window.Contains(*seen.reset_all)) << "\"Reset all\" is in view";
  EXPECT_EQ(seen.window_scroll_max, 0.0f) << "only the rows scroll";
}

// Sixty joints in main windows of several sizes: the window ends above the status bar, its rows
// scroll and "Reset all" stays in view; when the main window is made smaller, the Joints window
// follows.
TEST(JointsWindowFrame, SixtyJointsFitAboveTheStatusBarAndTheirRowsScroll) {
  for (const ImVec2 size : {ImVec2(1280, 800), ImVec2(1000, 600), ImVec2(1920, 1080)}) {
    SCOPED_TRACE(std::to_string(size.x) + "x" + std::to_string(size.y));
    FrameHarness h(size.x, size.y);
    const float row = ImGui::GetFrameHeight() + 2 * ImGui::GetStyle().CellPadding.y;
    const JointsWindowSeen seen = open_with_joints(h, 60);
    ASSERT_NO_FATAL_FAILURE(expect_inside_the_main_window(seen));
    EXPECT_GT(seen.window.GetHeight(), (seen.status_bar_top - seen.menu_bar_bottom) * 0.5f) << "uses the room it has";
    EXPECT_GT(seen.rows_scroll_max, 0.0f) << "the rows scroll";
    EXPECT_GE(seen.rows_content, 60 * row - 1.0f) << "every row is there to scroll to";

    // The wheel over the rows reaches the last one.
    for (int i = 0; i < 20; ++i) {
      h.io().MousePos = ImVec2(seen.window.GetCenter().x, seen.window.Min.y + 60.0f);
      h.io().MouseWheel = -5.0f;
      h.frame();
    }
    const ImGuiWindow* rows =
        ImGui::TableFindByID(ImGui::FindWindowByName(JOINTS_WINDOW)->GetID(JOINT_SLIDERS_TABLE))->InnerWindow;
    EXPECT_EQ(rows->Scroll.y, rows->ScrollMax.y);

    // A smaller main window: the Joints window moves up and shortens with it.
    h.io().DisplaySize = ImVec2(size.x, size.y * 0.5f);
    h.frame();
    h.frame();
    ASSERT_NO_FATAL_FAILURE(expect_inside_the_main_window(joints_window_seen(h)));

    // Made as short as can be, it keeps "Reset all" and a few rows in view.
    ImGui::SetWindowSize(JOINTS_WINDOW, ImVec2(300, 10));
    h.frame();
    ASSERT_NO_FATAL_FAILURE(expect_inside_the_main_window(joints_window_seen(h)));
    const ImGuiWindow* shortened =
        ImGui::TableFindByID(ImGui::FindWindowByName(JOINTS_WINDOW)->GetID(JOINT_SLIDERS_TABLE))->InnerWindow;
    EXPECT_GE(shortened->Size.y, 3 * row - 1.0f);
  }
}

// A few joints: the window is as tall as its rows, which do not scroll.
TEST(JointsWindowFrame, AFewJointsOpenAWindowAsTallAsItsRows) {
  FrameHarness h(1280, 800);
  const JointsWindowSeen seen = open_with_joints(h, 4);
  ASSERT_NO_FATAL_FAILURE(expect_inside_the_main_window(seen));
  EXPECT_EQ(seen.rows_scroll_max, 0.0f);
  EXPECT_LE(seen.window.Max.y - seen.reset_all->Max.y, ImGui::GetStyle().WindowPadding.y + 1.0f)
      << "no room left below \"Reset all\"";
}

}  // namespace
}  // namespace joints_testing
}  // namespace palvex
