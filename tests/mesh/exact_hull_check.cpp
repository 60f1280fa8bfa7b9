#include "tests/mesh/exact_hull_check.h"

#include "mesh/hull_internal.h"

#include <gmpxx.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace palvex::test {
namespace {

// The unit roundoff of doubles.
constexpr double U = 0x1p-53;
// Twice what a product that underflows can lose, and a margin: the absolute part of the bounds.
constexpr double TINY = 0x1p-1070;

std::string num(double v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string point_text(const P3& p) { return "(" + num(p[0]) + ", " + num(p[1]) + ", " + num(p[2]) + ")"; }

// The bit patterns of a point with −0.0 read as +0.0: equal keys, equal values.
using Key = std::array<uint64_t, 3>;
Key key_of(const P3& p) {
  Key k;
  for (int i = 0; i < 3; ++i) k[i] = std::bit_cast<uint64_t>(p[i] == 0.0 ? 0.0 : p[i]);
  return k;
}
struct KeyHash {
  size_t operator()(const Key& k) const {
    uint64_t h = 0x9e3779b97f4a7c15u;
    for (uint64_t x : k) h = (h ^ x) * 0xff51afd7ed558ccdu, h ^= h >> 32;
    return static_cast<size_t>(h);
  }
};

bool finite(const P3& p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

// Exact arithmetic. Every finite double is an integer times a power of two, so all the
// coordinates at hand are integers times 2^lsb for the least such exponent: in those units the
// differences, cross products and determinants are exact integer sums and products, with the
// signs of their rational values.
struct Grid {
  int lsb = 0;

  // x = m · 2^e with an integer m of at most 53 bits.
  static void split(double x, int64_t& m, int& e) {
    const double f = std::frexp(x, &e);
    m = static_cast<int64_t>(std::ldexp(f, 53));
    e -= 53;
  }
  void include(double x) {
    if (x == 0.0) return;
    int64_t m;
    int e;
    split(x, m, e);
    lsb = std::min(lsb, e);
  }
  void set(mpz_class& out, double x) const {
    int64_t m = 0;
    int e = lsb;
    if (x != 0.0) split(x, m, e);
    mpz_set_si(out.get_mpz_t(), static_cast<long>(m));
    mpz_mul_2exp(out.get_mpz_t(), out.get_mpz_t(), static_cast<mp_bitcnt_t>(e - lsb));
  }
  struct Z3 {
    mpz_class x, y, z;
  };
  Z3 of(const P3& p) const {
    Z3 r;
    set(r.x, p[0]);
    set(r.y, p[1]);
    set(r.z, p[2]);
    return r;
  }
  // The double nearest to v · 2^(power · lsb), for messages.
  double value(const mpz_class& v, int power) const {
    long e = 0;
    const double m = mpz_get_d_2exp(&e, v.get_mpz_t());
    return std::ldexp(m, static_cast<int>(e) + power * lsb);
  }
};
using Z3 = Grid::Z3;

Z3 operator-(const Z3& a, const Z3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Z3 cross(const Z3& a, const Z3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
mpz_class dot(const Z3& a, const Z3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
bool is_zero(const Z3& v) { return sgn(v.x) == 0 && sgn(v.y) == 0 && sgn(v.z) == 0; }

// Whether u1·w2 − u2·w1 is exactly nonzero, where the four factors are rounded differences of
// doubles: the rounded value decides beyond Shewchuk's bound for a 2 × 2 determinant of
// differences, (3u + 16u²) times its permanent, taken as 4u to cover the bound's own rounding.
bool filtered_nonzero(double u1, double w2, double u2, double w1) {
  const double t1 = u1 * w2, t2 = u2 * w1;
  return std::abs(t1 - t2) > 4 * U * (std::abs(t1) + std::abs(t2)) + TINY;
}

// One plane of the hull as the filter reads it: the first triangle in it, the rounded cross
// product n of its edge differences and, per component, the permanent of that component (the
// sum of the magnitudes of its two products); and the exact plane, made on first need.
struct Plane {
  P3 a, b, c;
  P3 n, m;
  double norm = 0.0;  // |n|, for the distances the messages give
  size_t triangle = 0;
  size_t triangles = 1;  // the triangles of the hull in this plane and facing the same way
  bool exact = false;
  Z3 normal;        // (b − a) × (c − a) in grid units
  mpz_class offset;  // normal · a
};

Plane plane_of(const P3& a, const P3& b, const P3& c, size_t triangle) {
  const P3 u = sub(b, a), w = sub(c, a);
  Plane f;
  f.a = a, f.b = b, f.c = c, f.triangle = triangle;
  f.n = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
  f.m = {std::abs(u[1] * w[2]) + std::abs(u[2] * w[1]), std::abs(u[2] * w[0]) + std::abs(u[0] * w[2]),
         std::abs(u[0] * w[1]) + std::abs(u[1] * w[0])};
  f.norm = std::sqrt(palvex::dot(f.n, f.n));
  return f;
}

// The rounded ((b − a) × (c − a)) · (p − a) and a bound on its error. The rounded determinant of
// differences is within Shewchuk's (7u + 56u²) of its permanent (made of the rounded
// differences) of the exact value; 8u also covers the rounding of the bound itself. A product
// that underflows loses at most 2^-1075, which a cross component carries into the dot product
// multiplied by |p − a|: the absolute term is eight times that. Overflow gives inf or NaN, which
// settles nothing.
struct Filtered {
  double rounded, bound;
};
Filtered filtered(const Plane& f, const P3& p) {
  const double dx = p[0] - f.a[0], dy = p[1] - f.a[1], dz = p[2] - f.a[2];
  const double ax = std::abs(dx), ay = std::abs(dy), az = std::abs(dz);
  return {(f.n[0] * dx + f.n[1] * dy) + f.n[2] * dz,
          8 * U * ((f.m[0] * ax + f.m[1] * ay) + f.m[2] * az) + TINY * (2.0 + ax + ay + az)};
}

class Exact {
 public:
  explicit Exact(const Grid& grid) : grid_(grid) {}

  void make(Plane& f) {
    if (f.exact) return;
    const Z3 a = grid_.of(f.a);
    f.normal = cross(grid_.of(f.b) - a, grid_.of(f.c) - a);
    f.offset = dot(f.normal, a);
    f.exact = true;
  }
  // orient(p) in grid units cubed.
  const mpz_class& orient(Plane& f, const P3& p) {
    make(f);
    grid_.set(x_, p[0]);
    grid_.set(y_, p[1]);
    grid_.set(z_, p[2]);
    mpz_mul(o_.get_mpz_t(), f.normal.x.get_mpz_t(), x_.get_mpz_t());
    mpz_addmul(o_.get_mpz_t(), f.normal.y.get_mpz_t(), y_.get_mpz_t());
    mpz_addmul(o_.get_mpz_t(), f.normal.z.get_mpz_t(), z_.get_mpz_t());
    mpz_sub(o_.get_mpz_t(), o_.get_mpz_t(), f.offset.get_mpz_t());
    return o_;
  }
  // Whether an orient value o > 0 of the plane stands for a distance of at most `tolerance`:
  // o² ≤ tolerance² · |normal|², with o and the normal in grid units (o · 2^(3·lsb) over
  // |normal| · 2^(2·lsb) is the distance).
  bool within(const Plane& f, const mpz_class& o, double tolerance) const {
    if (std::isnan(tolerance) || tolerance <= 0.0) return false;
    if (std::isinf(tolerance)) return true;
    mpq_class t(tolerance);
    if (grid_.lsb < 0) {
      mpq_mul_2exp(t.get_mpq_t(), t.get_mpq_t(), static_cast<mp_bitcnt_t>(-grid_.lsb));
    } else {
      mpq_div_2exp(t.get_mpq_t(), t.get_mpq_t(), static_cast<mp_bitcnt_t>(grid_.lsb));
    }
    return mpq_class(o * o) <= t * t * mpq_class(dot(f.normal, f.normal));
  }
  double distance(const Plane& f, const mpz_class& o) const {
    return grid_.value(o, 3) / std::sqrt(grid_.value(dot(f.normal, f.normal), 4));
  }

 private:
  const Grid& grid_;
  mpz_class x_, y_, z_, o_;
};

bool same(const P3& p, const P3& q) { return p[0] == q[0] && p[1] == q[1] && p[2] == q[2]; }

std::string triangle_text(const TriMesh& hull, size_t t) {
  const uint32_t* v = &hull.indices[3 * t];
  return "triangle " + std::to_string(t) + " (vertices " + std::to_string(v[0]) + ", " + std::to_string(v[1]) +
         ", " + std::to_string(v[2]) + ": " + point_text(hull.positions[v[0]]) + ", " +
         point_text(hull.positions[v[1]]) + ", " + point_text(hull.positions[v[2]]) + ")";
}

::testing::AssertionResult shape_failure(const TriMesh& hull) {
  const size_t v = hull.positions.size();
  if (hull.indices.size() % 3 != 0) {
    return ::testing::AssertionFailure() << hull.indices.size() << " indices are not whole triangles";
  }
  std::unordered_map<Key, size_t, KeyHash> first;
  for (size_t i = 0; i < v; ++i) {
    const P3& p = hull.positions[i];
    if (!finite(p)) {
      return ::testing::AssertionFailure() << "position " << i << " " << point_text(p) << " is not finite";
    }
    const auto [at, fresh] = first.emplace(key_of(p), i);
    if (!fresh) {
      return ::testing::AssertionFailure() << "position " << i << " " << point_text(p) << " repeats position "
                                           << at->second;
    }
  }
  for (uint32_t i : hull.indices) {
    if (i >= v) return ::testing::AssertionFailure() << "index " << i << " is beyond the " << v << " positions";
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult area_failure(const TriMesh& hull, const Grid& grid) {
  for (size_t t = 0; t < hull.triangle_count(); ++t) {
    const auto [a, b, c] = hull.triangle(t);
    const P3 u = sub(b, a), w = sub(c, a);
    if (filtered_nonzero(u[1], w[2], u[2], w[1]) || filtered_nonzero(u[2], w[0], u[0], w[2]) ||
        filtered_nonzero(u[0], w[1], u[1], w[0])) {
      continue;
    }
    const Z3 qa = grid.of(a);
    if (is_zero(cross(grid.of(b) - qa, grid.of(c) - qa))) {
      return ::testing::AssertionFailure() << triangle_text(hull, t) << " has no area: its corners lie on one line";
    }
  }
  return ::testing::AssertionSuccess();
}

// Every directed edge once and its reverse once, every position used, the Euler characteristic
// of a sphere, and an exactly positive enclosed volume.
::testing::AssertionResult surface_failure(const TriMesh& hull, const Grid& grid) {
  const size_t f = hull.triangle_count();
  std::unordered_map<uint64_t, size_t> edge_of;  // directed edge (i, j) → its triangle
  auto edge = [](uint32_t i, uint32_t j) { return uint64_t{i} << 32 | j; };
  for (size_t t = 0; t < f; ++t) {
    const uint32_t* v = &hull.indices[3 * t];
    for (int k = 0; k < 3; ++k) {
      const uint32_t i = v[k], j = v[(k + 1) % 3];
      const auto [at, fresh] = edge_of.emplace(edge(i, j), t);
      if (!fresh) {
        return ::testing::AssertionFailure() << "edge " << i << " → " << j << " is in "
                                             << triangle_text(hull, at->second) << " and, wound the same way, in "
                                             << triangle_text(hull, t);
      }
    }
  }
  std::vector<char> used(hull.positions.size(), 0);
  for (size_t t = 0; t < f; ++t) {
    const uint32_t* v = &hull.indices[3 * t];
    for (int k = 0; k < 3; ++k) {
      const uint32_t i = v[k], j = v[(k + 1) % 3];
      used[i] = 1;
      if (!edge_of.count(edge(j, i))) {
        return ::testing::AssertionFailure() << "edge " << i << " → " << j << " of " << triangle_text(hull, t)
                                             << " has no triangle on its other side: the surface is open";
      }
    }
  }
  for (size_t i = 0; i < used.size(); ++i) {
    if (!used[i]) return ::testing::AssertionFailure() << "position " << i << " is in no triangle";
  }
  const int64_t v = static_cast<int64_t>(hull.positions.size()), e = static_cast<int64_t>(edge_of.size() / 2);
  if (v - e + static_cast<int64_t>(f) != 2) {
    return ::testing::AssertionFailure() << "V − E + F = " << v << " − " << e << " + " << f << " is not 2";
  }
  // Six times the volume: the tetrahedra of the triangles with the first position.
  const Z3 r = grid.of(hull.positions[0]);
  mpz_class six = 0;
  for (size_t t = 0; t < f; ++t) {
    const auto [a, b, c] = hull.triangle(t);
    six += dot(grid.of(a) - r, cross(grid.of(b) - r, grid.of(c) - r));
  }
  if (sgn(six) <= 0) {
    return ::testing::AssertionFailure() << "the surface faces inwards: its enclosed volume is "
                                         << num(grid.value(six, 3) / 6.0) << ", not positive";
  }
  return ::testing::AssertionSuccess();
}

// The planes of the hull: triangles in one plane, facing the same way, decide every point
// alike, so the points are tested against each plane once. A triangle joins the plane of an
// earlier one when its three corners lie on it exactly and its normal points the same way.
std::vector<Plane> planes_of(const TriMesh& hull, Exact& exact) {
  std::vector<Plane> planes;
  std::vector<P3> units;  // per plane, its rounded unit normal, to pass over clearly other planes
  for (size_t t = 0; t < hull.triangle_count(); ++t) {
    const auto [a, b, c] = hull.triangle(t);
    Plane f = plane_of(a, b, c, t);
    const P3 unit = scale(f.n, 1.0 / f.norm);
    bool joined = false;
    for (size_t g = 0; g < planes.size() && !joined; ++g) {
      // Only a sliver's rounded normal strays this far from its exact one, and a sliver left
      // in a plane of its own is still judged right.
      if (!(palvex::dot(unit, units[g]) > 0.999)) continue;
      bool on = true;
      for (const P3& p : {a, b, c}) {
        const Filtered r = filtered(planes[g], p);
        on = on && std::abs(r.rounded) <= r.bound && sgn(exact.orient(planes[g], p)) == 0;
      }
      if (!on) continue;
      exact.make(f);
      if (sgn(dot(f.normal, planes[g].normal)) > 0) ++planes[g].triangles, joined = true;
    }
    if (!joined) planes.push_back(std::move(f)), units.push_back(unit);
  }
  return planes;
}

// A run of points and their bounding box, where a plane can pass over all of them at once: a
// node of a tree made by halving the points along the widest axis of their box, down to a few
// dozen. A plane of a hull has most of the points far behind it, so a walk from the root that
// skips every box behind the plane reads only the points near it.
struct Cluster {
  size_t begin, end;
  P3 lo, hi;
  size_t children = 0;  // the index of the first of two, or 0 for a leaf
};

std::vector<Cluster> tree_of(std::vector<size_t>& order, const std::vector<P3>& pts) {
  std::vector<Cluster> nodes;
  if (order.empty()) return nodes;
  nodes.push_back({0, order.size(), {}, {}});
  for (size_t at = 0; at < nodes.size(); ++at) {
    const size_t begin = nodes[at].begin, end = nodes[at].end;
    P3 lo = pts[order[begin]], hi = lo;
    for (size_t i = begin; i < end; ++i) {
      for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], pts[order[i]][k]), hi[k] = std::max(hi[k], pts[order[i]][k]);
    }
    nodes[at].lo = lo, nodes[at].hi = hi;
    if (end - begin <= 32) continue;
    int axis = 0;
    for (int k = 1; k < 3; ++k) {
      if (hi[k] - lo[k] > hi[axis] - lo[axis]) axis = k;
    }
    const size_t mid = begin + (end - begin) / 2;
    const auto nth = [&](size_t i) { return order.begin() + static_cast<std::ptrdiff_t>(i); };
    std::nth_element(nth(begin), nth(mid), nth(end),
                     [&](size_t i, size_t j) { return pts[i][axis] < pts[j][axis]; });
    nodes[at].children = nodes.size();
    nodes.push_back({begin, mid, {}, {}});
    nodes.push_back({mid, end, {}, {}});
  }
  return nodes;
}

// Whether every point of the box lies strictly behind the plane. With q the corner furthest
// along the rounded normal n, any point p of the box has orient(p) = orient(q) + N · (p − q) for
// the exact normal N; n · (p − q) ≤ 0 and each |N_k − n_k| is within 5u of the component's
// permanent, so orient(p) ≤ orient(q) + Σ 5u m_k (hi_k − lo_k). The factor 2 covers the rounding
// of the bound, and the absolute term products of the box's size that underflow.
bool box_behind(const Plane& f, const Cluster& c) {
  P3 q;
  double spread = 0.0, size = 0.0;
  for (int k = 0; k < 3; ++k) {
    q[k] = f.n[k] >= 0.0 ? c.hi[k] : c.lo[k];
    spread += 5 * U * f.m[k] * (c.hi[k] - c.lo[k]);
    size += c.hi[k] - c.lo[k];
  }
  const Filtered r = filtered(f, q);
  return r.rounded + 2 * (r.bound + spread + TINY * size) < 0.0;
}

// The furthest a point lies in front of a plane it may not be in front of.
struct Outside {
  double distance = -1.0;  // < 0: none
  size_t plane = 0;
};

::testing::AssertionResult enclosure_failure(const TriMesh& hull, const std::vector<P3>& points,
                                             const std::vector<P3>& may_lie_outside, double tolerance,
                                             Exact& exact) {
  std::unordered_set<Key, KeyHash> loose;
  for (const P3& p : may_lie_outside) loose.insert(key_of(p));
  // The distinct points, each with whether it may lie outside.
  std::vector<P3> pts;
  std::vector<size_t> input_index;
  std::vector<char> may;
  {
    std::unordered_set<Key, KeyHash> seen;
    seen.reserve(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
      const Key k = key_of(points[i]);
      if (!seen.insert(k).second) continue;
      if (!finite(points[i])) {
        return ::testing::AssertionFailure() << "point " << i << " " << point_text(points[i]) << " is not finite";
      }
      pts.push_back(points[i]);
      input_index.push_back(i);
      may.push_back(loose.count(k) ? 1 : 0);
    }
  }
  std::vector<Plane> planes = planes_of(hull, exact);
  std::vector<size_t> order(pts.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  const std::vector<Cluster> tree = tree_of(order, pts);
  std::vector<Outside> worst(pts.size());
  std::vector<size_t> todo;
  for (size_t g = 0; g < planes.size() && !tree.empty(); ++g) {
    Plane& f = planes[g];
    todo.assign(1, 0);
    while (!todo.empty()) {
      const Cluster& c = tree[todo.back()];
      todo.pop_back();
      if (box_behind(f, c)) continue;
      if (c.children != 0) {
        todo.push_back(c.children);
        todo.push_back(c.children + 1);
        continue;
      }
      for (size_t k = c.begin; k < c.end; ++k) {
        const size_t i = order[k];
        const P3& p = pts[i];
        const Filtered r = filtered(f, p);
        if (r.rounded < -r.bound) continue;
        double distance = r.rounded / f.norm;
        if (r.rounded <= r.bound || may[i]) {
          // Within rounding of the plane, or a point that may lie a little in front of it.
          if (same(p, f.a) || same(p, f.b) || same(p, f.c)) continue;
          const mpz_class& o = exact.orient(f, p);
          if (sgn(o) <= 0) continue;
          if (may[i] && exact.within(f, o, tolerance)) continue;
          distance = exact.distance(f, o);
        }
        if (distance > worst[i].distance) worst[i] = {distance, g};
      }
    }
  }
  size_t count = 0, first = pts.size(), furthest = pts.size();
  for (size_t i = 0; i < pts.size(); ++i) {
    if (worst[i].distance < 0.0) continue;
    ++count;
    if (first == pts.size()) first = i;
    if (furthest == pts.size() || worst[i].distance > worst[furthest].distance) furthest = i;
  }
  if (count == 0) return ::testing::AssertionSuccess();
  auto describe = [&](size_t i) {
    const Plane& f = planes[worst[i].plane];
    std::string s = "point " + std::to_string(input_index[i]) + " " + point_text(pts[i]) + " lies " +
                    num(worst[i].distance) + " in front of " + triangle_text(hull, f.triangle);
    if (f.triangles > 1) {
      s += " and the " + std::to_string(f.triangles - 1) + (f.triangles == 2 ? " other triangle" : " other triangles") +
           " in its plane";
    }
    if (may[i]) s += ", beyond the tolerance " + num(tolerance);
    return s;
  };
  ::testing::AssertionResult r = ::testing::AssertionFailure();
  r << describe(first) << "; " << count << " of " << pts.size() << " distinct points lie in front of a triangle";
  if (furthest != first) r << ", the furthest " << describe(furthest);
  return r;
}

}  // namespace

::testing::AssertionResult exact_hull(const TriMesh& hull, const std::vector<P3>& points,
                                      const std::vector<P3>& may_lie_outside, double tolerance) {
  ::testing::AssertionResult r = shape_failure(hull);
  if (!r) return r;
  Grid grid;
  for (const std::vector<P3>* list : {&hull.positions, &points}) {
    for (const P3& p : *list) {
      if (!finite(p)) continue;
      for (double x : p) grid.include(x);
    }
  }
  if (!(r = area_failure(hull, grid))) return r;
  if (!(r = surface_failure(hull, grid))) return r;
  Exact exact(grid);
  return enclosure_failure(hull, points, may_lie_outside, tolerance, exact);
}

double hull_extent(const std::vector<P3>& pts) {
  P3 lo = pts[0], hi = pts[0];
  for (const P3& p : pts) {
    for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], p[k]), hi[k] = std::max(hi[k], p[k]);
  }
  return std::max(hi[2] - lo[2], std::max(hi[0] - lo[0], hi[1] - lo[1]));
}

::testing::AssertionResult exact_convex_hull(const TriMesh& hull, const std::vector<P3>& pts) {
  const auto unflattened = convex_hull_unflattened(pts);
  if (!unflattened.ok()) {
    return ::testing::AssertionFailure() << "the hull before its flat-vertex pass fails: "
                                         << unflattened.error().to_string();
  }
  if (::testing::AssertionResult r = exact_hull(*unflattened, pts); !r) {
    return ::testing::AssertionFailure() << "before the flat-vertex pass: " << r.message();
  }
  return exact_hull(hull, pts, pts, 1e-10 * hull_extent(pts));
}

}  // namespace palvex::test
