/*
 * Combines, converts and applies rotations held as quaternions, matrices or roll, pitch and yaw,
 * and builds the small matrices around them. quat_mul and quat_rotate take quaternions as they
 * come, so a length other than one carries into their results, while quat_to_rpy, matrix_to_quat
 * and the non-identity path of shortest_turn normalise. No function keeps state, so calls can come
 * in any order.
 */
#include "base/math.h"

#include <algorithm>

namespace palvex {

Quat quat_mul(const Quat& a, const Quat& b) {
  const double ax = a[0], ay = a[1], az = a[2], aw = a[3];
  const double bx = b[0], by = b[1], bz = b[2], bw = b[3];
  return {aw * bx + ax * bw + ay * bz - az * by, aw * by - ax * bz + ay * bw + az * bx,
          aw * bz + ax * by - ay * bx + az * bw, aw * bw - ax * bx - ay * by - az * bz};
}

Quat axis_angle(const Vec3& axis, double angle) {
  const double s = std::sin(0.5 * angle);
  return {axis[0] * s, axis[1] * s, axis[2] * s, std::cos(0.5 * angle)};
}

Quat shortest_turn(const Vec3& c, double d) {
  if (d > SAME_DIRECTION_DOT) return {0.0, 0.0, 0.0, 1.0};
  // For an angle t between the vectors, c has length sin t and 1 + d is 1 + cos t, which is the
  // half-angle quaternion times 2 cos(t/2); normalising removes that factor. A quarter turn about
  // z has c = (0, 0, 1) and d = 0, giving (0, 0, 0.7071, 0.7071).
  return quat_normalized({c[0], c[1], c[2], 1.0 + d});
}

Quat rpy_to_quat(const Vec3& rpy) {
  const Quat roll{std::sin(rpy[0] / 2), 0, 0, std::cos(rpy[0] / 2)};
  const Quat pitch{0, std::sin(rpy[1] / 2), 0, std::cos(rpy[1] / 2)};
  const Quat yaw{0, 0, std::sin(rpy[2] / 2), std::cos(rpy[2] / 2)};
  return quat_mul(quat_mul(yaw, pitch), roll);
}

Vec3 quat_to_rpy(const Quat& q) {
  // |sin pitch| from which the rotation counts as gimbal-locked.
  constexpr double GIMBAL_LIMIT = 0.999999999999;
  const Quat n = quat_normalized(q);
  const double x = n[0], y = n[1], z = n[2], w = n[3];
  // Rounding can carry the sine just past ±1, where asin would give NaN.
  const double s = std::clamp(2.0 * (w * y - x * z), -1.0, 1.0);
  const double pitch = std::asin(s);
  if (std::fabs(s) < GIMBAL_LIMIT) {
    const double roll = std::atan2(2.0 * (w * x + y * z), 1.0 - 2.0 * (x * x + y * y));
    const double yaw = std::atan2(2.0 * (x * y + w * z), 1.0 - 2.0 * (y * y + z * z));
    return {roll, pitch, yaw};
  }
  // Here roll and yaw turn about the same line, so only their combination can be recovered. With
  // roll 0 this reads yaw from the middle column of the matrix: roll 30°, pitch 90°, yaw 50° comes
  // back as 0°, 90°, 20°.
  const double yaw = std::atan2(2.0 * (w * z - x * y), 1.0 - 2.0 * (x * x + z * z));
  return {0.0, pitch, yaw};
}

Vec3 quat_rotate(const Quat& q, const Vec3& p) {
  const Vec3 v{q[0], q[1], q[2]};
  const double w = q[3];
  const double vv = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
  const double vp = v[0] * p[0] + v[1] * p[1] + v[2] * p[2];
  const double a = w * w - vv;
  const double b = 2.0 * vp;
  const Vec3 c = cross(v, p);
  const double w2 = 2.0 * w;
  return {p[0] * a + v[0] * b + c[0] * w2, p[1] * a + v[1] * b + c[1] * w2,
          p[2] * a + v[2] * b + c[2] * w2};
}

Mat3 quat_to_matrix(const Quat& q) {
  const double x = q[0], y = q[1], z = q[2], w = q[3];
  return {{{1.0 - 2.0 * (y * y + z * z), 2.0 * (x * y - w * z), 2.0 * (x * z + w * y)},
           {2.0 * (x * y + w * z), 1.0 - 2.0 * (x * x + z * z), 2.0 * (y * z - w * x)},
           {2.0 * (x * z - w * y), 2.0 * (y * z + w * x), 1.0 - 2.0 * (x * x + y * y)}}};
}

Quat matrix_to_quat(const Mat3& r) {
  // From the largest of the four squared components, so that no division is by a small one.
  const double trace = r[0][0] + r[1][1] + r[2][2];
  Quat q;
  // For a rotation 1 + trace is 4w², and 4x² − 4w² is 2(r[0][0] − trace), so comparing these
  // entries ranks the squared components. The largest is at least 1/4, which keeps the divisor at
  // 2 or more. A half turn about x has diagonal (1, −1, −1) and trace −1, so the x branch gives
  // (1, 0, 0, 0).
  if (trace >= r[0][0] && trace >= r[1][1] && trace >= r[2][2]) {
    const double w4 = 2.0 * std::sqrt(1.0 + trace);
    q = {(r[2][1] - r[1][2]) / w4, (r[0][2] - r[2][0]) / w4, (r[1][0] - r[0][1]) / w4, 0.25 * w4};
  } else if (r[0][0] >= r[1][1] && r[0][0] >= r[2][2]) {
    const double x4 = 2.0 * std::sqrt(1.0 + r[0][0] - r[1][1] - r[2][2]);
    q = {0.25 * x4, (r[0][1] + r[1][0]) / x4, (r[0][2] + r[2][0]) / x4, (r[2][1] - r[1][2]) / x4};
  } else if (r[1][1] >= r[2][2]) {
    const double y4 = 2.0 * std::sqrt(1.0 - r[0][0] + r[1][1] - r[2][2]);
    q = {(r[0][1] + r[1][0]) / y4, 0.25 * y4, (r[1][2] + r[2][1]) / y4, (r[0][2] - r[2][0]) / y4};
  } else {
    const double z4 = 2.0 * std::sqrt(1.0 - r[0][0] - r[1][1] + r[2][2]);
    q = {(r[0][2] + r[2][0]) / z4, (r[1][2] + r[2][1]) / z4, 0.25 * z4, (r[1][0] - r[0][1]) / z4};
  }
  return quat_normalized(q);
}

double mat3_determinant(const Mat3& m) {
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

Mat3 mat3_mul(const Mat3& a, const Mat3& b) {
  Mat3 out{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      out[i][j] = (a[i][0] * b[0][j] + a[i][1] * b[1][j]) + a[i][2] * b[2][j];
  return out;
}

Mat3 mat3_transpose(const Mat3& m) {
  Mat3 out{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[i][j] = m[j][i];
  return out;
}

Mat4 affine_matrix(const Mat3& linear, const Vec3& t) {
  Mat4 m{};
  for (int col = 0; col < 3; ++col) {
    // Rows and columns swap places in the flat array: linear[0][1] lands in m[4].
    for (int row = 0; row < 3; ++row) m[col * 4 + row] = linear[row][col];
  }
  m[12] = t[0];
  m[13] = t[1];
  m[14] = t[2];
  m[15] = 1.0;
  return m;
}

Mat3 rotate_tensor(const Mat3& r, const Mat3& tensor) {
  // The transpose stands in for the inverse, so r must be a rotation: it turns a vector into the
  // tensor's frame, and r turns the result back out.
  return mat3_mul(mat3_mul(r, tensor), mat3_transpose(r));
}

Mat3 mat3_from_rows(const std::array<double, 9>& m) {
  return {{{m[0], m[1], m[2]}, {m[3], m[4], m[5]}, {m[6], m[7], m[8]}}};
}

std::array<double, 9> mat3_to_rows(const Mat3& m) {
  return {m[0][0], m[0][1], m[0][2], m[1][0], m[1][1], m[1][2], m[2][0], m[2][1], m[2][2]};
}

}  // namespace palvex
