// Place joint and Align end to end on the GL back end (an offscreen EGL context): the viewport
// widget draws the scene, its pick pass names the triangle under the pointer, the snap search
// reads that hover pick with Dear ImGui's pointer, and the click action edits the document.
#include "app/view/align.h"
#include "app/view/snapping.h"
#include "gpu/offscreen.h"
#include "tests/app/view/snap_fixture.h"
#include "tests/support/imgui_frames.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace palvex {
namespace {

using snap_testing::distance_for;
using snap_testing::near3;
using snap_testing::SHAFT_AT;
using snap_testing::SHAFT_LENGTH;
using snap_testing::SnapScene;
using viewport::Vec2f;

struct OffscreenApp : snap_testing::SnapSceneOnGl {
  // One frame as the viewport panel runs it: the snap search before the widget.
  void frame() {
    ui->frame([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(W, H));
      ImGui::Begin("central", nullptr,
                   ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
      scene->app.view_hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
      snap_search(scene->app);
      scene->app.viewport.placement_tool = true;
      scene->app.viewport.show(paint, {});
      ImGui::End();
    });
    paint.prepare_all(*gl->device);
    paint.clear();
  }

  // Moves the pointer `dx` points right of where `world` shows, seen from above, and runs frames
  // until the GPU pick has come back with a snap on `link`.
  const std::optional<Snap>& point_at(const Vec3& world, float dx, LinkId link) {
    scene->look_down(world, distance_for(1000));
    frame();
    const Vec2f c = scene->screen(world);
    ImGui::GetIO().MousePos = ImVec2(c.x + dx, c.y);
    for (int i = 0; i < 60 && !(scene->app.snap && scene->app.snap->link == link); ++i) frame();
    return scene->app.snap;
  }
};

#define REQUIRE_GL(o)                                                   \
  if (!(o).gl) {                                                        \
    if (std::getenv("CI")) FAIL() << "no GL context: " << (o).problem;  \
    GTEST_SKIP() << "no GL context: " << (o).problem;                   \
  }

TEST(SnapOffscreen, APlacedJointTakesTheRimOfTheCylinderUnderThePointer) {
  OffscreenApp o;
  REQUIRE_GL(o);
  App& app = o.scene->app;
  const auto& snap = o.point_at(o.scene->hub_end_centre(), 50, o.scene->hub);
  ASSERT_TRUE(snap);
  ASSERT_EQ(snap->kind, FeatureKind::Circle);
  EXPECT_EQ(snap->instance, o.scene->instance_of(o.scene->hub));
  // The marker the panel would draw: the rim first.
  std::vector<viewport::Overlay> overlays;
  snap_overlays(app, overlays);
  ASSERT_FALSE(overlays.empty());
  EXPECT_TRUE(std::holds_alternative<viewport::overlay::Arc>(overlays[0]));

  const Robot before = app.robot;
  app.place_joint(o.scene->shaft_joint, *snap);
  const Joint& j = app.robot.joints.at(o.scene->shaft_joint);
  EXPECT_TRUE(near3(j.origin.t, o.scene->hub_end_centre(), 1e-6));
  EXPECT_TRUE(near3(quat_rotate(j.origin.r, j.axis), o.scene->hub_end_axis(), 1e-6));
  ASSERT_EQ(app.history.undo_stack.size(), 1u);
  app.undo();
  EXPECT_EQ(app.robot, before);
}

TEST(SnapOffscreen, AligningTheShaftsRimOntoTheHubsMakesThemConcentric) {
  OffscreenApp o;
  REQUIRE_GL(o);
  App& app = o.scene->app;
  app.set_selection(Selection::link(o.scene->shaft));
  const Vec3 shaft_top = add(SHAFT_AT, {0, 0, SHAFT_LENGTH / 2});
  const auto& from = o.point_at(shaft_top, 50, o.scene->shaft);
  ASSERT_TRUE(from);
  ASSERT_EQ(from->kind, FeatureKind::Circle);
  align_click(app, *from);
  ASSERT_TRUE(app.align_from);

  const auto& onto = o.point_at(o.scene->hub_end_centre(), 50, o.scene->hub);
  ASSERT_TRUE(onto);
  ASSERT_EQ(onto->kind, FeatureKind::Circle);
  const Robot before = app.robot;
  align_click(app, *onto);
  EXPECT_FALSE(app.align_from);
  const Pose w = forward_kinematics(app.robot, {}).at(o.scene->shaft);
  EXPECT_TRUE(near3(w.transform_point({0, 0, SHAFT_LENGTH / 2}), o.scene->hub_end_centre(), 1e-6));
  EXPECT_TRUE(near3(quat_rotate(w.r, {0, 0, 1}), o.scene->hub_end_axis(), 1e-6));
  ASSERT_EQ(app.history.undo_stack.size(), 1u);
  app.undo();
  EXPECT_EQ(app.robot, before);
}

}  // namespace
}  // namespace palvex
