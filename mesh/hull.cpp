#include "mesh/hull.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "mesh/topology.h"
#include "mesh/total_order.h"

namespace palvex {

namespace {

constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();
// A vertex whose every incident triangle normal is this close to its first one lies inside a
// flat region of the hull.
constexpr double kFlatDot = 0.999999999;

P3 sub(const P3& a, const P3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

P3 cross(const P3& a, const P3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

double dot(const P3& a, const P3& b) { return (a[0] * b[0] + a[1] * b[1]) + a[2] * b[2]; }

double length(const P3& v) { return std::sqrt(dot(v, v)); }

MeshError no_hull(const char* text) { return MeshError{MeshError::NoConvexHull{text}}; }

void plane_of(const P3& a, const P3& b, const P3& c, P3& normal, double& offset) {
  normal = normalize_or_zero(cross(sub(b, a), sub(c, a)));
  offset = dot(normal, a);
}

using Tri = std::array<uint32_t, 3>;

// The tolerance and the four faces of the initial tetrahedron of one run.
struct Start {
  double eps = 0.0;
  std::array<Tri, 4> faces{};
};

// Index of the greatest value in the total order, the last one when several share it.
template <typename F>
uint32_t last_greatest(size_t n, F value) {
  uint32_t best = 0;
  int64_t best_key = std::numeric_limits<int64_t>::min();
  for (size_t i = 0; i < n; ++i) {
    const int64_t k = total_order_key(value(i));
    if (k >= best_key) {
      best_key = k;
      best = static_cast<uint32_t>(i);
    }
  }
  return best;
}

// The checks of a run's start, its tolerance and its initial tetrahedron.
Result<Start, MeshError> start_run(const std::vector<P3>& pts) {
  const size_t n = pts.size();
  if (n < 4) return err(no_hull("fewer than four distinct points"));
  P3 lo = pts[0], hi = pts[0];
  bool nan = false;
  for (const P3& p : pts) {
    for (int k = 0; k < 3; ++k) {
      nan |= std::isnan(p[k]);
      lo[k] = std::min(lo[k], p[k]);
      hi[k] = std::max(hi[k], p[k]);
    }
  }
  // A NaN coordinate leaves the box undefined: no hull, like an infinite one.
  const double extent = nan ? std::nan("") : std::max(hi[2] - lo[2], std::max(hi[0] - lo[0], hi[1] - lo[1]));
  if (!(std::isfinite(extent) && extent > 0.0)) return err(no_hull("fewer than four distinct points"));
  Start s;
  s.eps = extent * 1e-10;

  // Extreme points per axis: the first least and the last greatest in the total order.
  uint32_t least[3] = {0, 0, 0}, greatest[3] = {0, 0, 0};
  for (int k = 0; k < 3; ++k) {
    int64_t lo_key = total_order_key(pts[0][k]), hi_key = lo_key;
    for (size_t i = 1; i < n; ++i) {
      const int64_t key = total_order_key(pts[i][k]);
      if (key < lo_key) lo_key = key, least[k] = static_cast<uint32_t>(i);
      if (key >= hi_key) hi_key = key, greatest[k] = static_cast<uint32_t>(i);
    }
  }
  double spread = pts[greatest[0]][0] - pts[least[0]][0];
  uint32_t a = greatest[0], b = least[0];
  if (std::isnan(spread) || spread == -std::numeric_limits<double>::infinity()) {
    spread = -std::numeric_limits<double>::infinity();
    a = b = 0;
  }
  for (int k = 1; k < 3; ++k) {
    const double sk = pts[greatest[k]][k] - pts[least[k]][k];
    if (sk > spread) spread = sk, a = greatest[k], b = least[k];
  }
  const P3 pa = pts[a], pb = pts[b];
  const P3 u = normalize_or_zero(sub(pa, pb));
  auto line_distance = [&](size_t i) {
    const P3 w = sub(pts[i], pb);
    const double t = dot(w, u);
    return length(sub(w, P3{t * u[0], t * u[1], t * u[2]}));
  };
  const uint32_t c = last_greatest(n, line_distance);
  if (line_distance(c) <= s.eps) return err(no_hull("all points are collinear"));
  const P3 normal = normalize_or_zero(cross(sub(pa, pb), sub(pts[c], pb)));
  const uint32_t d =
      last_greatest(n, [&](size_t i) { return std::abs(dot(normal, sub(pts[i], pb))); });
  const double side = dot(normal, sub(pts[d], pb));
  if (std::abs(side) <= s.eps) return err(no_hull("all points are coplanar"));
  if (side > 0.0) {
    s.faces = {Tri{b, c, a}, Tri{b, d, c}, Tri{c, d, a}, Tri{a, d, b}};
  } else {
    s.faces = {Tri{b, a, c}, Tri{b, d, a}, Tri{a, d, c}, Tri{c, d, b}};
  }
  return s;
}

// One run of QuickHull over a fixed point list. Faces are kept in the order they were made
// (dead ones are squeezed out now and then, which keeps that order); each face knows the face
// across each of its edges, so the faces an eye sees are found by a walk from the first one
// rather than by testing every face. That walk is exact while the alive faces form a closed
// surface in which every directed edge occurs once; should a step ever break that (a horizon
// that touches itself), the run falls back to testing every face and matching edges by hash,
// which gives the same faces in the same order.
class QuickHull {
 public:
  QuickHull(const std::vector<P3>& pts, double eps, bool exhaustive)
      : pts_(pts), eps_(eps), slow_(exhaustive) {
    start_mark_.assign(pts.size(), 0);
    end_mark_.assign(pts.size(), 0);
    start_face_.resize(pts.size());
    end_face_.resize(pts.size());
  }

  void run(const Start& s) {
    for (const Tri& t : s.faces) add_face(t[0], t[1], t[2]);
    link_initial();
    std::vector<uint32_t> all(pts_.size());
    for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint32_t>(i);
    assign(all, 0, kNone);
    size_t cursor = 0;
    while (true) {
      maybe_compact(cursor);
      while (cursor < faces_.size() && (!faces_[cursor].alive || faces_[cursor].out_count == 0)) ++cursor;
      if (cursor == faces_.size()) break;
      step(static_cast<uint32_t>(cursor));
    }
  }

  // The alive faces as a mesh, vertices numbered by first use; vertex_of_point maps each point
  // to its vertex number or kNone.
  TriMesh mesh(std::vector<uint32_t>& vertex_of_point) const {
    TriMesh m;
    vertex_of_point.assign(pts_.size(), kNone);
    for (const Face& f : faces_) {
      if (!f.alive) continue;
      for (uint32_t p : f.v) {
        if (vertex_of_point[p] == kNone) {
          vertex_of_point[p] = static_cast<uint32_t>(m.positions.size());
          m.positions.push_back(pts_[p]);
        }
        m.indices.push_back(vertex_of_point[p]);
      }
    }
    return m;
  }

 private:
  struct Face {
    Tri v{};
    Tri nb{kNone, kNone, kNone};  // the face across edge v[k] → v[k + 1]
    P3 normal{};
    double offset = 0.0;
    uint32_t out_begin = 0;  // this face's outside points: pool_[out_begin, out_begin + out_count)
    uint32_t out_count = 0;
    bool alive = true;
  };

  struct HorizonEdge {
    uint32_t a, b;
    uint32_t across;  // the surviving face on the other side (fast mode)
  };

  double distance(const Face& f, const P3& p) const {
    return ((f.normal[0] * p[0] + f.normal[1] * p[1]) + f.normal[2] * p[2]) - f.offset;
  }

  void add_face(uint32_t a, uint32_t b, uint32_t c) {
    Face f;
    f.v = {a, b, c};
    plane_of(pts_[a], pts_[b], pts_[c], f.normal, f.offset);
    faces_.push_back(f);
    ++alive_;
  }

  void link_initial() {
    for (uint32_t f = 0; f < 4; ++f) {
      for (int k = 0; k < 3; ++k) {
        const uint32_t a = faces_[f].v[k], b = faces_[f].v[(k + 1) % 3];
        for (uint32_t g = 0; g < 4; ++g) {
          if (g != f && slot_of(g, b, a) != kNone) faces_[f].nb[k] = g;
        }
      }
    }
  }

  // The edge slot k of face g that runs a → b, or kNone.
  uint32_t slot_of(uint32_t g, uint32_t a, uint32_t b) const {
    const Tri& v = faces_[g].v;
    for (uint32_t k = 0; k < 3; ++k) {
      if (v[k] == a && v[(k + 1) % 3] == b) return k;
    }
    return kNone;
  }

  // Appends every candidate point (skipping `skip`) to the outside list of the first face from
  // `first_face` on above which it lies; points above none are dropped.
  void assign(const std::vector<uint32_t>& candidates, uint32_t first_face, uint32_t skip) {
    const uint32_t nfaces = static_cast<uint32_t>(faces_.size()) - first_face;
    target_.clear();
    counts_.assign(nfaces, 0);
    for (uint32_t p : candidates) {
      uint32_t to = kNone;
      if (p != skip) {
        const P3& q = pts_[p];
        for (uint32_t j = 0; j < nfaces; ++j) {
          if (distance(faces_[first_face + j], q) > eps_) {
            to = j;
            break;
          }
        }
      }
      target_.push_back(to);
      if (to != kNone) ++counts_[to];
    }
    uint32_t at = static_cast<uint32_t>(pool_.size());
    for (uint32_t j = 0; j < nfaces; ++j) {
      Face& f = faces_[first_face + j];
      f.out_begin = at;
      f.out_count = 0;
      at += counts_[j];
    }
    pool_.resize(at);
    for (size_t i = 0; i < candidates.size(); ++i) {
      if (target_[i] == kNone) continue;
      Face& f = faces_[first_face + target_[i]];
      pool_[f.out_begin + f.out_count++] = candidates[i];
      ++live_outside_;
    }
  }

  void step(uint32_t start) {
    ++stamp_;
    if (seen_.size() < faces_.size()) {
      seen_.resize(faces_.size() * 2, 0);
      visible_mark_.resize(faces_.size() * 2, 0);
    }
    // The eye: the farthest outside point in the total order, the last one on ties.
    const Face& sf = faces_[start];
    uint32_t eye = 0;
    int64_t best = std::numeric_limits<int64_t>::min();
    for (uint32_t i = 0; i < sf.out_count; ++i) {
      const uint32_t p = pool_[sf.out_begin + i];
      const int64_t k = total_order_key(distance(sf, pts_[p]));
      if (k >= best) best = k, eye = p;
    }
    const P3 e = pts_[eye];

    find_visible(start, e);
    orphans_.clear();
    for (uint32_t f : visible_) {
      Face& face = faces_[f];
      orphans_.insert(orphans_.end(), pool_.begin() + face.out_begin,
                      pool_.begin() + face.out_begin + face.out_count);
      live_outside_ -= face.out_count;
      face.out_count = 0;
      face.alive = false;
      --alive_;
      ++dead_;
    }
    find_horizon();

    const uint32_t first_new = static_cast<uint32_t>(faces_.size());
    for (const HorizonEdge& h : horizon_) add_face(h.a, h.b, eye);
    if (!slow_) link_new(first_new);
    assign(orphans_, first_new, eye);
  }

  void find_visible(uint32_t start, const P3& e) {
    visible_.clear();
    if (slow_) {
      for (uint32_t f = 0; f < faces_.size(); ++f) {
        if (faces_[f].alive && distance(faces_[f], e) > eps_) {
          visible_.push_back(f);
          visible_mark_[f] = stamp_;
        }
      }
      return;
    }
    seen_[start] = stamp_;
    visible_mark_[start] = stamp_;
    visible_.push_back(start);
    walk_.assign(1, start);
    while (!walk_.empty()) {
      const uint32_t f = walk_.back();
      walk_.pop_back();
      for (uint32_t g : faces_[f].nb) {
        if (seen_[g] == stamp_) continue;
        seen_[g] = stamp_;
        if (distance(faces_[g], e) > eps_) {
          visible_mark_[g] = stamp_;
          visible_.push_back(g);
          walk_.push_back(g);
        }
      }
    }
    std::sort(visible_.begin(), visible_.end());
  }

  // The edges of the visible faces, in their order, whose reverse no visible face has.
  void find_horizon() {
    horizon_.clear();
    if (!slow_) {
      for (uint32_t f : visible_) {
        const Face& face = faces_[f];
        for (int k = 0; k < 3; ++k) {
          if (visible_mark_[face.nb[k]] != stamp_) {
            horizon_.push_back({face.v[k], face.v[(k + 1) % 3], face.nb[k]});
          }
        }
      }
      return;
    }
    auto key = [](uint32_t a, uint32_t b) { return (static_cast<uint64_t>(a) << 32) | b; };
    edge_set_.clear();
    for (uint32_t f : visible_) {
      const Tri& v = faces_[f].v;
      for (int k = 0; k < 3; ++k) edge_set_.insert(key(v[k], v[(k + 1) % 3]));
    }
    for (uint32_t f : visible_) {
      const Tri& v = faces_[f].v;
      for (int k = 0; k < 3; ++k) {
        const uint32_t a = v[k], b = v[(k + 1) % 3];
        if (!edge_set_.count(key(b, a))) horizon_.push_back({a, b, kNone});
      }
    }
  }

  // Links the new faces (a, b, eye) to the faces across the horizon and to each other; a
  // horizon vertex met twice means the surface is no longer one where that is possible.
  void link_new(uint32_t first_new) {
    for (uint32_t i = 0; i < horizon_.size(); ++i) {
      const HorizonEdge& h = horizon_[i];
      if (start_mark_[h.a] == stamp_ || end_mark_[h.b] == stamp_) {
        slow_ = true;
        return;
      }
      start_mark_[h.a] = end_mark_[h.b] = stamp_;
      start_face_[h.a] = end_face_[h.b] = first_new + i;
    }
    for (uint32_t i = 0; i < horizon_.size(); ++i) {
      const HorizonEdge& h = horizon_[i];
      if (start_mark_[h.b] != stamp_ || end_mark_[h.a] != stamp_ ||
          slot_of(h.across, h.b, h.a) == kNone) {
        slow_ = true;
        return;
      }
    }
    for (uint32_t i = 0; i < horizon_.size(); ++i) {
      const HorizonEdge& h = horizon_[i];
      Face& f = faces_[first_new + i];
      f.nb = {h.across, start_face_[h.b], end_face_[h.a]};
      faces_[h.across].nb[slot_of(h.across, h.b, h.a)] = first_new + i;
    }
  }

  // Squeezes dead faces and stale outside entries out once they outnumber the living, keeping
  // the order of the faces and of every outside list.
  void maybe_compact(size_t& cursor) {
    if (dead_ > alive_ + 4096) {
      std::vector<uint32_t> index(faces_.size(), kNone);
      size_t n = 0, new_cursor = 0;
      for (size_t f = 0; f < faces_.size(); ++f) {
        if (f == cursor) new_cursor = n;
        if (faces_[f].alive) index[f] = static_cast<uint32_t>(n++);
      }
      if (cursor >= faces_.size()) new_cursor = n;
      for (size_t f = 0; f < faces_.size(); ++f) {
        if (index[f] == kNone) continue;
        Face& face = faces_[index[f]];
        face = faces_[f];
        if (!slow_) {
          for (uint32_t& g : face.nb) g = index[g];
        }
      }
      faces_.resize(n);
      cursor = new_cursor;
      dead_ = 0;
      std::fill(seen_.begin(), seen_.end(), 0);
      std::fill(visible_mark_.begin(), visible_mark_.end(), 0);
    }
    if (pool_.size() > 2 * live_outside_ + (1u << 16)) {
      std::vector<uint32_t> pool;
      pool.reserve(live_outside_);
      for (size_t f = cursor; f < faces_.size(); ++f) {
        Face& face = faces_[f];
        if (!face.alive || face.out_count == 0) continue;
        const uint32_t begin = static_cast<uint32_t>(pool.size());
        pool.insert(pool.end(), pool_.begin() + face.out_begin,
                    pool_.begin() + face.out_begin + face.out_count);
        face.out_begin = begin;
      }
      pool_.swap(pool);
    }
  }

  const std::vector<P3>& pts_;
  const double eps_;
  bool slow_;
  std::vector<Face> faces_;
  std::vector<uint32_t> pool_;
  size_t live_outside_ = 0;
  size_t alive_ = 0, dead_ = 0;
  uint32_t stamp_ = 0;
  std::vector<uint32_t> seen_, visible_mark_;
  std::vector<uint32_t> start_mark_, end_mark_, start_face_, end_face_;
  std::vector<uint32_t> visible_, walk_, orphans_, target_, counts_;
  std::vector<HorizonEdge> horizon_;
  std::unordered_set<uint64_t> edge_set_;
};

// Per vertex: true when every normal of its triangles is within kFlatDot of the first one.
std::vector<bool> flat_vertices(const TriMesh& m, bool& any) {
  const size_t n = m.positions.size();
  std::vector<P3> first(n);
  std::vector<bool> has_first(n, false), flat(n, true);
  for (size_t t = 0; t < m.indices.size() / 3; ++t) {
    const auto [p0, p1, p2] = m.triangle(t);
    const P3 normal = normalize_or_zero(cross(sub(p1, p0), sub(p2, p0)));
    for (int k = 0; k < 3; ++k) {
      const uint32_t v = m.indices[3 * t + k];
      if (!has_first[v]) has_first[v] = true, first[v] = normal;
      if (!(dot(normal, first[v]) > kFlatDot)) flat[v] = false;
    }
  }
  any = false;
  for (size_t v = 0; v < n; ++v) any |= flat[v] && has_first[v];
  return flat;
}

}  // namespace

HullFace HullFace::make(const std::vector<P3>& points, uint64_t a, uint64_t b, uint64_t c) {
  HullFace f;
  f.vertices = {a, b, c};
  plane_of(points[a], points[b], points[c], f.normal, f.offset);
  return f;
}

double HullFace::signed_distance(const P3& p) const {
  return ((normal[0] * p[0] + normal[1] * p[1]) + normal[2] * p[2]) - offset;
}

namespace {

Result<TriMesh, MeshError> hull_of(const std::vector<P3>& points, bool exhaustive) {
  const WeldedPositions welded = weld_positions(points);
  std::vector<P3> pts;
  pts.reserve(welded.first.size());
  for (uint32_t i : welded.first) pts.push_back(points[i]);
  while (true) {
    Result<Start, MeshError> start = start_run(pts);
    if (!start.ok()) return err(std::move(start).error());
    QuickHull hull(pts, start->eps, exhaustive);
    hull.run(start.value());
    std::vector<uint32_t> vertex_of_point;
    TriMesh mesh = hull.mesh(vertex_of_point);
    bool any = false;
    const std::vector<bool> flat = flat_vertices(mesh, any);
    if (!any) return mesh;
    // Hull the vertices that are not inside a flat region again, in point-list order.
    std::vector<P3> kept;
    for (size_t p = 0; p < pts.size(); ++p) {
      if (vertex_of_point[p] != kNone && !flat[vertex_of_point[p]]) kept.push_back(pts[p]);
    }
    pts.swap(kept);
  }
}

}  // namespace

Result<TriMesh, MeshError> convex_hull(const std::vector<P3>& points) { return hull_of(points, false); }

Result<TriMesh, MeshError> convex_hull_exhaustive(const std::vector<P3>& points) {
  return hull_of(points, true);
}

}  // namespace palvex
