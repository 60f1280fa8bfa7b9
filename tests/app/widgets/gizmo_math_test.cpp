// The gizmo's geometry: its projection agrees with the viewport's own, and the line, plane and
// angle helpers give the known answers, including the degenerate cases they refuse.
#include "app/view/gizmo.h"
#include "app/widgets/gizmo_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace palvex {
namespace {

using gizmo::Point2;

const viewport::Rect VIEW{{100, 40}, {900, 640}};

gizmo::Projector projector_for(const viewport::OrbitCamera& camera) {
  const GizmoConfig c = gizmo_config(camera, VIEW, GIZMO_TRANSLATE_MODES);
  return gizmo::Projector(c.view, c.proj, c.rect);
}

TEST(GizmoMath, ProjectionAndRayAgreeWithTheViewport) {
  for (const auto projection : {viewport::Projection::Perspective, viewport::Projection::Orthographic}) {
    viewport::OrbitCamera camera;
    camera.projection = projection;
    camera.target = {0.2f, -0.1f, 0.3f};
    const gizmo::Projector p = projector_for(camera);
    for (const Vec3& world : {Vec3{0.2, -0.1, 0.3}, Vec3{0.5, 0.4, -0.2}, Vec3{-0.6, 0.1, 0.9}}) {
      const auto ours = p.to_screen(world);
      const auto theirs = viewport::project(camera, VIEW, world);
      ASSERT_TRUE(ours && theirs);
      EXPECT_NEAR(ours->x, theirs->x, 1e-3);
      EXPECT_NEAR(ours->y, theirs->y, 1e-3);
      // The ray through the drawn point passes through the world point.
      const auto ray = p.ray(*ours);
      ASSERT_TRUE(ray);
      const Vec3 to = sub(world, ray->origin);
      EXPECT_NEAR(length(cross(to, ray->direction)), 0.0, 1e-6);
      EXPECT_GT(dot(to, ray->direction), 0.0);
    }
  }
}

TEST(GizmoMath, PointsPerMetreMatchesTheProjection) {
  viewport::OrbitCamera camera;
  camera.projection = viewport::Projection::Orthographic;
  const double h = camera.distance * std::tan(0.5 * camera.fov_y);
  EXPECT_NEAR(*projector_for(camera).points_per_metre({0.3, 0.2, 0.1}), VIEW.height() / (2 * h), 1e-3);

  // In perspective: a small step along the camera's right vector at the point's depth.
  camera.projection = viewport::Projection::Perspective;
  const gizmo::Projector p = projector_for(camera);
  const Vec3 q{0.4, -0.2, 0.1};
  const viewport::Vec3f r = camera.right();
  const Vec3 q2 = add(q, scale(Vec3{r.x, r.y, r.z}, 0.01));
  EXPECT_NEAR(*p.points_per_metre(q), gizmo::length(*p.to_screen(q2) - *p.to_screen(q)) / 0.01, 1e-2);
  // Behind the eye there is none.
  const viewport::Vec3f e = camera.eye(), f = camera.forward();
  EXPECT_FALSE(p.points_per_metre({e.x - f.x, e.y - f.y, e.z - f.z}));
  EXPECT_FALSE(p.to_screen({e.x - f.x, e.y - f.y, e.z - f.z}));
}

TEST(GizmoMath, ClosestPointOfALineToARay) {
  // The ray comes down the z axis through (2, 0, 0): the x axis is nearest at t = 2.
  const Ray down{{2, 0, 5}, {0, 0, -1}};
  EXPECT_NEAR(*gizmo::closest_line_param({0, 0, 0}, {1, 0, 0}, down), 2.0, 1e-12);
  // A skew ray: along y at height 1 through x = -1.5.
  const Ray skew{{-1.5, -3, 1}, {0, 1, 0}};
  EXPECT_NEAR(*gizmo::closest_line_param({1, 0, 0}, {1, 0, 0}, skew), -2.5, 1e-12);
  // Along the line itself there is no stable answer.
  EXPECT_FALSE(gizmo::closest_line_param({0, 0, 0}, {0, 0, 1}, down));
}

TEST(GizmoMath, RayMeetsPlane) {
  const Ray ray{{0, 0, 2}, {0, std::sqrt(0.5), -std::sqrt(0.5)}};
  const auto hit = gizmo::ray_plane(ray, {5, 5, 0}, {0, 0, 1});
  ASSERT_TRUE(hit);
  EXPECT_NEAR((*hit)[1], 2.0, 1e-12);
  EXPECT_NEAR((*hit)[2], 0.0, 1e-12);
  EXPECT_FALSE(gizmo::ray_plane(ray, {0, 0, 3}, {0, 0, 1}));          // behind the origin
  EXPECT_FALSE(gizmo::ray_plane({{0, 0, 2}, {1, 0, 0}}, {0, 0, 0}, {0, 0, 1}));  // in parallel
}

TEST(GizmoMath, SignedAngleAndAxisAngle) {
  struct Case {
    Vec3 u, v, axis;
    double angle;
  };
  const double pi = std::numbers::pi;
  for (const Case& c : {Case{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, pi / 2}, Case{{0, 1, 0}, {1, 0, 0}, {0, 0, 1}, -pi / 2},
                        // Components along the axis do not count.
                        Case{{1, 0, 3}, {-1, 0, -2}, {0, 0, 1}, pi}, Case{{0, 2, 0}, {0, 0, 1}, {1, 0, 0}, pi / 2}}) {
    EXPECT_NEAR(gizmo::signed_angle(c.u, c.v, c.axis), c.angle, 1e-12);
    // Turning u by the angle about the axis brings it onto v's direction in the plane.
    const Vec3 turned = quat_rotate(axis_angle(c.axis, c.angle), c.u);
    EXPECT_NEAR(gizmo::signed_angle(turned, c.v, c.axis), 0.0, 1e-12);
  }
}

TEST(GizmoMath, ScreenDistancesAndInsideTest) {
  EXPECT_DOUBLE_EQ(gizmo::segment_distance({5, 3}, {0, 0}, {10, 0}), 3.0);
  EXPECT_DOUBLE_EQ(gizmo::segment_distance({13, 4}, {0, 0}, {10, 0}), 5.0);  // past the end
  EXPECT_DOUBLE_EQ(gizmo::segment_distance({3, 4}, {0, 0}, {0, 0}), 5.0);    // a point
  const std::vector<Point2> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  EXPECT_DOUBLE_EQ(gizmo::polyline_distance({-2, 5}, square, false), std::sqrt(29.0));
  EXPECT_DOUBLE_EQ(gizmo::polyline_distance({-2, 5}, square, true), 2.0);
  const std::vector<Point2> reversed(square.rbegin(), square.rend());
  for (const auto& poly : {square, reversed}) {
    EXPECT_TRUE(gizmo::inside_convex({5, 5}, poly));
    EXPECT_TRUE(gizmo::inside_convex({10, 5}, poly));
    EXPECT_FALSE(gizmo::inside_convex({10.5, 5}, poly));
  }
}

}  // namespace
}  // namespace palvex
