// The viewport's single-precision vectors and 4×4 matrices: what the GPU receives is f32, so the
// camera computes in f32 too and the pointer ray, projected overlays and drawn frame agree to the
// bit. The matrix template also gives a full f64 4×4 (with perspective row) for the pointer ray,
// which base/math.h's affine Mat4 does not cover.
#pragma once

#include <array>
#include <cmath>
#include <optional>

namespace palvex::viewport {

struct Vec2f {
  float x = 0, y = 0;
  bool operator==(const Vec2f&) const = default;
};
inline Vec2f operator+(Vec2f a, Vec2f b) { return {a.x + b.x, a.y + b.y}; }
inline Vec2f operator-(Vec2f a, Vec2f b) { return {a.x - b.x, a.y - b.y}; }

struct Vec3f {
  float x = 0, y = 0, z = 0;
  bool operator==(const Vec3f&) const = default;
};
inline Vec3f operator+(Vec3f a, Vec3f b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3f operator-(Vec3f a, Vec3f b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3f operator-(Vec3f a) { return {-a.x, -a.y, -a.z}; }
inline Vec3f operator*(Vec3f a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vec3f operator*(float s, Vec3f a) { return a * s; }
inline float dot(Vec3f a, Vec3f b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3f cross(Vec3f a, Vec3f b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float length(Vec3f v) { return std::sqrt(dot(v, v)); }
// Plain division by the length: a zero vector gives NaN components, as on the GPU.
inline Vec3f normalize(Vec3f v) { return v * (1.0f / length(v)); }

// Rectangle in GUI points, y downwards.
struct Rect {
  Vec2f min, max;
  bool operator==(const Rect&) const = default;
  float width() const { return max.x - min.x; }
  float height() const { return max.y - min.y; }
};

template <typename T>
struct Vec4T {
  T x = 0, y = 0, z = 0, w = 0;
  bool operator==(const Vec4T&) const = default;
};

// Column-major: m[4 * column + row], the layout GPU uniforms take.
template <typename T>
struct Mat4T {
  std::array<T, 16> m{};

  static Mat4T identity() {
    Mat4T r;
    r.m[0] = r.m[5] = r.m[10] = r.m[15] = T(1);
    return r;
  }
  T& at(int row, int col) { return m[4 * col + row]; }
  T at(int row, int col) const { return m[4 * col + row]; }
  bool operator==(const Mat4T&) const = default;
};

template <typename T>
Mat4T<T> operator*(const Mat4T<T>& a, const Mat4T<T>& b) {
  Mat4T<T> r;
  for (int c = 0; c < 4; ++c) {
    for (int row = 0; row < 4; ++row) {
      T s = 0;
      for (int k = 0; k < 4; ++k) s += a.at(row, k) * b.at(k, c);
      r.at(row, c) = s;
    }
  }
  return r;
}

template <typename T>
Vec4T<T> operator*(const Mat4T<T>& a, const Vec4T<T>& v) {
  return {a.at(0, 0) * v.x + a.at(0, 1) * v.y + a.at(0, 2) * v.z + a.at(0, 3) * v.w,
          a.at(1, 0) * v.x + a.at(1, 1) * v.y + a.at(1, 2) * v.z + a.at(1, 3) * v.w,
          a.at(2, 0) * v.x + a.at(2, 1) * v.y + a.at(2, 2) * v.z + a.at(2, 3) * v.w,
          a.at(3, 0) * v.x + a.at(3, 1) * v.y + a.at(3, 2) * v.z + a.at(3, 3) * v.w};
}

// The inverse by cofactors; none when the determinant is exactly 0.
template <typename T>
std::optional<Mat4T<T>> inverse(const Mat4T<T>& a) {
  const auto& m = a.m;
  std::array<T, 16> inv;
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
           m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
           m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
           m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
            m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
           m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
           m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
           m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
            m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
           m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
           m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
            m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
            m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
           m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
           m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
            m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
            m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
  const T det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
  if (det == T(0)) return std::nullopt;
  const T r = T(1) / det;
  Mat4T<T> out;
  for (int i = 0; i < 16; ++i) out.m[i] = inv[i] * r;
  return out;
}

using Vec4f = Vec4T<float>;
using Vec4d = Vec4T<double>;
using Mat4f = Mat4T<float>;
using Mat4d = Mat4T<double>;

// The inverse, or the identity for a singular matrix (what the background shader receives).
inline Mat4f inverse_or_identity(const Mat4f& a) { return inverse(a).value_or(Mat4f::identity()); }

inline Mat4d to_f64(const Mat4f& a) {
  Mat4d r;
  for (int i = 0; i < 16; ++i) r.m[i] = a.m[i];
  return r;
}

// Right-handed look-at: the camera looks down its −z axis towards `target`.
Mat4f look_at_rh(Vec3f eye, Vec3f target, Vec3f up);
// Right-handed perspective with view depth −near at 0 and −far at 1.
Mat4f perspective_rh(float fov_y, float aspect, float near, float far);
// Right-handed orthographic box with view depth −near at 0 and −far at 1.
Mat4f orthographic_rh(float left, float right, float bottom, float top, float near, float far);

}  // namespace palvex::viewport
