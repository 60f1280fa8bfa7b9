// The gizmo widget's pointer step, without a GUI: hits, presses, drags by the pointer's ray,
// releases, and the handles each mode offers.
#include "app/view/gizmo.h"
#include "app/widgets/gizmo_widget.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>

namespace palvex {
namespace {

using gizmo::Point2;

constexpr double PI = std::numbers::pi;
const viewport::Rect VIEW{{100, 40}, {900, 640}};

Quat about(const Vec3& axis, double angle) { return axis_angle(axis, angle); }

// A widget under a camera, driven one frame at a time.
struct Widget {
  viewport::OrbitCamera camera;
  GizmoState state;
  uint64_t id = 7;

  explicit Widget(GizmoModes modes, viewport::Projection projection = viewport::Projection::Orthographic,
                  float yaw = float(-PI / 2), float pitch = 0.3f) {
    camera.projection = projection;
    camera.yaw = yaw;
    camera.pitch = pitch;
    camera.distance = 2.0f;
    gizmo_configure(state, gizmo_config(camera, VIEW, modes));
  }
  gizmo::Projector projector() const {
    return gizmo::Projector(state.config.view, state.config.proj, state.config.rect);
  }
  Point2 screen(const Vec3& p) const { return *projector().to_screen(p); }
  // Screen direction of the world direction d at p.
  Point2 screen_dir(const Vec3& p, const Vec3& d) const {
    const Point2 v = screen(add(p, scale(d, 0.01))) - screen(p);
    return v * (1.0 / gizmo::length(v));
  }
  std::optional<GizmoResult> step(Point2 pos, bool down, bool pressed, const GizmoTransform& t,
                                  bool allowed = true) {
    return gizmo_update(state, GizmoPointer{pos, down, pressed, allowed}, id, std::span(&t, 1));
  }
  // Hover, press, then one move to each position; the last frame's result.
  std::optional<GizmoResult> drag(Point2 from, std::initializer_list<Point2> to, const GizmoTransform& t) {
    step(from, false, false, t);
    step(from, true, true, t);
    std::optional<GizmoResult> r;
    for (Point2 p : to) r = step(p, true, false, t);
    return r;
  }
};

void expect_near(const Vec3& a, const Vec3& b, double tol) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[size_t(i)], b[size_t(i)], tol) << "component " << i;
}
// The same rotation (q and −q alike).
void expect_same_rotation(const Quat& a, const Quat& b) {
  const double d = std::fabs(a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]);
  EXPECT_NEAR(d, 1.0, 1e-9);
}

TEST(GizmoWidget, DraggingTheXArrowTwentyPointsMovesByTheOrthographicScale) {
  // Looking along +y: x runs to the right at right angles to the line of sight, so screen
  // points convert to metres by the box's height: 2h over the view's H points.
  struct Case {
    Quat rotation;
    float pitch;
  };
  for (const Case& c : {Case{{0, 0, 0, 1}, 0.3f}, Case{about({0, 1, 0}, PI / 6), 0.0f}}) {
    Widget w(GIZMO_TRANSLATE_MODES, viewport::Projection::Orthographic, float(-PI / 2), c.pitch);
    const GizmoTransform t{c.rotation, {1, 1, 1}, {0.1, 0.05, -0.2}};
    const Vec3 local_x = quat_rotate(c.rotation, {1, 0, 0});
    const Point2 centre = w.screen(t.translation);
    const Point2 dir = w.screen_dir(t.translation, local_x);
    const Point2 press = centre + dir * (0.6 * w.state.config.look.size);
    EXPECT_EQ(gizmo_hit(w.state.config, t, press), GizmoHandle::TranslateX);

    const auto r = w.drag(press, {press + dir * 20.0}, t);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->handle, GizmoHandle::TranslateX);
    const double h = w.camera.distance * std::tan(0.5 * w.camera.fov_y);
    const double metres = 20.0 * 2.0 * h / VIEW.height();
    expect_near(r->transforms.at(0).translation, add(t.translation, scale(local_x, metres)), 1e-5);
    EXPECT_EQ(r->transforms[0].rotation, t.rotation);
    EXPECT_EQ(r->transforms[0].scale, t.scale);
  }
}

TEST(GizmoWidget, AQuarterTurnOfARingTurnsNinetyDegreesAboutTheLocalAxis) {
  Widget w(GIZMO_ROTATE_MODES, viewport::Projection::Perspective, -0.6f, 0.7f);
  const Quat r0 = about(normalize_or_zero({1, 0.5, 0}), PI / 5);
  const GizmoTransform t{r0, {1, 1, 1}, {0.05, -0.1, 0.1}};
  const Vec3 u = quat_rotate(r0, {1, 0, 0}), v = quat_rotate(r0, {0, 1, 0});
  // The local z ring: its world radius is the size in points at the target's depth.
  const double radius = w.state.config.look.size / *w.projector().points_per_metre(t.translation);
  const auto ring_point = [&](double a) {
    return w.screen(add(t.translation, add(scale(u, radius * std::cos(a)), scale(v, radius * std::sin(a)))));
  };
  const Point2 press = ring_point(0.3);
  ASSERT_EQ(gizmo_hit(w.state.config, t, press), GizmoHandle::RotateZ);
  // Along the ring in small steps, ending a quarter turn further.
  const auto r = w.drag(press, {ring_point(0.6), ring_point(1.0), ring_point(0.3 + PI / 2)}, t);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->handle, GizmoHandle::RotateZ);
  expect_same_rotation(r->transforms.at(0).rotation, quat_mul(r0, about({0, 0, 1}, PI / 2)));
  expect_near(r->transforms[0].translation, t.translation, 1e-12);
  // Back to the press point: the rotation the drag started from.
  const auto back = w.step(press, true, false, t);
  ASSERT_TRUE(back);
  expect_same_rotation(back->transforms[0].rotation, r0);
}

TEST(GizmoWidget, ThePlaneAndScreenSquaresKeepTheGrabbedPointUnderThePointer) {
  Widget w(GIZMO_TRANSLATE_MODES, viewport::Projection::Perspective, -0.8f, 0.6f);
  const GizmoTransform t{{0, 0, 0, 1}, {1, 1, 1}, {0.0, 0.0, 0.0}};
  const double radius = w.state.config.look.size / *w.projector().points_per_metre(t.translation);

  // The xy square, grabbed in its middle.
  const Point2 press = w.screen({0.4 * radius, 0.4 * radius, 0});
  ASSERT_EQ(gizmo_hit(w.state.config, t, press), GizmoHandle::TranslateXY);
  const Point2 to = press + Point2{25, -15};
  const auto r = w.drag(press, {to}, t);
  ASSERT_TRUE(r);
  const Vec3 moved = r->transforms.at(0).translation;
  EXPECT_NEAR(moved[2], 0.0, 1e-12);
  // The grabbed point, moved with the target, is drawn under the pointer.
  const Point2 grabbed = w.screen({moved[0] + 0.4 * radius, moved[1] + 0.4 * radius, 0});
  EXPECT_NEAR(grabbed.x, to.x, 1e-6);
  EXPECT_NEAR(grabbed.y, to.y, 1e-6);

  // The screen square: the centre follows the pointer.
  GizmoState fresh;
  fresh.config = w.state.config;
  w.state = fresh;
  const Point2 centre = w.screen(t.translation);
  ASSERT_EQ(gizmo_hit(w.state.config, t, centre), GizmoHandle::TranslateScreen);
  const auto s = w.drag(centre, {centre + Point2{-30, 12}}, t);
  ASSERT_TRUE(s);
  const Point2 now = w.screen(s->transforms.at(0).translation);
  EXPECT_NEAR(now.x, centre.x - 30, 1e-6);
  EXPECT_NEAR(now.y, centre.y + 12, 1e-6);
}

TEST(GizmoWidget, ADragBeginsOnPressReturnsOnlyOnceMovedAndEndsOnRelease) {
  Widget w(GIZMO_TRANSLATE_MODES);
  const GizmoTransform t{{0, 0, 0, 1}, {1, 1, 1}, {0, 0, 0}};
  const Point2 dir = w.screen_dir(t.translation, {1, 0, 0});
  const Point2 press = w.screen(t.translation) + dir * 70.0;
  const Point2 away{5, 5};  // outside the view rectangle

  EXPECT_FALSE(w.step(press, false, false, t));
  EXPECT_EQ(w.state.hovered, GizmoHandle::TranslateX);
  EXPECT_TRUE(w.state.focused());
  EXPECT_FALSE(w.step(press, true, true, t));  // pressed, not moved
  ASSERT_TRUE(w.state.drag);
  EXPECT_FALSE(w.step(press, true, false, t));  // held still: still nothing to commit
  // Moved, then out of the view and with the view no longer hovered: the drag goes on.
  EXPECT_TRUE(w.step(press + dir * 5.0, true, false, t));
  const auto outside = w.step(away, true, false, t, false);
  ASSERT_TRUE(outside);
  EXPECT_TRUE(w.state.focused());
  // The pointer leaves the window: the last placement stays.
  const auto lost = gizmo_update(w.state, GizmoPointer{std::nullopt, true, false, false}, w.id, std::span(&t, 1));
  ASSERT_TRUE(lost);
  EXPECT_EQ(lost->transforms, outside->transforms);
  // Released: nothing returned, and with the pointer off the handles, nothing focused.
  EXPECT_FALSE(w.step(away, false, false, t, false));
  EXPECT_FALSE(w.state.drag);
  EXPECT_FALSE(w.state.focused());
}

TEST(GizmoWidget, NoHoverOrPressWhereTheViewIsNotHovered) {
  Widget w(GIZMO_TRANSLATE_MODES);
  const GizmoTransform t{{0, 0, 0, 1}, {1, 1, 1}, {0, 0, 0}};
  const Point2 centre = w.screen(t.translation);
  EXPECT_FALSE(w.step(centre, false, false, t, false));
  EXPECT_FALSE(w.step(centre, true, true, t, false));
  EXPECT_FALSE(w.step(centre + Point2{20, 0}, true, false, t, true));
  EXPECT_FALSE(w.state.drag);
  // A press away from every handle starts nothing either.
  EXPECT_FALSE(w.step({VIEW.min.x + 3, VIEW.min.y + 3}, true, true, t));
  EXPECT_FALSE(w.state.focused());
}

TEST(GizmoWidget, ADragOfOtherTargetsIsDropped) {
  Widget w(GIZMO_TRANSLATE_MODES);
  const GizmoTransform t{{0, 0, 0, 1}, {1, 1, 1}, {0, 0, 0}};
  const Point2 centre = w.screen(t.translation);
  ASSERT_TRUE(w.drag(centre, {centre + Point2{10, 0}}, t));
  w.id = 8;
  EXPECT_FALSE(w.step(centre + Point2{20, 0}, true, false, t));
  EXPECT_FALSE(w.state.drag);
}

TEST(GizmoWidget, EachModeOffersOnlyItsHandlesAndHidesThoseSeenEndOn) {
  // Straight along +y with no pitch: the y arrow points at the eye and the yz and xy planes are
  // seen edge-on; none of them can be hit or is drawn.
  for (const GizmoModes modes : {GIZMO_TRANSLATE_MODES, GIZMO_ROTATE_MODES}) {
    Widget w(modes, viewport::Projection::Orthographic, float(-PI / 2), 0.0f);
    const GizmoTransform t{{0, 0, 0, 1}, {1, 1, 1}, {0, 0, 0}};
    const Point2 c = w.screen(t.translation);
    std::set<GizmoHandle> seen;
    for (double dx = -150; dx <= 150; dx += 3) {
      for (double dy = -150; dy <= 150; dy += 3) {
        if (const auto h = gizmo_hit(w.state.config, t, c + Point2{dx, dy})) seen.insert(*h);
      }
    }
    for (GizmoHandle h : seen) EXPECT_NE(modes & gizmo_mode(h), 0u) << int(h);
    std::set<GizmoHandle> drawn;
    for (const GizmoShape& s : gizmo_shapes(w.state, t)) {
      if (s.handle) drawn.insert(*s.handle);
    }
    EXPECT_EQ(seen, drawn);
    if (modes == GIZMO_TRANSLATE_MODES) {
      EXPECT_EQ(seen, (std::set<GizmoHandle>{GizmoHandle::TranslateX, GizmoHandle::TranslateZ,
                                             GizmoHandle::TranslateZX, GizmoHandle::TranslateScreen}));
    } else {
      EXPECT_EQ(seen.size(), 4u);
    }
  }
}

TEST(GizmoWidget, SnappingRoundsTheMoveAndTheTurnToTheirSteps) {
  Widget w(GIZMO_TRANSLATE_MODES);
  w.state.config.snap.enabled = true;
  const GizmoTransform t{{0, 0, 0, 1}, {1, 1, 1}, {0.03, 0, 0}};
  const Point2 dir = w.screen_dir(t.translation, {1, 0, 0});
  const Point2 press = w.screen(t.translation) + dir * 66.0;
  // 0.27 m along x: three steps of 0.1 from where the target was.
  const double points = 0.27 * VIEW.height() / (2.0 * w.camera.distance * std::tan(0.5 * w.camera.fov_y));
  const auto r = w.drag(press, {press + dir * points}, t);
  ASSERT_TRUE(r);
  expect_near(r->transforms.at(0).translation, {0.33, 0, 0}, 1e-9);

  Widget turn(GIZMO_ROTATE_MODES, viewport::Projection::Orthographic, 0.0f, 1.5f);
  turn.state.config.snap.enabled = true;
  const GizmoTransform u{{0, 0, 0, 1}, {1, 1, 1}, {0, 0, 0}};
  const double radius = 110.0 / *turn.projector().points_per_metre(u.translation);
  const auto at = [&](double a) { return turn.screen({radius * std::cos(a), radius * std::sin(a), 0}); };
  ASSERT_EQ(gizmo_hit(turn.state.config, u, at(0.7)), GizmoHandle::RotateZ);
  const auto q = turn.drag(at(0.7), {at(0.9)}, u);
  ASSERT_TRUE(q);
  // 0.2 rad is closest to 2 steps of π/32.
  expect_same_rotation(q->transforms.at(0).rotation, about({0, 0, 1}, 2 * PI / 32));
}

TEST(GizmoWidget, HandlesAreDrawnInTheLooksColoursAndAlphas) {
  Widget w(GIZMO_TRANSLATE_MODES);
  const GizmoTransform t{{0, 0, 0, 1}, {1, 1, 1}, {0, 0, 0}};
  const Point2 on_x = w.screen(t.translation) + w.screen_dir(t.translation, {1, 0, 0}) * 70.0;
  w.step(on_x, false, false, t);
  ASSERT_EQ(w.state.hovered, GizmoHandle::TranslateX);
  bool saw_x = false, saw_z = false;
  for (const GizmoShape& s : gizmo_shapes(w.state, t)) {
    if (s.handle == GizmoHandle::TranslateX && s.kind == GizmoShape::Kind::Polyline) {
      saw_x = true;
      EXPECT_EQ(s.color, (GizmoColor{230, 64, 64, 255}));
      EXPECT_FLOAT_EQ(s.thickness, 4.0f);
      // The arrow is the gizmo's size long on screen, from near the centre.
      EXPECT_NEAR(gizmo::length(s.points.back() - w.screen(t.translation)), 110.0 - 16.0, 1e-6);
    }
    if (s.handle == GizmoHandle::TranslateZ && s.kind == GizmoShape::Kind::Polyline) {
      saw_z = true;
      EXPECT_EQ(s.color, (GizmoColor{77, 140, 242, 179}));  // 0.7 of opaque
    }
  }
  EXPECT_TRUE(saw_x && saw_z);
}

}  // namespace
}  // namespace palvex
