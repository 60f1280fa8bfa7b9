#include "viewport/overlay.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace palvex::viewport {

namespace {

// The unit vector along v, or zero when the reciprocal of its length is not a positive normal
// number (zero, tiny, huge or non-finite lengths).
Vec3 unit_or_zero(const Vec3& v) {
  const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  const double inv = 1.0 / len;
  if (!(std::isfinite(inv) && inv >= std::numeric_limits<double>::min())) return {0, 0, 0};
  return {v[0] * inv, v[1] * inv, v[2] * inv};
}

}  // namespace

std::vector<Vec3> arc_points(const Vec3& centre, const Vec3& axis, const Vec3& start, double radius, double sweep) {
  std::vector<Vec3> out;
  arc_points(centre, axis, start, radius, sweep, out);
  return out;
}

void arc_points(const Vec3& centre, const Vec3& axis, const Vec3& start, double radius, double sweep,
                std::vector<Vec3>& out) {
  double steps = std::ceil(std::abs(sweep) / (std::numbers::pi / 32));
  // A NaN or endless sweep still yields a drawable list rather than an endless one.
  size_t n = std::isfinite(steps) && steps >= 1 ? size_t(std::min(steps, 1e6)) : 1;
  const Vec3 a = unit_or_zero(axis), v = unit_or_zero(start);
  out.clear();
  out.reserve(n + 1);
  for (size_t i = 0; i <= n; ++i) {
    const double theta = sweep * double(i) / double(n);
    const Vec3 d = quat_rotate(axis_angle(a, theta), v);
    out.push_back({centre[0] + radius * d[0], centre[1] + radius * d[1], centre[2] + radius * d[2]});
  }
}

std::vector<std::vector<ScreenPoint>> polyline_runs(const std::vector<Vec3>& points, const Projector& project) {
  PolylineRuns flat;
  polyline_runs(std::span<const Vec3>(points), project, flat);
  std::vector<std::vector<ScreenPoint>> runs;
  size_t begin = 0;
  for (const size_t end : flat.ends) {
    runs.emplace_back(flat.points.begin() + std::ptrdiff_t(begin), flat.points.begin() + std::ptrdiff_t(end));
    begin = end;
  }
  return runs;
}

}  // namespace palvex::viewport
