/*
 * Fits a circle to the part of a mesh around one picked triangle. A flood fill over edge
 * neighbours gathers a smooth region; the axis is the shared normal when the region is flat,
 * otherwise the direction its creases agree on. Welded corners are projected across that axis,
 * fitted by least squares and accepted only when they fall at enough separate angles. No state
 * outlives a call, and a degenerate stage ends the search with an empty result.
 */
#include "mesh/feature.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace palvex {

namespace {

constexpr double PI = 3.141592653589793;
constexpr double EPSILON = 2.220446049250313e-16;  // 2^-52

bool is_zero(const P3& v) { return v[0] == 0.0 && v[1] == 0.0 && v[2] == 0.0; }

P3 normal_of(const TriMesh& mesh, uint32_t t) {
  const auto [p0, p1, p2] = mesh.triangle(t);
  return normalize_or_zero(cross(sub(p1, p0), sub(p2, p0)));
}

// The corners of edge k of triangle t, entered by welded id; a later entry replaces an earlier.
void enter_corner(const TriMesh& mesh, const MeshTopology& topo, uint32_t t, int corner,
                  std::unordered_map<uint32_t, P3>& points) {
  const uint32_t v = mesh.indices[3 * size_t{t} + static_cast<size_t>(corner)];
  points[topo.weld[v]] = mesh.positions[v];
}

}  // namespace

std::vector<uint32_t> grow_smooth_region(const TriMesh& mesh, const MeshTopology& topology,
                                         uint32_t seed, double angle) {
  std::vector<uint32_t> region;
  const size_t tris = mesh.triangle_count();
  if (seed >= tris || topology.neighbors.size() != tris) return region;
  std::vector<P3> normals(tris);
  std::vector<bool> has_normal(tris, false);
  // Works out a normal on first use, so a small region costs few of them. The returned references
  // stay valid because the vector is never resized.
  auto normal = [&](uint32_t t) -> const P3& {
    if (!has_normal[t]) {
      normals[t] = normal_of(mesh, t);
      has_normal[t] = true;
    }
    return normals[t];
  };
  if (is_zero(normal(seed))) return region;
  const double limit = std::cos(angle);
  std::vector<bool> visited(tris, false);
  std::vector<uint32_t> stack{seed};
  visited[seed] = true;
  while (!stack.empty()) {
    const uint32_t t = stack.back();
    stack.pop_back();
    region.push_back(t);
    for (int k = 0; k < 3; ++k) {
      const auto& nb = topology.neighbors[t][static_cast<size_t>(k)];
      if (!nb || visited[*nb]) continue;
      const P3& n = normal(*nb);
      // A refused triangle stays unvisited and may still join across another edge. The negated
      // comparison also refuses a NaN. At 70 degrees the limit is about 0.342.
      if (is_zero(n) || !(dot(normal(t), n) >= limit)) continue;
      visited[*nb] = true;
      stack.push_back(*nb);
    }
  }
  std::sort(region.begin(), region.end());
  return region;
}

std::vector<P3> collect_points(const std::unordered_map<uint32_t, P3>& points) {
  std::vector<P3> out;
  out.reserve(points.size());
  for (const auto& [id, p] : points) out.push_back(p);
  return out;
}

std::optional<CircleFeature> circle_feature_at(const TriMesh& mesh, const MeshTopology& topology,
                                               uint32_t triangle) {
  const std::vector<uint32_t> region =
      grow_smooth_region(mesh, topology, triangle, SMOOTH_REGION_ANGLE);
  if (region.empty()) return std::nullopt;
  const P3 n_seed = normal_of(mesh, triangle);
  const std::unordered_set<uint32_t> in_region(region.begin(), region.end());

  bool flat = true;
  for (uint32_t t : region) {
    // Each normal is compared with the seed's, not a neighbour's, so slight bends cannot add up
    // unnoticed; the threshold allows about 1.4e-6 radians.
    if (!(dot(normal_of(mesh, t), n_seed) > 0.999999999999)) {
      flat = false;
      break;
    }
  }

  std::unordered_map<uint32_t, P3> point_map;
  P3 axis{0.0, 0.0, 0.0};
  if (flat) {
    // The rim: both ends of every edge that leaves the region.
    for (uint32_t t : region) {
      for (int k = 0; k < 3; ++k) {
        const auto& nb = topology.neighbors[t][static_cast<size_t>(k)];
        if (nb && in_region.count(*nb)) continue;
        enter_corner(mesh, topology, t, k, point_map);
        enter_corner(mesh, topology, t, (k + 1) % 3, point_map);
      }
    }
    axis = n_seed;
  } else {
    // The creases between neighbouring normals all run along a cylinder's axis.
    P3 sum{0.0, 0.0, 0.0}, reference{0.0, 0.0, 0.0};
    bool have_reference = false;
    for (uint32_t t : region) {
      for (int k = 0; k < 3; ++k) {
        const auto& nb = topology.neighbors[t][static_cast<size_t>(k)];
        // The lower-numbered triangle of a pair handles the edge, so no crease is summed from both
        // sides.
        if (!nb || *nb <= t || !in_region.count(*nb)) continue;
        P3 c = cross(normal_of(mesh, t), normal_of(mesh, *nb));
        // Between unit normals the cross product's length is the sine of their angle; below 1e-12
        // the pair is as good as coplanar and gives no usable direction.
        if (dot(c, c) < 1e-24) continue;
        if (!have_reference) {
          reference = c;
          have_reference = true;
        } else if (dot(c, reference) < 0.0) {
          // The sign depends on triangle order and on which way the surface bends; without this
          // flip opposite creases would cancel.
          c = scale(c, -1.0);
        }
        sum = add(sum, c);
      }
    }
    axis = normalize_or_zero(sum);
    if (is_zero(axis)) return std::nullopt;
    // Makes the largest component positive, so the axis direction does not hang on triangle order:
    // (0, -0.6, -0.8) picks z and becomes (0, 0.6, 0.8).
    int big = std::fabs(axis[0]) > std::fabs(axis[1]) ? 0 : 1;
    if (std::fabs(axis[2]) >= std::fabs(axis[static_cast<size_t>(big)])) big = 2;
    if (axis[static_cast<size_t>(big)] < 0.0) axis = scale(axis, -1.0);
    for (uint32_t t : region) {
      for (int k = 0; k < 3; ++k) enter_corner(mesh, topology, t, k, point_map);
    }
  }

  const std::vector<P3> points = collect_points(point_map);
  if (points.size() < 3) return std::nullopt;
  const P3 n = normalize_or_zero(axis);
  if (is_zero(n)) return std::nullopt;

  // A basis of the plane across n (continuous in n apart from the sign switch at n.z = 0).
  const double sign = std::signbit(n[2]) ? -1.0 : 1.0;
  // The sign follows n.z, so the divisor's magnitude is at least 1 and n = (0, 0, -1) needs no
  // special case.
  const double a0 = -1.0 / (sign + n[2]);
  const double b0 = n[0] * n[1] * a0;
  const P3 e_u{b0, sign + n[1] * n[1] * a0, -n[1]};
  const P3 e_v_raw = cross(n, e_u);
  const P3 e_v = scale(e_v_raw, 1.0 / std::sqrt(dot(e_v_raw, e_v_raw)));

  const double count = static_cast<double>(points.size());
  std::vector<std::array<double, 2>> plane(points.size());
  double ms = 0.0, mt = 0.0;
  for (size_t i = 0; i < points.size(); ++i) {
    plane[i] = {dot(points[i], e_u), dot(points[i], e_v)};
    ms += plane[i][0];
    mt += plane[i][1];
  }
  ms /= count;
  mt /= count;

  // Least squares on the algebraic distance, in coordinates centred on the mean.
  double sxx = 0, syy = 0, sxy = 0, srr = 0, sxr = 0, syr = 0;
  for (const auto& q : plane) {
    const double dx = q[0] - ms, dy = q[1] - mt, r2 = dx * dx + dy * dy;
    sxx += dx * dx;
    syy += dy * dy;
    sxy += dx * dy;
    srr += r2;
    sxr += r2 * dx;
    syr += r2 * dy;
  }
  const double det = sxx * syy - sxy * sxy;
  // Collinear points make the determinant vanish. The bound scales with the spread, so it suits
  // small and large circles; a NaN passes here and is stopped by the radius test.
  if (std::fabs(det) <= std::max(sxx * syy, 1e-300) * EPSILON) return std::nullopt;
  const double a = 0.5 * (syy * sxr - sxy * syr) / det;
  const double b = 0.5 * (sxx * syr - sxy * sxr) / det;
  // Points at (±1, 0) and (0, ±1) give a = b = 0 and srr / count = 4 / 4, so the radius is 1.
  const double radius2 = b * b + (srr / count + a * a);
  if (!(std::isfinite(radius2) && radius2 > 0.0)) return std::nullopt;
  const double radius = std::sqrt(radius2);
  const double cs = ms + a, ct = mt + b;

  double sq = 0.0;
  for (const auto& q : plane) {
    const double du = q[0] - cs, dv = q[1] - ct;
    const double d = std::sqrt(du * du + dv * dv) - radius;
    sq += d * d;
  }
  const double residual = std::sqrt(sq / count);

  double h = 0.0;
  for (const P3& p : points) h += dot(p, n);
  h /= count;
  const P3 center = add(add(scale(e_u, cs), scale(e_v, ct)), scale(n, h));

  std::vector<double> angles(plane.size());
  for (size_t i = 0; i < plane.size(); ++i) {
    angles[i] = std::atan2(plane[i][1] - ct, plane[i][0] - cs);
  }
  std::sort(angles.begin(), angles.end());
  // Half the spacing of evenly spread points; a smaller gap counts as the same position. A
  // cylinder with two aligned rings of 12 has 24 points: step 7.5 degrees, gaps of 0 or 30, 12
  // segments.
  const double step = PI / count;
  uint64_t segments = 1;
  for (size_t i = 1; i < angles.size(); ++i) {
    if (angles[i] - angles[i - 1] > step) ++segments;
  }
  // The gap across the ±pi cut: when it is small, the first and last groups are one position that
  // was counted twice.
  const double wrap = angles.front() + 2.0 * PI - angles.back();
  if (segments >= 2 && wrap <= step) --segments;
  if (segments < 6) return std::nullopt;

  return CircleFeature{center, n, radius, residual, segments};
}

}  // namespace palvex
