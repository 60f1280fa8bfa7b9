#include "mesh/hull_internal.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <sys/mman.h>

#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <unordered_set>

#include "mesh/predicates.h"
#include "mesh/stl.h"
#include "mesh/topology.h"
#include "base/check.h"
#include "base/huge_pages.h"
#include "base/total_order.h"

namespace palvex {

namespace {

constexpr uint32_t NONE = std::numeric_limits<uint32_t>::max();
constexpr uint32_t DEAD = std::numeric_limits<uint32_t>::max();
// A vertex whose every incident triangle normal is this close to its first one lies inside a
// flat region of the hull, and is dropped when the hull of the rest still holds it.
constexpr double FLAT_DOT = 0.999999999;
// The failure of a run given too few points to span space.
constexpr const char* TOO_FEW = "fewer than four distinct points";
// The failure of a run that could not get the memory it needs.
constexpr const char* OUT_OF_MEMORY = "out of memory";
// The unit roundoff of doubles.
constexpr double U = 0x1p-53;
// How far a face's computed unit normal may turn from its exact one, in radians, for its rounded
// signed distances to be trusted within the run's bound (see Start::filter); a face whose
// corners come closer to a line than that allows (a sliver) is decided by the exact test alone.
constexpr double MAX_TURN = 0x1p-40;
constexpr const char* BROKEN_HORIZON = "a hull step's horizon is not one loop";

MeshError no_hull(const char* text) { return MeshError{MeshError::NoConvexHull{text}}; }

void plane_of(const P3& a, const P3& b, const P3& c, P3& normal, double& offset) {
  normal = normalize_or_zero(cross(sub(b, a), sub(c, a)));
  offset = dot(normal, a);
}

using Tri = std::array<uint32_t, 3>;

// The bounds and the four faces of the initial tetrahedron of one run.
struct Start {
  // A proven bound on how far a face's rounded signed distance (HullFace::signed_distance) of
  // any point of the run lies from the exact distance to the plane of its corners, for every
  // face whose normal turns by at most MAX_TURN. A point further above or below than this is
  // there for sure; only the others need the exact test.
  //
  // The bound: with u the unit roundoff, R the largest distance of a point from the origin and
  // D the bounding box's diagonal, the dot products n·p and n·a and their difference round by
  // at most (2·γ3 + 2u)(1 + 6u)·R < 9u·R, and the computed normal n lies within 5u (its own
  // rounding) plus the turn of the unnormalised cross product from the exact normal, which
  // moves the distance of p − a by at most that times D. A face's cross product (b − a) × (c − a)
  // is within 8u·P of the exact one, P the sum of its terms' magnitudes, so its direction
  // turns by at most 2·8u·P / |cross| (add_face). The 1 % and the absolute term cover the
  // rounding of the bound itself and any underflow.
  double filter = 0.0;
  // 1e-10 of the largest extent: how far above a face of a flat-vertex rerun a point left out
  // of that rerun may lie.
  double limit = 0.0;
  std::array<Tri, 4> faces{};
};

// Index of the greatest value in the total order, the last one when several share it, among
// the indices that `take` accepts; NONE when it accepts none.
template <typename F, typename T>
uint32_t last_greatest(size_t n, F value, T take) {
  uint32_t best = NONE;
  int64_t best_key = std::numeric_limits<int64_t>::min();
  for (size_t i = 0; i < n; ++i) {
    if (!take(i)) continue;
    const int64_t k = total_order_key(value(i));
    if (best == NONE || k >= best_key) {
      best_key = k;
      best = static_cast<uint32_t>(i);
    }
  }
  return best;
}

// The point of greatest value, the last one on ties, among those for which `proper` holds
// exactly. The rounded values only choose: the greatest of all points is the answer whenever
// it is proper, and only otherwise are the points tested one by one.
template <typename F, typename T>
uint32_t greatest_proper(size_t n, F value, T proper) {
  const uint32_t best = last_greatest(n, value, [](size_t) { return true; });
  if (proper(best)) return best;
  return last_greatest(n, value, proper);
}

// The checks of a run's start, its bounds and its initial tetrahedron.
Result<Start, MeshError> start_run(std::span<const P3> pts) {
  const size_t n = pts.size();
  if (n < 4) return err(no_hull(TOO_FEW));
  P3 lo = pts[0], hi = pts[0];
  bool nan = false;
  double radius2 = 0.0;
  for (const P3& p : pts) {
    for (int k = 0; k < 3; ++k) {
      nan |= std::isnan(p[k]);
      lo[k] = std::min(lo[k], p[k]);
      hi[k] = std::max(hi[k], p[k]);
    }
    radius2 = std::max(radius2, dot(p, p));
  }
  // A NaN coordinate leaves the box undefined: no hull, like an infinite one.
  const double extent = nan ? std::nan("") : std::max(hi[2] - lo[2], std::max(hi[0] - lo[0], hi[1] - lo[1]));
  if (!(std::isfinite(extent) && extent > 0.0)) return err(no_hull(TOO_FEW));
  Start s;
  s.limit = extent * 1e-10;
  const double diagonal = length(sub(hi, lo));
  s.filter = 1.01 * (9.0 * U * std::sqrt(radius2) + (5.0 * U + MAX_TURN) * diagonal) + 1e-300;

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
  // The extent is positive, so the axis of the greatest spread has two distinct extremes.
  const P3 u = normalize_or_zero(sub(pa, pb));
  auto line_distance = [&](size_t i) {
    const P3 w = sub(pts[i], pb);
    const double t = dot(w, u);
    return length(sub(w, P3{t * u[0], t * u[1], t * u[2]}));
  };
  const uint32_t c = greatest_proper(n, line_distance, [&](size_t i) { return !collinear(pb, pa, pts[i]); });
  if (c == NONE) return err(no_hull("all points are collinear"));
  const P3 normal = normalize_or_zero(cross(sub(pa, pb), sub(pts[c], pb)));
  const uint32_t d = greatest_proper(
      n, [&](size_t i) { return std::abs(dot(normal, sub(pts[i], pb))); },
      [&](size_t i) { return orient3d(pb, pa, pts[c], pts[i]) != 0; });
  if (d == NONE) return err(no_hull("all points are coplanar"));
  // The side of D seen from the normal (A − B) × (C − B), exactly.
  if (orient3d(pb, pa, pts[c], pts[d]) > 0) {
    s.faces = {Tri{b, c, a}, Tri{b, d, c}, Tri{c, d, a}, Tri{a, d, b}};
  } else {
    s.faces = {Tri{b, a, c}, Tri{b, d, a}, Tri{a, d, c}, Tri{c, d, b}};
  }
  return s;
}

// A growable array of trivially copyable elements, left uninitialised when it grows (the
// outside lists are rewritten in full on every step; zeroing them first would double the
// traffic). Large blocks ask for transparent huge pages: the walk reads faces all over a
// block of some hundred megabytes, and 4 KiB pages would cost a TLB miss on nearly every read.
template <typename T>
class Buffer {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  T* data() { return data_.get(); }
  const T* data() const { return data_.get(); }
  T& operator[](size_t i) { return data_.get()[i]; }
  const T& operator[](size_t i) const { return data_.get()[i]; }
  T& back() { return data_.get()[size_ - 1]; }
  void clear() { size_ = 0; }
  // Room for `n` elements without moving the ones there, so pointers stay valid up to n.
  void reserve(size_t n) {
    if (n <= capacity_) return;
    const size_t cap = std::max(n, 2 * capacity_);
    Block grown = allocate(cap);
    if (size_ > 0) std::memcpy(grown.get(), data_.get(), size_ * sizeof(T));
    data_ = std::move(grown);
    capacity_ = cap;
  }
  void resize(size_t n) {
    reserve(n);
    size_ = n;
  }
  void push_back(const T& v) {
    reserve(size_ + 1);
    data_.get()[size_++] = v;
  }
  void append(const T* first, size_t n) {
    reserve(size_ + n);
    if (n > 0) std::memcpy(data_.get() + size_, first, n * sizeof(T));
    size_ += n;
  }
  void swap(Buffer& o) {
    std::swap(data_, o.data_);
    std::swap(size_, o.size_);
    std::swap(capacity_, o.capacity_);
  }

 private:
  struct Free {
    void operator()(T* p) const { std::free(p); }
  };
  using Block = std::unique_ptr<T, Free>;

  static Block allocate(size_t n) {
    const size_t bytes = n * sizeof(T);
    void* p = nullptr;
    if (bytes >= HUGE_PAGE_BYTES) {
      p = std::aligned_alloc(HUGE_PAGE_BYTES, (bytes + HUGE_PAGE_BYTES - 1) / HUGE_PAGE_BYTES * HUGE_PAGE_BYTES);
      if (p != nullptr) madvise(p, bytes, MADV_HUGEPAGE);  // a hint; failure changes nothing
    } else {
      p = std::aligned_alloc(alignof(T) < 64 ? 64 : alignof(T), (bytes + 63) / 64 * 64);
    }
    if (p == nullptr) throw std::bad_alloc();  // convex_hull turns it into its error
    return Block(static_cast<T*>(p));
  }

  Block data_;
  size_t size_ = 0, capacity_ = 0;
};

// One run of QuickHull over a fixed point list. Faces are kept in the order they were made
// (dead ones are squeezed out now and then, which keeps that order), and each face knows the
// face across each of its edges. Whether a point lies above a face is decided exactly (`above`):
// a point is above only when it lies strictly above the plane of the face's corners. So the
// faces an eye sees are one patch joined across edges, found by a walk from the first one over
// neighbours that see it too; its horizon is one loop; no new face has its corners on a line;
// and an orphan above none of the new faces lies inside the new hull. The finished surface is
// the exact hull of the points, with no rounding to make up for afterwards.
//
// The first `active` points are hulled; the points after them are only tested against the
// finished hull (`not_held`), for the flat-vertex pass.
class QuickHull {
 public:
  QuickHull(const std::vector<P3>& pts, size_t active, double filter, bool exhaustive)
      : pts_(pts), n_(active), filter_(filter), slow_(exhaustive) {
    // Compaction keeps the faces within about 1.5 times the living ones, at most 2n − 4 in a
    // hull; only the part in use is ever touched.
    faces_.reserve(3 * n_ + 8192);
    out_begin_.reserve(3 * n_ + 8192);
  }

  void run(const Start& s) {
    for (const Tri& t : s.faces) add_face(t[0], t[1], t[2]);
    link_initial();
    // Room for the first lists beside the points they are made from (see compact_pool).
    pool_.reserve(pool_room());
    pool_.resize(n_);
    for (size_t i = 0; i < n_; ++i) pool_[i] = static_cast<uint32_t>(i);
    segments_.assign(1, {0, static_cast<uint32_t>(n_)});
    assign(0, NONE);
    for (const Tri& t : s.faces) {
      for (uint32_t p : t) center_ = add(center_, pts_[p]);
    }
    center_ = scale(center_, 1.0 / 12.0);  // each corner is in three faces
    // The rounded centre of a very flat tetrahedron can fall outside it; then the points left
    // out are located by testing every face (see locate).
    center_inside_ = true;
    for (uint32_t f = 0; f < 4; ++f) center_inside_ = center_inside_ && orient(faces_[f], center_) < 0;
    while (true) {
      maybe_compact();
      // Dead faces have empty outside lists, so this finds the first alive face with points.
      // New faces go after the cursor and only they get points, so every face before it
      // stays without.
      while (cursor_ < faces_.size() && faces_[cursor_].out_count == 0) ++cursor_;
      if (cursor_ == faces_.size()) break;
      step(static_cast<uint32_t>(cursor_));
    }
  }

  // The alive faces as a mesh, vertices numbered by first use; vertex_of_point maps each point
  // to its vertex number or NONE. Per vertex, flat tells whether every normal of its triangles
  // (their faces' plane normals) is within FLAT_DOT of the first one, never for a vertex whose
  // first normal is zero; any, whether some vertex is flat.
  TriMesh mesh(std::vector<uint32_t>& vertex_of_point, std::vector<bool>& flat, bool& any) const {
    TriMesh m;
    vertex_of_point.assign(pts_.size(), NONE);
    reserve_on_huge_pages(m.indices, 3 * alive_);
    reserve_on_huge_pages(m.positions, alive_ / 2 + 2);
    std::vector<P3> first;
    reserve_on_huge_pages(first, alive_ / 2 + 2);
    flat.clear();
    flat.reserve(alive_ / 2 + 2);
    for (size_t f = 0; f < faces_.size(); ++f) {
      if (faces_[f].mark == DEAD) continue;
      const P3& normal = faces_[f].normal;
      for (uint32_t p : faces_[f].v) {
        uint32_t& v = vertex_of_point[p];
        if (v == NONE) {
          v = static_cast<uint32_t>(m.positions.size());
          m.positions.push_back(pts_[p]);
          first.push_back(normal);
          flat.push_back(true);
        }
        m.indices.push_back(v);
        if (!(dot(normal, first[v]) > FLAT_DOT)) flat[v] = false;
      }
    }
    any = std::find(flat.begin(), flat.end(), true) != flat.end();
    return m;
  }

  // The points numbered from `first` to `last` (exclusive), which the run left out, that lie
  // above a face of the finished hull by more than `limit`, in point order. A point above some
  // face is above a patch of faces joined across edges, one of which is the face through which
  // the ray from the centre to the point leaves the surface; the walk towards that face and the
  // patch around it are the only faces tested.
  std::vector<uint32_t> not_held(size_t first, size_t last, double limit) {
    std::vector<uint32_t> out;
    if (first >= last) return out;
    uint32_t at = NONE;
    for (size_t f = 0; f < faces_.size() && at == NONE; ++f) {
      if (faces_[f].mark != DEAD) at = static_cast<uint32_t>(f);
    }
    seen_.assign(faces_.size(), 0);
    uint32_t stamp = 0;
    const size_t walk = 64 + 8 * static_cast<size_t>(std::sqrt(static_cast<double>(alive_)));
    for (size_t i = first; i < last; ++i) {
      const P3& p = pts_[i];
      if (slow_) {
        // The every-face test keeps no neighbours to walk over.
        for (uint32_t f = 0; f < faces_.size(); ++f) {
          if (faces_[f].mark != DEAD && above(faces_[f], p) && !held(faces_[f], p, limit)) {
            out.push_back(static_cast<uint32_t>(i));
            break;
          }
        }
        continue;
      }
      at = locate(at, p, walk);
      if (!above(faces_[at], p)) continue;  // within the cone of its exit face and below it
      ++stamp;
      seen_[at] = stamp;
      walk_.assign(1, at);
      bool ok = true;
      while (!walk_.empty() && ok) {
        const uint32_t f = walk_.back();
        walk_.pop_back();
        ok = held(faces_[f], p, limit);
        for (uint32_t g : faces_[f].nb) {
          if (seen_[g] != stamp && above(faces_[g], p)) seen_[g] = stamp, walk_.push_back(g);
        }
      }
      if (!ok) out.push_back(static_cast<uint32_t>(i));
    }
    return out;
  }

 private:
  // What the walk, the horizon and the orphan tests read, in one cache line.
  struct alignas(64) Face {
    P3 normal{};
    // NaN for a sliver, so that its rounded distances decide nothing (see add_face).
    double offset = 0.0;
    Tri v{};
    Tri nb{NONE, NONE, NONE};  // the face across edge v[k] → v[k + 1]
    // 2·step when tested in that step, 2·step + 1 when it saw the eye, DEAD once replaced.
    uint32_t mark = 0;
    // The number of outside points, pool_[out_begin_[f], out_begin_[f] + out_count) in the
    // order they were added; 0 once dead.
    uint32_t out_count = 0;
  };

  // An outside point, by its number in the point list. A point moves from list to list about
  // log n times as the faces above it are replaced; moving four bytes instead of its
  // coordinates as well takes an eighth of the traffic and memory, and the points of one list
  // lie above one small face, so reading them through the point list costs little more
  // in a mesh's own point order, where neighbours come close together.
  using OutsidePoint = uint32_t;

  // A run of pool_ entries.
  struct Segment {
    uint32_t begin, count;
  };

  // Per point, the new face whose horizon edge starts or ends there, valid in the step whose
  // stamp the mark holds.
  struct HorizonEnds {
    uint32_t start_mark = 0, end_mark = 0, start_face = 0, end_face = 0;
  };

  struct HorizonEdge {
    uint32_t a, b;
    uint32_t across;  // the surviving face on the other side (walk mode)
  };

  static double distance(const Face& f, const P3& p) {
    return ((f.normal[0] * p[0] + f.normal[1] * p[1]) + f.normal[2] * p[2]) - f.offset;
  }

  // The exact side of the face's plane on which p lies: +1 above, 0 on, −1 below.
  int orient(const Face& f, const P3& p) const {
    return orient3d(pts_[f.v[0]], pts_[f.v[1]], pts_[f.v[2]], p);
  }

  // Whether p lies strictly above the face. The rounded distance decides wherever it lies
  // beyond the run's bound of its error (a NaN, a sliver's, decides nothing).
  bool above(const Face& f, const P3& p) const {
    const double d = distance(f, p);
    if (d < -filter_) return false;
    return d > filter_ || exactly_above(f, p);
  }

  // Out of line and out of the way: the loops that test points keep their registers for the
  // rounded test, which decides almost every case.
  //
  // Most points that reach it lie exactly in the plane of the face, and on CAD parts that plane
  // is most often square to an axis: then the determinant is the cross product's one component
  // times p's distance along that axis, and the component's sign is the rounded normal's, which
  // a face that is no sliver cannot get wrong.
  [[gnu::noinline, gnu::cold]] bool exactly_above(const Face& f, const P3& p) const {
    const P3 &a = pts_[f.v[0]], &b = pts_[f.v[1]], &c = pts_[f.v[2]];
    if (!std::isnan(f.offset)) {
      for (int k = 0; k < 3; ++k) {
        if (a[k] == b[k] && b[k] == c[k]) return p[k] != a[k] && (p[k] > a[k]) == (f.normal[k] > 0.0);
      }
    }
    return orient3d(a, b, c, p) > 0;
  }

  // Whether p, above the face, lies above it by at most `limit`. The rounded distance decides
  // where it is at least twice the bound away from the limit, with room for the rounding of the
  // comparison itself; only the others are worked out exactly.
  bool held(const Face& f, const P3& p, double limit) const {
    const double d = distance(f, p);
    if (d + 2.0 * filter_ <= limit * (1.0 - 0x1p-50)) return true;
    if (d - 2.0 * filter_ > limit * (1.0 + 0x1p-50)) return false;
    return within_above(pts_[f.v[0]], pts_[f.v[1]], pts_[f.v[2]], p, limit);
  }

  uint32_t tested() const { return 2 * stamp_; }
  uint32_t saw() const { return 2 * stamp_ + 1; }

  void add_face(uint32_t a, uint32_t b, uint32_t c) {
    Face f;
    f.v = {a, b, c};
    // The plane as plane_of makes it, from the one cross product that the sliver test reads too.
    const P3& pa = pts_[a];
    const P3 e1 = sub(pts_[b], pa), e2 = sub(pts_[c], pa);
    const P3 x = cross(e1, e2);
    const double len = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
    const double r = 1.0 / len;
    f.normal = std::isfinite(r) && r > 0.0 ? P3{x[0] * r, x[1] * r, x[2] * r} : P3{0.0, 0.0, 0.0};
    f.offset = dot(f.normal, pa);
    // Each component of the cross product is within 8u of the sum of its two terms' magnitudes
    // of the exact one, which turns its direction by at most twice the whole error over its
    // length; those six magnitudes sum to at most the product of the edges' 1-norms. A face that
    // may turn further (or whose cross product underflows) is a sliver.
    const double terms = (std::abs(e1[0]) + std::abs(e1[1]) + std::abs(e1[2])) *
                         (std::abs(e2[0]) + std::abs(e2[1]) + std::abs(e2[2]));
    if (!(len > 1e-250 && 2.0 * 8.0 * U * terms <= 0.999 * MAX_TURN * len)) {
      f.offset = std::numeric_limits<double>::quiet_NaN();
    }
    if (faces_.size() % 64 == 0) alive_bits_.push_back(0);
    alive_bits_[faces_.size() / 64] |= uint64_t{1} << (faces_.size() % 64);
    faces_.push_back(f);
    out_begin_.push_back(0);
    ++alive_;
  }

  void link_initial() {
    for (uint32_t f = 0; f < 4; ++f) {
      for (int k = 0; k < 3; ++k) {
        const uint32_t a = faces_[f].v[k], b = faces_[f].v[(k + 1) % 3];
        for (uint32_t g = 0; g < 4; ++g) {
          if (g != f && slot_of(g, b, a) != NONE) faces_[f].nb[k] = g;
        }
      }
    }
  }

  // The edge slot k of face g that runs a → b, or NONE.
  uint32_t slot_of(uint32_t g, uint32_t a, uint32_t b) const {
    const Tri& v = faces_[g].v;
    for (uint32_t k = 0; k < 3; ++k) {
      if (v[k] == a && v[(k + 1) % 3] == b) return k;
    }
    return NONE;
  }

  // Appends every orphan (the points of segments_, skipping `skip`) to the outside list of
  // the first face from `first_face` on above which it lies; points above none are dropped.
  void assign(uint32_t first_face, uint32_t skip) {
    const uint32_t nfaces = static_cast<uint32_t>(faces_.size()) - first_face;
    size_t total = 0;
    for (const Segment& seg : segments_) total += seg.count;
    // The new lists go after the old ones, and the orphans stay where they are until then.
    if (pool_.size() + total > pool_.capacity()) compact_pool();
    target_.resize(total);
    counts_.assign(nfaces, 0);
    const Face* faces = faces_.data() + first_face;
    const double filter = filter_;
    size_t i = 0;
    for (const Segment& seg : segments_) {
      const OutsidePoint* o = pool_.data() + seg.begin;
      for (uint32_t k = 0; k < seg.count; ++k, ++o, ++i) {
        uint32_t to = NONE;
        if (*o != skip) {
          const P3& p = pts_[*o];
          for (uint32_t j = 0; j < nfaces; ++j) {
            const double d = distance(faces[j], p);
            if (d < -filter) continue;
            if (d > filter || exactly_above(faces[j], p)) {
              to = j;
              ++counts_[j];
              break;
            }
          }
        }
        target_[i] = to;
      }
    }
    size_t at = pool_.size();
    for (uint32_t j = 0; j < nfaces; ++j) {
      out_begin_[first_face + j] = static_cast<uint32_t>(at);
      faces_[first_face + j].out_count = counts_[j];
      at += counts_[j];
    }
    // The lists are addressed by 32-bit offsets: more is memory this hull cannot use.
    if (at > std::numeric_limits<uint32_t>::max()) throw std::bad_alloc();
    live_outside_ += at - pool_.size();
    pool_.resize(at);  // within the room made above
    // Where each new list is filled to, from here on.
    for (uint32_t j = 0; j < nfaces; ++j) counts_[j] = out_begin_[first_face + j];
    i = 0;
    for (const Segment& seg : segments_) {
      for (uint32_t k = 0; k < seg.count; ++k, ++i) {
        if (target_[i] != NONE) pool_[counts_[target_[i]]++] = pool_[seg.begin + k];
      }
    }
  }

  // The room of each pool, twice the points and some: the two pools are all the memory the
  // lists ever take. The lists in use and the orphans hold each point at most once, so a copy
  // of them is at most n entries and leaves room for the new lists and for about as many stale
  // entries again as it copied, unless the orphans are a large share of the points, in a step
  // whose tests cost as much as the copy; each entry is copied a bounded number of times on
  // average.
  size_t pool_room() const { return 2 * n_ + 1024; }

  // Copies the outside lists in use and the orphans to the spare pool (the new lists go after
  // them), and the two pools swap, keeping their memory.
  void compact_pool() {
    Buffer<OutsidePoint>& pool = spare_pool_;
    pool.clear();
    pool.reserve(pool_room());
    for (size_t f = cursor_; f < faces_.size(); ++f) {
      const uint32_t count = faces_[f].out_count;
      if (count == 0) continue;
      const uint32_t begin = out_begin_[f];
      out_begin_[f] = static_cast<uint32_t>(pool.size());
      pool.append(pool_.data() + begin, count);
    }
    for (Segment& seg : segments_) {
      const uint32_t begin = seg.begin;
      seg.begin = static_cast<uint32_t>(pool.size());
      pool.append(pool_.data() + begin, seg.count);
    }
    pool_.swap(pool);
  }

  // Asks the cache for what the next two steps will most likely read first, the faces that
  // come after `start` with outside points: their lists and the points in the next one's, the
  // faces around the next one and those around the one after, whose numbers and list the
  // previous step asked for. The walk reads faces all over the list, and a step waits on each.
  // Walk mode only: there every neighbour number is a face.
  void prefetch_after(uint32_t start) const {
    size_t next = start + 1;
    while (next < faces_.size() && faces_[next].out_count == 0) ++next;
    if (next == faces_.size()) return;
    const OutsidePoint* list = pool_.data() + out_begin_[next];
    // A long list (of the first faces) is read in order anyway, and would only crowd the cache.
    const uint32_t ahead = std::min<uint32_t>(faces_[next].out_count, 64);
    for (uint32_t k = 0; k < ahead; ++k) __builtin_prefetch(pts_.data() + list[k]);
    for (uint32_t g : faces_[next].nb) {
      // The corners of the faces around it: most of the next horizon, whose new faces' planes
      // read them.
      prefetch_corners(faces_[g]);
      for (uint32_t h : faces_[g].nb) __builtin_prefetch(faces_.data() + h);
    }
    size_t after = next + 1;
    while (after < faces_.size() && faces_[after].out_count == 0) ++after;
    if (after == faces_.size()) return;
    __builtin_prefetch(pool_.data() + out_begin_[after]);
    for (uint32_t g : faces_[after].nb) __builtin_prefetch(faces_.data() + g);
  }

  // The eye of a face: its farthest outside point in the total order, the last one on ties.
  // The distance is HullFace::signed_distance, a sliver's too: its offset, which add_face
  // replaced by NaN, is worked out again as add_face first made it.
  uint32_t eye_of(uint32_t f) const {
    const uint32_t begin = out_begin_[f];
    const OutsidePoint* o = pool_.data() + begin;
    Face plane = faces_[f];
    if (std::isnan(plane.offset)) plane.offset = dot(plane.normal, pts_[plane.v[0]]);
    uint32_t eye = 0;
    int64_t best = std::numeric_limits<int64_t>::min();
    for (uint32_t k = 0; k < plane.out_count; ++k) {
      const int64_t key = total_order_key(distance(plane, pts_[o[k]]));
      if (key >= best) best = key, eye = k;
    }
    return begin + eye;
  }

  void step(uint32_t start) {
    ++stamp_;
    if (!slow_) prefetch_after(start);
    const uint32_t eye = pool_[eye_of(start)];
    const P3 e = pts_[eye];

    find_visible(start, e);
    find_horizon();
    segments_.clear();
    for (uint32_t f : visible_) {
      const uint32_t count = faces_[f].out_count;
      if (count > 0) {
        segments_.push_back({out_begin_[f], count});
        // assign reads it after the new faces are made and linked.
        __builtin_prefetch(pool_.data() + out_begin_[f]);
      }
      live_outside_ -= count;
      faces_[f].out_count = 0;
      faces_[f].mark = DEAD;
      alive_bits_[f / 64] &= ~(uint64_t{1} << (f % 64));
      --alive_;
      ++dead_;
    }

    const uint32_t first_new = static_cast<uint32_t>(faces_.size());
    for (const HorizonEdge& h : horizon_) add_face(h.a, h.b, eye);
    if (!slow_) link_new(first_new);
    assign(first_new, eye);
  }

  // The corners of a face that sees the eye: those on the horizon are read again for the
  // planes of the new faces, a step later than the walk could wait for them.
  void prefetch_corners(const Face& f) const {
    for (uint32_t p : f.v) __builtin_prefetch(pts_.data() + p);
  }

  void find_visible(uint32_t start, const P3& e) {
    visible_.clear();
    if (slow_) {
      for (uint32_t f = 0; f < faces_.size(); ++f) {
        if (faces_[f].mark != DEAD && above(faces_[f], e)) {
          visible_.push_back(f);
          faces_[f].mark = saw();
        }
      }
      return;
    }
    faces_[start].mark = saw();
    prefetch_corners(faces_[start]);
    visible_.push_back(start);
    walk_.assign(1, start);
    while (!walk_.empty()) {
      const uint32_t f = walk_.back();
      walk_.pop_back();
      for (uint32_t g : faces_[f].nb) {
        Face& face = faces_[g];
        if (face.mark >= tested()) continue;
        if (above(face, e)) {
          face.mark = saw();
          visible_.push_back(g);
          __builtin_prefetch(out_begin_.data() + g);  // read once the horizon is found
          prefetch_corners(face);
          // The faces around it, tested once it is taken from the walk.
          for (uint32_t h : face.nb) __builtin_prefetch(faces_.data() + h);
          walk_.push_back(g);
        } else {
          face.mark = tested();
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
          if (faces_[face.nb[k]].mark != saw()) {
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
        if (!edge_set_.count(key(b, a))) horizon_.push_back({a, b, NONE});
      }
    }
  }

  // Links the new faces (a, b, eye) to the faces across the horizon and to each other. The
  // visible faces of an exact step are a disc, so its horizon is one loop that meets each of
  // its vertices once.
  void link_new(uint32_t first_new) {
    const uint32_t n = static_cast<uint32_t>(horizon_.size());
    if (n <= 32) {
      // A short horizon is matched among itself, without touching per-point marks.
      uint32_t next[32], prev[32], slot[32];
      for (uint32_t i = 0; i < n; ++i) {
        // The edges that follow and precede this one, counted without branching on each pair:
        // which pair matches is nothing a branch predictor can learn.
        uint32_t follows = 0, precedes = 0;
        next[i] = prev[i] = 0;
        for (uint32_t j = 0; j < n; ++j) {
          const bool f = horizon_[j].a == horizon_[i].b;
          const bool p = horizon_[j].b == horizon_[i].a;
          follows += f;
          precedes += p;
          next[i] = f ? j : next[i];
          prev[i] = p ? j : prev[i];
        }
        slot[i] = slot_of(horizon_[i].across, horizon_[i].b, horizon_[i].a);
        PALVEX_CHECK(follows == 1 && precedes == 1 && slot[i] != NONE, BROKEN_HORIZON);
      }
      for (uint32_t i = 0; i < n; ++i) {
        const HorizonEdge& h = horizon_[i];
        faces_[first_new + i].nb = {h.across, first_new + next[i], first_new + prev[i]};
        faces_[h.across].nb[slot[i]] = first_new + i;
      }
      return;
    }
    // Per-point marks only for a long horizon: most runs never have one.
    if (ends_.empty()) {
      reserve_on_huge_pages(ends_, pts_.size());
      ends_.assign(pts_.size(), HorizonEnds{});
    }
    for (uint32_t i = 0; i < horizon_.size(); ++i) {
      const HorizonEdge& h = horizon_[i];
      HorizonEnds& a = ends_[h.a];
      HorizonEnds& b = ends_[h.b];
      PALVEX_CHECK(a.start_mark != stamp_ && b.end_mark != stamp_, BROKEN_HORIZON);
      a.start_mark = b.end_mark = stamp_;
      a.start_face = b.end_face = first_new + i;
    }
    for (uint32_t i = 0; i < horizon_.size(); ++i) {
      const HorizonEdge& h = horizon_[i];
      PALVEX_CHECK(ends_[h.b].start_mark == stamp_ && ends_[h.a].end_mark == stamp_ &&
                       slot_of(h.across, h.b, h.a) != NONE,
                   BROKEN_HORIZON);
    }
    for (uint32_t i = 0; i < horizon_.size(); ++i) {
      const HorizonEdge& h = horizon_[i];
      faces_[first_new + i].nb = {h.across, ends_[h.b].start_face, ends_[h.a].end_face};
      faces_[h.across].nb[slot_of(h.across, h.b, h.a)] = first_new + i;
    }
  }

  // The face through which the ray from center_ to p leaves the surface: a walk of at most
  // `limit` steps from face f over the neighbours across each edge that p lies beyond, seen
  // from center_, each side decided exactly. Where the walk goes on too long (it can circle on
  // a surface of slivers) or the centre is not inside, the first face above which p lies, or f
  // when p lies above none.
  uint32_t locate(uint32_t f, const P3& p, size_t limit) const {
    for (size_t step = 0; step < limit && center_inside_; ++step) {
      const Face& face = faces_[f];
      uint32_t next = NONE;
      for (int k = 0; k < 3 && next == NONE; ++k) {
        if (orient3d(center_, pts_[face.v[k]], pts_[face.v[(k + 1) % 3]], p) < 0) next = face.nb[k];
      }
      if (next == NONE) return f;
      f = next;
    }
    for (uint32_t g = 0; g < faces_.size(); ++g) {
      if (faces_[g].mark != DEAD && above(faces_[g], p)) return g;
    }
    return f;
  }

  // The number of set bits, without the processor's own instruction, which the baseline
  // x86-64 target lacks and whose library stand-in is a call.
  static uint32_t bit_count(uint64_t x) {
    x -= (x >> 1) & 0x5555555555555555u;
    x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
    x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0fu;
    return static_cast<uint32_t>((x * 0x0101010101010101u) >> 56);
  }

  // Squeezes dead faces out once they far outnumber the living, keeping the order of the
  // faces (the stale outside entries go when the pool runs out of room, see compact_pool).
  // A face's new number is its rank among the living, read from the alive bits and a count per
  // 64 faces: tables small enough to stay in cache while the neighbour numbers, which point all
  // over the faces, are rewritten; the dead faces themselves are never read.
  void maybe_compact() {
    if (dead_ > alive_ / 2 + 4096) compact_faces();
  }

  // Squeezes every dead face out now.
  void compact_faces() {
    const size_t words = alive_bits_.size();
    alive_before_.resize(words);
    uint32_t before = 0;
    for (size_t w = 0; w < words; ++w) {
      alive_before_[w] = before;
      before += bit_count(alive_bits_[w]);
    }
    auto rank = [&](size_t f) {
      const uint64_t below = alive_bits_[f / 64] & ((uint64_t{1} << (f % 64)) - 1);
      return alive_before_[f / 64] + bit_count(below);
    };
    const size_t n = before;
    const size_t new_cursor = cursor_ >= faces_.size() ? n : rank(cursor_);
    uint32_t to = 0;
    for (size_t w = 0; w < words; ++w) {
      for (uint64_t bits = alive_bits_[w]; bits != 0; bits &= bits - 1) {
        const size_t f = 64 * w + static_cast<size_t>(std::countr_zero(bits));
        Face& face = faces_[to];
        face = faces_[f];
        out_begin_[to] = out_begin_[f];
        if (!slow_) {
          for (uint32_t& g : face.nb) g = rank(g);
        }
        ++to;
      }
    }
    // The living are now the first n faces.
    alive_bits_.assign(n / 64, ~uint64_t{0});
    if (n % 64 != 0) alive_bits_.push_back((uint64_t{1} << (n % 64)) - 1);
    faces_.resize(n);
    out_begin_.resize(n);
    cursor_ = new_cursor;
    dead_ = 0;
  }

  const std::vector<P3>& pts_;
  const size_t n_;  // the points hulled, the first of pts_
  const double filter_;  // Start::filter
  const bool slow_;
  Buffer<Face> faces_;
  Buffer<uint32_t> out_begin_;  // per face, where its outside points start in pool_
  size_t cursor_ = 0;  // every face before it is dead or without outside points
  Buffer<OutsidePoint> pool_, spare_pool_;
  std::vector<uint64_t> alive_bits_;  // per face, whether it is alive
  std::vector<uint32_t> alive_before_;  // compaction: per 64 faces, the living before them
  size_t live_outside_ = 0;
  size_t alive_ = 0, dead_ = 0;
  uint32_t stamp_ = 0;
  std::vector<HorizonEnds> ends_;
  std::vector<uint32_t> visible_, walk_, counts_;
  Buffer<uint32_t> target_;  // per orphan, the new face it goes to or NONE
  std::vector<Segment> segments_;  // the orphans: outside lists of the faces that just died
  std::vector<HorizonEdge> horizon_;
  std::unordered_set<uint64_t> edge_set_;
  P3 center_{};  // the rounded centre of the initial tetrahedron
  bool center_inside_ = false;  // whether it lies strictly inside, so inside every hull of the run
  std::vector<uint32_t> seen_;  // not_held: per face, the point whose patch last took it
};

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

// A run's start, its hull over the first `active` points of `pts` and the watched points after
// them that it does not hold; fails with the start's error.
struct Run {
  TriMesh mesh;
  std::vector<uint32_t> vertex_of_point;  // per point of the run, its vertex number or NONE
  std::vector<bool> flat;                 // per vertex, whether it lies inside a flat region
  bool any = false;                       // whether some vertex does
  std::vector<uint32_t> outside;  // the watched points above a face by more than the limit
  double limit = 0.0;              // the run's own Start::limit
};

// `limit` is how far above a face a watched point may lie.
Result<Run, MeshError> hull_run(const std::vector<P3>& pts, size_t active, bool exhaustive, double limit) {
  Result<Start, MeshError> start = start_run(std::span<const P3>(pts.data(), active));
  if (!start.ok()) return err(std::move(start).error());
  QuickHull hull(pts, active, start->filter, exhaustive);
  hull.run(start.value());
  Run r;
  r.limit = start->limit;
  r.mesh = hull.mesh(r.vertex_of_point, r.flat, r.any);
  r.outside = hull.not_held(active, pts.size(), limit);
  return r;
}

// The vertices of a first hull, in point-list order, each with whether it is a vertex of the
// hull at hand, lies inside a flat region of it, and must stay.
struct Corners {
  std::vector<P3> points;
  std::vector<char> vertex, flat, fixed;
};

// Drops the vertices inside flat regions of the hull and hulls the rest again, until no vertex
// is left to drop. A flat vertex is a real corner, but one so shallow that the side around it
// may as well be flat; a chamfer as shallow as the flat test, though, or a set of such vertices
// dropped together, can stand well clear of the hull without them. Each rerun therefore
// watches every corner it leaves out, and a corner that lies above a face of its hull by more
// than `limit` (1e-10 of the first hull's extent, decided with a proven bound or exactly) is
// put back for good and the rerun made again. Only the first hull's corners are watched: every
// other point lies inside the first hull, the hull of those corners, so inside every convex
// set that holds them, as the set of points within `limit` below every face plane of a rerun's
// hull is. A rerun whose remaining points do not span space keeps the hull at hand.
Result<TriMesh, MeshError> drop_flat_vertices(TriMesh mesh, Corners c, bool exhaustive, double limit) {
  const size_t n = c.points.size();
  std::vector<char> keep(n);
  std::vector<P3> list;
  std::vector<uint32_t> corner_of;  // per point of a rerun's list, its corner
  while (true) {
    bool drop = false;
    for (size_t i = 0; i < n; ++i) {
      const bool dropped = c.vertex[i] && c.flat[i] && !c.fixed[i];
      keep[i] = c.vertex[i] && !dropped;
      drop = drop || dropped;
    }
    if (!drop) return mesh;
    while (true) {
      // The kept corners are hulled, the others watched, each in point-list order.
      list.clear();
      corner_of.clear();
      for (int watched = 0; watched < 2; ++watched) {
        for (size_t i = 0; i < n; ++i) {
          if (bool(keep[i]) == !watched) list.push_back(c.points[i]), corner_of.push_back(uint32_t(i));
        }
      }
      const size_t active = static_cast<size_t>(std::count(keep.begin(), keep.end(), 1));
      Result<Run, MeshError> run = hull_run(list, active, exhaustive, limit);
      if (!run.ok()) return mesh;
      if (run->outside.empty()) {
        for (size_t j = 0; j < list.size(); ++j) {
          const uint32_t v = j < active ? run->vertex_of_point[j] : NONE;
          c.vertex[corner_of[j]] = v != NONE;
          c.flat[corner_of[j]] = v != NONE && run->flat[v];
        }
        mesh = std::move(run->mesh);
        break;
      }
      for (uint32_t j : run->outside) keep[corner_of[j]] = c.fixed[corner_of[j]] = 1;
    }
  }
}

// The hull of distinct points (no two equal by bit pattern, −0.0 as +0.0), which it takes over.
Result<TriMesh, MeshError> hull_of_distinct(std::vector<P3> pts, bool exhaustive, bool flat_pass) {
  Corners corners;
  TriMesh mesh;
  double limit = 0.0;
  {
    // The first run watches no point, so no limit applies to it.
    Result<Run, MeshError> first = hull_run(pts, pts.size(), exhaustive, 0.0);
    if (!first.ok()) return err(std::move(first).error());
    if (!first->any || !flat_pass) return std::move(first->mesh);
    limit = first->limit;
    for (size_t p = 0; p < pts.size(); ++p) {
      const uint32_t v = first->vertex_of_point[p];
      if (v == NONE) continue;
      corners.points.push_back(pts[p]);
      corners.vertex.push_back(1);
      corners.flat.push_back(first->flat[v]);
    }
    corners.fixed.assign(corners.points.size(), 0);
    mesh = std::move(first->mesh);
  }
  return drop_flat_vertices(std::move(mesh), std::move(corners), exhaustive, limit);
}

std::vector<P3> distinct_points(const std::vector<P3>& points, const WeldedPositions& welded) {
  std::vector<P3> pts;
  reserve_on_huge_pages(pts, welded.first.size());
  for (uint32_t i : welded.first) pts.push_back(points[i]);
  return pts;
}

// The distinct points of a binary STL file of the positions, in order of first occurrence.
// Where rounding changed no coordinate, the distinct positions stay distinct; otherwise points
// that now round to one are welded in place, so that no second copy of them is made.
std::vector<P3> distinct_stl_points(const std::vector<P3>& positions, const WeldedPositions& welded) {
  std::vector<P3> pts = stl_points(positions, welded);
  bool rounded = false;
  for (size_t k = 0; k < pts.size(); ++k) {
    rounded |= std::memcmp(pts[k].data(), positions[welded.first[k]].data(), sizeof(P3)) != 0;
  }
  if (rounded) keep_distinct_positions(pts);
  return pts;
}

// A point set too large for the memory at hand is bad input like any other: the window that
// asked for the hull keeps running. `distinct` makes the distinct points the hull is made of.
template <typename Distinct>
Result<TriMesh, MeshError> hull_or_no_memory(const Distinct& distinct, bool exhaustive, bool flat_pass = true) {
  try {
    return hull_of_distinct(distinct(), exhaustive, flat_pass);
  } catch (const std::bad_alloc&) {
    return err(no_hull(OUT_OF_MEMORY));
  }
}

// The start checks alone, on distinct points that `distinct` makes.
template <typename Distinct>
std::optional<MeshError> flat_or_no_memory(const Distinct& distinct) {
  try {
    Result<Start, MeshError> start = start_run(distinct());
    if (start.ok()) return std::nullopt;
    const auto* no = std::get_if<MeshError::NoConvexHull>(&start.error().v);
    if (no && no->text == TOO_FEW) return std::nullopt;
    return std::move(start).error();
  } catch (const std::bad_alloc&) {
    return no_hull(OUT_OF_MEMORY);
  }
}

void check_weld(const std::vector<P3>& points, const WeldedPositions& welded) {
  PALVEX_CHECK(welded.ids.size() == points.size(), "convex hull given the weld of other points");
}

}  // namespace

Result<TriMesh, MeshError> convex_hull(const std::vector<P3>& points) {
  return hull_or_no_memory([&] { return distinct_points(points, weld_positions(points)); }, false);
}

Result<TriMesh, MeshError> convex_hull(const std::vector<P3>& points, const WeldedPositions& welded) {
  check_weld(points, welded);
  return hull_or_no_memory([&] { return distinct_points(points, welded); }, false);
}

Result<TriMesh, MeshError> stl_convex_hull(const std::vector<P3>& positions) {
  return hull_or_no_memory([&] { return distinct_stl_points(positions, weld_positions(positions)); }, false);
}

Result<TriMesh, MeshError> stl_convex_hull(const std::vector<P3>& positions, const WeldedPositions& welded) {
  check_weld(positions, welded);
  return hull_or_no_memory([&] { return distinct_stl_points(positions, welded); }, false);
}

std::optional<MeshError> flat_points(const std::vector<P3>& points, const WeldedPositions& welded) {
  check_weld(points, welded);
  return flat_or_no_memory([&] { return distinct_points(points, welded); });
}

std::optional<MeshError> stl_flat_points(const std::vector<P3>& positions, const WeldedPositions& welded) {
  check_weld(positions, welded);
  return flat_or_no_memory([&] { return distinct_stl_points(positions, welded); });
}

bool stl_corners_flat(const TriMesh& mesh) {
  const size_t n = mesh.indices.size();
  size_t k = 0;
  bool finite = true;
  P3 p{};
  // The next corner into p: false at the end, or at a coordinate that is not finite.
  const auto next = [&] {
    if (k == n) return false;
    const P3& q = mesh.positions[mesh.indices[k++]];
    p = {stl_read_back(q[0]), stl_read_back(q[1]), stl_read_back(q[2])};
    finite = std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
    return finite;
  };
  // a, then b ≠ a, then c off the line ab, then any corner off the plane abc.
  if (!next()) return finite;
  const P3 a = p;
  do {
    if (!next()) return finite;
  } while (p == a);
  const P3 b = p;
  do {
    if (!next()) return finite;
  } while (collinear(a, b, p));
  const P3 c = p;
  while (next()) {
    if (orient3d(a, b, c, p) != 0) return false;
  }
  return finite;
}

Result<TriMesh, MeshError> convex_hull_exhaustive(const std::vector<P3>& points) {
  return hull_or_no_memory([&] { return distinct_points(points, weld_positions(points)); }, true);
}

Result<TriMesh, MeshError> convex_hull_unflattened(const std::vector<P3>& points) {
  return hull_or_no_memory([&] { return distinct_points(points, weld_positions(points)); }, false, false);
}

}  // namespace palvex
