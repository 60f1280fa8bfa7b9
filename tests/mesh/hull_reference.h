// The convex hull computed the slow, literal way: every face ever made tested for each eye,
// every horizon edge compared with every other, a scan from the front for the next face.
// convex_hull must give exactly this mesh for every input; the tests compare the two.
#pragma once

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
};

namespace reference_detail {

inline int64_t order(double v) {
  const int64_t bits = std::bit_cast<int64_t>(v);
  return bits < 0 ? static_cast<int64_t>(bits ^ 0x7fffffffffffffffll) : bits;
}
inline uint64_t zero_as_plus(double v) {
  const uint64_t b = std::bit_cast<uint64_t>(v);
  return b == 0x8000000000000000ull ? 0 : b;
}

// One run over the point list: the mesh, or the failure text.
inline ReferenceHull run(const std::vector<P3>& pts) {
  const size_t n = pts.size();
  if (n < 4) return {std::nullopt, "fewer than four distinct points"};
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
  if (!(std::isfinite(extent) && extent > 0)) return {std::nullopt, "fewer than four distinct points"};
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
  if (best <= eps) return {std::nullopt, "all points are collinear"};
  const P3 nrm = normalize_or_zero(cross(sub(pts[A], pts[B]), sub(pts[C], pts[B])));
  size_t D = 0;
  for (size_t i = 0; i < n; ++i) {
    const double d = std::abs(dot(nrm, sub(pts[i], pts[B])));
    if (i == 0 || order(d) >= order(best)) best = d, D = i;
  }
  const double s = dot(nrm, sub(pts[D], pts[B]));
  if (std::abs(s) <= eps) return {std::nullopt, "all points are coplanar"};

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
    std::vector<size_t> visible;
    for (size_t i = 0; i < faces.size(); ++i) {
      if (faces[i].alive && faces[i].signed_distance(pts[eye]) > eps) visible.push_back(i);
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
  return {m, ""};
}

}  // namespace reference_detail

inline ReferenceHull reference_hull(const std::vector<P3>& input) {
  using namespace reference_detail;
  std::vector<P3> pts;
  std::set<std::array<uint64_t, 3>> seen;
  for (const P3& p : input) {
    if (seen.insert({zero_as_plus(p[0]), zero_as_plus(p[1]), zero_as_plus(p[2])}).second) pts.push_back(p);
  }
  while (true) {
    ReferenceHull r = run(pts);
    if (!r.mesh) return r;
    const TriMesh& m = *r.mesh;
    std::vector<std::vector<P3>> normals(m.positions.size());
    for (size_t t = 0; t < m.indices.size() / 3; ++t) {
      const auto [p0, p1, p2] = m.triangle(t);
      const P3 nrm = normalize_or_zero(cross(sub(p1, p0), sub(p2, p0)));
      for (int k = 0; k < 3; ++k) normals[m.indices[3 * t + k]].push_back(nrm);
    }
    std::vector<bool> redundant(m.positions.size());
    bool any = false;
    for (size_t v = 0; v < normals.size(); ++v) {
      bool flat = true;
      for (const P3& x : normals[v]) flat = flat && dot(x, normals[v][0]) > 0.999999999;
      redundant[v] = flat;
      any = any || flat;
    }
    if (!any) return r;
    std::vector<P3> kept;
    for (const P3& p : pts) {
      for (size_t v = 0; v < m.positions.size(); ++v) {
        if (!redundant[v] && std::bit_cast<std::array<uint64_t, 3>>(p) ==
                                 std::bit_cast<std::array<uint64_t, 3>>(m.positions[v])) {
          kept.push_back(p);
          break;
        }
      }
    }
    pts = kept;
  }
}

}  // namespace palvex::test
