#include "base/math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace palvex {
namespace {

constexpr double PI = 3.14159265358979323846;

// The turn about the direction of any axis.
Quat unit_turn(const Vec3& axis, double angle) { return axis_angle(normalize_or_zero(axis), angle); }

TEST(Math, QuaternionRotationMatchesItsMatrixAndComposes) {
  const Quat a = unit_turn({1.0, 2.0, -0.5}, 0.7);
  const Quat b = unit_turn({0.0, -1.0, 3.0}, -2.1);
  const Vec3 p{0.3, -1.2, 2.5};
  const Vec3 by_quat = quat_rotate(a, p);
  const Mat3 r = quat_to_matrix(a);
  const Vec3 by_matrix{dot(r[0], p), dot(r[1], p), dot(r[2], p)};
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(by_quat[i], by_matrix[i], 1e-15);
  // a·b rotates by b first.
  const Vec3 twice = quat_rotate(a, quat_rotate(b, p));
  const Vec3 composed = quat_rotate(quat_mul(a, b), p);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(twice[i], composed[i], 1e-14);
  // A quarter turn about z takes x to y.
  const Vec3 y = quat_rotate(unit_turn({0, 0, 1}, PI / 2), {1.0, 0.0, 0.0});
  EXPECT_NEAR(y[0], 0.0, 1e-15);
  EXPECT_NEAR(y[1], 1.0, 1e-15);
}

TEST(Math, RotatedTensorIsTheTensorOfTheRotatedBody) {
  // A thin rod along x has no moment about x; turned a quarter about z it lies along y.
  const Mat3 rod{{{0.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}}};
  const Mat3 turned = rotate_tensor(quat_to_matrix(unit_turn({0, 0, 1}, PI / 2)), rod);
  EXPECT_NEAR(turned[0][0], 1.0, 1e-15);
  EXPECT_NEAR(turned[1][1], 0.0, 1e-15);
  EXPECT_NEAR(turned[2][2], 1.0, 1e-15);
  EXPECT_NEAR(turned[0][1], 0.0, 1e-15);
  const std::array<double, 9> rows{1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(mat3_to_rows(mat3_from_rows(rows)), rows);
  EXPECT_EQ(mat3_from_rows(rows)[1][2], 6.0);
}

// Each of the four ways the quaternion is recovered (the largest of w, x, y, z first), and the
// sign: q and −q are one rotation.
TEST(Math, MatrixToQuatUndoesQuatToMatrix) {
  const Quat turns[] = {unit_turn({1, 2, 3}, 0.4),        unit_turn({1, 0.1, 0}, 3.0),
                        unit_turn({0.2, 1, -0.1}, -2.9),  unit_turn({0, 0.3, 1}, 3.1),
                        unit_turn({0, 0, 1}, PI),         {0, 0, 0, 1}};
  for (const Quat& q : turns) {
    const Quat back = matrix_to_quat(quat_to_matrix(q));
    const double sign = (back[0] * q[0] + back[1] * q[1] + back[2] * q[2] + back[3] * q[3]) < 0 ? -1.0 : 1.0;
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(sign * back[k], q[k], 1e-15) << q[0] << " " << k;
  }
}

TEST(Math, DeterminantIsNegativeForAMirror) {
  const Mat3 turn = quat_to_matrix(unit_turn({1, 2, 3}, 0.4));
  Mat3 mirror = turn;
  for (double& v : mirror[1]) v = -v;
  Mat3 scaled = turn;
  for (auto& row : scaled) {
    for (double& v : row) v *= -2.0;
  }
  EXPECT_NEAR(mat3_determinant(turn), 1.0, 1e-15);
  EXPECT_NEAR(mat3_determinant(mirror), -1.0, 1e-15);
  EXPECT_NEAR(mat3_determinant(scaled), -8.0, 1e-14);
  EXPECT_EQ(mat3_determinant(Mat3{{{2, 0, 0}, {0, 3, 0}, {0, 0, 4}}}), 24.0);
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

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
const Vec3 X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};

void expect_near(const Vec3& got, const Vec3& want, double tolerance, const char* what) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << what << " " << i;
}

// Equal as rotations: they take each axis to the same place.
void expect_same_rotation(const Quat& a, const Quat& b, const char* what) {
  for (const Vec3& p : {X, Y, Z}) expect_near(quat_rotate(a, p), quat_rotate(b, p), 1e-12, what);
}

bool all_nan(const Quat& q) {
  return std::isnan(q[0]) && std::isnan(q[1]) && std::isnan(q[2]) && std::isnan(q[3]);
}

TEST(Math, DegreeFactorsAreTheNearestDoubles) {
  EXPECT_EQ(DEGREES_PER_RADIAN, 180.0 / std::numbers::pi);
  EXPECT_EQ(RADIANS_PER_DEGREE, std::numbers::pi / 180.0);
  EXPECT_EQ(static_cast<float>(DEGREES_PER_RADIAN), static_cast<float>(180.0 / std::numbers::pi));
}

TEST(Math, AxisAngleTurnsRightHandedAboutTheAxisAsGiven) {
  const struct {
    const char* what;
    Vec3 axis;
    double angle;
    Vec3 p, want;
  } cases[] = {
      {"none", Z, 0.0, {1, 2, 3}, {1, 2, 3}},
      {"quarter about x", X, PI / 2, Y, Z},
      {"quarter about y", Y, PI / 2, Z, X},
      {"quarter about z", Z, PI / 2, X, Y},
      {"back about z", Z, -PI / 2, Y, X},
      {"half about y", Y, PI, X, {-1, 0, 0}},
      {"third about the diagonal", normalize_or_zero({1, 1, 1}), 2 * PI / 3, X, Y},
  };
  for (const auto& c : cases) expect_near(quat_rotate(axis_angle(c.axis, c.angle), c.p), c.want, 1e-15, c.what);
  EXPECT_EQ(axis_angle(Z, 0.0), (Quat{0, 0, 0, 1}));
  // The half turn's w is cos(π/2) of the double π, which files show as it is.
  EXPECT_EQ(axis_angle(Y, PI), (Quat{0, 1, 0, 6.123233995736766e-17}));
  // The axis is not normalised: twice the axis, twice the vector part.
  const Quat long_axis = axis_angle({0, 0, 2}, PI / 2);
  EXPECT_EQ(long_axis[2], 2 * std::sin(PI / 4));
  EXPECT_EQ(long_axis[3], std::cos(PI / 4));
  EXPECT_TRUE(all_nan(axis_angle(Z, NaN)));
}

TEST(Math, InverseUndoesTheRotationOfAnyLength) {
  const Quat q{0.3, -1.2, 0.4, 2.0};
  const Vec3 p{0.5, -0.25, 2.0};
  expect_near(quat_rotate(quat_inverse(q), quat_rotate(quat_normalized(q), p)), p, 1e-14, "inverse");
  EXPECT_EQ(quat_inverse({0, 0, 0, 2}), (Quat{-0.0, -0.0, -0.0, 1}));
  EXPECT_TRUE(all_nan(quat_inverse({0, 0, 0, 0})));
  // The conjugate takes the quaternion as it is.
  EXPECT_EQ(quat_conjugate(q), (Quat{-0.3, 1.2, -0.4, 2.0}));
}

TEST(Math, RotationBetweenTakesFromOntoToTheShortWay) {
  const struct {
    const char* what;
    Vec3 from, to;
    double angle;  // between them
  } cases[] = {
      {"x to y", X, Y, PI / 2},
      {"y to z", Y, Z, PI / 2},
      {"z to x", Z, X, PI / 2},
      {"z to -y", Z, {0, -1, 0}, PI / 2},
      {"slight", Z, normalize_or_zero({1e-3, 0, 1}), std::atan(1e-3)},
      {"nearly opposite", Z, normalize_or_zero({1e-6, 0, -1}), PI - std::atan(1e-6)},
      {"oblique", normalize_or_zero({1, 2, 3}), normalize_or_zero({-2, 0.5, 1}), std::acos(2 / std::sqrt(14 * 5.25))},
  };
  for (const auto& c : cases) {
    const Quat q = rotation_between(c.from, c.to);
    EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1.0, 1e-15) << c.what;
    expect_near(quat_rotate(q, c.from), c.to, 1e-9, c.what);
    // The short way: the turn is by the angle between them, about an axis square to both.
    const Vec3 axis{q[0], q[1], q[2]};
    EXPECT_NEAR(dot(axis, c.from), 0.0, 1e-15) << c.what;
    EXPECT_NEAR(2 * std::acos(q[3]), c.angle, 1e-9) << c.what;
  }
  // The same direction, also within 2⁻⁵¹ of it, is no turn at all.
  EXPECT_EQ(rotation_between(Z, Z), (Quat{0, 0, 0, 1}));
  EXPECT_EQ(rotation_between(Z, normalize_or_zero({1e-8, 0, 1})), (Quat{0, 0, 0, 1}));
  EXPECT_NE(rotation_between(Z, normalize_or_zero({1e-7, 0, 1})), (Quat{0, 0, 0, 1}));
  // Exactly opposite has no one shortest turn.
  EXPECT_TRUE(all_nan(rotation_between(Z, {0, 0, -1})));
  EXPECT_TRUE(all_nan(rotation_between(Z, {NaN, 0, 1})));
  // From the cross and dot products as given: z onto (0.6, −0.8, 0) with the zero terms left
  // out of z × to keeps z at +0, where the full cross product gives −0.
  const Vec3 to{0.6, -0.8, 0.0};
  const Quat given = shortest_turn({0.8, 0.6, 0.0}, 0.0);
  EXPECT_EQ(given, rotation_between(Z, to));
  EXPECT_FALSE(std::signbit(given[2]));
  EXPECT_TRUE(std::signbit(rotation_between(Z, to)[2]));
}

TEST(Math, RollPitchYawComposeAsYawAfterPitchAfterRoll) {
  const double h = PI / 2;
  const struct {
    Vec3 rpy;
    Quat want;
  } cases[] = {
      {{0, 0, 0}, {0, 0, 0, 1}},
      {{h, 0, 0}, {std::sin(h / 2), 0, 0, std::cos(h / 2)}},
      {{0, h, 0}, {0, std::sin(h / 2), 0, std::cos(h / 2)}},
      {{0, 0, h}, {0, 0, std::sin(h / 2), std::cos(h / 2)}},
      {{0, 0, PI}, {0, 0, 1, 6.123233995736766e-17}},
      // Roll first, about the fixed x axis.
      {{h, h, 0}, {0.5, 0.5, -0.5, 0.5}},
  };
  for (const auto& c : cases) {
    const Quat got = rpy_to_quat(c.rpy);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], c.want[i], 1e-15) << c.rpy[0] << " " << c.rpy[1] << " " << i;
  }
  const Vec3 rpy{0.3, -0.7, 2.1};
  expect_same_rotation(rpy_to_quat(rpy),
                       quat_mul(axis_angle(Z, rpy[2]), quat_mul(axis_angle(Y, rpy[1]), axis_angle(X, rpy[0]))),
                       "composition");
  EXPECT_TRUE(std::isnan(rpy_to_quat({NaN, 0, 0})[0]));
}

TEST(Math, RollPitchYawReadBackFromTheQuaternion) {
  const struct {
    const char* what;
    Vec3 rpy;
  } round_trips[] = {
      {"identity", {0, 0, 0}},  {"roll", {0.4, 0, 0}},          {"pitch", {0, -0.4, 0}},
      {"yaw", {0, 0, 3.0}},     {"all three", {0.3, -0.7, 2.1}}, {"near the lock", {-3.0, 1.5, -0.1}},
      {"below it", {1.0, -1.5, 3.1}},
  };
  for (const auto& c : round_trips) expect_near(quat_to_rpy(rpy_to_quat(c.rpy)), c.rpy, 1e-9, c.what);

  // A half turn about z is yaw π; about x, roll π.
  expect_near(quat_to_rpy({0, 0, 1, 6.123233995736766e-17}), {0, 0, PI}, 1e-15, "half yaw");
  expect_near(quat_to_rpy({1, 0, 0, 6.123233995736766e-17}), {PI, 0, 0}, 1e-15, "half roll");
  // Normalised first.
  const Quat q = rpy_to_quat({0.3, -0.7, 2.1});
  expect_near(quat_to_rpy({3 * q[0], 3 * q[1], 3 * q[2], 3 * q[3]}), {0.3, -0.7, 2.1}, 1e-12, "scaled");

  // Pitch ±π/2: roll is 0 and the rest of the turn is in yaw, still the same rotation.
  for (const double pitch : {PI / 2, -PI / 2}) {
    const Quat locked = rpy_to_quat({0.4, pitch, 0.9});
    const Vec3 read = quat_to_rpy(locked);
    EXPECT_EQ(read[0], 0.0) << pitch;
    EXPECT_NEAR(read[1], pitch, 1e-6) << pitch;
    expect_same_rotation(rpy_to_quat(read), locked, "locked");
  }
  const double s = std::sqrt(0.5);
  EXPECT_EQ(quat_to_rpy({0, s, 0, s}), (Vec3{0, PI / 2, 0}));
  EXPECT_TRUE(std::isnan(quat_to_rpy({0, 0, 0, 0})[1]));
  EXPECT_TRUE(std::isnan(quat_to_rpy({NaN, 0, 0, 1})[1]));
}

TEST(Math, AffineMatrixAppliesTheLinearPartThenTheTranslation) {
  const Quat r = unit_turn({1, -2, 0.5}, 0.8);
  const Vec3 t{0.5, -1.5, 3.0};
  const Mat4 m = affine_matrix(quat_to_matrix(r), t);
  const Vec3 p{0.2, 0.7, -1.1};
  const Vec3 mapped{m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12], m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13],
                    m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14]};
  expect_near(mapped, add(quat_rotate(r, p), t), 1e-15, "mapped");
  EXPECT_EQ(m[3], 0.0);
  EXPECT_EQ(m[7], 0.0);
  EXPECT_EQ(m[11], 0.0);
  EXPECT_EQ(m[15], 1.0);
}

}  // namespace
}  // namespace palvex
