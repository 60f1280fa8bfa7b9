// The orbit camera of the 3-D view: a target point seen from a distance and two angles, z up.
// It gives the matrices every pass draws with, the pointer ray and screen projection the tools
// use, the view bindings' operations (orbit, pan, wheel zoom, presets, projection toggle) and a
// short eased fit to a bounding sphere.
#pragma once

#include <chrono>
#include <numbers>
#include <optional>

#include "base/math.h"
#include "mesh/primitives.h"
#include "viewport/math_f32.h"

namespace palvex::viewport {

enum class Projection { Perspective, Orthographic };

inline constexpr float CAMERA_ANIMATION_SECONDS = 0.18f;
// Just short of straight above or below, so the view never flips over the pole.
inline constexpr float MAX_PITCH = 1.5533f;
inline constexpr float ORBIT_RADIANS_PER_POINT = 0.01f;
inline constexpr float PAN_PER_POINT_AND_METRE = 0.0015f;
inline constexpr float ZOOM_PER_POINT = 0.001f;
// atan(1/√2): the pitch of the isometric view.
inline constexpr float ISOMETRIC_PITCH = 0.6154797f;

using Clock = std::chrono::steady_clock;

struct CameraSample {
  Vec3f target;
  float distance = 0, yaw = 0, pitch = 0;
  bool done = false;
};

struct CameraAnimation {
  Clock::time_point start;
  float duration = CAMERA_ANIMATION_SECONDS;  // seconds
  Vec3f from_target, to_target;
  float from_distance = 0, to_distance = 0;
  float from_yaw = 0, to_yaw = 0;
  float from_pitch = 0, to_pitch = 0;

  // Cubic ease-out from the from values to the to values; the goal and done once the duration
  // has passed (at once for a zero duration).
  CameraSample sample(Clock::time_point now) const;
};

// The preset keys pressed over the view in one frame.
struct ViewPresetKeys {
  bool key_1 = false, key_3 = false, key_7 = false, key_0 = false;
  bool any() const { return key_1 || key_3 || key_7 || key_0; }
};

struct OrbitCamera {
  std::optional<CameraAnimation> animation;
  Vec3f target{0, 0, 0};
  float distance = 3.0f;
  float yaw = -std::numbers::pi_v<float> / 4;
  float pitch = 0.5f;
  float fov_y = std::numbers::pi_v<float> / 4;
  float near = 0.01f;
  float far = 100.0f;
  Projection projection = Projection::Perspective;

  Vec3f eye() const;
  Vec3f forward() const;
  // (0, 1, 0) when looking almost straight up or down, else (0, 0, 1).
  Vec3f reference_up() const;
  Vec3f right() const;
  Vec3f up() const;

  Mat4f view() const;
  // The projection at this aspect (width over height); the orthographic box is as high as the
  // perspective frustum at the target, so toggling keeps the size.
  Mat4f projection_matrix(float aspect) const;
  Mat4f view_proj(float aspect) const;
  // Rotation only: the corner axes triad seen from the camera's direction.
  Mat4f axes_gizmo_view_proj() const;

  // Middle-button drag by (dx, dy) points, screen y downwards.
  void orbit(float dx, float dy);
  // Shift + middle-button drag: the scene follows the pointer.
  void pan(float dx, float dy);
  // Wheel zoom towards the pointer at (ndc_x, ndc_y); positive scroll brings the eye closer.
  void zoom_at(float scroll, float ndc_x, float ndc_y, float aspect);
  // Sets the clip planes for the sphere at once and starts an animated fit to it.
  void frame_sphere(Vec3f centre, float radius, Clock::time_point now = Clock::now());
  // Applies the pressed presets in the order 1, 3, 7, 0, each over the previous one; returns
  // whether any was pressed (which also cancels a running animation).
  bool apply_view_presets(ViewPresetKeys keys, bool ctrl);
  void toggle_projection();
  // Applies the running animation's sample; returns true while it still runs (so the caller asks
  // for another frame), false when there was none or it has just finished and been dropped.
  bool advance_animation(Clock::time_point now);
};

// The ray under screen point `p` of the view rectangle (points); none without a rectangle of
// positive size or when the ray degenerates.
std::optional<Ray> pick_ray(const OrbitCamera& camera, const std::optional<Rect>& view_rect, Vec2f p);
// Where a world point is drawn in the view rectangle; none without a rectangle, behind the eye or
// outside the depth range.
std::optional<Vec2f> project(const OrbitCamera& camera, const std::optional<Rect>& view_rect, const Vec3& world);

// `project` for many points of one frame: the camera's matrix is built once instead of per point.
class ScreenProjector {
 public:
  ScreenProjector(const OrbitCamera& camera, const std::optional<Rect>& view_rect);
  std::optional<Vec2f> operator()(const Vec3& world) const;
  // Whether both project every point to the same place: the same rectangle and matrix, bit for bit.
  bool same_as(const ScreenProjector& other) const;

 private:
  std::optional<Rect> rect_;
  Mat4f view_proj_;
};

}  // namespace palvex::viewport
