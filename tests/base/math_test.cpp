#include "base/math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace palvex {
namespace {

constexpr double PI = 3.14159265358979323846;

Quat axis_angle(const Vec3& axis, double angle) {
  const Vec3 n = normalize_or_zero(axis);
  const double s = std::sin(angle / 2.0);
  return {n[0] * s, n[1] * s, n[2] * s, std::cos(angle / 2.0)};
}

TEST(Math, QuaternionRotationMatchesItsMatrixAndComposes) {
  const Quat a = axis_angle({1.0, 2.0, -0.5}, 0.7);
  const Quat b = axis_angle({0.0, -1.0, 3.0}, -2.1);
  const Vec3 p{0.3, -1.2, 2.5};
  const Vec3 by_quat = quat_rotate(a, p);
  const Vec3 by_matrix = mat3_apply(quat_to_matrix(a), p);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(by_quat[i], by_matrix[i], 1e-15);
  // a·b rotates by b first.
  const Vec3 twice = quat_rotate(a, quat_rotate(b, p));
  const Vec3 composed = quat_rotate(quat_mul(a, b), p);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(twice[i], composed[i], 1e-14);
  // A quarter turn about z takes x to y.
  const Vec3 y = quat_rotate(axis_angle({0, 0, 1}, PI / 2), {1.0, 0.0, 0.0});
  EXPECT_NEAR(y[0], 0.0, 1e-15);
  EXPECT_NEAR(y[1], 1.0, 1e-15);
}

TEST(Math, MatrixToQuaternionRoundTripsEveryPivot) {
  // Angles near 0, 90°, 180° about each axis exercise each of the four pivots.
  const Vec3 axes[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}, {-0.3, 0.2, 0.9}};
  const double angles[] = {0.0, 1e-9, 0.4, PI / 2, 3.0, PI - 1e-9, PI};
  for (const Vec3& axis : axes) {
    for (double angle : angles) {
      const Quat q = axis_angle(axis, angle);
      const Quat back = matrix_to_quat(quat_to_matrix(q));
      // q and −q are the same rotation; the result has w ≥ 0.
      const double sign = q[3] < 0.0 ? -1.0 : 1.0;
      EXPECT_GE(back[3], 0.0);
      const Mat3 m = quat_to_matrix(q), m2 = quat_to_matrix(back);
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(m[r][c], m2[r][c], 1e-14) << angle;
      if (q[3] > 1e-6) {
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(back[i], sign * q[i], 1e-14);
      }
    }
  }
}

TEST(Math, RotatedTensorIsTheTensorOfTheRotatedBody) {
  // A thin rod along x has no moment about x; turned a quarter about z it lies along y.
  const Mat3 rod{{{0.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}}};
  const Mat3 turned = rotate_tensor(quat_to_matrix(axis_angle({0, 0, 1}, PI / 2)), rod);
  EXPECT_NEAR(turned[0][0], 1.0, 1e-15);
  EXPECT_NEAR(turned[1][1], 0.0, 1e-15);
  EXPECT_NEAR(turned[2][2], 1.0, 1e-15);
  EXPECT_NEAR(turned[0][1], 0.0, 1e-15);
  const std::array<double, 9> rows{1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(mat3_to_rows(mat3_from_rows(rows)), rows);
  EXPECT_EQ(mat3_from_rows(rows)[1][2], 6.0);
}

TEST(Math, NormalisingRefusesWhatHasNoUsableLength) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    Vec3 v;
    bool usable;
  } cases[] = {{{3, 4, 0}, true}, {{0, 0, 0}, false}, {{1e-200, 0, 0}, false},
               {{1e200, 0, 0}, false}, {{inf, 0, 0}, false}, {{nan, 1, 0}, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(normalize_or_zero(c.v) != (Vec3{0, 0, 0}), c.usable) << c.v[0];
    EXPECT_EQ(quat_normalizable(Quat{c.v[0], c.v[1], c.v[2], 0.0}), c.usable) << c.v[0];
  }
  const Vec3 unit = normalize_or_zero({3, 4, 0});
  EXPECT_NEAR(unit[0], 0.6, 1e-15);
  EXPECT_NEAR(unit[1], 0.8, 1e-15);
  EXPECT_TRUE(std::isnan(quat_normalized(Quat{0, 0, 0, 0})[3]));
}

}  // namespace
}  // namespace palvex
