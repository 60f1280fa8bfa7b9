#include "tests/mesh/exact_hull_check.h"

#include <gmock/gmock.h>
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace palvex {
namespace {

using ::testing::HasSubstr;

const P3 O{0, 0, 0}, X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};

TriMesh mesh_of(std::vector<P3> positions, std::vector<uint32_t> indices) {
  TriMesh m;
  m.positions = std::move(positions);
  m.indices = std::move(indices);
  return m;
}

// The unit tetrahedron, wound outwards: the sides x = 0, y = 0 and z = 0 and the slanted side
// x + y + z = 1.
TriMesh tetrahedron() { return mesh_of({O, X, Y, Z}, {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3}); }

TriMesh reversed(TriMesh m, size_t first, size_t last) {
  for (size_t t = first; t < last; ++t) std::swap(m.indices[3 * t + 1], m.indices[3 * t + 2]);
  return m;
}

TriMesh two_tetrahedra() {
  TriMesh m = tetrahedron();
  for (const P3& p : {O, X, Y, Z}) m.positions.push_back({p[0] + 5, p[1], p[2]});
  for (size_t i = 0; i < 12; ++i) m.indices.push_back(m.indices[i] + 4);
  return m;
}

double up(double v, int ulps) {
  for (int i = 0; i < std::abs(ulps); ++i) v = std::nextafter(v, ulps > 0 ? INFINITY : -INFINITY);
  return v;
}

struct CheckCase {
  const char* name;
  TriMesh hull;
  std::vector<P3> points;
  std::vector<P3> may_lie_outside;
  double tolerance;
  const char* failure;  // a part of the failure message, or nullptr for a pass
};

TEST(ExactHullCheck, PassesHullsAndNamesWhatIsWrong) {
  const double e = 0x1p-30;  // a distance off a side
  const double slanted = e / std::sqrt(3.0);  // e along z is this far from x + y + z = 1
  const P3 over_slanted{0.25, 0.25, 0.5 + e};
  const P3 below_floor{0.25, 0.25, -e};
  const std::vector<P3> on_and_in = {O, X, Y, Z, {0.25, 0.25, 0.5}, {0.5, 0.5, 0.0}, {0.1, 0.2, 0.3},
                                     {-0.0, 0.5, 0.5}, {0.25, 0.25, 0.5}};
  // The slanted side replaced by three triangles to a point inside: a dent.
  const TriMesh dented =
      mesh_of({O, X, Y, Z, {0.25, 0.25, 0.25}}, {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 4, 2, 3, 4, 3, 1, 4});
  // The side y = 0 split at the middle M of the edge O X, and the triangle O X M, of no area,
  // closing the gap beside the floor's edge X O.
  const TriMesh zero_area = mesh_of({O, X, Y, Z, {0.5, 0, 0}}, {0, 2, 1, 0, 4, 3, 4, 1, 3, 0, 1, 4, 0, 3, 2, 1, 2, 3});
  // The slanted side raised into three triangles to a point W 1e-3 above it: nearly one plane,
  // and a point just in front of the second of them alone.
  const P3 w{0.4, 0.4, 0.2 + 1e-3};
  const TriMesh bumped = mesh_of({O, X, Y, Z, w}, {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 4, 2, 3, 4, 3, 1, 4});
  const P3 side_normal = normalize_or_zero(cross(sub(Z, Y), sub(w, Y)));
  const P3 over_bump = add(scale(add(add(Y, Z), w), 1.0 / 3.0), scale(side_normal, 1e-6));
  TriMesh open = tetrahedron();
  open.indices.resize(9);
  TriMesh repeated = tetrahedron();
  repeated.positions.push_back({-0.0, 0, 0});
  TriMesh unused = tetrahedron();
  unused.positions.push_back({0.1, 0.1, 0.1});
  const std::vector<CheckCase> cases = {
      {"a tetrahedron with points on its corners, sides and edges and inside", tetrahedron(), on_and_in, {}, 0.0,
       nullptr},
      {"a point one ulp outside the slanted side", tetrahedron(), {{0.25, 0.25, up(0.5, 1)}}, {}, 0.0,
       "point 0 (0.25, 0.25, 0.5000000000000001) lies 6.409875621278547e-17 in front of triangle 3 (vertices 1, 2, "
       "3: (1, 0, 0), (0, 1, 0), (0, 0, 1))"},
      {"a point one ulp inside it", tetrahedron(), {{0.25, 0.25, up(0.5, -1)}}, {}, 0.0, nullptr},
      {"one side turned inwards", reversed(tetrahedron(), 3, 4), {}, {}, 0.0, "wound the same way"},
      {"every side turned inwards", reversed(tetrahedron(), 0, 4), {}, {}, 0.0,
       "the surface faces inwards: its enclosed volume is -0.16666666666666666"},
      {"a dent", dented, {Z}, {}, 0.0, "point 0 (0, 0, 1) lies 0.4082482904638631 in front of triangle 3"},
      {"a point in front of one of three nearly coplanar triangles", bumped, {over_bump}, {}, 0.0,
       "in front of triangle 4 (vertices 2, 3, 4"},
      {"a triangle of no area", zero_area, {}, {}, 0.0, "triangle 3 (vertices 0, 1, 4"},
      {"an open surface", open, {}, {}, 0.0, "has no triangle on its other side: the surface is open"},
      {"two tetrahedra", two_tetrahedra(), {}, {}, 0.0, "V − E + F = 8 − 12 + 8 is not 2"},
      {"a position twice, once as -0", repeated, {}, {}, 0.0, "position 4 (-0, 0, 0) repeats position 0"},
      {"a position in no triangle", unused, {}, {}, 0.0, "position 4 is in no triangle"},
      {"a point that may lie outside, as far as the tolerance", tetrahedron(), {below_floor}, {below_floor}, e,
       nullptr},
      {"a point that may lie outside, beyond the tolerance", tetrahedron(), {below_floor}, {below_floor},
       up(e, -1), "beyond the tolerance"},
      {"a point that may not lie outside, within the tolerance", tetrahedron(), {below_floor}, {over_slanted}, e,
       "point 0 (0.25, 0.25, -9.313225746154785e-10) lies 9.313225746154785e-10 in front of triangle 0"},
      {"the tolerance is a distance, not a determinant, off a slanted side", tetrahedron(), {over_slanted},
       {over_slanted}, slanted * (1 + 1e-9), nullptr},
      {"beyond that distance", tetrahedron(), {over_slanted}, {over_slanted}, slanted * (1 - 1e-9),
       "beyond the tolerance"},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ::testing::AssertionResult r = test::exact_hull(c.hull, c.points, c.may_lie_outside, c.tolerance);
    if (c.failure == nullptr) {
      EXPECT_TRUE(r);
    } else {
      EXPECT_FALSE(r);
      EXPECT_THAT(r.message(), HasSubstr(c.failure));
    }
  }
}

// The count and the worst of the points outside come with the first.
TEST(ExactHullCheck, NamesTheFurthestPointOutside) {
  const auto r = test::exact_hull(tetrahedron(), {{0.5, 0.5, 0.5}, {0.1, 0.1, 0.1}, {0.5, 0.5, 1.5}});
  EXPECT_THAT(r.message(), HasSubstr("point 0 (0.5, 0.5, 0.5) lies 0.2886751345948129 in front of triangle 3"));
  EXPECT_THAT(r.message(), HasSubstr("2 of 3 distinct points lie in front of a triangle, the furthest point 2 "
                                     "(0.5, 0.5, 1.5) lies 0.8660254037844387 in front of triangle 3"));
}

// ((b − a) × (c − a)) · (p − a) on the rationals the doubles denote, for the cases below.
int exact_side(const P3& a, const P3& b, const P3& c, const P3& p) {
  mpq_class u[3], w[3], d[3];
  for (int k = 0; k < 3; ++k) {
    u[k] = mpq_class(b[k]) - mpq_class(a[k]);
    w[k] = mpq_class(c[k]) - mpq_class(a[k]);
    d[k] = mpq_class(p[k]) - mpq_class(a[k]);
  }
  const mpq_class o = (u[1] * w[2] - u[2] * w[1]) * d[0] + (u[2] * w[0] - u[0] * w[2]) * d[1] +
                      (u[0] * w[1] - u[1] * w[0]) * d[2];
  return sgn(o);
}

int rounded_side(const P3& a, const P3& b, const P3& c, const P3& p) {
  const double o = dot(cross(sub(b, a), sub(c, a)), sub(p, a));
  return (o > 0) - (o < 0);
}

// Points near the origin within a few ulps of the plane of a tetrahedron's side whose corners,
// of full 53-bit mantissas, lie a thousand times further out: the rounding of the determinant
// outgrows its value, which then often has the wrong sign. Each point passes exactly when it
// lies on or behind the plane.
TEST(ExactHullCheck, DecidesSidesWhereRoundingGetsThemWrong) {
  std::mt19937_64 rng(33);
  auto coordinate = [&](double scale) { return scale * std::ldexp(static_cast<double>(rng() >> 11), -53); };
  bool opposite_seen = false;
  for (int round = 0; round < 20; ++round) {
    const P3 a{1000.0 + coordinate(1.0), -500.0 + coordinate(1.0), 0.5 + coordinate(0.1)};
    const P3 b{-500.0 + coordinate(1.0), 1000.0 + coordinate(1.0), 0.5 + coordinate(0.1)};
    const P3 c{-500.0 + coordinate(1.0), -500.0 + coordinate(1.0), 0.5 + coordinate(0.1)};
    const P3 d{0.0, 0.0, -1000.0};
    const TriMesh hull = mesh_of({a, b, c, d}, {0, 1, 2, 0, 3, 1, 1, 3, 2, 2, 3, 0});
    const P3 n = cross(sub(b, a), sub(c, a));
    for (int k = 0; k < 10; ++k) {
      const double x = coordinate(1.0) - 0.5, y = coordinate(1.0) - 0.5;
      const double z = a[2] - (n[0] * (x - a[0]) + n[1] * (y - a[1])) / n[2];
      for (int ulps = -3; ulps <= 3; ++ulps) {
        const P3 q{x, y, up(z, ulps)};
        const int side = exact_side(a, b, c, q);
        opposite_seen = opposite_seen || rounded_side(a, b, c, q) * side < 0;
        EXPECT_EQ(bool(test::exact_hull(hull, {q})), side <= 0) << "round " << round << ", point " << k << ", "
                                                                << ulps << " ulps";
      }
    }
  }
  EXPECT_TRUE(opposite_seen) << "no case where rounding gives the opposite side";
}

}  // namespace
}  // namespace palvex
