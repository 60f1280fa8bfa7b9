// The 3-D view as a Dear ImGui widget, and the renderer's state behind it.
//
// `Viewport` holds the scene, the camera, the GPU objects and offscreen targets, the pick state
// (in `scene.picks`), the view rectangle of the last frame, the overlay list and two flags the
// caller sets every frame. `Viewport::show`, once per frame inside the central panel, takes up
// the space offered, runs the camera animation and input, takes in finished picks and asks for
// new ones, keeps the targets at the view's pixel size, adds the frame's paint callback to the
// window's draw list and draws the overlays and the projection label on top.
#pragma once

#include "gpu/gpu.h"
#include "viewport/camera.h"
#include "viewport/overlay.h"
#include "viewport/paint_callback.h"
#include "viewport/render_pass.h"
#include "viewport/scene.h"
#include "viewport/view_input.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

struct ImDrawList;
struct ImFont;

namespace palvex::viewport {

// What the view did this frame, from Dear ImGui's interaction record of its rectangle.
struct ViewResponse {
  Rect rect;
  bool hovered = false;
  bool clicked = false;  // primary button or keyboard activation
  bool dragged = false;  // a button is held on the view
};

class Viewport {
 public:
  // Makes the long-lived GPU objects on `device` (which must outlive the viewport), an empty
  // scene, the default camera, no targets and no pick state.
  Viewport(gpu::Device& device, gpu::TextureFormat target_format);
  ~Viewport();

  Scene scene;
  OrbitCamera camera;
  // The view's rectangle (points) in the last frame; none before the first.
  std::optional<Rect> rect;
  // Set by the caller before every `show`.
  std::vector<Overlay> overlays;
  // Names the list in `overlays` for a caller that knows when it changes: a nonzero number the
  // same as the last drawn list's says it is that list, and the view does not compare them; 0
  // has the view compare the list with the one it drew last.
  uint64_t overlays_version = 0;
  bool placement_tool = false;  // a feature-picking tool is active: clicks make no selection pick
  bool pointer_taken = false;   // another control owns the pointer: no camera input, no picks
  // Fonts for the overlay labels (proportional) and the projection label (monospace); Dear
  // ImGui's default font when not set.
  ImFont* label_font = nullptr;
  ImFont* mono_font = nullptr;
  // Set by `show` when the view needs another frame without further input (an animation, a
  // pick in flight, a camera change); the shell then does not wait for events.
  bool repaint_requested = false;

  // The widget. `wheel` is this frame's wheel events with their modifiers; the paint callback
  // goes into `callbacks`, which the shell runs around Dear ImGui's drawing.
  ViewResponse show(PaintCallbacks& callbacks, std::span<const WheelEvent> wheel);
  // Takes in the picks that finished since the last frame, for a frame that shows them in what
  // it lays out before the view (the status bar's hover readout); that frame's `show` then takes
  // in none of its own.
  void take_in_picks();

  std::optional<Ray> pick_ray(Vec2f screen) const { return viewport::pick_ray(camera, rect, screen); }
  std::optional<Vec2f> project(const Vec3& world) const { return viewport::project(camera, rect, world); }
  // Draws a 3-D polyline as screen lines: the pieces of it that project.
  void paint_polyline(ImDrawList* painter, const std::vector<Vec3>& points, Rgb8 color, float width) const;
  void paint_polyline(ImDrawList* painter, const ScreenProjector& project, const std::vector<Vec3>& points, Rgb8 color,
                      float width) const;

  const RenderObjects& objects() const { return objects_; }
  const std::optional<RenderTargets>& targets() const { return targets_; }
  gpu::Device& device() const { return *device_; }

  // The frame's paint callback as built by the last `show` (for tests and the benchmark).
  const std::shared_ptr<ViewportPaintCallback>& last_callback() const { return last_callback_; }

 private:
  // The overlays last drawn, what they were made into and through which projection (viewport.cpp).
  struct OverlayBuffers;

  void camera_input(const ViewResponse& response, std::span<const WheelEvent> wheel, float aspect);
  void draw_overlays(ImDrawList* painter) const;

  gpu::Device* device_;
  RenderObjects objects_;
  std::optional<RenderTargets> targets_;
  std::shared_ptr<ViewportPaintCallback> last_callback_;
  // The scene pass last drawn into the targets, which the frames' callbacks share: a frame that
  // would draw the same keeps the image and only blits it.
  bool picks_taken_ = false;
  std::shared_ptr<std::optional<ScenePassKey>> drawn_scene_ = std::make_shared<std::optional<ScenePassKey>>();
  // Only what the last frame's overlays were made into: what is drawn depends on the overlays,
  // the camera and the view alone, so the drawing functions stay const.
  std::unique_ptr<OverlayBuffers> overlay_buffers_;
};

// The paint callback of one frame of `scene` seen by `camera` in a view of `aspect` (width /
// height) drawn into `targets`: a draw item and an instance record for every visible instance in
// scene order, the hover and selection washes on the items of the hovered and selected instances,
// the triad in the targets' corner, the background uniforms and `pick`, whose window marks the
// items that can reach it. The model uniforms must already hold every visible instance.
std::shared_ptr<ViewportPaintCallback> frame_paint_callback(const Scene& scene, const OrbitCamera& camera,
                                                            const RenderObjects& objects,
                                                            const RenderTargets& targets, float aspect, bool dark,
                                                            std::optional<PickRequest> pick);

// Whether the primary button went up this frame as a click: pressed and released without the
// pointer ever moving beyond Dear ImGui's drag threshold in between. A longer way is a drag.
bool primary_released_as_click();

// The pixel size of targets for a view of `width` × `height` points at `pixels_per_point`:
// nearest integers (halves away from zero, negatives 0), at least 1 and at most `max_size`.
std::array<uint32_t, 2> target_size(float width, float height, float pixels_per_point, uint32_t max_size);

// Whether an instance's box, moved by `model` and projected by `view_proj` into a W × H target,
// can reach the pixel window; true whenever the box reaches behind the eye.
bool bounds_reach_window(const Aabb& bounds, const Mat4& model, const Mat4f& view_proj, uint32_t width,
                         uint32_t height, const PickWindow& window);

}  // namespace palvex::viewport
