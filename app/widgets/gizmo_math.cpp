// The gizmo's geometry in f64. Screen mapping follows the viewport's own pointer ray and
// projection, so a handle drawn under the pointer is the handle the pointer's ray hits.
#include "app/widgets/gizmo_math.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace palvex::gizmo {

namespace {

// Below this |sin| of the angle between a line and a ray (or a ray and a plane) the nearest
// point races off to infinity for a pointer movement of a fraction of a point.
constexpr double PARALLEL_EPSILON = 1e-6;
// A clip-space w this close to zero lies on the eye's own plane.
constexpr double MIN_CLIP_W = 1e-12;

viewport::Vec4d apply(const viewport::Mat4d& m, const Vec3& p) { return m * viewport::Vec4d{p[0], p[1], p[2], 1.0}; }

}  // namespace

Projector::Projector(const viewport::Mat4d& view, const viewport::Mat4d& proj, const viewport::Rect& rect)
    : proj_(proj), view_proj_(proj * view), inverse_(viewport::inverse(view_proj_)), rect_(rect) {}

std::optional<Point2> Projector::to_screen(const Vec3& world) const {
  const viewport::Vec4d clip = apply(view_proj_, world);
  if (!(clip.w > MIN_CLIP_W)) return std::nullopt;
  const double w = rect_.width(), h = rect_.height();
  return Point2{rect_.min.x + w * (0.5 + 0.5 * clip.x / clip.w), rect_.min.y + h * (0.5 - 0.5 * clip.y / clip.w)};
}

std::optional<Ray> Projector::ray(Point2 screen) const {
  const double w = rect_.width(), h = rect_.height();
  if (!(w > 0) || !(h > 0) || !inverse_) return std::nullopt;
  const double ndc_x = 2.0 * (screen.x - rect_.min.x) / w - 1.0;
  const double ndc_y = 1.0 - 2.0 * (screen.y - rect_.min.y) / h;
  const viewport::Vec4d n = *inverse_ * viewport::Vec4d{ndc_x, ndc_y, 0.0, 1.0};
  const viewport::Vec4d f = *inverse_ * viewport::Vec4d{ndc_x, ndc_y, 1.0, 1.0};
  if (n.w == 0.0 || f.w == 0.0) return std::nullopt;
  const Vec3 near_point{n.x / n.w, n.y / n.w, n.z / n.w};
  const Vec3 far_point{f.x / f.w, f.y / f.w, f.z / f.w};
  const Vec3 dir = normalize_or_zero(sub(far_point, near_point));
  if (dir == Vec3{0.0, 0.0, 0.0}) return std::nullopt;
  return Ray{near_point, dir};
}

std::optional<double> Projector::points_per_metre(const Vec3& world) const {
  const viewport::Vec4d clip = apply(view_proj_, world);
  if (!(clip.w > MIN_CLIP_W)) return std::nullopt;
  // A metre along the view's x axis adds the projection's first column to the clip position
  // and leaves w alone, for the perspective and the orthographic projection alike.
  return std::fabs(proj_.at(0, 0)) * rect_.width() / (2.0 * clip.w);
}

std::optional<Vec3> Projector::view_direction(const Vec3& world) const {
  const auto screen = to_screen(world);
  if (!screen) return std::nullopt;
  const auto r = ray(*screen);
  if (!r) return std::nullopt;
  return r->direction;
}

std::optional<double> closest_line_param(const Vec3& c, const Vec3& a, const Ray& ray) {
  // Minimise |c + t·a − (o + s·d)| over t and s, with |a| = |d| = 1.
  const Vec3& d = ray.direction;
  const Vec3 w = sub(c, ray.origin);
  const double b = dot(a, d);
  const double denom = 1.0 - b * b;
  if (!(denom > PARALLEL_EPSILON)) return std::nullopt;
  return (b * dot(d, w) - dot(a, w)) / denom;
}

std::optional<Vec3> ray_plane(const Ray& ray, const Vec3& p, const Vec3& n) {
  const double along = dot(n, ray.direction);
  if (!(std::fabs(along) > PARALLEL_EPSILON)) return std::nullopt;
  const double s = dot(n, sub(p, ray.origin)) / along;
  if (!(s >= 0.0) || !std::isfinite(s)) return std::nullopt;
  return add(ray.origin, scale(ray.direction, s));
}

double signed_angle(const Vec3& u, const Vec3& v, const Vec3& axis) {
  return std::atan2(dot(axis, cross(u, v)), dot(u, v) - dot(u, axis) * dot(v, axis));
}

double segment_distance(Point2 p, Point2 a, Point2 b) {
  const Point2 ab = b - a;
  const double len2 = dot(ab, ab);
  const double t = len2 > 0.0 ? std::clamp(dot(p - a, ab) / len2, 0.0, 1.0) : 0.0;
  return length(p - (a + ab * t));
}

double polyline_distance(Point2 p, std::span<const Point2> points, bool closed) {
  if (points.empty()) return std::numeric_limits<double>::infinity();
  double best = length(p - points[0]);
  for (size_t i = 1; i < points.size(); ++i) best = std::min(best, segment_distance(p, points[i - 1], points[i]));
  if (closed && points.size() > 2) best = std::min(best, segment_distance(p, points.back(), points.front()));
  return best;
}

bool inside_convex(Point2 p, std::span<const Point2> polygon) {
  if (polygon.size() < 3) return false;
  bool positive = false, negative = false;
  for (size_t i = 0; i < polygon.size(); ++i) {
    const Point2 a = polygon[i], b = polygon[(i + 1) % polygon.size()];
    const double side = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
    positive |= side > 0.0;
    negative |= side < 0.0;
    if (positive && negative) return false;
  }
  return true;
}

}  // namespace palvex::gizmo
