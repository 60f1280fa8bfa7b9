// The convex hull computed the slow, literal way: every face ever made tested for each eye,
// every horizon edge compared with every other, a scan from the front for the next face, every
// side of a face decided by GMP's rationals, every watched point tested against every face of
// the finished hull. convex_hull must give exactly this mesh for every input; the tests compare
// the two.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gmpxx.h>

#include "mesh/hull_internal.h"

namespace palvex::test {

struct ReferenceHull {
  std::optional<TriMesh> mesh;
  std::string error;  // the failure text when there is no mesh
  // Per point of the run, its vertex number or -1; the watched points above a face.
  std::vector<int64_t> vertex_of_point;
  std::vector<uint64_t> outside;
};

namespace reference_detail {

inline ReferenceHull failed(const char* text) { return {std::nullopt, text, {}, {}}; }

inline int64_t order(double v) {
  const int64_t bits = std::bit_cast<int64_t>(v);
  return bits < 0 ? static_cast<int64_t>(bits ^ 0x7fffffffffffffffll) : bits;
}
inline uint64_t zero_as_plus(double v) {
  const uint64_t b = std::bit_cast<uint64_t>(v);
  return b == 0x8000000000000000ull ? 0 : b;
}

// ((b − a) × (c − a)) and its dot product with p − a, as rationals.
struct ExactPlane {
  mpq_class x[3], det;
};
inline ExactPlane exact_plane(const P3& a, const P3& b, const P3& c, const P3& p) {
  mpq_class u[3], v[3], w[3];
  for (int k = 0; k < 3; ++k) {
    u[k] = mpq_class(b[k]) - mpq_class(a[k]);
    v[k] = mpq_class(c[k]) - mpq_class(a[k]);
    w[k] = mpq_class(p[k]) - mpq_class(a[k]);
  }
  ExactPlane e;
  e.x[0] = u[1] * v[2] - u[2] * v[1];
  e.x[1] = u[2] * v[0] - u[0] * v[2];
  e.x[2] = u[0] * v[1] - u[1] * v[0];
  e.det = e.x[0] * w[0] + e.x[1] * w[1] + e.x[2] * w[2];
  return e;
}
// A plain evaluation first, trusted only far beyond any rounding it can have (a millionth of
// the magnitudes it sums, with every coordinate of ordinary size); the rationals otherwise.
inline int side(const P3& a, const P3& b, const P3& c, const P3& p) {
  bool ordinary = true;
  for (const P3* q : {&a, &b, &c, &p}) {
    for (double x : *q) ordinary = ordinary && (x == 0 || (std::abs(x) > 1e-100 && std::abs(x) < 1e100));
  }
  if (ordinary) {
    const P3 u = sub(b, a), v = sub(c, a), w = sub(p, a);
    const double det = dot(u, cross(v, w));
    const double magnitudes = std::abs(u[0]) * (std::abs(v[1] * w[2]) + std::abs(v[2] * w[1])) +
                              std::abs(u[1]) * (std::abs(v[2] * w[0]) + std::abs(v[0] * w[2])) +
                              std::abs(u[2]) * (std::abs(v[0] * w[1]) + std::abs(v[1] * w[0]));
    if (std::abs(det) > 1e-6 * magnitudes) return det > 0 ? 1 : -1;
  }
  return sgn(exact_plane(a, b, c, p).det);
}
inline bool on_a_line(const P3& a, const P3& b, const P3& c) {
  const ExactPlane e = exact_plane(a, b, c, c);
  return sgn(e.x[0]) == 0 && sgn(e.x[1]) == 0 && sgn(e.x[2]) == 0;
}
inline bool above(const std::vector<P3>& pts, const HullFace& f, const P3& p) {
  return side(pts[f.vertices[0]], pts[f.vertices[1]], pts[f.vertices[2]], p) > 0;
}
// Above the face by more than `limit`: det > limit·|x|.
inline bool beyond(const std::vector<P3>& pts, const HullFace& f, const P3& p, double limit) {
  const ExactPlane e = exact_plane(pts[f.vertices[0]], pts[f.vertices[1]], pts[f.vertices[2]], p);
  const mpq_class l(limit);
  return sgn(e.det) > 0 && e.det * e.det > l * l * (e.x[0] * e.x[0] + e.x[1] * e.x[1] + e.x[2] * e.x[2]);
}

// One run over the first `active` points of the list, the others only tested against the
// finished hull, each allowed `limit` above a face (NaN: the run's own, 1e-10 of its extent):
// the mesh, or the failure text.
inline ReferenceHull run(const std::vector<P3>& all, size_t active, double limit) {
  const std::vector<P3> pts(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(active));
  const size_t n = pts.size();
  if (n < 4) return failed("fewer than four distinct points");
  P3 lo = pts[0], hi = pts[0];
  bool nan = false;
  for (const P3& p : pts) {
    for (int k = 0; k < 3; ++k) {
      if (std::isnan(p[k])) nan = true;
      if (p[k] < lo[k]) lo[k] = p[k];
      if (p[k] > hi[k]) hi[k] = p[k];
    }
  }
  const double xy = std::max(hi[0] - lo[0], hi[1] - lo[1]);
  const double extent = nan ? NAN : std::max(hi[2] - lo[2], xy);
  if (!(std::isfinite(extent) && extent > 0)) return failed("fewer than four distinct points");
  if (std::isnan(limit)) limit = extent * 1e-10;

  size_t least[3], greatest[3];
  for (int k = 0; k < 3; ++k) {
    least[k] = 0;
    greatest[k] = 0;
    for (size_t i = 0; i < n; ++i) {
      if (order(pts[i][k]) < order(pts[least[k]][k])) least[k] = i;
      if (order(pts[i][k]) >= order(pts[greatest[k]][k])) greatest[k] = i;
    }
  }
  double spread = pts[greatest[0]][0] - pts[least[0]][0];
  size_t A = greatest[0], B = least[0];
  if (std::isnan(spread) || spread == -INFINITY) spread = -INFINITY, A = 0, B = 0;
  for (int k = 1; k < 3; ++k) {
    const double s = pts[greatest[k]][k] - pts[least[k]][k];
    if (s > spread) spread = s, A = greatest[k], B = least[k];
  }
  const P3 u = normalize_or_zero(sub(pts[A], pts[B]));
  // C and D: the greatest rounded distance among the points exactly off the line, and then
  // off the plane.
  size_t C = n;
  double best = -INFINITY;
  for (size_t i = 0; i < n; ++i) {
    const P3 w = sub(pts[i], pts[B]);
    const double t = dot(w, u);
    const P3 r = sub(w, {t * u[0], t * u[1], t * u[2]});
    const double d = std::sqrt(dot(r, r));
    if (on_a_line(pts[B], pts[A], pts[i])) continue;
    if (C == n || order(d) >= order(best)) best = d, C = i;
  }
  if (C == n) return failed("all points are collinear");
  const P3 nrm = normalize_or_zero(cross(sub(pts[A], pts[B]), sub(pts[C], pts[B])));
  size_t D = n;
  for (size_t i = 0; i < n; ++i) {
    const double d = std::abs(dot(nrm, sub(pts[i], pts[B])));
    if (side(pts[B], pts[A], pts[C], pts[i]) == 0) continue;
    if (D == n || order(d) >= order(best)) best = d, D = i;
  }
  if (D == n) return failed("all points are coplanar");
  const int s = side(pts[B], pts[A], pts[C], pts[D]);

  std::vector<HullFace> faces;
  if (s > 0) {
    faces = {HullFace::make(pts, B, C, A), HullFace::make(pts, B, D, C),
             HullFace::make(pts, C, D, A), HullFace::make(pts, A, D, B)};
  } else {
    faces = {HullFace::make(pts, B, A, C), HullFace::make(pts, B, D, A),
             HullFace::make(pts, A, D, C), HullFace::make(pts, C, D, B)};
  }
  for (uint64_t i = 0; i < n; ++i) {
    for (HullFace& f : faces) {
      if (above(pts, f, pts[i])) {
        f.outside.push_back(i);
        break;
      }
    }
  }
  while (true) {
    size_t fi = faces.size();
    for (size_t i = 0; i < faces.size(); ++i) {
      if (faces[i].alive && !faces[i].outside.empty()) {
        fi = i;
        break;
      }
    }
    if (fi == faces.size()) break;
    uint64_t eye = 0;
    double far = 0;
    for (size_t j = 0; j < faces[fi].outside.size(); ++j) {
      const uint64_t p = faces[fi].outside[j];
      const double d = faces[fi].signed_distance(pts[p]);
      if (j == 0 || order(d) >= order(far)) far = d, eye = p;
    }
    std::vector<bool> seen(faces.size());
    for (size_t i = 0; i < faces.size(); ++i) seen[i] = faces[i].alive && above(pts, faces[i], pts[eye]);
    std::vector<size_t> visible;
    for (size_t i = 0; i < faces.size(); ++i) {
      if (seen[i]) visible.push_back(i);
    }
    std::vector<uint64_t> orphans;
    std::vector<std::pair<uint64_t, uint64_t>> edges;
    for (size_t i : visible) {
      HullFace& f = faces[i];
      f.alive = false;
      orphans.insert(orphans.end(), f.outside.begin(), f.outside.end());
      f.outside.clear();
      const auto& v = f.vertices;
      edges.push_back({v[0], v[1]});
      edges.push_back({v[1], v[2]});
      edges.push_back({v[2], v[0]});
    }
    const size_t first_new = faces.size();
    for (const auto& e : edges) {
      bool reversed = false;
      for (const auto& o : edges) reversed |= (o.first == e.second && o.second == e.first);
      if (!reversed) faces.push_back(HullFace::make(pts, e.first, e.second, eye));
    }
    for (uint64_t p : orphans) {
      if (p == eye) continue;
      for (size_t i = first_new; i < faces.size(); ++i) {
        if (above(pts, faces[i], pts[p])) {
          faces[i].outside.push_back(p);
          break;
        }
      }
    }
  }
  TriMesh m;
  std::vector<int64_t> number(n, -1);
  std::vector<uint64_t> outside;
  for (uint64_t p = n; p < all.size(); ++p) {
    bool out = false;
    for (const HullFace& f : faces) out = out || (f.alive && beyond(pts, f, all[p], limit));
    if (out) outside.push_back(p);
  }
  for (const HullFace& f : faces) {
    if (!f.alive) continue;
    for (uint64_t p : f.vertices) {
      if (number[p] < 0) {
        number[p] = static_cast<int64_t>(m.positions.size());
        m.positions.push_back(pts[p]);
      }
      m.indices.push_back(static_cast<uint32_t>(number[p]));
    }
  }
  return {m, "", number, outside};
}

// Per vertex, whether every normal of its triangles has a dot product with its first one above
// 0.999999999.
inline std::vector<bool> flat_vertices(const TriMesh& m) {
  std::vector<std::vector<P3>> normals(m.positions.size());
  for (size_t t = 0; t < m.indices.size() / 3; ++t) {
    const auto [p0, p1, p2] = m.triangle(t);
    const P3 nrm = normalize_or_zero(cross(sub(p1, p0), sub(p2, p0)));
    for (int k = 0; k < 3; ++k) normals[m.indices[3 * t + k]].push_back(nrm);
  }
  std::vector<bool> flat(m.positions.size());
  for (size_t v = 0; v < normals.size(); ++v) {
    bool all = true;
    for (const P3& x : normals[v]) all = all && dot(x, normals[v][0]) > 0.999999999;
    flat[v] = all;
  }
  return flat;
}

}  // namespace reference_detail

inline ReferenceHull reference_hull(const std::vector<P3>& input) {
  using namespace reference_detail;
  std::vector<P3> pts;
  std::set<std::array<uint64_t, 3>> seen;
  for (const P3& p : input) {
    if (seen.insert({zero_as_plus(p[0]), zero_as_plus(p[1]), zero_as_plus(p[2])}).second) pts.push_back(p);
  }
  ReferenceHull r = run(pts, pts.size(), NAN);
  if (!r.mesh) return r;
  P3 lo = pts[0], hi = pts[0];
  for (const P3& p : pts) {
    for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], p[k]), hi[k] = std::max(hi[k], p[k]);
  }
  const double limit = std::max(hi[2] - lo[2], std::max(hi[0] - lo[0], hi[1] - lo[1])) * 1e-10;
  // The first hull's vertices in point order; per corner whether it is a vertex of the hull at
  // hand, lies inside a flat region of it, and must stay.
  std::vector<P3> corners;
  std::vector<bool> vertex, flat, fixed;
  std::vector<bool> redundant = flat_vertices(*r.mesh);
  for (size_t p = 0; p < pts.size(); ++p) {
    if (r.vertex_of_point[p] < 0) continue;
    corners.push_back(pts[p]);
    vertex.push_back(true);
    flat.push_back(redundant[static_cast<size_t>(r.vertex_of_point[p])]);
    fixed.push_back(false);
  }
  while (true) {
    // Drop the flat vertices that need not stay; put back for good the dropped ones that lie
    // above a face of the hull of the rest by more than the limit, and hull again.
    std::vector<bool> keep(corners.size());
    bool drop = false;
    for (size_t i = 0; i < corners.size(); ++i) {
      keep[i] = vertex[i] && !(flat[i] && !fixed[i]);
      drop = drop || (vertex[i] && flat[i] && !fixed[i]);
    }
    if (!drop) return r;
    while (true) {
      std::vector<P3> list;
      std::vector<size_t> corner_of;
      for (int watched = 0; watched < 2; ++watched) {
        for (size_t i = 0; i < corners.size(); ++i) {
          if (keep[i] == !watched) list.push_back(corners[i]), corner_of.push_back(i);
        }
      }
      const size_t active = static_cast<size_t>(std::count(keep.begin(), keep.end(), true));
      ReferenceHull next = run(list, active, limit);
      if (!next.mesh) return r;  // the rest spans no space: the hull at hand stays
      if (next.outside.empty()) {
        redundant = flat_vertices(*next.mesh);
        for (size_t j = 0; j < list.size(); ++j) {
          const int64_t v = j < active ? next.vertex_of_point[j] : -1;
          vertex[corner_of[j]] = v >= 0;
          flat[corner_of[j]] = v >= 0 && redundant[static_cast<size_t>(v)];
        }
        r = next;
        break;
      }
      for (uint64_t j : next.outside) keep[corner_of[j]] = fixed[corner_of[j]] = true;
    }
  }
}

}  // namespace palvex::test
