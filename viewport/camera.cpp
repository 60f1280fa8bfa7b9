/*
 * Derives eye, basis vectors and matrices on demand from a target, a distance and two angles, so
 * they follow a change of that state at once. Orbit, pan and zoom edit the state directly and
 * first drop a running animation, since advance_animation would otherwise overwrite their result
 * on the next frame. frame_sphere leaves the motion to advance_animation, which the caller runs
 * frame by frame until it returns false. Picking inverts the view-projection matrix that
 * projection applies forwards.
 */
#include "viewport/camera.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace palvex::viewport {

namespace {

constexpr float PI = std::numbers::pi_v<float>;

Vec3f lerp(Vec3f a, Vec3f b, float e) { return a * (1.0f - e) + b * e; }
float lerp(float a, float b, float e) { return a * (1.0f - e) + b * e; }

// An angle difference brought into [−π, π], so an animated turn takes the short way round.
float wrap_angle(float a) {
  while (a > PI) a -= 2.0f * PI;
  while (a < -PI) a += 2.0f * PI;
  // 3π/2 comes out as −π/2; a NaN fails both loop tests and passes through.
  return a;
}

// Unit vector or zero, in f64: the pointer ray's direction.
std::optional<Vec3> unit_or_none(const Vec3& v) {
  const Vec3 n = normalize_or_zero(v);
  if (n[0] == 0.0 && n[1] == 0.0 && n[2] == 0.0) return std::nullopt;
  return n;
}

}  // namespace

CameraSample CameraAnimation::sample(Clock::time_point now) const {
  const float elapsed = now < start ? 0.0f : std::chrono::duration<float>(now - start).count();
  // The zero test comes first, so the division below never sees a zero duration.
  if (duration == 0.0f || elapsed >= duration) {
    return {to_target, to_distance, to_yaw, to_pitch, true};
  }
  const float t = std::min(elapsed / duration, 1.0f);
  const float k = 1.0f - t;
  // Fast start, soft landing: halfway through the time, k is 0.5 and e is 1 − 0.125 = 0.875.
  const float e = 1.0f - k * k * k;
  return {lerp(from_target, to_target, e), lerp(from_distance, to_distance, e), lerp(from_yaw, to_yaw, e),
          lerp(from_pitch, to_pitch, e), false};
}

Vec3f OrbitCamera::eye() const {
  const float cp = std::cos(pitch);
  // Spherical coordinates around the target: yaw 0 and pitch 0 put the eye on the target's +x
  // side, and a positive pitch lifts it along z.
  return target + distance * Vec3f{cp * std::cos(yaw), cp * std::sin(yaw), std::sin(pitch)};
}

Vec3f OrbitCamera::forward() const { return normalize(target - eye()); }

Vec3f OrbitCamera::reference_up() const {
  // A view direction almost parallel to z would make the cross product in right() shrink towards
  // zero, leaving normalize nothing reliable to scale.
  return std::fabs(forward().z) > 0.999f ? Vec3f{0, 1, 0} : Vec3f{0, 0, 1};
}

Vec3f OrbitCamera::right() const { return normalize(cross(forward(), reference_up())); }

Vec3f OrbitCamera::up() const { return normalize(cross(right(), forward())); }

Mat4f OrbitCamera::view() const { return look_at_rh(eye(), target, up()); }

Mat4f OrbitCamera::projection_matrix(float aspect) const {
  if (projection == Projection::Orthographic) {
    // Half the frustum's height at the target: distance 3 with a fov_y of π/4 gives 3 · tan(π/8) ≈
    // 1.24. Zooming therefore also works here, through distance.
    const float h = distance * std::tan(0.5f * fov_y);
    const float w = aspect * h;
    return orthographic_rh(-w, w, -h, h, near, far);
  }
  return perspective_rh(fov_y, aspect, near, far);
}

Mat4f OrbitCamera::view_proj(float aspect) const { return projection_matrix(aspect) * view(); }

Mat4f OrbitCamera::axes_gizmo_view_proj() const {
  // A fixed 3 units from the origin, so pan and zoom leave the triad's size and place alone. The
  // depth range 0.1 to 10 below has to enclose that distance.
  const Vec3f from = 3.0f * normalize(eye() - target);
  const Vec3f f = normalize(-from);
  const Vec3f ref = std::fabs(f.z) > 0.999f ? Vec3f{0, 1, 0} : Vec3f{0, 0, 1};
  const Vec3f s = normalize(cross(f, ref));
  const Vec3f u = normalize(cross(s, f));
  return orthographic_rh(-1.3f, 1.3f, -1.3f, 1.3f, 0.1f, 10.0f) * look_at_rh(from, Vec3f{0, 0, 0}, u);
}

void OrbitCamera::orbit(float dx, float dy) {
  animation.reset();
  yaw -= ORBIT_RADIANS_PER_POINT * dx;
  pitch = std::clamp(pitch + ORBIT_RADIANS_PER_POINT * dy, -MAX_PITCH, MAX_PITCH);
}

void OrbitCamera::pan(float dx, float dy) {
  animation.reset();
  const float k = PAN_PER_POINT_AND_METRE * distance;
  const Vec3f s = right();
  const Vec3f u = up();
  // The target moves against the drag, so the scene moves with it. dy counts downwards, hence its
  // opposite sign. The step grows with distance, which keeps the drag feeling alike at each zoom
  // level.
  target = target + s * (-k * dx) + u * (k * dy);
}

void OrbitCamera::zoom_at(float scroll, float ndc_x, float ndc_y, float aspect) {
  animation.reset();
  // A scroll of 100 gives factor 0.9, so distance 3 becomes 2.7. The clamp keeps a huge scroll
  // from making the factor zero or negative.
  const float factor = std::clamp(1.0f - ZOOM_PER_POINT * scroll, 0.1f, 10.0f);
  // Keeps the target between the clip planes, with a factor of two to spare on both sides.
  const float w = std::clamp(factor * distance, 2.0f * near, far / 2.0f);
  if (std::fabs(distance - w) < FLT_EPSILON) return;
  const Vec3f f = forward();
  const Vec3f s = right();
  const Vec3f u = up();
  const float t = std::tan(0.5f * fov_y);
  // Moving the eye along the ray under the pointer keeps that point under the pointer.
  const Vec3f p = normalize(f + (aspect * ndc_x * t) * s + (ndc_y * t) * u);
  const Vec3f new_eye = eye() + (distance - w) * p;
  // The view direction is unchanged: the target is placed again at distance w straight ahead of
  // the moved eye, so yaw and pitch stay valid.
  target = new_eye + w * f;
  distance = w;
}

void OrbitCamera::frame_sphere(Vec3f centre, float radius, Clock::time_point now) {
  const float r = radius >= 1e-6f ? radius : 1e-6f;  // NaN too
  near = std::clamp(0.01f * r, 1e-6f, 1.0f);
  far = std::clamp(1000.0f * r, 100.0f, 1e6f);
  // A sphere fills the view's height at r / sin(fov_y / 2); 1.2 adds a margin. Radius 1 with a
  // fov_y of π/4 gives about 3.14. The planes must be set first, as they bound this clamp; their
  // own limits keep 2 · near at most 2 and far / 2 at least 50.
  const float goal = std::clamp(1.2f * r / std::sin(0.5f * fov_y), 2.0f * near, far / 2.0f);
  CameraAnimation a;
  a.start = now;
  a.duration = CAMERA_ANIMATION_SECONDS;
  a.from_target = target;
  a.to_target = centre;
  a.from_distance = distance;
  a.to_distance = goal;
  a.from_yaw = yaw;
  a.to_yaw = yaw + wrap_angle(yaw - yaw);
  a.from_pitch = pitch;
  a.to_pitch = pitch;
  animation = a;
}

bool OrbitCamera::apply_view_presets(ViewPresetKeys keys, bool ctrl) {
  if (!keys.any()) return false;
  animation.reset();
  if (keys.key_1) {
    yaw = ctrl ? -PI / 2 : PI / 2;
    pitch = 0;
  }
  if (keys.key_3) {
    yaw = ctrl ? PI : 0.0f;
    pitch = 0;
  }
  // Yaw stays as it was, or as key 1 or 3 has just set it. This pitch lies beyond MAX_PITCH, so
  // the next orbit clamps it back.
  if (keys.key_7) pitch = ctrl ? -PI / 2 : PI / 2;
  if (keys.key_0) {
    yaw = -PI / 4;
    pitch = ISOMETRIC_PITCH;
  }
  return true;
}

void OrbitCamera::toggle_projection() {
  projection = projection == Projection::Perspective ? Projection::Orthographic : Projection::Perspective;
}

bool OrbitCamera::advance_animation(Clock::time_point now) {
  if (!animation) return false;
  const CameraSample s = animation->sample(now);
  // The last sample is applied before the animation is dropped, so the camera lands on the goal
  // values.
  target = s.target;
  distance = s.distance;
  yaw = s.yaw;
  pitch = s.pitch;
  if (s.done) {
    animation.reset();
    return false;
  }
  return true;
}

std::optional<Ray> pick_ray(const OrbitCamera& camera, const std::optional<Rect>& view_rect, Vec2f p) {
  if (!view_rect) return std::nullopt;
  const float width = view_rect->width();
  const float height = view_rect->height();
  // Written as negations so that a NaN size is refused too.
  if (!(width > 0.0f) || !(height > 0.0f)) return std::nullopt;
  const std::optional<Mat4d> inv = inverse(to_f64(camera.view_proj(width / height)));
  if (!inv) return std::nullopt;
  const double ndc_x = 2.0 * (double(p.x) - view_rect->min.x) / width - 1.0;
  // Screen y runs down and clip y up: in a view 600 high, a point 150 below the top gives 1 − 0.5
  // = 0.5.
  const double ndc_y = 1.0 - 2.0 * (double(p.y) - view_rect->min.y) / height;
  // Depth 0 is the near plane and 1 the far plane. Joining the two unprojected points works for
  // both projections, and the ray starts on the near plane, not at the eye.
  const Vec4d n = *inv * Vec4d{ndc_x, ndc_y, 0.0, 1.0};
  const Vec4d f = *inv * Vec4d{ndc_x, ndc_y, 1.0, 1.0};
  if (n.w == 0.0 || f.w == 0.0) return std::nullopt;
  const Vec3 near_point{n.x / n.w, n.y / n.w, n.z / n.w};
  const Vec3 far_point{f.x / f.w, f.y / f.w, f.z / f.w};
  const std::optional<Vec3> dir = unit_or_none(sub(far_point, near_point));
  if (!dir) return std::nullopt;
  return Ray{near_point, *dir};
}

namespace {

float view_aspect(const Rect& rect) {
  const Vec2f size = rect.max - rect.min;
  // At least one point each way, so a collapsed rectangle cannot cause a division by zero.
  return std::max(size.x, 1.0f) / std::max(size.y, 1.0f);
}

std::optional<Vec2f> project_clip(const Mat4f& view_proj, const Rect& rect, const Vec3& world) {
  const Vec2f size = rect.max - rect.min;
  const Vec4f clip = view_proj * Vec4f{float(world[0]), float(world[1]), float(world[2]), 1.0f};
  // The sign of w is tested before the divisions that depend on it. Points off to the side still
  // get a position, which may lie outside the rectangle.
  if (clip.w <= 0.0f || std::fabs(clip.z / clip.w) > 1.0f) return std::nullopt;
  const float ndc_x = clip.x / clip.w;
  const float ndc_y = clip.y / clip.w;
  return Vec2f{rect.min.x + size.x * (0.5f + 0.5f * ndc_x), rect.min.y + size.y * (0.5f - 0.5f * ndc_y)};
}

}  // namespace

std::optional<Vec2f> project(const OrbitCamera& camera, const std::optional<Rect>& view_rect, const Vec3& world) {
  if (!view_rect) return std::nullopt;
  return project_clip(camera.view_proj(view_aspect(*view_rect)), *view_rect, world);
}

// Takes a snapshot: later camera changes do not reach this projector. Without a rectangle the
// matrix stays zero and is not used for projecting.
ScreenProjector::ScreenProjector(const OrbitCamera& camera, const std::optional<Rect>& view_rect)
    : rect_(view_rect), view_proj_(view_rect ? camera.view_proj(view_aspect(*view_rect)) : Mat4f{}) {}

std::optional<Vec2f> ScreenProjector::operator()(const Vec3& world) const {
  if (!rect_) return std::nullopt;
  return project_clip(view_proj_, *rect_, world);
}

bool ScreenProjector::same_as(const ScreenProjector& other) const {
  if (rect_.has_value() != other.rect_.has_value()) return false;
  // Comparing bytes means equal NaN bits match, while 0 and −0 count as different.
  if (rect_ && std::memcmp(&*rect_, &*other.rect_, sizeof(Rect)) != 0) return false;
  return std::memcmp(view_proj_.m.data(), other.view_proj_.m.data(), sizeof(view_proj_.m)) == 0;
}

}  // namespace palvex::viewport
