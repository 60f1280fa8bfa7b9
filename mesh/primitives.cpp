/*
 * Builds triangle meshes of a cube, sphere, capsule and cylinder centred on the origin, fits an
 * axis-aligned cylinder to points, and intersects a ray with a triangle. The round solids share
 * one scheme: circles sampled around z are joined by bands, and a fan closes each end. Rings must
 * have equal size and be passed from top to bottom, because the outward winding depends on it.
 * These solids are flat shaded once all triangles are in, while the cube supplies its own normals.
 */
#include "mesh/primitives.h"

#include <cmath>
#include <vector>

namespace palvex {

namespace {

constexpr double TWO_PI = 6.283185307179586;
constexpr double PI = 3.141592653589793;
constexpr double HALF_PI = 1.5707963267948966;

using Ring = std::vector<P3>;

// Points run counterclockwise seen from +z, starting at angle 0; s = 4 gives 0, 90, 180 and 270
// degrees. The first point is not repeated at the end, so users of a ring wrap the index to close
// it.
Ring ring(unsigned s, double radius, double z) {
  Ring r(s);
  for (unsigned j = 0; j < s; ++j) {
    const double phi = (static_cast<double>(j) * TWO_PI) / static_cast<double>(s);
    r[j] = {radius * std::cos(phi), radius * std::sin(phi), z};
  }
  return r;
}

// The band between ring `upper` and the ring `lower` below it.
void band(TriMesh& m, const Ring& upper, const Ring& lower) {
  const size_t s = upper.size();
  for (size_t j = 0; j < s; ++j) {
    const size_t k = (j + 1) % s;
    // Both triangles share the diagonal from lower[j] to upper[k] and run counterclockwise seen
    // from outside.
    m.push_triangle(lower[j], lower[k], upper[k]);
    m.push_triangle(lower[j], upper[k], upper[j]);
  }
}

void top_fan(TriMesh& m, const P3& apex, const Ring& r) {
  for (size_t j = 0; j < r.size(); ++j) m.push_triangle(apex, r[j], r[(j + 1) % r.size()]);
}

// Takes the ring points in the opposite order to top_fan, so that the normals point towards −z.
void bottom_fan(TriMesh& m, const P3& apex, const Ring& r) {
  for (size_t j = 0; j < r.size(); ++j) m.push_triangle(apex, r[(j + 1) % r.size()], r[j]);
}

}  // namespace

// h is half the edge: h = 1 spans −1 to 1. Faces share no vertices, so each of the 36 (6 faces, 2
// triangles, 3 corners) can carry its own face's normal.
TriMesh TriMesh::cube(double h) {
  struct Face {
    P3 normal;
    P3 c[4];
  };
  const Face faces[6] = {
      {{1, 0, 0}, {{h, -h, -h}, {h, h, -h}, {h, h, h}, {h, -h, h}}},
      {{-1, 0, 0}, {{-h, h, -h}, {-h, -h, -h}, {-h, -h, h}, {-h, h, h}}},
      {{0, 1, 0}, {{h, h, -h}, {-h, h, -h}, {-h, h, h}, {h, h, h}}},
      {{0, -1, 0}, {{-h, -h, -h}, {h, -h, -h}, {h, -h, h}, {-h, -h, h}}},
      {{0, 0, 1}, {{-h, -h, h}, {h, -h, h}, {h, h, h}, {-h, h, h}}},
      {{0, 0, -1}, {{-h, h, -h}, {h, h, -h}, {h, -h, -h}, {-h, -h, -h}}},
  };
  TriMesh m;
  m.positions.reserve(36);
  m.normals.reserve(36);
  m.indices.reserve(36);
  for (const Face& f : faces) {
    m.push_triangle(f.c[0], f.c[1], f.c[2]);
    m.push_triangle(f.c[0], f.c[2], f.c[3]);
    for (int i = 0; i < 6; ++i) m.normals.push_back(f.normal);
  }
  return m;
}

TriMesh TriMesh::uv_sphere(unsigned segments, double r) {
  // The minimum of four keeps q at 2 or more, so there is a ring for front() and back() below.
  // Eight segments give q = 4 and rings at 45, 90 and 135 degrees; the poles are fan tips.
  const unsigned s = segments < 4 ? 4 : segments;
  const unsigned q = s / 2;
  std::vector<Ring> rings;
  for (unsigned m = 1; m + 1 <= q; ++m) {
    const double theta = (static_cast<double>(m) * PI) / static_cast<double>(q);
    rings.push_back(ring(s, r * std::sin(theta), r * std::cos(theta)));
  }
  TriMesh mesh;
  top_fan(mesh, {0.0, 0.0, r}, rings.front());
  for (size_t m = 0; m + 1 < rings.size(); ++m) band(mesh, rings[m], rings[m + 1]);
  bottom_fan(mesh, {0.0, 0.0, -r}, rings.back());
  mesh.flat_shade();
  return mesh;
}

TriMesh TriMesh::capsule(unsigned segments, double r, double l) {
  const unsigned s = segments < 4 ? 4 : segments;
  const unsigned q = s / 4;
  const double e = l * 0.5;
  std::vector<Ring> rings;
  for (unsigned k = 1; k <= q; ++k) {
    const double alpha = (static_cast<double>(k) * HALF_PI) / static_cast<double>(q);
    rings.push_back(ring(s, r * std::sin(alpha), r * std::cos(alpha) + e));
  }
  // Mirrors the upper half, starting again at the equator: the band between the two equators, at z
  // = e and −e, is the straight side.
  for (unsigned k = q; k >= 1; --k) {
    const double alpha = (static_cast<double>(k) * HALF_PI) / static_cast<double>(q);
    rings.push_back(ring(s, r * std::sin(alpha), -(r * std::cos(alpha) + e)));
  }
  TriMesh mesh;
  top_fan(mesh, {0.0, 0.0, e + r}, rings.front());
  for (size_t m = 0; m + 1 < rings.size(); ++m) band(mesh, rings[m], rings[m + 1]);
  bottom_fan(mesh, {0.0, 0.0, -(e + r)}, rings.back());
  mesh.flat_shade();
  return mesh;
}

TriMesh TriMesh::cylinder(unsigned segments, double r, double l) {
  TriMesh mesh;
  if (segments == 0) return mesh;
  const Ring bottom = ring(segments, r, -0.5 * l);
  const Ring top = ring(segments, r, 0.5 * l);
  // At i = segments, k wraps to 0 and closes the side.
  for (unsigned i = 1; i <= segments; ++i) {
    const unsigned j = i - 1, k = i % segments;
    mesh.push_triangle(bottom[j], bottom[k], top[k]);
    mesh.push_triangle(bottom[j], top[k], top[j]);
  }
  top_fan(mesh, {0.0, 0.0, 0.5 * l}, top);
  bottom_fan(mesh, {0.0, 0.0, -0.5 * l}, bottom);
  mesh.flat_shade();
  return mesh;
}

std::optional<CylinderFit> fit_cylinder(std::span<const P3> points) {
  if (points.empty()) return std::nullopt;
  P3 lo = points[0], hi = points[0];
  for (const P3& p : points) {
    for (int k = 0; k < 3; ++k) {
      if (p[k] < lo[k]) lo[k] = p[k];
      if (p[k] > hi[k]) hi[k] = p[k];
    }
  }
  const double dx = hi[0] - lo[0], dy = hi[1] - lo[1], dz = hi[2] - lo[2];
  CylinderFit fit;
  int axis = 2;
  // Extents of 4, 4 and 1 in x, y and z pick y.
  if (dz >= dy && dz >= dx) {
    axis = 2;
  } else if (dy >= dx) {
    axis = 1;
  } else {
    axis = 0;
  }
  fit.axis = {0.0, 0.0, 0.0};
  fit.axis[axis] = 1.0;
  for (int k = 0; k < 3; ++k) fit.center[k] = (lo[k] + hi[k]) * 0.5;
  double radius = 0.0;
  // Distances are measured from the box's centre line, so the radius can exceed half the box's
  // width: the corners of a cube from −1 to 1 give length 2 and radius √2.
  for (const P3& p : points) {
    const P3 v = sub(p, fit.center);
    const double along = dot(v, fit.axis);
    const P3 w{v[0] - along * fit.axis[0], v[1] - along * fit.axis[1], v[2] - along * fit.axis[2]};
    const double d = std::sqrt(dot(w, w));
    if (d > radius) radius = d;  // a NaN distance never compares greater
  }
  fit.radius = radius;
  fit.length = hi[axis] - lo[axis];
  return fit;
}

std::optional<double> ray_hits_triangle(const Ray& ray, const P3& a, const P3& b, const P3& c) {
  const P3 e1 = sub(b, a), e2 = sub(c, a);
  const P3 p = cross(ray.direction, e2);
  const double det = dot(e1, p);
  // det nears zero for a parallel ray or a flat triangle, and its sign only tells which side is
  // hit. The negated comparison also rejects NaN.
  if (!(std::fabs(det) >= 1e-12)) return std::nullopt;
  const double inv = 1.0 / det;
  const P3 s = sub(ray.origin, a);
  // u and v are the weights of b and c at the hit. For a = (0,0,4), b = (1,0,4), c = (0,1,4),
  // origin (0.25,0.25,0) and direction (0,0,2), det is −2, u and v are 0.25 and t is 2.
  const double u = dot(s, p) * inv;
  if (!(u >= 0.0 && u <= 1.0)) return std::nullopt;
  const P3 q = cross(s, e1);
  const double v = dot(ray.direction, q) * inv;
  if (v < 0.0 || u + v > 1.0) return std::nullopt;
  const double t = dot(e2, q) * inv;
  if (!(t >= 0.0)) return std::nullopt;
  return t;
}

}  // namespace palvex
