// The one math module: 3-vectors, unit quaternions (x, y, z, w, scalar last), 3×3 matrices
// (m[row][column]) and 4×4 matrices (column by column), all f64. Every layer uses these, so
// that a rotation means the same thing in the document, the mesh code and the exports.
#pragma once

#include <array>
#include <cmath>

namespace palvex {

// Degrees in a radian and radians in a degree: the doubles nearest 180/π and π/180.
inline constexpr double DEGREES_PER_RADIAN = 57.29577951308232;
inline constexpr double RADIANS_PER_DEGREE = 0.017453292519943295;

using Vec3 = std::array<double, 3>;
using Quat = std::array<double, 4>;
using Mat3 = std::array<std::array<double, 3>, 3>;
// Column by column; only rows x, y and z are used (no perspective division).
using Mat4 = std::array<double, 16>;

inline Vec3 add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline Vec3 scale(const Vec3& v, double s) { return {v[0] * s, v[1] * s, v[2] * s}; }
inline double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline double length(const Vec3& v) { return std::sqrt(dot(v, v)); }
inline bool is_finite(const Vec3& v) {
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// v times the reciprocal of its length when that reciprocal is finite and > 0, else zero:
// zero, tiny, huge, infinite and NaN vectors all give zero. Inline: it runs once per
// triangle of every loaded mesh.
inline Vec3 normalize_or_zero(const Vec3& v) {
  const double r = 1.0 / std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (std::isfinite(r) && r > 0.0) return {v[0] * r, v[1] * r, v[2] * r};
  return {0.0, 0.0, 0.0};
}

inline bool is_finite(const Quat& q) {
  return std::isfinite(q[0]) && std::isfinite(q[1]) && std::isfinite(q[2]) && std::isfinite(q[3]);
}
// The reciprocal of the quaternion's length: what normalising multiplies by. Infinite for
// a zero quaternion, zero for an infinite one, NaN for a NaN one.
inline double quat_inv_norm(const Quat& q) {
  return 1.0 / std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
}
// True when the quaternion can be normalised: its reciprocal length is finite and > 0.
inline bool quat_normalizable(const Quat& q) {
  const double s = quat_inv_norm(q);
  return std::isfinite(s) && s > 0.0;
}
// q scaled to unit length; NaN components when it cannot be normalised.
inline Quat quat_normalized(const Quat& q) {
  const double s = quat_inv_norm(q);
  return {q[0] * s, q[1] * s, q[2] * s, q[3] * s};
}
// a·b: first b, then a.
Quat quat_mul(const Quat& a, const Quat& b);
// q with its vector part negated: the inverse of a unit quaternion, taken as it is.
inline Quat quat_conjugate(const Quat& q) { return {-q[0], -q[1], -q[2], q[3]}; }
// The inverse rotation of q, normalised first (NaN when it cannot be).
inline Quat quat_inverse(const Quat& q) { return quat_conjugate(quat_normalized(q)); }
// The right-handed turn by `angle` radians about `axis`, which is used as given: a non-unit
// axis gives a non-unit quaternion. A half turn's w is cos(π/2) as a double, not an exact zero.
Quat axis_angle(const Vec3& axis, double angle);
// Unit vectors whose dot product is above this (1 − 2⁻⁵¹) point the same way.
inline constexpr double SAME_DIRECTION_DOT = 0.9999999999999996;
// The shortest turn between two unit vectors from their cross product c = from × to and dot
// product d: the identity when d > SAME_DIRECTION_DOT, else (c, 1 + d) normalised. Opposite
// vectors have no one shortest turn (NaN when exactly opposite): a caller that meets them picks
// its half turn. A caller with a fixed `from` may pass c without its zero terms, so that its
// exactly zero components keep their sign.
Quat shortest_turn(const Vec3& c, double d);
// The shortest turn taking the unit vector `from` onto the unit vector `to`.
inline Quat rotation_between(const Vec3& from, const Vec3& to) { return shortest_turn(cross(from, to), dot(from, to)); }
// The rotation of (roll, pitch, yaw) in radians, Rz(yaw)·Ry(pitch)·Rx(roll): the product of
// the three axis turns, not normalised again.
Quat rpy_to_quat(const Vec3& rpy);
// Roll, pitch and yaw (radians) of q, normalised first, with pitch in [−π/2, π/2]. From
// |sin pitch| ≥ 1 − 10⁻¹² the rotation counts as gimbal-locked: roll is 0 and the turn about
// z goes into yaw, so that rpy_to_quat of the result is q's rotation still.
Vec3 quat_to_rpy(const Quat& q);
// The rotation of p by q, as p (w² − v·v) + v (2 v·p) + (v × p) 2w: a non-unit quaternion
// also scales p by |q|².
Vec3 quat_rotate(const Quat& q, const Vec3& p);

// The rotation matrix of a unit quaternion; not normalised first, so that R·p matches
// quat_rotate for the same quaternion.
Mat3 quat_to_matrix(const Quat& q);
// The unit quaternion of a rotation matrix (the inverse of quat_to_matrix for unit quaternions).
Quat matrix_to_quat(const Mat3& r);

// The determinant, by cofactors of the first row: negative for a matrix that mirrors.
double mat3_determinant(const Mat3& m);

// a·b, each entry summed as (a(i,0)·b(0,j) + a(i,1)·b(1,j)) + a(i,2)·b(2,j).
Mat3 mat3_mul(const Mat3& a, const Mat3& b);
Mat3 mat3_transpose(const Mat3& m);
// The affine 4×4 that applies `linear` and then adds `t`.
Mat4 affine_matrix(const Mat3& linear, const Vec3& t);
// R·I·Rᵀ: a tensor such as an inertia, given in a rotated frame, expressed in the outer one.
Mat3 rotate_tensor(const Mat3& r, const Mat3& tensor);
// Row-major 3×3 arrays as stored in documents and mesh mass properties, and back.
Mat3 mat3_from_rows(const std::array<double, 9>& m);
std::array<double, 9> mat3_to_rows(const Mat3& m);

}  // namespace palvex
