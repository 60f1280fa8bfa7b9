// A click in the view reaching Place joint and Align, on the GL back end (an offscreen EGL
// context): the viewport panel draws the scene, its pick names the triangle under the pointer,
// and the panel's own click handling edits the document, or leaves it alone when the selection
// does not suit the tool.
#include "app/view/viewport_panel.h"
#include "gpu/offscreen.h"
#include "tests/app/view/snap_fixture.h"
#include "tests/support/imgui_frames.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace palvex {
namespace {

using namespace snap_testing;

// The snap scene in the whole viewport panel, filling an 800 × 600 display.
struct PanelOnGl : SnapSceneOnGl {
  App& app() { return scene->app; }

  // Whether the GL context came up; without it the test is skipped, or fails under CI.
  bool ready() {
    if (gl) return true;
    report_missing_gl();
    return false;
  }
  void report_missing_gl() {
    if (std::getenv("CI")) {
      ADD_FAILURE() << "no GL context: " << problem;
      return;
    }
    GTEST_SKIP() << "no GL context: " << problem;
  }

  void frame() {
    ui->frame([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
      ImGui::Begin("view", nullptr,
                   ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
      FrameContext context;
      context.paint = &paint;
      viewport_ui(app(), context);
      ImGui::End();
    });
    paint.prepare_all(*gl->device);
    paint.clear();
  }

  // Looks down at `world` and rests the pointer 50 points right of it until the pick has come
  // back with a snap on `link`; then presses and releases the button there.
  ::testing::AssertionResult click_beside(const Vec3& world, LinkId link) {
    scene->look_down(world, distance_for(1000));
    frame();
    const viewport::Vec2f at = scene->screen(world);
    ImGui::GetIO().MousePos = ImVec2(at.x + 50, at.y);
    for (int i = 0; i < 60 && !(app().snap && app().snap->link == link); ++i) frame();
    if (!app().snap || app().snap->link != link || app().snap->kind != FeatureKind::Circle) {
      return ::testing::AssertionFailure() << "no rim snap on link " << link.to_string();
    }
    palvex::testing::FrameInput input{[this] { frame(); }};
    input.pointer(ImGui::GetIO().MousePos, true);
    input.pointer(ImGui::GetIO().MousePos, false);
    return ::testing::AssertionSuccess();
  }
};

TEST(PlacementClick, PlaceJointMovesTheSelectedJointOntoTheClickedRim) {
  PanelOnGl o;
  if (!o.ready()) return;
  SnapScene& s = *o.scene;
  o.app().set_tool(Tool::PlaceJoint);
  o.app().set_selection(Selection::joint(s.shaft_joint));
  ASSERT_TRUE(o.click_beside(s.hub_end_centre(), s.hub));
  const Joint& j = o.app().robot.joints.at(s.shaft_joint);
  EXPECT_TRUE(near3(j.origin.t, s.hub_end_centre(), 1e-6));
  EXPECT_TRUE(near3(quat_rotate(j.origin.r, j.axis), s.hub_end_axis(), 1e-6));
  EXPECT_EQ(o.app().history.undo_stack.size(), 1u);
}

TEST(PlacementClick, PlaceJointWithALinkSelectedDoesNothing) {
  PanelOnGl o;
  if (!o.ready()) return;
  SnapScene& s = *o.scene;
  o.app().set_tool(Tool::PlaceJoint);
  o.app().set_selection(Selection::link(s.shaft));
  const Robot before = o.app().robot;
  const std::optional<std::string> status = o.app().status;
  // The two clicks that Align would take to bring the shaft onto the hub.
  ASSERT_TRUE(o.click_beside(add(SHAFT_AT, {0, 0, SHAFT_LENGTH / 2}), s.shaft));
  EXPECT_FALSE(o.app().align_from);
  ASSERT_TRUE(o.click_beside(s.hub_end_centre(), s.hub));
  EXPECT_EQ(o.app().robot, before);
  EXPECT_TRUE(o.app().history.undo_stack.empty());
  EXPECT_EQ(o.app().status, status);
  EXPECT_EQ(o.app().selection, Selection::link(s.shaft));
}

TEST(PlacementClick, AlignBringsTheSelectedLinksRimOntoTheOneClickedNext) {
  PanelOnGl o;
  if (!o.ready()) return;
  SnapScene& s = *o.scene;
  o.app().set_tool(Tool::Align);
  o.app().set_selection(Selection::link(s.shaft));
  const Vec3 shaft_top = add(SHAFT_AT, {0, 0, SHAFT_LENGTH / 2});
  ASSERT_TRUE(o.click_beside(shaft_top, s.shaft));
  ASSERT_TRUE(o.app().align_from);
  ASSERT_TRUE(o.click_beside(s.hub_end_centre(), s.hub));
  EXPECT_FALSE(o.app().align_from);
  const Pose w = forward_kinematics(o.app().robot, {}).at(s.shaft);
  EXPECT_TRUE(near3(w.transform_point({0, 0, SHAFT_LENGTH / 2}), s.hub_end_centre(), 1e-6));
  EXPECT_TRUE(near3(quat_rotate(w.r, {0, 0, 1}), s.hub_end_axis(), 1e-6));
  EXPECT_EQ(o.app().history.undo_stack.size(), 1u);
}

}  // namespace
}  // namespace palvex
