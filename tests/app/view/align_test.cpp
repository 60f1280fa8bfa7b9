// Place joint and Align: the transform between two features, and the clicks on a small scene
// snapped through the viewport's hover pick, each edit one undo step.
#include "app/view/align.h"

#include "gpu/recording_device.h"
#include "tests/app/view/snap_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace palvex {
namespace {

using snap_testing::about_x;
using snap_testing::CUBE_HALF;
using snap_testing::distance_for;
using snap_testing::near3;
using snap_testing::SHAFT_AT;
using snap_testing::SHAFT_LENGTH;
using snap_testing::SHAFT_RADIUS;
using snap_testing::SnapScene;
using viewport::Vec2f;

// Checks the math that carries one picked feature onto another, then the two edits built on picks:
// placing a joint and aligning a link. The transform is tested alone on hand-made snaps. The
// fixture tests instead aim a camera at a scene, hover the pointer to get a real snap, and hand
// that to the app. They then read the robot, the status text and the undo stack, which all live in
// the one shared app, so each check depends on the calls before it.
constexpr double DEG = std::numbers::pi / 180.0;

Snap vertex_at(Vec3 p) {
  Snap s;
  s.kind = FeatureKind::Vertex;
  s.point = p;
  return s;
}

Snap circle_at(Vec3 centre, Vec3 axis) {
  Snap s;
  s.kind = FeatureKind::Circle;
  s.point = centre;
  // The axis goes in as given, without normalizing, so the table below can feed in axes of length
  // 2 and 0.
  s.circle = CircleFeature{centre, axis, 0.01, 0.0, 16};
  return s;
}

// A quaternion and its negative are the same rotation, so the sign of w is dropped. The clamp
// keeps a w rounded just above 1 from making acos return NaN. For ten degrees w is cos 5°, and
// doubling the acos gives 10° back.
double turn_angle(const Quat& q) { return 2.0 * std::acos(std::min(1.0, std::fabs(q[3]))); }

TEST(AlignTransform, BringsTheFirstFeatureOntoTheSecondByTheSmallestTurn) {
  const double c10 = std::cos(10 * DEG), s10 = std::sin(10 * DEG);
  struct Case {
    const char* name;
    Snap a, b;
    double angle;  // radians
  };
  // The axis {s10, 0, c10} is z tilted ten degrees towards x. With -c10 it is 170 degrees from z
  // but only ten from the reversed line, so the expected turn is still ten: a circle's axis counts
  // as a line without direction.
  const std::vector<Case> cases = {
      {"vertex onto vertex", vertex_at({1, 2, 3}), vertex_at({4, 6, 8}), 0.0},
      {"a circle onto a vertex", circle_at({1, 0, 0}, {0, 0, 1}), vertex_at({0, 0, 2}), 0.0},
      {"parallel circles", circle_at({1, 0, 0}, {0, 0, 1}), circle_at({0, 3, 0}, {0, 0, 2}), 0.0},
      {"circles ten degrees apart", circle_at({1, 0, 0}, {0, 0, 1}), circle_at({0, 3, 0}, {s10, 0, c10}), 10 * DEG},
      {"opposite circles ten degrees off", circle_at({1, 0, 0}, {0, 0, 1}), circle_at({0, 3, 0}, {s10, 0, -c10}),
       10 * DEG},
      {"exactly opposite circles", circle_at({1, 1, 1}, {0, 1, 0}), circle_at({2, 2, 2}, {0, -1, 0}), 0.0},
      {"a circle without an axis", circle_at({1, 0, 0}, {0, 0, 0}), circle_at({0, 3, 0}, {1, 0, 0}), 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Pose x = align_transform(c.a, c.b);
    // For the zero cases this is nearly an exact test: a w one rounding step below 1 would already
    // read as about 3e-8 radians.
    EXPECT_NEAR(turn_angle(x.r), c.angle, 1e-12);
    EXPECT_TRUE(near3(x.transform_point(c.a.point), c.b.point, 1e-12));
    if (c.a.circle && c.b.circle && c.angle > 0) {
      // The turned axis lies along the other, either way round.
      const Vec3 turned = quat_rotate(x.r, normalize_or_zero(c.a.circle->axis));
      // In the opposite case the turned axis ends up pointing against the other, with a dot
      // product of -1, hence the absolute value.
      EXPECT_NEAR(std::fabs(dot(turned, normalize_or_zero(c.b.circle->axis))), 1.0, 1e-12);
    }
  }
  // Without two circles nothing turns, even far off the features.
  const Pose shift = align_transform(vertex_at({1, 2, 3}), vertex_at({4, 6, 8}));
  EXPECT_EQ(shift.r, (Quat{0, 0, 0, 1}));
  EXPECT_EQ(shift.t, (Vec3{3, 4, 5}));
}

class PlaceAndAlign : public ::testing::Test {
 protected:
  // Members are built in declaration order: the scene takes the device and app refers into the
  // scene, so this order must stay.
  gpu::RecordingDevice device;
  SnapScene scene{device};
  App& app = scene.app;

  // The snap with the pointer `dx`, `dy` points from where `world` shows, seen from above.
  Snap snap_from_above(Vec3 world, float ppm, float dx, float dy) {
    // The camera has to move before the point is projected, or the pointer would be placed using
    // the previous view. The camera stays there afterwards.
    scene.look_down(world, distance_for(ppm));
    const Vec2f c = scene.screen(world);
    const auto& snap = scene.hover({c.x + dx, c.y + dy});
    EXPECT_TRUE(snap);
    return snap.value_or(Snap{});
  }
  // The rim circle of the shaft's top and of the hub's upward-facing end.
  Snap shaft_rim() { return snap_from_above(add(SHAFT_AT, {0, 0, SHAFT_LENGTH / 2}), 1000, 50, 0); }
  Vec3 hub_end_centre() const { return scene.hub_end_centre(); }
  Vec3 hub_end_axis() const { return scene.hub_end_axis(); }
  Snap hub_rim() { return snap_from_above(hub_end_centre(), 1000, 50, 0); }

  void set_shaft_origin(const Pose& origin) {
    // SetJoint carries a whole joint, so the current one is copied and only its origin changed.
    Joint j = app.robot.joints.at(scene.shaft_joint);
    j.origin = origin;
    ASSERT_TRUE(app.apply_command(Command{Command::SetJoint{j, scene.shaft_joint}}).ok());
    // Dropping the setup step leaves the undo stack holding only what the test itself does.
    app.history = History{};
  }
  Pose world(LinkId link) const { return forward_kinematics(app.robot, {}).at(link); }
  const Joint& shaft_joint() const { return app.robot.joints.at(scene.shaft_joint); }
};

TEST_F(PlaceAndAlign, PlacingAJointOnARimPutsItsOriginAtTheCentreAndItsAxisAlongTheCircle) {
  // The tilted frame makes joint and world coordinates differ, so an axis stored in world terms
  // would fail the check below.
  set_shaft_origin(Pose{SHAFT_AT, about_x(30 * DEG)});
  const Snap rim = hub_rim();
  ASSERT_EQ(rim.kind, FeatureKind::Circle);
  const Robot before = app.robot;
  const Mat4 shaft_model = app.viewport.scene.find(scene.instance_of(scene.shaft))->model;

  app.place_joint(scene.shaft_joint, rim);
  const Joint& j = shaft_joint();
  EXPECT_TRUE(near3(j.origin.t, hub_end_centre(), 1e-6));
  EXPECT_EQ(j.origin.r, about_x(30 * DEG));  // the frame keeps its orientation
  EXPECT_TRUE(near3(quat_rotate(j.origin.r, j.axis), hub_end_axis(), 1e-6));
  EXPECT_NEAR(length(j.axis), 1.0, 1e-12);
  EXPECT_EQ(app.status, "placed shaft_joint on circle r 100.0 mm \u00b7 32 seg \u00b7 res 0.00 mm");
  // The shaft's geometry stays where it was.
  const Mat4 moved = app.viewport.scene.find(scene.instance_of(scene.shaft))->model;
  for (size_t i = 0; i < 16; ++i) EXPECT_NEAR(moved[i], shaft_model[i], 1e-9) << i;

  app.undo();
  // The whole robot is compared, so a single undo has to bring back the origin, the axis and
  // whatever kept the geometry in place.
  EXPECT_EQ(app.robot, before);
}

TEST_F(PlaceAndAlign, PlacingOnACornerMovesOnlyTheOriginAndOnASurfaceTurnsTheAxisAlongItsNormal) {
  set_shaft_origin(Pose{SHAFT_AT, about_x(90 * DEG)});
  const Snap corner = snap_from_above({0, 0, CUBE_HALF}, 70, 3, -3);
  ASSERT_EQ(corner.kind, FeatureKind::Vertex);
  // Copied by value, because the accessor returns a reference into the robot about to be edited.
  const Vec3 axis = shaft_joint().axis;
  app.place_joint(scene.shaft_joint, corner);
  EXPECT_TRUE(near3(shaft_joint().origin.t, {CUBE_HALF, CUBE_HALF, CUBE_HALF}, 1e-6));
  EXPECT_EQ(shaft_joint().origin.r, about_x(90 * DEG));
  EXPECT_EQ(shaft_joint().axis, axis);
  EXPECT_EQ(app.status, "placed shaft_joint on vertex");

  const Snap surface = snap_from_above({0, 0, CUBE_HALF}, 1000, 30, -50);
  ASSERT_EQ(surface.kind, FeatureKind::Point);
  app.place_joint(scene.shaft_joint, surface);
  EXPECT_TRUE(near3(shaft_joint().origin.t, surface.hit, 1e-12));
  EXPECT_EQ(shaft_joint().origin.r, about_x(90 * DEG));
  // Up in the world is +y in the frame turned a quarter about x.
  EXPECT_TRUE(near3(shaft_joint().axis, {0, 1, 0}, 1e-9));
  EXPECT_EQ(app.status, "placed shaft_joint on point");

  // Each placement was one step.
  app.undo();
  EXPECT_TRUE(near3(shaft_joint().origin.t, {CUBE_HALF, CUBE_HALF, CUBE_HALF}, 1e-6));
  app.undo();
  EXPECT_EQ(shaft_joint().origin.t, SHAFT_AT);
  EXPECT_TRUE(app.history.undo_stack.empty());
}

TEST_F(PlaceAndAlign, PlacingAJointThatIsGoneDoesNothing) {
  const Snap corner = snap_from_above({0, 0, CUBE_HALF}, 70, 3, -3);
  const Robot before = app.robot;
  // Cleared first, so an empty status afterwards shows that the call wrote nothing.
  app.status.reset();
  app.place_joint(JointId(999), corner);
  EXPECT_EQ(app.robot, before);
  EXPECT_FALSE(app.status);
  EXPECT_TRUE(app.history.undo_stack.empty());
}

TEST_F(PlaceAndAlign, AligningTwoRimsMakesThemConcentricWithOneCommand) {
  app.set_selection(Selection::link(scene.shaft));
  const Robot before = app.robot;

  // A first pick on another link is refused and nothing is kept.
  align_click(app, snap_from_above({0, 0, CUBE_HALF}, 1000, 30, -50));
  EXPECT_EQ(app.status, "align: pick a feature on the selected link first");
  EXPECT_FALSE(app.align_from);

  const Snap from = shaft_rim();
  ASSERT_EQ(from.kind, FeatureKind::Circle);
  align_click(app, from);
  EXPECT_EQ(app.status, "align: now pick what to bring it onto");
  ASSERT_TRUE(app.align_from);
  EXPECT_EQ(app.robot, before);

  // Getting this snap moves the camera and hovers again, so the first pick has to survive both.
  const Snap onto = hub_rim();
  ASSERT_EQ(onto.kind, FeatureKind::Circle);
  align_click(app, onto);
  EXPECT_FALSE(app.align_from);
  EXPECT_EQ(app.status, "aligned shaft to circle r 100.0 mm \u00b7 32 seg \u00b7 res 0.00 mm");
  // The shaft's top rim now lies on the hub's end, turned by the ten degrees between them.
  const Pose w = world(scene.shaft);
  EXPECT_TRUE(near3(w.transform_point({0, 0, SHAFT_LENGTH / 2}), hub_end_centre(), 1e-6));
  EXPECT_TRUE(near3(quat_rotate(w.r, {0, 0, 1}), hub_end_axis(), 1e-6));
  // Extra spin about the shaft's own axis would pass the two checks above, but would make the
  // total turn larger than ten degrees.
  EXPECT_NEAR(turn_angle(w.r), 10 * DEG, 1e-6);

  app.undo();
  EXPECT_EQ(app.robot, before);
  EXPECT_TRUE(app.history.undo_stack.empty());
}

TEST_F(PlaceAndAlign, TheRootTakesAFirstPickButTheSecondOnlyDropsIt) {
  app.set_selection(Selection::link(scene.base));
  const Snap corner = snap_from_above({0, 0, CUBE_HALF}, 70, 3, -3);
  align_click(app, corner);
  EXPECT_EQ(app.status, "align: now pick what to bring it onto");
  ASSERT_TRUE(app.align_from);
  const Robot before = app.robot;
  align_click(app, shaft_rim());
  EXPECT_FALSE(app.align_from);
  EXPECT_EQ(app.robot, before);
  // Still the message from the first pick: the dropped second one writes no status of its own.
  EXPECT_EQ(app.status, "align: now pick what to bring it onto");

  // Without a selected link the click is not an Align pick at all.
  app.set_selection(Selection::joint(scene.shaft_joint));
  align_click(app, corner);
  EXPECT_FALSE(app.align_from);
  EXPECT_TRUE(app.history.undo_stack.empty());
}

}  // namespace
}  // namespace palvex
