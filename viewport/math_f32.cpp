/*
 * Builds the camera's view and projection matrices for column vectors, so the view matrix applies
 * first and the projection multiplies it from the left.
 */
#include "viewport/math_f32.h"

namespace palvex::viewport {

Mat4f look_at_rh(Vec3f eye, Vec3f target, Vec3f up) {
  const Vec3f f = normalize(target - eye);
  const Vec3f s = normalize(cross(f, up));
  // Already unit length, as s and f are perpendicular unit vectors.
  const Vec3f u = cross(s, f);
  Mat4f r = Mat4f::identity();
  r.at(0, 0) = s.x;
  r.at(0, 1) = s.y;
  r.at(0, 2) = s.z;
  r.at(1, 0) = u.x;
  r.at(1, 1) = u.y;
  r.at(1, 2) = u.z;
  r.at(2, 0) = -f.x;
  r.at(2, 1) = -f.y;
  r.at(2, 2) = -f.z;
  r.at(0, 3) = -dot(s, eye);
  r.at(1, 3) = -dot(u, eye);
  r.at(2, 3) = dot(f, eye);
  return r;
}

Mat4f perspective_rh(float fov_y, float aspect, float near, float far) {
  const float h = 1.0f / std::tan(0.5f * fov_y);
  const float w = h / aspect;
  const float r = far / (near - far);
  Mat4f m;
  m.at(0, 0) = w;
  m.at(1, 1) = h;
  m.at(2, 2) = r;
  // Puts −z into w for the perspective divide. With near 1 and far 3, r is −1.5, and z = −3 gives
  // (4.5 − 1.5) / 3 = 1.
  m.at(3, 2) = -1.0f;
  m.at(2, 3) = r * near;
  return m;
}

Mat4f orthographic_rh(float left, float right, float bottom, float top, float near, float far) {
  const float rw = 1.0f / (right - left);
  const float rh = 1.0f / (top - bottom);
  const float r = 1.0f / (near - far);
  Mat4f m;
  m.at(0, 0) = 2.0f * rw;
  m.at(1, 1) = 2.0f * rh;
  m.at(2, 2) = r;
  m.at(0, 3) = -(left + right) * rw;
  m.at(1, 3) = -(top + bottom) * rh;
  m.at(2, 3) = r * near;
  m.at(3, 3) = 1.0f;
  return m;
}

}  // namespace palvex::viewport
