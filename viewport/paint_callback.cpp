/*
 * Carries custom GPU painting through one Dear ImGui frame. Shapes go into a draw list as
 * callbacks whose user data points at entries held here; their offscreen work is submitted
 * together, and each shape is painted when Dear ImGui reaches it in the list. The order in a frame
 * is add, prepare_all, drawing, clear: painting does nothing until a device is stored and a
 * non-zero surface size is set, and clearing early would leave the draw list with dangling
 * pointers.
 */
#include "viewport/paint_callback.h"

#include <algorithm>
#include <cmath>

#include "imgui.h"

namespace palvex::viewport {

// Points become pixels by subtracting the display origin and multiplying by the scale: a shape
// from 10 to 110 at origin 0 and scale 2 gives x 20 and width 200.
SurfaceRegion surface_region(PaintRect shape, PaintRect clip, float display_x, float display_y, float scale_x,
                             float scale_y, uint32_t surface_width, uint32_t surface_height) {
  SurfaceRegion r;
  const float sw = float(surface_width), sh = float(surface_height);
  auto to_px = [&](float v, float origin, float scale) { return (v - origin) * scale; };
  // The viewport keeps the shape's own size (the blit maps the whole target onto it); only the
  // part inside the surface is kept, since a viewport may not leave its attachment.
  float x0 = to_px(shape.min_x, display_x, scale_x), y0 = to_px(shape.min_y, display_y, scale_y);
  float x1 = to_px(shape.max_x, display_x, scale_x), y1 = to_px(shape.max_y, display_y, scale_y);
  float cx0 = std::clamp(x0, 0.0f, sw), cy0 = std::clamp(y0, 0.0f, sh);
  float cx1 = std::clamp(x1, 0.0f, sw), cy1 = std::clamp(y1, 0.0f, sh);
  // Written as a negated test so that NaN edges also give the empty region.
  if (!(cx1 > cx0 && cy1 > cy0)) return SurfaceRegion{};
  r.x = x0;
  r.y = y0;
  r.width = x1 - x0;
  r.height = y1 - y0;
  // Scissor: the clip rectangle cut to the shape and the surface, in whole pixels.
  float sx0 = std::max(cx0, to_px(clip.min_x, display_x, scale_x));
  float sy0 = std::max(cy0, to_px(clip.min_y, display_y, scale_y));
  float sx1 = std::min(cx1, to_px(clip.max_x, display_x, scale_x));
  float sy1 = std::min(cy1, to_px(clip.max_y, display_y, scale_y));
  if (!(sx1 > sx0 && sy1 > sy0)) return SurfaceRegion{};
  // Rounding outwards keeps partly covered pixels: edges 20.5 and 30.2 give x 20 and width 11.
  r.scissor_x = uint32_t(std::floor(sx0));
  r.scissor_y = uint32_t(std::floor(sy0));
  r.scissor_width = uint32_t(std::ceil(sx1)) - r.scissor_x;
  r.scissor_height = uint32_t(std::ceil(sy1)) - r.scissor_y;
  r.scissor_width = std::min(r.scissor_width, surface_width - r.scissor_x);
  r.scissor_height = std::min(r.scissor_height, surface_height - r.scissor_y);
  return r;
}

void PaintCallbacks::add(ImDrawList* list, PaintRect rect, std::shared_ptr<PaintCallback> callback) {
  // The entry keeps a raw `this`, so this object must stay at its address until the list has been
  // drawn.
  entries_.push_back(Entry{this, rect, std::move(callback)});
  list->AddCallback(&PaintCallbacks::draw_callback, &entries_.back());
  list->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
}

void PaintCallbacks::prepare_all(gpu::Device& device) {
  device_ = &device;
  if (entries_.empty()) return;
  auto encoder = device.create_command_encoder("palvex-viewport frame encoder");
  std::vector<gpu::CommandBuffer> extra;
  for (auto& e : entries_) {
    for (auto& cb : e.callback->prepare(device, device.queue(), encoder)) extra.push_back(std::move(cb));
  }
  // A second loop, so that every callback's prepare has run before the first finish_prepare.
  for (auto& e : entries_) {
    for (auto& cb : e.callback->finish_prepare(device, device.queue())) extra.push_back(std::move(cb));
  }
  // The shared encoder goes last, so the extra buffers run ahead of its passes.
  extra.push_back(encoder.finish());
  device.queue().submit(std::move(extra));
}

// True when there are no callbacks at all, so a caller that must notice a vanished shape has to
// compare the rectangles as well.
bool PaintCallbacks::paint_as_before() const {
  return std::all_of(entries_.begin(), entries_.end(), [](const Entry& e) { return e.callback->paints_as_before(); });
}

std::vector<PaintRect> PaintCallbacks::rects() const {
  std::vector<PaintRect> out;
  out.reserve(entries_.size());
  for (const Entry& e : entries_) out.push_back(e.rect);
  return out;
}

// Dear ImGui takes a plain function pointer, hence a static function that gets back to the object
// through the entry's owner.
void PaintCallbacks::draw_callback(const ImDrawList*, const ImDrawCmd* cmd) {
  auto* entry = static_cast<Entry*>(cmd->UserCallbackData);
  PaintCallbacks& self = *entry->owner;
  if (!self.device_ || self.surface_width_ == 0 || self.surface_height_ == 0) return;
  const ImDrawData* data = ImGui::GetDrawData();
  if (!data) return;
  PaintRect clip{cmd->ClipRect.x, cmd->ClipRect.y, cmd->ClipRect.z, cmd->ClipRect.w};
  SurfaceRegion region = surface_region(entry->rect, clip, data->DisplayPos.x, data->DisplayPos.y,
                                        data->FramebufferScale.x, data->FramebufferScale.y, self.surface_width_,
                                        self.surface_height_);
  if (region.scissor_width == 0 || region.scissor_height == 0) return;
  gpu::Device& device = *self.device_;
  auto encoder = device.create_command_encoder("palvex-viewport paint encoder");
  gpu::RenderPassColorAttachment color;
  color.view = device.surface_view(self.surface_width_, self.surface_height_);
  // Load keeps what is already on the surface; a clear would wipe all of it, since clearing
  // ignores the scissor.
  color.load_op = gpu::LoadOp::Load;
  {
    auto pass = encoder.begin_render_pass({"palvex-viewport paint pass", {color}, std::nullopt});
    // A viewport may not leave its attachment: a shape reaching past the window's edge (the
    // central panel never does) is drawn squeezed into the part that is inside.
    float x = std::max(region.x, 0.0f), y = std::max(region.y, 0.0f);
    // A region at x -20 with width 100 becomes x 0 and width 80.
    float w = std::min(region.x + region.width, float(self.surface_width_)) - x;
    float h = std::min(region.y + region.height, float(self.surface_height_)) - y;
    pass.set_viewport(x, y, w, h, 0.0f, 1.0f);
    pass.set_scissor_rect(region.scissor_x, region.scissor_y, region.scissor_width, region.scissor_height);
    entry->callback->paint(pass);
    pass.end();
  }
  device.queue().submit({encoder.finish()});
}

}  // namespace palvex::viewport
