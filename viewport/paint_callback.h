// Custom GPU painting inside Dear ImGui's frame.
//
// A widget adds a `PaintCallback` as a shape over a rectangle of its draw list. After the frame's
// update the shell runs every callback's `prepare` on one command encoder (offscreen passes,
// uniform writes) and submits it; then, while Dear ImGui draws its lists, each shape calls its
// callback's `paint` with a render pass on the window's surface restricted to the shape's
// rectangle and clip. Dear ImGui's own render state is set again right after each shape.
#pragma once

#include "gpu/gpu.h"

#include <deque>
#include <memory>
#include <vector>

struct ImDrawList;
struct ImDrawCmd;

namespace palvex::viewport {

class PaintCallback {
 public:
  virtual ~PaintCallback() = default;
  // Records this frame's offscreen work on the shell's encoder; returns extra command buffers
  // to submit before it.
  virtual std::vector<gpu::CommandBuffer> prepare(gpu::Device& device, gpu::Queue& queue,
                                                  gpu::CommandEncoder& encoder) = 0;
  virtual std::vector<gpu::CommandBuffer> finish_prepare(gpu::Device&, gpu::Queue&) { return {}; }
  // Draws into the window inside Dear ImGui's painting.
  virtual void paint(gpu::RenderPassEncoder& pass) = 0;
  // After `prepare`: whether `paint` puts the same pixels into the same rectangle as the
  // callback of the frame before did. Unknown means no.
  virtual bool paints_as_before() const { return false; }
};

// Rectangles in Dear ImGui's coordinates (points).
struct PaintRect {
  float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
};

// The surface rectangle (pixels, from the top-left) that a paint call draws into, and its
// scissor: the shape's rectangle and its clip rectangle scaled by the framebuffer scale and cut to
// the surface. Empty (width or height 0) when nothing of the shape is visible.
struct SurfaceRegion {
  float x = 0, y = 0, width = 0, height = 0;
  uint32_t scissor_x = 0, scissor_y = 0, scissor_width = 0, scissor_height = 0;
};
SurfaceRegion surface_region(PaintRect shape, PaintRect clip, float display_x, float display_y, float scale_x,
                             float scale_y, uint32_t surface_width, uint32_t surface_height);

// One frame's paint callbacks, owned by the shell.
class PaintCallbacks {
 public:
  // Adds the callback as a shape over `rect` to the draw list, followed by a reset of Dear
  // ImGui's render state.
  void add(ImDrawList* list, PaintRect rect, std::shared_ptr<PaintCallback> callback);
  // Runs every prepare step on one encoder and submits it. Call after the frame's update,
  // before Dear ImGui draws.
  void prepare_all(gpu::Device& device);
  // The surface that paint steps draw into while Dear ImGui draws the frame.
  void set_surface(uint32_t width, uint32_t height) {
    surface_width_ = width;
    surface_height_ = height;
  }
  // Drops the frame's callbacks (after Dear ImGui has drawn).
  void clear() { entries_.clear(); }
  size_t size() const { return entries_.size(); }
  // After `prepare_all`: whether every callback paints what it painted in the frame before.
  bool paint_as_before() const;
  // The rectangles of this frame's shapes, in the order they were added.
  std::vector<PaintRect> rects() const;

 private:
  struct Entry {
    PaintCallbacks* owner;
    PaintRect rect;
    std::shared_ptr<PaintCallback> callback;
  };
  static void draw_callback(const ImDrawList* list, const ImDrawCmd* cmd);
  gpu::Device* device_ = nullptr;
  uint32_t surface_width_ = 0, surface_height_ = 0;
  std::deque<Entry> entries_;  // stable addresses: the draw list holds pointers to entries
};

}  // namespace palvex::viewport
