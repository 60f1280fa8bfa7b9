// The gizmo in the application: which target it sits on, the live preview of a drag, the one
// command at its end (SetJoint for a link, MoveJointFrame for a joint), Escape during a drag,
// a drag that leaves the view, and the pointer left alone behind a modal.
#include "tests/support/frame_harness.h"

#include "app/view/gizmo.h"
#include "app/widgets/keys.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace palvex {
namespace {

using frame_testing::FrameHarness;
using gizmo::Point2;

constexpr double PI = std::numbers::pi;

Quat about(const Vec3& axis, double angle) { return axis_angle(axis, angle); }

gizmo::Point2 floored(gizmo::Point2 p) { return {std::floor(p.x), std::floor(p.y)}; }

Link named(const char* name) {
  Link l;
  l.name = name;
  return l;
}

void expect_near(const Vec3& a, const Vec3& b, double tol) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[size_t(i)], b[size_t(i)], tol) << "component " << i;
}
void expect_same_rotation(const Quat& a, const Quat& b, double tol = 1e-6) {
  EXPECT_NEAR(std::fabs(a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]), 1.0, tol);
}

// An arm hung off the root with a hand below it, under an orthographic camera that looks along
// +y at the arm; frames run the real update with the pointer injected.
// The gizmo, the snapshot and the viewport agree on what a selection lets the gizmo act on.
TEST(GizmoTargetOf, TheSelectedJointOrTheSelectedLinkUnlessItIsTheRoot) {
  Robot robot = default_robot();
  robot.links.emplace(LinkId(1), Link{});
  Joint j;
  j.parent = robot.root;
  j.child = LinkId(1);
  robot.joints.emplace(JointId(2), j);
  struct Case {
    Selection selection;
    std::optional<GizmoTarget> target;
  } cases[] = {
      {Selection::link(LinkId(1)), GizmoTarget::link(LinkId(1))},
      {Selection::link(robot.root), std::nullopt},
      {Selection::link(LinkId(7)), GizmoTarget::link(LinkId(7))},  // links are not looked up
      {Selection::joint(JointId(2)), GizmoTarget::joint(JointId(2))},
      {Selection::joint(JointId(5)), std::nullopt},  // a joint that is gone
      {Selection::none(), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selection.id);
    EXPECT_EQ(gizmo_target_of(c.selection, robot), c.target);
  }
}

class GizmoApp : public ::testing::Test {
 protected:
  FrameHarness w;
  LinkId arm, hand;
  JointId arm_joint;
  Pose arm_pose{{0.3, 0.1, 0.2}, about({0, 1, 0}, 0.4)};

  App& app() { return *w.app; }

  void SetUp() override {
    arm = *app().add_link(named("arm"), app().robot.root);
    arm_joint = *app().robot.parent_joint(arm);
    set_origin(arm_joint, arm_pose);
    hand = *app().add_link(named("hand"), arm);
    set_origin(*app().robot.parent_joint(hand), Pose{{0.2, 0.0, 0.05}, about({1, 0, 0}, 0.3)});
    viewport::OrbitCamera& c = app().viewport.camera;
    c.projection = viewport::Projection::Orthographic;
    c.yaw = float(-PI / 2);
    c.pitch = 0.0f;
    c.distance = 2.0f;
    c.target = {0.3f, 0.1f, 0.2f};
    frame({0, 0}, false);  // lays the view out
    ASSERT_TRUE(app().viewport.rect);
  }

  void set_origin(JointId j, const Pose& origin) {
    Joint joint = app().robot.joints.at(j);
    joint.origin = origin;
    ASSERT_TRUE(app().apply_command(Command{Command::SetJoint{joint, j}}).ok());
  }

  // Stands in for the viewport panel while it does not run the gizmo itself: the view counts
  // as hovered with the pointer inside its rectangle.
  void gizmo_hook() {
    App& a = app();
    if (!a.viewport.rect || a.gizmo.last_frame == ImGui::GetFrameCount()) return;
    const viewport::Rect r = *a.viewport.rect;
    const ImVec2 m = ImGui::GetIO().MousePos;
    a.view_hovered = m.x >= r.min.x && m.x <= r.max.x && m.y >= r.min.y && m.y <= r.max.y;
    gizmo_step(a, r);
  }

  void frame(Point2 pointer, bool down) {
    w.pointer(ImVec2(float(pointer.x), float(pointer.y)), down, [&] { gizmo_hook(); });
  }

  gizmo::Projector projector() const {
    const GizmoConfig c = gizmo_config(w.app->viewport.camera, *w.app->viewport.rect, GIZMO_TRANSLATE_MODES);
    return gizmo::Projector(c.view, c.proj, c.rect);
  }
  Point2 screen(const Vec3& p) const { return *projector().to_screen(p); }
  Point2 screen_dir(const Vec3& p, const Vec3& d) const {
    const Point2 v = screen(add(p, scale(d, 0.01))) - screen(p);
    return v * (1.0 / gizmo::length(v));
  }
  // On the arm's local x arrow, and that arrow's screen direction.
  Point2 x_arrow() const { return screen(arm_pose.t) + x_dir() * 66.0; }
  Point2 x_dir() const { return screen_dir(arm_pose.t, quat_rotate(arm_pose.r, {1, 0, 0})); }
  // Metres per point of the orthographic camera.
  double metres_per_point() const {
    const viewport::OrbitCamera& c = w.app->viewport.camera;
    return 2.0 * c.distance * std::tan(0.5 * c.fov_y) / w.app->viewport.rect->height();
  }

  // Hover and press at `at`, then move by `by` with the button held.
  void start_drag(Point2 at, Point2 by) {
    frame(at, false);
    ASSERT_TRUE(app().gizmo_captured);
    frame(at, true);
    frame(at + by, true);
    ASSERT_TRUE(app().gizmo_drag);
  }

  Vec3 world_t(LinkId l) const { return forward_kinematics(w.app->robot, {}).at(l).t; }
};

TEST_F(GizmoApp, ALinkDragIsPreviewedAndCommittedAsOneUndoStep) {
  app().set_selection(Selection::link(arm));
  app().set_tool(Tool::Move);
  const Robot before = app().robot;
  const size_t depth = app().history.undo_stack.size();
  const Vec3 local_x = quat_rotate(arm_pose.r, {1, 0, 0});

  start_drag(x_arrow(), x_dir() * 20.0);
  frame(x_arrow() + x_dir() * 40.0, true);
  // The preview moves; the document does not.
  ASSERT_TRUE(app().gizmo_drag);
  EXPECT_EQ(app().gizmo_drag->target, GizmoTarget::link(arm));
  // The toolkit floors pointer positions to whole points.
  const double along = dot(floored(x_arrow() + x_dir() * 40.0) - floored(x_arrow()), x_dir());
  const Vec3 moved = add(arm_pose.t, scale(local_x, along * metres_per_point()));
  expect_near(app().gizmo_drag->pose.t, moved, 1e-5);
  ASSERT_TRUE(app().link_preview);
  EXPECT_EQ(app().link_preview->first, arm);
  EXPECT_EQ(app().link_preview->second, app().gizmo_drag->pose);
  EXPECT_EQ(app().robot, before);
  EXPECT_TRUE(app().gizmo_captured);

  frame(x_arrow() + x_dir() * 40.0, false);
  EXPECT_FALSE(app().gizmo_drag);
  EXPECT_FALSE(app().link_preview);
  EXPECT_EQ(app().history.undo_stack.size(), depth + 1);
  const Joint& j = app().robot.joints.at(arm_joint);
  expect_near(j.origin.t, moved, 1e-5);
  expect_same_rotation(j.origin.r, arm_pose.r);
  // The hand went along, keeping its place on the arm.
  expect_near(sub(world_t(hand), world_t(arm)), sub(forward_kinematics(before, {}).at(hand).t, arm_pose.t), 1e-9);
  // Idle frames afterwards change nothing more.
  frame(x_arrow() + x_dir() * 60.0, false);
  EXPECT_EQ(app().history.undo_stack.size(), depth + 1);
  app().undo();
  EXPECT_EQ(app().robot, before);
}

TEST_F(GizmoApp, TurningAJointRingMovesTheJointFrameAndLeavesTheChildsContentInPlace) {
  viewport::OrbitCamera& c = app().viewport.camera;
  c.yaw = -0.6f;
  c.pitch = 0.7f;
  c.projection = viewport::Projection::Perspective;
  app().set_selection(Selection::joint(arm_joint));
  app().set_tool(Tool::Rotate);
  const Vec3 hand_before = world_t(hand);
  const Vec3 axis_before = app().robot.joints.at(arm_joint).axis;

  const Vec3 u = quat_rotate(arm_pose.r, {1, 0, 0}), v = quat_rotate(arm_pose.r, {0, 1, 0});
  const double radius = 110.0 / *projector().points_per_metre(arm_pose.t);
  const auto ring = [&](double a) {
    return screen(add(arm_pose.t, add(scale(u, radius * std::cos(a)), scale(v, radius * std::sin(a)))));
  };
  start_drag(ring(-0.4), ring(0.2) - ring(-0.4));
  frame(ring(0.7), true);
  frame(ring(-0.4 + PI / 2), true);
  frame(ring(-0.4 + PI / 2), false);

  EXPECT_FALSE(app().gizmo_drag);
  EXPECT_FALSE(app().link_preview);  // a joint drag previews the gizmo only
  const Joint& j = app().robot.joints.at(arm_joint);
  expect_near(j.origin.t, arm_pose.t, 1e-9);
  // Turned about the local z axis by a quarter turn, to within the whole points the toolkit
  // places the pointer at.
  const Pose& r0 = arm_pose;
  const Quat relative = quat_mul(Quat{-r0.r[0], -r0.r[1], -r0.r[2], r0.r[3]}, j.origin.r);
  EXPECT_NEAR(relative[0], 0.0, 1e-9);
  EXPECT_NEAR(relative[1], 0.0, 1e-9);
  EXPECT_NEAR(2.0 * std::atan2(relative[2], relative[3]), PI / 2, 0.02);
  EXPECT_EQ(j.axis, axis_before);  // the same in the frame, so turned with it in the world
  expect_near(world_t(hand), hand_before, 1e-9);
}

TEST_F(GizmoApp, EscapeDuringADragCommitsItInThatFrame) {
  app().set_selection(Selection::link(arm));
  app().set_tool(Tool::Move);
  const size_t depth = app().history.undo_stack.size();
  start_drag(x_arrow(), x_dir() * 30.0);
  const Pose live = app().gizmo_drag->pose;

  w.press(KEY_ESCAPE);
  frame(x_arrow() + x_dir() * 50.0, true);
  EXPECT_EQ(app().tool, Tool::Select);
  EXPECT_FALSE(app().gizmo_drag);
  EXPECT_FALSE(app().gizmo_captured);
  EXPECT_EQ(app().history.undo_stack.size(), depth + 1);
  expect_near(app().robot.joints.at(arm_joint).origin.t, live.t, 1e-9);

  // Back in Move with the button still held: the old drag does not come back.
  app().set_tool(Tool::Move);
  frame(x_arrow() + x_dir() * 70.0, true);
  frame(x_arrow() + x_dir() * 70.0, false);
  EXPECT_EQ(app().history.undo_stack.size(), depth + 1);
}

TEST_F(GizmoApp, NoGizmoWithoutATarget) {
  struct Case {
    const char* name;
    Selection selection;
    Tool tool;
  };
  const Robot before = app().robot;
  for (const Case& c : {Case{"root link", Selection::link(app().robot.root), Tool::Move},
                        Case{"root link", Selection::link(app().robot.root), Tool::Rotate},
                        Case{"nothing selected", Selection::none(), Tool::Move},
                        Case{"select tool", Selection::link(arm), Tool::Select},
                        Case{"place joint tool", Selection::joint(arm_joint), Tool::PlaceJoint}}) {
    SCOPED_TRACE(c.name);
    app().set_selection(c.selection);
    app().set_tool(c.tool);
    // Where the root's and the arm's handles would be.
    for (const Point2 at : {screen({0, 0, 0}), x_arrow(), screen(arm_pose.t)}) {
      frame(at, false);
      EXPECT_FALSE(app().gizmo_captured);
      frame(at, true);
      frame(at + Point2{25, -10}, true);
      EXPECT_FALSE(app().gizmo_drag);
      frame(at + Point2{25, -10}, false);
    }
  }
  EXPECT_EQ(app().robot, before);
}

TEST_F(GizmoApp, ADragGoesOnOutsideTheViewAndEndsThere) {
  app().set_selection(Selection::link(arm));
  app().set_tool(Tool::Move);
  const viewport::Rect view = *app().viewport.rect;
  start_drag(x_arrow(), x_dir() * 10.0);
  // Out to the left of the view, over the tree panel, the button still held.
  const Point2 outside{view.min.x - 40.0, x_arrow().y};
  frame(outside, true);
  ASSERT_TRUE(app().gizmo_drag);
  const Pose live = app().gizmo_drag->pose;
  EXPECT_LT(live.t[0], arm_pose.t[0]);
  frame(outside, false);
  EXPECT_FALSE(app().gizmo_drag);
  expect_near(app().robot.joints.at(arm_joint).origin.t, live.t, 1e-9);
}

TEST_F(GizmoApp, NothingReactsBehindAModal) {
  app().set_selection(Selection::link(arm));
  app().set_tool(Tool::Move);
  const Robot before = app().robot;
  // A click on the export window's backdrop closes it; it is opened again before each frame so
  // that every frame of the drag runs behind it.
  const auto behind_export = [&](Point2 at, bool down) {
    app().export_dialog.open = true;
    frame(at, down);
  };
  behind_export(x_arrow(), false);
  EXPECT_FALSE(app().gizmo_captured);
  behind_export(x_arrow(), true);
  behind_export(x_arrow() + x_dir() * 20.0, true);
  behind_export(x_arrow() + x_dir() * 20.0, false);
  EXPECT_FALSE(app().gizmo_drag);
  EXPECT_EQ(app().robot, before);
  app().export_dialog.open = false;

  app().pending = PendingAction{PendingAction::New{}};
  frame(x_arrow(), false);
  EXPECT_FALSE(app().gizmo_captured);
  app().pending.reset();
  frame(x_arrow(), false);  // the closed prompt's window still covers the view for one frame

  // A modal that opens during a drag ends it, committed.
  const size_t depth = app().history.undo_stack.size();
  start_drag(x_arrow(), x_dir() * 20.0);
  app().pending = PendingAction{PendingAction::New{}};
  frame(x_arrow() + x_dir() * 40.0, true);
  EXPECT_FALSE(app().gizmo_drag);
  EXPECT_FALSE(app().gizmo_captured);
  EXPECT_EQ(app().history.undo_stack.size(), depth + 1);
}

TEST_F(GizmoApp, ADragLosesItsTargetToAnotherSelectionWithoutACommand) {
  app().set_selection(Selection::link(arm));
  app().set_tool(Tool::Move);
  const Robot before = app().robot;
  start_drag(x_arrow(), x_dir() * 20.0);
  app().set_selection(Selection::link(hand));
  frame(x_arrow() + x_dir() * 40.0, true);
  EXPECT_FALSE(app().gizmo_drag);
  EXPECT_FALSE(app().link_preview);
  frame(x_arrow() + x_dir() * 40.0, false);
  EXPECT_EQ(app().robot, before);
}

TEST_F(GizmoApp, TheTargetPoseIsTheLiveDragsOrTheComputedOne) {
  const Pose live{{1, 2, 3}, about({0, 0, 1}, 0.5)};
  app().gizmo_drag = GizmoDrag{GizmoTarget::link(arm), live};
  EXPECT_EQ(app().gizmo_target_pose(GizmoTarget::link(arm)), live);
  // A joint sits where its child is.
  const auto joint_pose = app().gizmo_target_pose(GizmoTarget::joint(arm_joint));
  ASSERT_TRUE(joint_pose);
  expect_near(joint_pose->t, arm_pose.t, 1e-12);
  EXPECT_FALSE(app().gizmo_target_pose(GizmoTarget::joint(JointId(9999))));
  EXPECT_FALSE(app().gizmo_target_pose(GizmoTarget::link(LinkId(9999))));
}

TEST_F(GizmoApp, AnEndedDragThatCannotBeCommittedChangesNothing) {
  struct Case {
    const char* name;
    GizmoTarget dragged;
    std::optional<GizmoTarget> ending;
  };
  const Robot before = app().robot;
  for (const Case& c : {Case{"joint gone", GizmoTarget::joint(JointId(9999)), std::nullopt},
                        Case{"root link", GizmoTarget::link(app().robot.root), std::nullopt},
                        Case{"another target", GizmoTarget::link(arm), GizmoTarget::link(hand)}}) {
    SCOPED_TRACE(c.name);
    app().gizmo_drag = GizmoDrag{c.dragged, Pose{{0.5, 0.5, 0.5}, {0, 0, 0, 1}}};
    if (const auto link = c.dragged.as_link()) app().link_preview = std::pair(*link, app().gizmo_drag->pose);
    app().end_gizmo_drag(c.ending);
    EXPECT_FALSE(app().gizmo_drag);
    EXPECT_FALSE(app().link_preview);
    EXPECT_EQ(app().robot, before);
  }
  // With no drag there is nothing to end.
  app().end_gizmo_drag(std::nullopt);
  EXPECT_EQ(app().robot, before);
}

}  // namespace
}  // namespace palvex
