#include "mesh/topology.h"

#include "base/check.h"
#include "base/huge_pages.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <new>

#include <sys/mman.h>

namespace palvex {

namespace {

using Key = std::array<uint64_t, 3>;

uint64_t coordinate_bits(double v) {
  const uint64_t bits = std::bit_cast<uint64_t>(v);
  return bits == 0x8000000000000000ull ? 0 : bits;  // −0.0 welds with +0.0
}

uint64_t mix(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  return h;
}

uint64_t key_hash(const Key& k) {
  return mix(k[0] * 0x9e3779b97f4a7c15ull ^ std::rotl(k[1], 21) * 0xbf58476d1ce4e5b9ull ^
             std::rotl(k[2], 42) * 0x94d049bb133111ebull);
}

// Zeroed memory for a large table. Blocks of 2 MiB and more ask for transparent huge pages:
// the table is read at random, and with 4 KiB pages nearly every probe would also miss the TLB.
template <typename T>
class ZeroedBlock {
 public:
  explicit ZeroedBlock(size_t n) : n_(n) {
    const size_t bytes = std::max<size_t>(n * sizeof(T), 64);
    const size_t align = bytes >= HUGE_PAGE_BYTES ? HUGE_PAGE_BYTES : 64;
    const size_t rounded = (bytes + align - 1) / align * align;
    void* p = std::aligned_alloc(align, rounded);
    if (p == nullptr) throw std::bad_alloc();  // as any allocation would; the hull reports it
    if (align == HUGE_PAGE_BYTES) madvise(p, rounded, MADV_HUGEPAGE);  // a hint; failure changes nothing
    std::memset(p, 0, rounded);
    data_.reset(static_cast<T*>(p));
  }
  T& operator[](size_t i) { return data_.get()[i]; }
  const T& operator[](size_t i) const { return data_.get()[i]; }
  size_t size() const { return n_; }

 private:
  struct Free {
    void operator()(T* p) const { std::free(p); }
  };
  std::unique_ptr<T, Free> data_;
  size_t n_;
};

// Open-addressing table from position key to welded id. A slot holds the id and 32 bits of the
// key's hash, not the key: eight bytes a slot keep the table small enough to stay in the cache,
// and the key of a slot whose bits match is read from the id's first point, which the walk
// through a mesh has usually just touched. Slots with id_plus_one 0 are empty.
class WeldTable {
 public:
  explicit WeldTable(size_t expected) : slots_(capacity_for(expected)), mask_(slots_.size() - 1) {}

  void prefetch(uint64_t hash) const { __builtin_prefetch(&slots_[hash & mask_]); }

  // The id of the key (whose hash is given), adding it as the next id when it is new;
  // key_of(i) is the key of point i.
  template <typename KeyOf>
  uint32_t find_or_add(const Key& key, uint64_t hash, uint32_t index, WeldedPositions& out, KeyOf key_of) {
    const uint32_t tag = static_cast<uint32_t>(hash >> 32);
    size_t s = hash & mask_;
    while (true) {
      const Slot slot = slots_[s];
      if (slot.id_plus_one == 0) break;
      if (slot.tag == tag && key_of(out.first[slot.id_plus_one - 1]) == key) return slot.id_plus_one - 1;
      s = (s + 1) & mask_;
    }
    const uint32_t id = static_cast<uint32_t>(out.first.size());
    out.first.push_back(index);
    slots_[s] = Slot{tag, id + 1};
    if (out.first.size() * 2 > slots_.size()) grow(out, key_of);
    return id;
  }

 private:
  struct Slot {
    uint32_t tag = 0;
    uint32_t id_plus_one = 0;
  };

  static size_t capacity_for(size_t expected) {
    size_t cap = 16;
    while (cap < expected * 2) cap *= 2;
    return cap;
  }

  template <typename KeyOf>
  void grow(const WeldedPositions& out, KeyOf key_of) {
    ZeroedBlock<Slot> old(slots_.size() * 2);
    std::swap(old, slots_);
    mask_ = slots_.size() - 1;
    for (size_t i = 0; i < old.size(); ++i) {
      const Slot& slot = old[i];
      if (slot.id_plus_one == 0) continue;
      size_t s = key_hash(key_of(out.first[slot.id_plus_one - 1])) & mask_;
      while (slots_[s].id_plus_one != 0) s = (s + 1) & mask_;
      slots_[s] = slot;
    }
  }

  ZeroedBlock<Slot> slots_;
  size_t mask_ = 0;
};

// One end of a welded edge: the larger welded id and the triangle edge (t, k).
struct EdgeEntry {
  uint32_t hi;
  uint32_t tri;
  uint32_t k;
};

}  // namespace

WeldedPositions weld_positions(const std::vector<P3>& points) {
  // Every mesh has 32-bit indices, and the loaders cap their meshes far below this.
  PALVEX_CHECK(points.size() < std::numeric_limits<uint32_t>::max(), "too many points to weld");
  WeldedPositions out;
  reserve_on_huge_pages(out.ids, points.size());
  out.ids.resize(points.size());
  // Meshes loaded from STL repeat each position about six times; start near that and grow.
  const size_t expected = points.size() / 6 + 1;
  reserve_on_huge_pages(out.first, expected);
  WeldTable table(expected);
  // Hashes run a few points ahead so that their slots are already on the way from memory.
  constexpr size_t AHEAD = 16;
  auto key_of = [&](size_t i) {
    const P3& p = points[i];
    return Key{coordinate_bits(p[0]), coordinate_bits(p[1]), coordinate_bits(p[2])};
  };
  uint64_t ahead[AHEAD];
  for (size_t i = 0; i < std::min(AHEAD, points.size()); ++i) {
    ahead[i] = key_hash(key_of(i));
    table.prefetch(ahead[i]);
  }
  for (size_t i = 0; i < points.size(); ++i) {
    const Key key = key_of(i);
    const uint64_t hash = ahead[i % AHEAD];
    if (i + AHEAD < points.size()) {
      ahead[i % AHEAD] = key_hash(key_of(i + AHEAD));
      table.prefetch(ahead[i % AHEAD]);
    }
    out.ids[i] = table.find_or_add(key, hash, static_cast<uint32_t>(i), out, key_of);
  }
  return out;
}

void keep_distinct_positions(std::vector<P3>& points) {
  PALVEX_CHECK(points.size() < std::numeric_limits<uint32_t>::max(), "too many points to weld");
  // The points are expected to be distinct for the most part: the table is made for all of
  // them at once and never grows.
  WeldedPositions kept;
  kept.first.reserve(points.size());
  WeldTable table(points.size());
  auto key_of = [&](size_t i) {
    const P3& p = points[i];
    return Key{coordinate_bits(p[0]), coordinate_bits(p[1]), coordinate_bits(p[2])};
  };
  for (size_t i = 0; i < points.size(); ++i) {
    // The point goes to the next place of the kept ones first: places below i hold no point
    // that is still to be read.
    const uint32_t next = static_cast<uint32_t>(kept.first.size());
    points[next] = points[i];
    const Key key = key_of(next);
    table.find_or_add(key, key_hash(key), next, kept, key_of);
  }
  points.resize(kept.first.size());
}

MeshTopology MeshTopology::build(const TriMesh& mesh) { return build(mesh, weld_positions(mesh.positions)); }

namespace {

// The welded ends (smaller id, larger id) of edge k of triangle t.
inline __attribute__((always_inline)) std::pair<uint32_t, uint32_t> welded_edge(
    const TriMesh& mesh, const std::vector<uint32_t>& weld, size_t t, int k) {
  const uint32_t a = weld[mesh.indices[3 * t + k]];
  const uint32_t b = weld[mesh.indices[3 * t + (k + 1) % 3]];
  return {std::min(a, b), std::max(a, b)};
}

// True when the triangle's corners weld to fewer than three distinct ids: it has no area and
// bounds no volume, so it takes no part in the links or the closedness.
inline bool welded_degenerate(const TriMesh& mesh, const std::vector<uint32_t>& weld, size_t t) {
  const uint32_t a = weld[mesh.indices[3 * t]], b = weld[mesh.indices[3 * t + 1]],
                 c = weld[mesh.indices[3 * t + 2]];
  return a == b || b == c || c == a;
}

void check_indices(const TriMesh& mesh) {
  PALVEX_CHECK(mesh.indices.size() / 3 <= std::numeric_limits<uint32_t>::max(), "too many triangles to link");
  for (size_t i = 0; i < mesh.indices.size() / 3 * 3; ++i) {
    PALVEX_CHECK(mesh.indices[i] < mesh.positions.size(),
                 "triangle index out of range (the mesh was not validated)");
  }
}

// Sorts a bucket in place. Buckets are small (the edges of one vertex's fan), where an
// insertion sort is done before a general sort has set itself up.
template <typename T, typename Less>
void sort_bucket(T* first, T* last, Less less) {
  constexpr ptrdiff_t SMALL = 16;
  if (last - first > SMALL) {
    std::sort(first, last, less);
    return;
  }
  for (T* i = first + 1; i < last; ++i) {
    const T v = *i;
    T* j = i;
    for (; j != first && less(v, *(j - 1)); --j) *j = *(j - 1);
    *j = v;
  }
}

// Every edge of a proper triangle, bucketed under its smaller welded id by a counting sort: the
// bucket of lo is entries[start[lo], start[lo + 1]), make(hi, t, k) for its edges in triangle
// order.
template <typename Entry, typename Make>
void bucket_edges(const TriMesh& mesh, const std::vector<uint32_t>& weld, size_t ids, Make make,
                  std::vector<uint32_t>& start, std::vector<Entry>& entries) {
  const size_t tris = mesh.indices.size() / 3;
  // start[lo] counts up to the end of bucket lo, then back down to its beginning as the bucket is
  // filled from its end, the triangles taken last to first: no second cursor array.
  start.assign(ids + 1, 0);
  for (size_t t = 0; t < tris; ++t) {
    if (welded_degenerate(mesh, weld, t)) continue;
    for (int k = 0; k < 3; ++k) ++start[welded_edge(mesh, weld, t, k).first];
  }
  for (size_t i = 1; i < ids; ++i) start[i] += start[i - 1];
  const size_t total = ids > 0 ? start[ids - 1] : 0;
  start[ids] = static_cast<uint32_t>(total);
  reserve_on_huge_pages(entries, total);
  entries.resize(total);
  for (size_t t = tris; t-- > 0;) {
    if (welded_degenerate(mesh, weld, t)) continue;
    for (int k = 3; k-- > 0;) {
      const auto [lo, hi] = welded_edge(mesh, weld, t, k);
      entries[--start[lo]] = make(hi, static_cast<uint32_t>(t), static_cast<uint32_t>(k));
    }
  }
}

}  // namespace

MeshTopology MeshTopology::build(const TriMesh& mesh, WeldedPositions welded) {
  PALVEX_CHECK(welded.ids.size() == mesh.positions.size(), "a weld of another mesh");
  MeshTopology topo;
  topo.weld = std::move(welded.ids);
  topo.welded_count = welded.first.size();
  if (mesh.indices.size() < 3) return topo;
  check_indices(mesh);
  const size_t tris = mesh.indices.size() / 3;
  reserve_on_huge_pages(topo.neighbors, tris);
  topo.neighbors.resize(tris);
  topo.degenerate.resize(tris);
  for (size_t t = 0; t < tris; ++t) topo.degenerate[t] = welded_degenerate(mesh, topo.weld, t);

  // Pair the entries of equal larger id inside each bucket.
  const size_t ids = topo.welded_count;
  std::vector<uint32_t> start;
  std::vector<EdgeEntry> entries;
  bucket_edges(
      mesh, topo.weld, ids, [](uint32_t hi, uint32_t t, uint32_t k) { return EdgeEntry{hi, t, k}; }, start,
      entries);
  auto by_hi = [](const EdgeEntry& x, const EdgeEntry& y) { return x.hi < y.hi; };
  for (size_t lo = 0; lo < ids; ++lo) {
    EdgeEntry* first = entries.data() + start[lo];
    EdgeEntry* last = entries.data() + start[lo + 1];
    if (last - first < 2) continue;
    // Which pairs link does not depend on the order of entries inside a bucket.
    sort_bucket(first, last, by_hi);
    for (EdgeEntry* run = first; run != last;) {
      EdgeEntry* next = run + 1;
      while (next != last && next->hi == run->hi) ++next;
      if (next - run == 2) {
        topo.neighbors[run[0].tri][run[0].k] = run[1].tri;
        topo.neighbors[run[1].tri][run[1].k] = run[0].tri;
      }
      run = next;
    }
  }
  return topo;
}

namespace {

MeshClosure closure_of(const TriMesh& mesh, const std::vector<uint32_t>& weld, size_t ids) {
  if (mesh.indices.size() < 3) return {};
  check_indices(mesh);
  // Closed exactly when there is a proper triangle and every welded edge of the proper
  // triangles belongs to two of their edges: the condition under which build() gives every
  // proper triangle three neighbours.
  const size_t tris = mesh.indices.size() / 3;
  bool any = false;
  for (size_t t = 0; t < tris && !any; ++t) any = !welded_degenerate(mesh, weld, t);
  if (!any) return {};
  // Each edge as its larger end with the way it runs in the low bit (1: from the larger end),
  // so a pair that runs the same way holds two equal entries.
  std::vector<uint32_t> start;
  std::vector<uint64_t> ends;
  bucket_edges(
      mesh, weld, ids,
      [&](uint32_t hi, uint32_t t, uint32_t k) {
        return uint64_t{hi} << 1 | uint64_t{weld[mesh.indices[3 * t + k]] == hi};
      },
      start, ends);
  MeshClosure out{true, 0};
  for (size_t lo = 0; lo < ids; ++lo) {
    uint64_t* first = ends.data() + start[lo];
    uint64_t* last = ends.data() + start[lo + 1];
    sort_bucket(first, last, std::less<uint64_t>());
    for (uint64_t* run = first; run != last;) {
      uint64_t* next = run + 1;
      while (next != last && *next >> 1 == *run >> 1) ++next;
      if (next - run != 2) return {};
      if (run[0] == run[1]) ++out.same_way_edges;
      run = next;
    }
  }
  return out;
}

}  // namespace

MeshClosure welded_mesh_closure(const TriMesh& mesh, const WeldedPositions& welded) {
  PALVEX_CHECK(welded.ids.size() == mesh.positions.size(), "a weld of another mesh");
  return closure_of(mesh, welded.ids, welded.first.size());
}

MeshClosure MeshTopology::closure(const TriMesh& mesh) const {
  PALVEX_CHECK(weld.size() == mesh.positions.size(), "a topology of another mesh");
  return closure_of(mesh, weld, welded_count);
}

bool MeshTopology::closed() const {
  bool any = false;
  for (size_t t = 0; t < neighbors.size(); ++t) {
    if (degenerate[t]) continue;
    const auto& n = neighbors[t];
    if (!n[0] || !n[1] || !n[2]) return false;
    any = true;
  }
  return any;
}

}  // namespace palvex
