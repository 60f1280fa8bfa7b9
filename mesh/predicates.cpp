#include "mesh/predicates.h"

#include <gmpxx.h>

#include <cmath>

namespace palvex {

namespace {

// The unit roundoff of doubles.
constexpr double U = 0x1p-53;

// Whether a coordinate keeps every expansion below exact: zero, or a magnitude from 2^-200 to
// 2^200. Such a number is a multiple of 2^-252, so every component of a product of up to three
// differences of them is a multiple of 2^-756 and no larger than about 2^605: nothing
// underflows or overflows, and each rounding error is itself a double.
bool in_range(double x) {
  const double m = std::abs(x);
  return m == 0.0 || (m >= 0x1p-200 && m <= 0x1p200);
}

bool all_in_range(std::initializer_list<const P3*> points) {
  for (const P3* p : points) {
    if (!in_range((*p)[0]) || !in_range((*p)[1]) || !in_range((*p)[2])) return false;
  }
  return true;
}

// The building blocks of exact sums and products: each returns a rounded result and its exact
// rounding error.
inline void two_sum(double a, double b, double& x, double& y) {
  x = a + b;
  const double bv = x - a;
  const double av = x - bv;
  y = (a - av) + (b - bv);
}

inline void two_diff(double a, double b, double& x, double& y) {
  x = a - b;
  const double bv = a - x;
  const double av = x + bv;
  y = (a - av) + (bv - b);
}

// a = hi + lo with each half of at most 26 significant bits (Dekker), so that the products of
// halves are exact.
inline void split(double a, double& hi, double& lo) {
  const double c = 134217729.0 * a;  // 2^27 + 1
  const double big = c - a;
  hi = c - big;
  lo = a - hi;
}

inline void two_product(double a, double b, double& x, double& y) {
  x = a * b;
  double ahi, alo, bhi, blo;
  split(a, ahi, alo);
  split(b, bhi, blo);
  const double err1 = x - ahi * bhi;
  const double err2 = err1 - alo * bhi;
  const double err3 = err2 - ahi * blo;
  y = alo * blo - err3;
}

// An expansion: a sum of non-overlapping doubles in order of increasing magnitude, without
// zeros (none for the value 0), so the last component carries the sign of the whole.
struct Expansion {
  static constexpr int MAX = 192;  // the most a determinant of differences can need
  double c[MAX];
  int n = 0;

  // Adds b exactly. Each step adds a component at most, and reads a component before any write
  // reaches it.
  void add(double b) {
    double q = b;
    int k = 0;
    for (int i = 0; i < n; ++i) {
      double hi, lo;
      two_sum(q, c[i], hi, lo);
      q = hi;
      if (lo != 0.0) c[k++] = lo;
    }
    if (q != 0.0) c[k++] = q;
    n = k;
  }
  void add(const Expansion& e) {
    for (int i = 0; i < e.n; ++i) add(e.c[i]);
  }
  int sign() const { return n == 0 ? 0 : (c[n - 1] > 0.0 ? 1 : -1); }
};

// The exact difference a − b as an expansion of at most two components.
Expansion difference(double a, double b) {
  double x, y;
  two_diff(a, b, x, y);
  Expansion e;
  e.add(y);
  e.add(x);
  return e;
}

Expansion product(const Expansion& e, const Expansion& f) {
  Expansion h;
  for (int j = 0; j < f.n; ++j) {
    for (int i = 0; i < e.n; ++i) {
      double x, y;
      two_product(e.c[i], f.c[j], x, y);
      h.add(y);
      h.add(x);
    }
  }
  return h;
}

Expansion negated(Expansion e) {
  for (int i = 0; i < e.n; ++i) e.c[i] = -e.c[i];
  return e;
}

// p·q − r·s.
Expansion minor(const Expansion& p, const Expansion& q, const Expansion& r, const Expansion& s) {
  Expansion m = product(p, q);
  m.add(negated(product(r, s)));
  return m;
}

int orient3d_expansions(const P3& a, const P3& b, const P3& c, const P3& d) {
  Expansion u[3], v[3], w[3];
  for (int k = 0; k < 3; ++k) {
    u[k] = difference(b[k], a[k]);
    v[k] = difference(c[k], a[k]);
    w[k] = difference(d[k], a[k]);
  }
  Expansion det = product(u[0], minor(v[1], w[2], v[2], w[1]));
  det.add(product(u[1], minor(v[2], w[0], v[0], w[2])));
  det.add(product(u[2], minor(v[0], w[1], v[1], w[0])));
  return det.sign();
}

// Doubles read as exact rationals (every finite double is one).
struct Q3 {
  mpq_class x, y, z;
  explicit Q3(const P3& p) : x(p[0]), y(p[1]), z(p[2]) {}
};

// ((b − a) × (c − a)) and its dot product with d − a, exactly.
void rational_orient(const P3& pa, const P3& pb, const P3& pc, const P3& pd, mpq_class cross[3], mpq_class& det) {
  const Q3 a(pa), b(pb), c(pc), d(pd);
  const mpq_class ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
  const mpq_class vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
  cross[0] = uy * vz - uz * vy;
  cross[1] = uz * vx - ux * vz;
  cross[2] = ux * vy - uy * vx;
  det = cross[0] * (d.x - a.x) + cross[1] * (d.y - a.y) + cross[2] * (d.z - a.z);
}

}  // namespace

namespace predicates_detail {

double orient3d_rounded(const P3& a, const P3& b, const P3& c, const P3& d) {
  const double ux = b[0] - a[0], uy = b[1] - a[1], uz = b[2] - a[2];
  const double vx = c[0] - a[0], vy = c[1] - a[1], vz = c[2] - a[2];
  const double wx = d[0] - a[0], wy = d[1] - a[1], wz = d[2] - a[2];
  return ux * (vy * wz - vz * wy) + uy * (vz * wx - vx * wz) + uz * (vx * wy - vy * wx);
}

int orient3d_exact(const P3& a, const P3& b, const P3& c, const P3& d, bool rational) {
  if (!rational && all_in_range({&a, &b, &c, &d})) return orient3d_expansions(a, b, c, d);
  mpq_class cross[3], det;
  rational_orient(a, b, c, d, cross, det);
  return sgn(det);
}

}  // namespace predicates_detail

int orient3d(const P3& a, const P3& b, const P3& c, const P3& d) {
  // The filter. Every term of the determinant passes through at most eight roundings (three
  // differences, two products, the minor's difference and two sums), so the rounded value is
  // within about 8.1·U of the sum of the terms' magnitudes (`permanent`) of the exact one, as
  // long as nothing underflows, which the range check excludes; 10·U leaves room to spare.
  if (all_in_range({&a, &b, &c, &d})) {
    const double ux = b[0] - a[0], uy = b[1] - a[1], uz = b[2] - a[2];
    const double vx = c[0] - a[0], vy = c[1] - a[1], vz = c[2] - a[2];
    const double wx = d[0] - a[0], wy = d[1] - a[1], wz = d[2] - a[2];
    const double p1 = vy * wz, q1 = vz * wy, p2 = vz * wx, q2 = vx * wz, p3 = vx * wy, q3 = vy * wx;
    const double det = ux * (p1 - q1) + uy * (p2 - q2) + uz * (p3 - q3);
    const double permanent = std::abs(ux) * (std::abs(p1) + std::abs(q1)) + std::abs(uy) * (std::abs(p2) + std::abs(q2)) +
                             std::abs(uz) * (std::abs(p3) + std::abs(q3));
    const double bound = 10.0 * U * permanent;
    if (det > bound) return 1;
    if (det < -bound) return -1;
    return orient3d_expansions(a, b, c, d);
  }
  return predicates_detail::orient3d_exact(a, b, c, d, true);
}

bool collinear(const P3& a, const P3& b, const P3& c) {
  // Each component of the cross product is a 2×2 determinant of differences; with the
  // coordinates in range it is exact as an expansion.
  if (all_in_range({&a, &b, &c})) {
    Expansion u[3], v[3];
    for (int k = 0; k < 3; ++k) {
      u[k] = difference(b[k], a[k]);
      v[k] = difference(c[k], a[k]);
    }
    for (int k = 0; k < 3; ++k) {
      const int i = (k + 1) % 3, j = (k + 2) % 3;
      if (minor(u[i], v[j], u[j], v[i]).sign() != 0) return false;
    }
    return true;
  }
  mpq_class cross[3], det;
  rational_orient(a, b, c, c, cross, det);
  return sgn(cross[0]) == 0 && sgn(cross[1]) == 0 && sgn(cross[2]) == 0;
}

bool within_above(const P3& a, const P3& b, const P3& c, const P3& d, double limit) {
  if (orient3d(a, b, c, d) <= 0) return true;
  // det / |X| ≤ limit, with det > 0, is det² ≤ limit²·(X·X): rationals, since the squares have
  // six factors, too many for the expansions' range. The hull asks only where its own rounded
  // distance could not tell.
  mpq_class cross[3], det;
  rational_orient(a, b, c, d, cross, det);
  const mpq_class l(limit);
  const mpq_class xx = cross[0] * cross[0] + cross[1] * cross[1] + cross[2] * cross[2];
  return det * det <= l * l * xx;
}

}  // namespace palvex
