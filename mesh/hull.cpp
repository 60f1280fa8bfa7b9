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
// The failure of a run whose surface came apart (see QuickHull::run).
constexpr const char* RUNAWAY = "the faces do not close into a hull within rounding";
// The failure of a run given too few points to span space.
constexpr const char* TOO_FEW = "fewer than four distinct points";
// The failure of a run that could not get the memory it needs.
constexpr const char* OUT_OF_MEMORY = "out of memory";
// The rounds of a run that hand points its hull does not hold back to its faces (see
// QuickHull); each costs a walk per point, and one is all that rounding has been seen to need.
constexpr int MAX_REPAIRS = 8;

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
Result<Start, MeshError> start_run(std::span<const P3> pts) {
  const size_t n = pts.size();
  if (n < 4) return err(no_hull(TOO_FEW));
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
  if (!(std::isfinite(extent) && extent > 0.0)) return err(no_hull(TOO_FEW));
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
// face across each of its edges. The faces an eye sees are found by a walk from the first one
// over neighbours that see it too (see convex_hull_exhaustive in hull_internal.h for why this, and
// not a test of every face, is the rule). The walk needs a closed surface in which every
// directed edge occurs once; should a step break that (a horizon that meets itself), the run
// goes on by testing every face and matching edges by hash.
//
// Rounding can still leave a point above a face: a walk that misses a face seeing the eye, or an
// orphan below the new faces of a surface bent the wrong way by a hair, drops a point the hull
// should hold. Every run therefore ends by locating each point that is not a vertex on the
// finished surface (see `not_held`), and hands those above a face back to the faces above
// which they lie, until there are none or a bound on such rounds is reached.
//
// The first `active` points are hulled; the points after them are only located at the end.
class QuickHull {
 public:
  QuickHull(const std::vector<P3>& pts, size_t active, double eps, bool exhaustive)
      : pts_(pts), n_(active), eps_(eps), slow_(exhaustive) {
    // Compaction keeps the faces within about 1.5 times the living ones, at most 2n − 4 in a
    // hull, so this room is outgrown only by a run that comes apart; only the part in use is
    // ever touched.
    faces_.reserve(3 * n_ + 8192);
    out_begin_.reserve(3 * n_ + 8192);
  }

  // False when the surface stopped being a hull: more alive faces than a closed triangulation
  // of all the points can have (2n − 4), which only the every-face test can come to.
  bool run(const Start& s) {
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
    for (int round = 0; round <= MAX_REPAIRS; ++round) {
      if (round > 0 && !hand_back()) break;
      if (!steps()) return false;
    }
    return true;
  }

  // The steps of QuickHull until no face has outside points; false as run.
  bool steps() {
    while (true) {
      maybe_compact();
      // Dead faces have empty outside lists, so this finds the first alive face with points.
      // New faces go after the cursor and only they get points, so every face before it
      // stays without.
      while (cursor_ < faces_.size() && faces_[cursor_].out_count == 0) ++cursor_;
      if (cursor_ == faces_.size()) break;
      step(static_cast<uint32_t>(cursor_));
      if (alive_ > 2 * n_) return false;
    }
    return true;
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

  // The points numbered from `first` to `last` (exclusive) that are not vertices and lie above
  // a face of the finished hull, in point order. Each is located on the surface by a walk from
  // the face where the last one was found towards the ray from a point inside through it, and
  // held when it lies below the face that ray leaves through; points inside the largest ball
  // about that inner point that no face plane cuts need no walk.
  std::vector<uint32_t> not_held(size_t first, size_t last) {
    std::vector<uint32_t> out;
    if (first >= last) return out;
    corner_.assign(pts_.size(), 0);
    double inner = std::numeric_limits<double>::infinity();
    uint32_t at = NONE;
    for (size_t f = 0; f < faces_.size(); ++f) {
      const Face& face = faces_[f];
      if (face.mark == DEAD) continue;
      if (at == NONE) at = static_cast<uint32_t>(f);
      for (uint32_t p : face.v) corner_[p] = 1;
      if (face.normal != P3{0.0, 0.0, 0.0}) inner = std::min(inner, -distance(face, center_));
    }
    const double inner2 = inner > 0.0 ? inner * inner : 0.0;
    // The every-face test keeps no neighbours to walk over.
    const size_t walk = slow_ ? 0 : 64 + 8 * static_cast<size_t>(std::sqrt(static_cast<double>(alive_)));
    for (size_t p = first; p < last; ++p) {
      if (corner_[p]) continue;
      const P3 d = sub(pts_[p], center_);
      if (dot(d, d) < inner2) continue;
      at = locate(at, d, walk);
      if (distance(faces_[at], pts_[p]) > eps_) out.push_back(static_cast<uint32_t>(p));
    }
    return out;
  }

 private:
  // What the walk, the horizon and the orphan tests read, in one cache line.
  struct alignas(64) Face {
    P3 normal{};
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

  uint32_t tested() const { return 2 * stamp_; }
  uint32_t saw() const { return 2 * stamp_ + 1; }

  void add_face(uint32_t a, uint32_t b, uint32_t c) {
    Face f;
    f.v = {a, b, c};
    plane_of(pts_[a], pts_[b], pts_[c], f.normal, f.offset);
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
    size_t i = 0;
    for (const Segment& seg : segments_) {
      const OutsidePoint* o = pool_.data() + seg.begin;
      for (uint32_t k = 0; k < seg.count; ++k, ++o, ++i) {
        uint32_t to = NONE;
        if (*o != skip) {
          const P3& p = pts_[*o];
          for (uint32_t j = 0; j < nfaces; ++j) {
            if (distance(faces[j], p) > eps_) {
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
  uint32_t eye_of(uint32_t f) const {
    const uint32_t begin = out_begin_[f];
    const OutsidePoint* o = pool_.data() + begin;
    uint32_t eye = 0;
    int64_t best = std::numeric_limits<int64_t>::min();
    for (uint32_t k = 0; k < faces_[f].out_count; ++k) {
      const int64_t key = total_order_key(distance(faces_[f], pts_[o[k]]));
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
    while (take_folds(e)) find_horizon();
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
      grazed_.clear();
      for (uint32_t f = 0; f < faces_.size(); ++f) {
        if (faces_[f].mark == DEAD) continue;
        const double d = distance(faces_[f], e);
        if (d > eps_) {
          visible_.push_back(f);
          faces_[f].mark = saw();
        } else if (d > 0.0) {
          grazed_.push_back(f);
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
        if (distance(face, e) > eps_) {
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

  // Takes into the visible faces those that the eye lies above by no more than the tolerance and
  // across a horizon edge whose new face would turn against them: in their plane, on their side
  // of the edge, it would fold back over them and turn a piece of the surface inside out.
  // Returns whether it took any (then sorted with the others).
  bool take_folds(const P3& e) {
    bool took = false;
    auto folds = [&](uint32_t a, uint32_t b, const Face& across) {
      if (!(distance(across, e) > 0.0)) return false;
      P3 normal;
      double offset;
      plane_of(pts_[a], pts_[b], e, normal, offset);
      return dot(normal, across.normal) < 0.0;
    };
    if (!slow_) {
      for (const HorizonEdge& h : horizon_) {
        Face& across = faces_[h.across];
        if (across.mark != saw() && folds(h.a, h.b, across)) {
          across.mark = saw();
          visible_.push_back(h.across);
          took = true;
        }
      }
    } else {
      auto key = [](uint32_t a, uint32_t b) { return (static_cast<uint64_t>(a) << 32) | b; };
      edge_set_.clear();
      for (const HorizonEdge& h : horizon_) edge_set_.insert(key(h.a, h.b));
      for (uint32_t g : grazed_) {
        Face& face = faces_[g];
        for (int k = 0; k < 3 && face.mark != saw(); ++k) {
          const uint32_t p = face.v[k], q = face.v[(k + 1) % 3];
          if (edge_set_.count(key(q, p)) && folds(q, p, face)) {
            face.mark = saw();
            visible_.push_back(g);
            took = true;
          }
        }
      }
    }
    if (took) std::sort(visible_.begin(), visible_.end());
    return took;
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

  // Links the new faces (a, b, eye) to the faces across the horizon and to each other; a
  // horizon vertex met twice means the surface is no longer one where that is possible.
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
        if (follows != 1 || precedes != 1 || slot[i] == NONE) return give_up();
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
      if (a.start_mark == stamp_ || b.end_mark == stamp_) return give_up();
      a.start_mark = b.end_mark = stamp_;
      a.start_face = b.end_face = first_new + i;
    }
    for (uint32_t i = 0; i < horizon_.size(); ++i) {
      const HorizonEdge& h = horizon_[i];
      if (ends_[h.b].start_mark != stamp_ || ends_[h.a].end_mark != stamp_ ||
          slot_of(h.across, h.b, h.a) == NONE) {
        return give_up();
      }
    }
    for (uint32_t i = 0; i < horizon_.size(); ++i) {
      const HorizonEdge& h = horizon_[i];
      faces_[first_new + i].nb = {h.across, ends_[h.b].start_face, ends_[h.a].end_face};
      faces_[h.across].nb[slot_of(h.across, h.b, h.a)] = first_new + i;
    }
  }

  // The face through which the ray from center_ along d leaves the surface: a walk of at most
  // `limit` steps over the neighbours across each edge that d passes beyond, seen from center_.
  // Where the walk cannot be taken or goes on too long, the face above which the ray's point
  // lies the most.
  uint32_t locate(uint32_t f, const P3& d, size_t limit) const {
    for (size_t step = 0; step < limit; ++step) {
      const Face& face = faces_[f];
      uint32_t next = NONE;
      for (int k = 0; k < 3 && next == NONE; ++k) {
        const P3 a = sub(pts_[face.v[k]], center_), b = sub(pts_[face.v[(k + 1) % 3]], center_);
        if (dot(cross(a, b), d) < 0.0) next = face.nb[k];
      }
      if (next == NONE) return f;
      f = next;
    }
    const P3 p = add(center_, d);
    uint32_t best = f;
    double most = distance(faces_[f], p);
    for (uint32_t g = 0; g < faces_.size(); ++g) {
      if (faces_[g].mark == DEAD) continue;
      const double above = distance(faces_[g], p);
      if (above > most) best = g, most = above;
    }
    return best;
  }

  // Hands the points the finished hull does not hold to the first face above which each lies,
  // for more steps; false when there are none.
  bool hand_back() {
    const std::vector<uint32_t> lost = not_held(0, n_);
    if (lost.empty()) return false;
    // With every face alive, assign's scan from the first face passes no dead one.
    compact_faces();
    const uint32_t begin = static_cast<uint32_t>(pool_.size());
    pool_.append(lost.data(), lost.size());
    segments_.assign(1, {begin, static_cast<uint32_t>(lost.size())});
    assign(0, NONE);
    cursor_ = 0;
    return true;
  }

  // From here on this run tests every face: the surface no longer allows the walk.
  void give_up() { slow_ = true; }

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
  const double eps_;
  bool slow_;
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
  std::vector<uint32_t> grazed_;  // every-face test: the faces the eye lies above within eps
  Buffer<uint32_t> target_;  // per orphan, the new face it goes to or NONE
  std::vector<Segment> segments_;  // the orphans: outside lists of the faces that just died
  std::vector<HorizonEdge> horizon_;
  std::unordered_set<uint64_t> edge_set_;
  P3 center_{};  // the centre of the initial tetrahedron, inside every hull of the run
  std::vector<char> corner_;  // per point, whether a living face has it (not_held)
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
// them that it does not hold; fails with the start's error or RUNAWAY.
struct Run {
  TriMesh mesh;
  std::vector<uint32_t> vertex_of_point;  // per point of the run, its vertex number or NONE
  std::vector<bool> flat;                 // per vertex, whether it lies inside a flat region
  bool any = false;                       // whether some vertex does
  std::vector<uint32_t> outside;
};

Result<Run, MeshError> hull_run(const std::vector<P3>& pts, size_t active, bool exhaustive) {
  Result<Start, MeshError> start = start_run(std::span<const P3>(pts.data(), active));
  if (!start.ok()) return err(std::move(start).error());
  QuickHull hull(pts, active, start->eps, exhaustive);
  if (!hull.run(start.value())) return err(no_hull(RUNAWAY));
  Run r;
  r.mesh = hull.mesh(r.vertex_of_point, r.flat, r.any);
  r.outside = hull.not_held(active, pts.size());
  return r;
}

bool is_start_error(const MeshError& e) {
  const auto* no = std::get_if<MeshError::NoConvexHull>(&e.v);
  return no == nullptr || no->text != RUNAWAY;
}

// The vertices of a first hull, in point-list order, each with whether it is a vertex of the
// hull at hand, lies inside a flat region of it, and must stay.
struct Corners {
  std::vector<P3> points;
  std::vector<char> vertex, flat, fixed;
};

// Drops the vertices inside flat regions of the hull and hulls the rest again, until no vertex
// is left to drop. Flat vertices are where rounding bends a flat side of the hull by a hair, but
// a chamfer as shallow as the flat test, and a set of them dropped together, are real corners:
// each rerun therefore watches every corner it leaves out, and a corner its hull does not hold
// is put back for good and the rerun made again. Only the first hull's corners are watched:
// every other point lies within the tolerance of the first hull, which any hull that holds
// those corners within the tolerance contains within it too (on the measured meshes and point
// sets, the two never added up beyond one tolerance). A rerun whose remaining points do not
// span space keeps the hull at hand.
Result<TriMesh, MeshError> drop_flat_vertices(TriMesh mesh, Corners c, bool exhaustive) {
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
      Result<Run, MeshError> run = hull_run(list, active, exhaustive);
      if (!run.ok()) {
        if (is_start_error(run.error())) return mesh;
        return err(std::move(run).error());
      }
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

Result<TriMesh, MeshError> hull_of(const std::vector<P3>& points, const WeldedPositions& welded,
                                   bool exhaustive, bool flatten = true) {
  Corners corners;
  TriMesh mesh;
  {
    std::vector<P3> pts;
    reserve_on_huge_pages(pts, welded.first.size());
    for (uint32_t i : welded.first) pts.push_back(points[i]);
    Result<Run, MeshError> first = hull_run(pts, pts.size(), exhaustive);
    if (!first.ok()) return err(std::move(first).error());
    if (!first->any || !flatten) return std::move(first->mesh);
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
  return drop_flat_vertices(std::move(mesh), std::move(corners), exhaustive);
}

// A point set too large for the memory at hand is bad input like any other: the window that
// asked for the hull keeps running.
Result<TriMesh, MeshError> hull_or_no_memory(const std::vector<P3>& points, const WeldedPositions* welded,
                                             bool exhaustive) {
  try {
    if (welded != nullptr) return hull_of(points, *welded, exhaustive);
    return hull_of(points, weld_positions(points), exhaustive);
  } catch (const std::bad_alloc&) {
    return err(no_hull(OUT_OF_MEMORY));
  }
}

}  // namespace

Result<TriMesh, MeshError> convex_hull(const std::vector<P3>& points) {
  return hull_or_no_memory(points, nullptr, false);
}

Result<TriMesh, MeshError> convex_hull(const std::vector<P3>& points, const WeldedPositions& welded) {
  PALVEX_CHECK(welded.ids.size() == points.size(), "convex hull given the weld of other points");
  return hull_or_no_memory(points, &welded, false);
}

std::optional<MeshError> flat_points(const std::vector<P3>& points, const WeldedPositions& welded) {
  PALVEX_CHECK(welded.ids.size() == points.size(), "flat point test given the weld of other points");
  try {
    std::vector<P3> pts;
    pts.reserve(welded.first.size());
    for (uint32_t i : welded.first) pts.push_back(points[i]);
    Result<Start, MeshError> start = start_run(pts);
    if (start.ok()) return std::nullopt;
    const auto* no = std::get_if<MeshError::NoConvexHull>(&start.error().v);
    if (no && no->text == TOO_FEW) return std::nullopt;
    return std::move(start).error();
  } catch (const std::bad_alloc&) {
    return no_hull(OUT_OF_MEMORY);
  }
}

Result<TriMesh, MeshError> convex_hull_exhaustive(const std::vector<P3>& points) {
  return hull_or_no_memory(points, nullptr, true);
}

Result<TriMesh, MeshError> convex_hull_unflattened(const std::vector<P3>& points) {
  return hull_of(points, weld_positions(points), false, false);
}

}  // namespace palvex
