// The convex hull computed the slow, literal way: every face ever made tested for each eye,
// every horizon edge compared with every other, a scan from the front for the next face, every
// point tested against every face of the finished hull.
// convex_hull must give exactly this mesh for every input; the tests compare the two.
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

// The first alive face above which the point lies, or faces.size().
inline size_t first_above(const std::vector<HullFace>& faces, const P3& p, double eps) {
  for (size_t i = 0; i < faces.size(); ++i) {
    if (faces[i].alive && faces[i].signed_distance(p) > eps) return i;
  }
  return faces.size();
}

// One run over the first `active` points of the list, the others only tested against the
// finished hull: the mesh, or the failure text.
inline ReferenceHull run(const std::vector<P3>& all, size_t active) {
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
  const double eps = extent * 1e-10;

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
  size_t C = 0;
  double best = -INFINITY;
  for (size_t i = 0; i < n; ++i) {
    const P3 w = sub(pts[i], pts[B]);
    const double t = dot(w, u);
    const P3 r = sub(w, {t * u[0], t * u[1], t * u[2]});
    const double d = std::sqrt(dot(r, r));
    if (i == 0 || order(d) >= order(best)) best = d, C = i;
  }
  if (best <= eps) return failed("all points are collinear");
  const P3 nrm = normalize_or_zero(cross(sub(pts[A], pts[B]), sub(pts[C], pts[B])));
  size_t D = 0;
  for (size_t i = 0; i < n; ++i) {
    const double d = std::abs(dot(nrm, sub(pts[i], pts[B])));
    if (i == 0 || order(d) >= order(best)) best = d, D = i;
  }
  const double s = dot(nrm, sub(pts[D], pts[B]));
  if (std::abs(s) <= eps) return failed("all points are coplanar");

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
      if (f.signed_distance(pts[i]) > eps) {
        f.outside.push_back(i);
        break;
      }
    }
  }
  // Points the finished hull does not hold go back to the first face above which they lie,
  // for more steps, up to eight times.
  int rounds = 0;
  while (true) {
    size_t fi = faces.size();
    for (size_t i = 0; i < faces.size(); ++i) {
      if (faces[i].alive && !faces[i].outside.empty()) {
        fi = i;
        break;
      }
    }
    if (fi == faces.size()) {
      if (rounds++ == 8) break;
      std::vector<bool> corner(n);
      for (const HullFace& f : faces) {
        for (uint64_t v : f.vertices) corner[v] = corner[v] || f.alive;
      }
      bool lost = false;
      for (uint64_t p = 0; p < n; ++p) {
        const size_t to = corner[p] ? faces.size() : first_above(faces, pts[p], eps);
        if (to < faces.size()) faces[to].outside.push_back(p), lost = true;
      }
      if (!lost) break;
      continue;
    }
    uint64_t eye = 0;
    double far = 0;
    for (size_t j = 0; j < faces[fi].outside.size(); ++j) {
      const uint64_t p = faces[fi].outside[j];
      const double d = faces[fi].signed_distance(pts[p]);
      if (j == 0 || order(d) >= order(far)) far = d, eye = p;
    }
    std::vector<bool> seen(faces.size());
    for (size_t i = 0; i < faces.size(); ++i) {
      seen[i] = faces[i].alive && faces[i].signed_distance(pts[eye]) > eps;
    }
    // A face the eye lies above within eps, across a horizon edge whose new face would turn
    // against it, is seen too; again until there is none.
    for (bool took = true; took;) {
      took = false;
      std::set<std::pair<uint64_t, uint64_t>> edges;
      for (size_t i = 0; i < faces.size(); ++i) {
        const auto& v = faces[i].vertices;
        for (int k = 0; seen[i] && k < 3; ++k) edges.insert({v[k], v[(k + 1) % 3]});
      }
      for (size_t i = 0; i < faces.size(); ++i) {
        if (!faces[i].alive || seen[i] || !(faces[i].signed_distance(pts[eye]) > 0)) continue;
        const auto& v = faces[i].vertices;
        for (int k = 0; k < 3; ++k) {
          const uint64_t a = v[(k + 1) % 3], b = v[k];
          if (edges.count({a, b}) && !edges.count({b, a}) &&
              dot(HullFace::make(pts, a, b, eye).normal, faces[i].normal) < 0) {
            seen[i] = took = true;
          }
        }
      }
    }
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
        if (faces[i].signed_distance(pts[p]) > eps) {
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
    if (first_above(faces, all[p], eps) < faces.size()) outside.push_back(p);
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
  ReferenceHull r = run(pts, pts.size());
  if (!r.mesh) return r;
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
    // Drop the flat vertices that need not stay; put back for good the dropped ones that the
    // hull of the rest does not hold, and hull again.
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
      ReferenceHull next = run(list, active);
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
