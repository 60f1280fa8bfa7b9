/*
 * Pins down the orbit camera, its animation and the mapping between world points and view pixels.
 * Expected values are mostly worked out by hand from the default camera, which sits 3 from the
 * origin at yaw −π/4 and pitch 0.5. Many tests call frame_sphere first merely to have an animation
 * pending, then check whether the next action cancels it. Times are passed in as explicit points,
 * so no test sleeps.
 */
#include "viewport/camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace palvex::viewport {
namespace {

constexpr float PI = std::numbers::pi_v<float>;
using std::chrono::duration_cast;
using std::chrono::milliseconds;

// project() and the ray helpers work on Vec3, while the camera hands out Vec3f, so camera points
// are converted before they are passed on.
Vec3 to_f64(Vec3f v) { return {v.x, v.y, v.z}; }

// Returns clip coordinates before the perspective divide; callers divide by w themselves.
Vec4f clip_of(const OrbitCamera& cam, float aspect, Vec3f p) {
  return cam.view_proj(aspect) * Vec4f{p.x, p.y, p.z, 1.0f};
}

void expect_near(Vec3f a, Vec3f b, float tol) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

TEST(OrbitCamera, NewCameraLooksAtTheOriginFromItsDefaultAngles) {
  const OrbitCamera cam;
  const Vec3f eye = cam.eye();
  // The horizontal reach is 3·cos(0.5) = 2.6327, and cos(−π/4) scales it to 1.8616; the height is
  // 3·sin(0.5) = 1.4383. The literals below catch a mistake that the formula would share with the
  // camera.
  EXPECT_NEAR(eye.x, 3 * std::cos(0.5) * std::cos(-PI / 4), 1e-5);
  EXPECT_NEAR(eye.x, 1.8616f, 1e-4);
  EXPECT_NEAR(eye.y, -1.8616f, 1e-4);
  EXPECT_NEAR(eye.z, 1.4383f, 1e-4);
  // The view puts the eye at its origin and the target straight ahead at −distance.
  const Vec4f t = cam.view() * Vec4f{0, 0, 0, 1};
  EXPECT_NEAR(t.x, 0, 1e-6);
  EXPECT_NEAR(t.y, 0, 1e-6);
  EXPECT_NEAR(t.z, -3, 1e-5);
  // Right, up and forward are an orthonormal right-handed frame with up on the z side.
  const Vec3f f = cam.forward(), s = cam.right(), u = cam.up();
  EXPECT_NEAR(dot(f, s), 0, 1e-6);
  EXPECT_NEAR(dot(f, u), 0, 1e-6);
  EXPECT_GT(u.z, 0);
  expect_near(cross(s, u), -f, 1e-6);
}

TEST(OrbitCamera, DepthRunsFromNearAtZeroToFarAtOneInBothProjections) {
  for (const Projection p : {Projection::Perspective, Projection::Orthographic}) {
    OrbitCamera cam;
    cam.projection = p;
    const Vec3f eye = cam.eye(), f = cam.forward();
    // The points lie exactly on the clip planes, measured from the eye along the view axis, and
    // the divide by w makes one check serve both projections.
    const Vec4f n = clip_of(cam, 1.5f, eye + cam.near * f);
    const Vec4f fa = clip_of(cam, 1.5f, eye + cam.far * f);
    EXPECT_NEAR(n.z / n.w, 0.0f, 1e-4);
    EXPECT_NEAR(fa.z / fa.w, 1.0f, 1e-4);
  }
}

TEST(OrbitCamera, OrbitTurnsYawAndClampsPitchShortOfThePoles) {
  OrbitCamera cam;
  // Starts an animation, so that the check after the drag shows that orbiting cancels it.
  cam.frame_sphere({0, 0, 0}, 1);
  cam.orbit(10, 0);
  EXPECT_FALSE(cam.animation);
  // Ten units of drag turn the yaw by 0.1, so one unit is 0.01 radians, and dragging to the right
  // lowers it.
  EXPECT_FLOAT_EQ(cam.yaw, -PI / 4 - 0.1f);
  cam.orbit(0, 10000);  // a long downward drag
  // The limit of 1.5533 lies just under π/2 = 1.5708, so dragging never brings the view axis
  // parallel to z. The second drag is twice as long because it starts from the upper limit.
  EXPECT_FLOAT_EQ(cam.pitch, 1.5533f);
  cam.orbit(0, -20000);
  EXPECT_FLOAT_EQ(cam.pitch, -1.5533f);
}

TEST(OrbitCamera, ViewPresetsApplyInTheOrderOneThreeSevenZero) {
  struct Case {
    ViewPresetKeys keys;
    bool ctrl;
    float yaw, pitch;
  };
  // Differs from every preset yaw, so the key_7 cases prove that this key leaves the yaw alone.
  const float start_yaw = 0.3f;
  // Keys 1 and 3 set the yaw and level the pitch, 7 sets only the pitch, and 0 sets both whatever
  // ctrl says. With 1 and 7 together, key 1 gives (π/2, 0) and key 7 then replaces the pitch,
  // giving (π/2, π/2).
  const Case cases[] = {
      {{.key_1 = true}, false, PI / 2, 0},
      {{.key_1 = true}, true, -PI / 2, 0},
      {{.key_3 = true}, false, 0, 0},
      {{.key_3 = true}, true, PI, 0},
      {{.key_7 = true}, false, start_yaw, PI / 2},
      {{.key_7 = true}, true, start_yaw, -PI / 2},
      {{.key_0 = true}, true, -PI / 4, 0.6154797f},
      // Several at once: each over the previous one.
      {{.key_1 = true, .key_3 = true}, false, 0, 0},
      {{.key_1 = true, .key_7 = true}, false, PI / 2, PI / 2},
      {{.key_3 = true, .key_7 = true}, true, PI, -PI / 2},
      {{.key_7 = true, .key_0 = true}, false, -PI / 4, 0.6154797f},
  };
  for (const Case& c : cases) {
    OrbitCamera cam;
    cam.yaw = start_yaw;
    cam.frame_sphere({1, 2, 3}, 1);
    EXPECT_TRUE(cam.apply_view_presets(c.keys, c.ctrl));
    // Exact comparison holds because presets assign their angles. They also reach ±π/2, which the
    // clamp in orbit() does not allow.
    EXPECT_EQ(cam.yaw, c.yaw);
    EXPECT_EQ(cam.pitch, c.pitch);
    EXPECT_FALSE(cam.animation) << "presets are immediate";
  }
  OrbitCamera idle;
  idle.frame_sphere({1, 2, 3}, 1);
  // Ctrl alone is no preset: the call reports false and leaves the pending animation running.
  EXPECT_FALSE(idle.apply_view_presets({}, true));
  EXPECT_TRUE(idle.animation) << "no key, no change";
}

TEST(OrbitCamera, LookingStraightDownUsesYAsReferenceUp) {
  OrbitCamera cam;
  ASSERT_TRUE(cam.apply_view_presets({.key_7 = true}, true));
  EXPECT_EQ(cam.pitch, -PI / 2);
  // At pitch −π/2 the view axis runs along z, so a cross product with z would vanish and the
  // matrix would fill with non-finite values. Another reference axis avoids that.
  EXPECT_EQ(cam.reference_up(), (Vec3f{0, 1, 0}));
  const Mat4f vp = cam.view_proj(1.0f);
  for (const float v : vp.m) EXPECT_TRUE(std::isfinite(v));
  // The target still lands in the middle of the view.
  const Vec4f c = vp * Vec4f{0, 0, 0, 1};
  EXPECT_NEAR(c.x / c.w, 0, 1e-5);
  EXPECT_NEAR(c.y / c.w, 0, 1e-5);
  OrbitCamera level;
  EXPECT_EQ(level.reference_up(), (Vec3f{0, 0, 1}));
}

TEST(OrbitCamera, WheelZoomFactorIsClamped) {
  struct Case {
    float scroll, distance;
  };
  // The factor is 1 − 0.001·scroll, held between 0.1 and 10. Scroll 120 gives 0.88; 950 would give
  // 0.05 and is raised to 0.1; −9500 would give 10.5 and is lowered to 10. The largest result, 30,
  // stays below the distance limit, so only the factor's clamp is at work.
  const Case cases[] = {{120, 3 * 0.88f}, {950, 3 * 0.1f}, {5000, 3 * 0.1f}, {-9500, 3 * 10.0f}, {-120, 3 * 1.12f}};
  for (const Case& c : cases) {
    OrbitCamera cam;
    cam.zoom_at(c.scroll, 0, 0, 1.5f);
    EXPECT_NEAR(cam.distance, c.distance, 1e-5) << c.scroll;
    // Zooming at the centre slides the eye along the view axis only.
    expect_near(cam.target, {0, 0, 0}, 1e-5);
  }
}

TEST(OrbitCamera, WheelZoomStopsAtTheDistanceLimits) {
  OrbitCamera cam;
  cam.distance = 2 * cam.near;
  cam.target = {1, 2, 3};
  cam.frame_sphere({5, 5, 5}, 1);
  // Framing replaced both clip planes, and the distance limits derive from them, so they are set
  // again by hand. The lower limit is then 2·0.01 = 0.02.
  cam.near = 0.01f;
  cam.far = 100;
  // The factor 0.88 would bring the distance below the limit, so it stays. The pointer is off
  // centre on purpose: with no change of distance the target must not slide either.
  cam.zoom_at(120, 0.7f, -0.4f, 1.5f);
  EXPECT_EQ(cam.distance, 2 * cam.near);
  EXPECT_EQ(cam.target, (Vec3f{1, 2, 3}));
  EXPECT_FALSE(cam.animation) << "only the animation was cancelled";
  OrbitCamera far_out;
  far_out.distance = 50;
  // The factor is 6, but 50 is already half the default far plane of 100.
  far_out.zoom_at(-5000, 0, 0, 1);
  EXPECT_EQ(far_out.distance, 50);  // far / 2
}

TEST(OrbitCamera, WheelZoomKeepsThePointUnderThePointer) {
  for (const Projection proj : {Projection::Perspective, Projection::Orthographic}) {
    OrbitCamera cam;
    cam.projection = proj;
    const float aspect = 1.6f, ndc_x = 0.5f, ndc_y = -0.3f;
    // A point on the target plane under the pointer: its ndc must not move.
    const float t = std::tan(cam.fov_y / 2);
    // At the target's depth the view is t·distance high from its centre to its edge and aspect
    // times that wide, so scaling by the ndc values gives the world point under the pointer.
    const Vec3f p = cam.target + (aspect * ndc_x * t * cam.distance) * cam.right() +
                    (ndc_y * t * cam.distance) * cam.up();
    const float yaw = cam.yaw, pitch = cam.pitch;
    cam.zoom_at(300, ndc_x, ndc_y, aspect);
    // Scroll 300 gives the factor 0.7, so 3 becomes 2.1. The point keeps its ndc if the target
    // moves 0.3 of the way towards it, as its offset then shrinks in step with the distance.
    EXPECT_NEAR(cam.distance, 3 * 0.7f, 1e-5);
    EXPECT_EQ(cam.yaw, yaw);
    EXPECT_EQ(cam.pitch, pitch);
    const Vec4f c = clip_of(cam, aspect, p);
    if (proj == Projection::Perspective) {
      EXPECT_NEAR(c.x / c.w, ndc_x, 1e-4);
      EXPECT_NEAR(c.y / c.w, ndc_y, 1e-4);
    }
    // The target moved towards the pointer's side.
    EXPECT_GT(dot(cam.target, cam.right()), 0.0f);
  }
}

TEST(OrbitCamera, PanMovesTheTargetAgainstTheDrag) {
  OrbitCamera cam;
  cam.frame_sphere({0, 0, 0}, 1);
  const Vec3f s = cam.right(), u = cam.up();
  cam.pan(10, 4);
  EXPECT_FALSE(cam.animation);
  // The step grows with the distance, here 0.0045 per unit of drag. The drag (10, 4) therefore
  // moves the target by −0.045 along right and +0.018 along up.
  const float k = 0.0015f * 3.0f;
  expect_near(cam.target, s * (-k * 10) + u * (k * 4), 1e-6);
  // Dragging right shows the old target to the right of the centre; down shows it lower.
  const auto old = project(cam, Rect{{0, 0}, {200, 100}}, {0, 0, 0});
  ASSERT_TRUE(old);
  EXPECT_GT(old->x, 100);
  EXPECT_GT(old->y, 50);
}

TEST(OrbitCamera, FrameSphereSetsClipPlanesAtOnceAndAnimatesTheDistance) {
  struct Case {
    float radius, near, far, goal;
  };
  const float sin8 = std::sin(PI / 8);
  // Near is 0.01 times the radius, held to 1e-6 to 1, and far is 1000 times it, held to 100 to
  // 1e6. The goal is 1.2·radius/sin(π/8), so radius 0.5 gives 0.6/0.38268 = 1.5679. Zero and NaN
  // both count as a radius of 1e-6, which keeps the goal positive.
  const Case cases[] = {
      {0.5f, 0.005f, 500, 1.2f * 0.5f / sin8},
      {0, 1e-6f, 100, 1.2e-6f / sin8},
      {std::numeric_limits<float>::quiet_NaN(), 1e-6f, 100, 1.2e-6f / sin8},
      {1e9f, 1, 1e6f, 5e5f},  // the goal is held to far / 2
  };
  EXPECT_NEAR(1.2f * 0.5f / sin8, 1.5679f, 1e-4);
  EXPECT_NEAR(1.2e-6f / sin8, 3.1357e-6f, 1e-9);
  for (const Case& c : cases) {
    OrbitCamera cam;
    // A yaw other than the default shows that framing animates towards the camera's current angles
    // and does not reset them.
    cam.yaw = 2.5f;
    const Clock::time_point now = Clock::now();
    cam.frame_sphere({1, 2, 3}, c.radius, now);
    EXPECT_FLOAT_EQ(cam.near, c.near);
    EXPECT_FLOAT_EQ(cam.far, c.far);
    ASSERT_TRUE(cam.animation);
    EXPECT_FLOAT_EQ(cam.animation->to_distance, c.goal);
    EXPECT_EQ(cam.animation->to_target, (Vec3f{1, 2, 3}));
    EXPECT_EQ(cam.animation->to_yaw, 2.5f);
    EXPECT_EQ(cam.animation->to_pitch, 0.5f);
    EXPECT_EQ(cam.animation->start, now);
    EXPECT_FLOAT_EQ(cam.animation->duration, 0.18f);
    EXPECT_EQ(cam.distance, 3.0f) << "the camera itself moves only when sampled";
  }
}

TEST(CameraAnimation, SamplesEaseOutAndFinishAtTheGoal) {
  CameraAnimation a;
  a.start = Clock::now();
  a.from_target = {0, 0, 0};
  a.to_target = {8, 0, -8};
  a.from_distance = 3;
  a.to_distance = 1;
  a.from_yaw = 0;
  a.to_yaw = 1;
  a.from_pitch = 0.5f;
  a.to_pitch = 0.5f;
  // Half of the default 0.18 s has passed. The cubic ease-out gives 1 − 0.5³ = 0.875, so the
  // distance is 3·0.125 + 1·0.875 = 1.25 and the target's x is 8·0.875 = 7.
  const CameraSample half = a.sample(a.start + milliseconds(90));
  EXPECT_FALSE(half.done);
  EXPECT_NEAR(half.yaw, 0.875f, 1e-5);
  EXPECT_NEAR(half.distance, 3 * 0.125f + 0.875f, 1e-5);
  EXPECT_NEAR(half.target.x, 7.0f, 1e-4);
  EXPECT_NEAR(half.target.z, -7.0f, 1e-4);
  // A time before the start counts as the start, so the sample does not extrapolate backwards.
  const CameraSample before = a.sample(a.start - milliseconds(50));
  EXPECT_FALSE(before.done);
  EXPECT_EQ(before.distance, 3);
  const CameraSample end = a.sample(a.start + milliseconds(180));
  // The end yields the goal exactly, with no rounding left over from the blend.
  EXPECT_TRUE(end.done);
  EXPECT_EQ(end.distance, 1);
  EXPECT_EQ(end.target, (Vec3f{8, 0, -8}));
  // A zero duration is finished at its very start.
  CameraAnimation instant = a;
  instant.duration = 0;
  EXPECT_TRUE(instant.sample(a.start).done);
}

TEST(CameraAnimation, AdvancingAppliesSamplesAndDropsTheFinishedAnimation) {
  OrbitCamera cam;
  const Clock::time_point t0 = Clock::now();
  cam.frame_sphere({1, 0, 0}, 0.5f, t0);
  // True means that the animation goes on. The call that reaches the end still applies the goal
  // but returns false and drops the animation, and later calls find none and return false too.
  EXPECT_TRUE(cam.advance_animation(t0 + milliseconds(90)));
  EXPECT_NEAR(cam.target.x, 0.875f, 1e-5);
  EXPECT_FALSE(cam.advance_animation(t0 + milliseconds(200)));
  EXPECT_FALSE(cam.animation);
  EXPECT_EQ(cam.target, (Vec3f{1, 0, 0}));
  EXPECT_NEAR(cam.distance, 1.5679f, 1e-4);
  EXPECT_FALSE(cam.advance_animation(t0 + milliseconds(300)));
}

TEST(OrbitCamera, AxesTriadShowsOnlyTheRotation) {
  OrbitCamera a;
  OrbitCamera b = a;
  // Only the target and the distance differ from `a`, so equal matrices show that neither enters
  // the triad.
  b.target = {4, -2, 7};
  b.distance = 40;
  const Mat4f ma = a.axes_gizmo_view_proj();
  const Mat4f mb = b.axes_gizmo_view_proj();
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(ma.m[i], mb.m[i], 1e-5);
  // The origin sits in the middle of the corner box, the unit axes inside it.
  const Vec4f o = ma * Vec4f{0, 0, 0, 1};
  EXPECT_NEAR(o.x, 0, 1e-6);
  EXPECT_NEAR(o.y, 0, 1e-6);
  const Vec4f x = ma * Vec4f{1, 0, 0, 1};
  EXPECT_LT(std::fabs(x.x), 1.0f);
  EXPECT_GT(x.z, 0.0f);
  EXPECT_LT(x.z, 1.0f);
}

TEST(ViewGeometry, ProjectAndPickRayNeedAViewRectangle) {
  const OrbitCamera cam;
  EXPECT_FALSE(project(cam, std::nullopt, {0, 0, 0}));
  EXPECT_FALSE(pick_ray(cam, std::nullopt, {10, 10}));
  // Here the rectangle has no width, and the next one has a negative height. Neither can turn a
  // pixel into ndc, so no ray comes back.
  EXPECT_FALSE(pick_ray(cam, Rect{{10, 10}, {10, 50}}, {10, 10}));
  EXPECT_FALSE(pick_ray(cam, Rect{{10, 10}, {50, 5}}, {10, 10}));
}

TEST(ViewGeometry, ProjectPlacesTheTargetInTheCentreAndDropsPointsBehind) {
  OrbitCamera cam;
  const Rect rect{{10, 20}, {310, 220}};
  const auto centre = project(cam, rect, {0, 0, 0});
  ASSERT_TRUE(centre);
  EXPECT_NEAR(centre->x, 160, 1e-3);
  EXPECT_NEAR(centre->y, 120, 1e-3);
  // The target mirrored through the eye. It lies on the view axis, so without a check for points
  // behind, the divide by a negative w would put it in the centre of the view.
  const Vec3f behind = cam.eye() + (cam.eye() - cam.target);
  EXPECT_FALSE(project(cam, rect, to_f64(behind)));
  // Beyond the far plane is out of the depth range too.
  EXPECT_FALSE(project(cam, rect, to_f64(cam.eye() + 150.0f * cam.forward())));
  // A zero-sized rectangle still projects, with the aspect of sizes of at least 1.
  EXPECT_TRUE(project(cam, Rect{{5, 5}, {5, 5}}, {0, 0, 0}));
}

TEST(ViewGeometry, PickRayRunsThroughTheProjectedPoint) {
  for (const Projection proj : {Projection::Perspective, Projection::Orthographic}) {
    OrbitCamera cam;
    cam.projection = proj;
    const Rect rect{{10, 20}, {410, 320}};
    const auto centre_ray = pick_ray(cam, rect, {210, 170});
    ASSERT_TRUE(centre_ray);
    EXPECT_NEAR(palvex::length(centre_ray->direction), 1.0, 1e-12);
    // Through the centre: along the view axis, passing the target.
    const Vec3 f = to_f64(cam.forward());
    EXPECT_NEAR(palvex::dot(centre_ray->direction, f), 1.0, 1e-5);
    const Vec3 to_target = sub({0, 0, 0}, centre_ray->origin);
    // The direction has unit length, so the length of this cross product is the target's distance
    // from the ray.
    EXPECT_NEAR(palvex::length(palvex::cross(to_target, centre_ray->direction)), 0.0, 1e-4);
    // Off centre: a point along the ray projects back under the pointer.
    const Vec2f p{60, 290};
    const auto ray = pick_ray(cam, rect, p);
    ASSERT_TRUE(ray);
    const Vec3 q = add(ray->origin, scale(ray->direction, 2.5));
    const auto back = project(cam, rect, q);
    ASSERT_TRUE(back);
    EXPECT_NEAR(back->x, p.x, 1e-2);
    EXPECT_NEAR(back->y, p.y, 1e-2);
    // Orthographic rays are parallel to the view axis wherever the pointer is; only their origins
    // differ.
    if (proj == Projection::Orthographic) {
      EXPECT_NEAR(palvex::dot(ray->direction, f), 1.0, 1e-5);
    }
  }
}

TEST(ViewGeometry, OrthographicKeepsTheApparentSizeAtTheTarget) {
  OrbitCamera cam;
  const Rect rect{{0, 0}, {400, 300}};
  // The point lies in the plane through the target facing the camera, the one depth at which both
  // projections agree on size.
  const Vec3 edge = to_f64(cam.target + 0.4f * cam.right() + 0.25f * cam.up());
  const auto persp = project(cam, rect, edge);
  cam.toggle_projection();
  EXPECT_EQ(cam.projection, Projection::Orthographic);
  const auto ortho = project(cam, rect, edge);
  ASSERT_TRUE(persp && ortho);
  EXPECT_NEAR(persp->x, ortho->x, 1e-2);
  EXPECT_NEAR(persp->y, ortho->y, 1e-2);
  // Guards the comparison: a point at the centre, x = 200, would match in both projections
  // whatever the scale.
  EXPECT_NE(persp->x, 200.0f);
  cam.toggle_projection();
  EXPECT_EQ(cam.projection, Projection::Perspective);
}

TEST(MathF32, InverseUndoesTheViewProjectionAndRefusesSingularMatrices) {
  const OrbitCamera cam;
  const Mat4f vp = cam.view_proj(1.3f);
  const auto inv = inverse(vp);
  ASSERT_TRUE(inv);
  const Mat4f id = *inv * vp;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(id.at(r, c), r == c ? 1.0f : 0.0f, 1e-4);
  }
  Mat4f singular = Mat4f::identity();
  // A zero on the diagonal makes the determinant zero. inverse() then returns nothing, and
  // inverse_or_identity() falls back to the identity.
  singular.at(2, 2) = 0;
  EXPECT_FALSE(inverse(singular));
  EXPECT_EQ(inverse_or_identity(singular), Mat4f::identity());
}

}  // namespace
}  // namespace palvex::viewport
