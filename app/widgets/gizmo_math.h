// The geometry behind the transform gizmo, free of any GUI state: projecting world points into
// the view rectangle and screen points back into rays (in f64, from the frame's view and
// projection matrices), the closest point of a line to a ray, a ray meeting a plane, signed
// angles, and the screen-space distances the handles are hit by.
#pragma once

#include "base/math.h"
#include "mesh/primitives.h"
#include "viewport/math_f32.h"

#include <optional>
#include <span>

namespace palvex::gizmo {

// A point of the view in GUI points, y downwards.
struct Point2 {
  double x = 0, y = 0;
  bool operator==(const Point2&) const = default;
};
inline Point2 operator+(Point2 a, Point2 b) { return {a.x + b.x, a.y + b.y}; }
inline Point2 operator-(Point2 a, Point2 b) { return {a.x - b.x, a.y - b.y}; }
inline Point2 operator*(Point2 a, double s) { return {a.x * s, a.y * s}; }
inline double dot(Point2 a, Point2 b) { return a.x * b.x + a.y * b.y; }
inline double length(Point2 a) { return std::sqrt(dot(a, a)); }
// The 3-D ones beside them, so that both overload sets are found from here.
using palvex::dot;
using palvex::length;

// One frame's camera as the gizmo sees it: world to view rectangle and back.
class Projector {
 public:
  Projector(const viewport::Mat4d& view, const viewport::Mat4d& proj, const viewport::Rect& rect);

  // Where the point is drawn; none behind the eye (or on its plane).
  std::optional<Point2> to_screen(const Vec3& world) const;
  // The ray from the near plane through the screen point; none for an empty rectangle or a
  // singular camera.
  std::optional<Ray> ray(Point2 screen) const;
  // How many points one metre at right angles to the line of sight covers at the point's depth;
  // none behind the eye.
  std::optional<double> points_per_metre(const Vec3& world) const;
  // The unit direction in which the eye sees the point (the camera's forward for an orthographic
  // projection); none when no ray passes through it.
  std::optional<Vec3> view_direction(const Vec3& world) const;

 private:
  viewport::Mat4d proj_;
  viewport::Mat4d view_proj_;
  std::optional<viewport::Mat4d> inverse_;
  viewport::Rect rect_;
};

// The parameter t of the point c + t·a (a of unit length) nearest to the ray; none when the
// line runs (nearly) along the ray, where the nearest point is unstable.
std::optional<double> closest_line_param(const Vec3& c, const Vec3& a, const Ray& ray);
// Where the ray meets the plane through p with unit normal n; none when it runs (nearly) in the
// plane or meets it behind its origin.
std::optional<Vec3> ray_plane(const Ray& ray, const Vec3& p, const Vec3& n);
// The angle from u to v turning about the unit axis (right hand), in (−π, π]; u and v are taken
// as projected into the plane at right angles to the axis.
double signed_angle(const Vec3& u, const Vec3& v, const Vec3& axis);

// Screen distance from p to the segment a–b.
double segment_distance(Point2 p, Point2 a, Point2 b);
// Screen distance from p to the polyline, closed back to its first point when asked.
double polyline_distance(Point2 p, std::span<const Point2> points, bool closed);
// Whether p lies inside (or on) the convex polygon, of either winding.
bool inside_convex(Point2 p, std::span<const Point2> polygon);

}  // namespace palvex::gizmo
