/*
 * Turns the pointer's position into the instance and triangle beneath it, over several frames.
 * request_pick decides whether this frame asks, and if so leaves a pending pick that shares a
 * result slot with the request it returns. Once the copy has been submitted, map_pick_readback
 * arranges for the texels to be stored in that slot, and pick_intake of a later frame empties it.
 * The slot's mutex guards just the slot; PickState has no lock of its own.
 */
#include "viewport/picking.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "viewport/gpu_mesh.h"
#include "viewport/scene.h"

namespace palvex::viewport {

void PickReadback::on_mapped(gpu::MapAsyncStatus status) {
  // Whatever happens, this completion is done with the buffer and the slot.
  gpu::BufferRef b = buffer.lock();
  buffer.reset();
  PickResultSlotRef slot = std::move(result);
  if (status != gpu::MapAsyncStatus::Success || !b) return;
  const std::span<const std::byte> bytes = b->get_mapped_range(0, b->size());
  // The last row needs no padding: 5 × 5 texels at a pitch of 256 take 256 × 4 + 20 = 1044 bytes.
  const uint64_t needed = height == 0 ? 0 : uint64_t(row_pitch) * (height - 1) + 4ull * width;
  if (bytes.size() < needed) {
    // Not the mapping that was asked for; the intake gives up on the empty slot.
    b->unmap();
    return;
  }
  std::vector<uint32_t> values;
  values.reserve(size_t(width) * height);
  for (uint32_t r = 0; r < height; ++r) {
    for (uint32_t c = 0; c < width; ++c) {
      const size_t at = size_t(row_pitch) * r + 4 * size_t(c);
      uint32_t v = 0;
      // Bytes are joined lowest first, so the value does not depend on the host's byte order.
      for (int i = 0; i < 4; ++i) v |= uint32_t(std::to_integer<uint8_t>(bytes[at + i])) << (8 * i);
      values.push_back(v);
    }
  }
  b->unmap();
  if (!slot) return;
  const std::lock_guard lock(slot->mutex);
  slot->values = std::move(values);
}

void map_pick_readback(const PickRequest& request) {
  PickReadback readback{request.readback, request.result, PICK_ROW_PITCH, request.window.width,
                        request.window.height};
  request.readback->map_async(0, request.readback->size(),
                              [readback = std::move(readback)](gpu::MapAsyncStatus status) mutable {
                                readback.on_mapped(status);
                              });
}

uint32_t round_to_u32(double v) {
  const double r = std::round(v);
  // The comparison is false for NaN too, which therefore gives 0; casting a value outside the u32
  // range would be undefined.
  if (!(r > 0.0)) return 0;
  if (r >= double(std::numeric_limits<uint32_t>::max())) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(r);
}

// At 2 pixels per point, 110.25 in a view starting at 10 gives 200.5, which rounds to 201 and is
// clamped to 199 in a target 200 wide.
Texel pointer_texel(Vec2f p, Vec2f view_min, float pixels_per_point, uint32_t width, uint32_t height) {
  const uint32_t x = round_to_u32((p.x - view_min.x) * pixels_per_point);
  const uint32_t y = round_to_u32((p.y - view_min.y) * pixels_per_point);
  return {std::min(x, width == 0 ? 0 : width - 1), std::min(y, height == 0 ? 0 : height - 1)};
}

PickWindow pick_window(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  const uint32_t w = std::min(PICK_WINDOW_MAX, width);
  const uint32_t h = std::min(PICK_WINDOW_MAX, height);
  const auto origin = [](uint32_t p, uint32_t size, uint32_t extent) {
    // The 2 is half of PICK_WINDOW_MAX, rounded down, and must change with it. In 100 columns,
    // texel 50 gives 48, texel 1 gives 0 and texel 99 gives min(97, 95) = 95. The size never
    // exceeds the extent, so the subtraction below cannot wrap.
    const uint32_t start = p >= 2 ? p - 2 : 0;
    return std::min(start, extent - size);
  };
  return {origin(x, w, width), origin(y, h, height), w, h};
}

PickDecision decide_pick_request(const PickRequestInputs& in) {
  using Action = PickDecision::Action;
  if (in.in_flight || in.instance_count == 0) return {};
  // A click goes ahead of hover and skips the key test, so a repeated click on one texel is picked
  // again.
  if (!in.pointer_taken && !in.placement_tool && in.clicked && in.click_texel) {
    return {Action::Request, PickKind::Click, *in.click_texel};
  }
  if (in.pointer_taken || !in.hover_texel) return {Action::ClearHover, PickKind::Hover, {}};
  // The key holds the camera too, so a view that moves under a resting pointer is picked anew.
  if (in.pick_key && *in.pick_key == PickKey{in.view_proj, *in.hover_texel}) return {};
  return {Action::Request, PickKind::Hover, *in.hover_texel};
}

std::optional<PickRequest> request_pick(PickState& state, gpu::Device& device, const PickRequestInputs& in,
                                        uint32_t width, uint32_t height) {
  const PickDecision d = decide_pick_request(in);
  switch (d.action) {
    case PickDecision::Action::None:
      return std::nullopt;
    case PickDecision::Action::ClearHover:
      state.hovered.reset();
      state.pick_key.reset();
      return std::nullopt;
    case PickDecision::Action::Request:
      break;
  }
  PickRequest request;
  request.window = pick_window(d.texel.x, d.texel.y, width, height);
  // Each request gets a fresh slot: a late completion of an abandoned pick fills its own slot and
  // cannot pass for this one's result.
  request.result = std::make_shared<PickResultSlot>();
  request.readback = device.create_buffer(
      {PICK_READBACK_LABEL, PICK_READBACK_BYTES, gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
  state.pending_pick = PendingPick{request.result, request.window, d.texel, 0, d.kind, request.readback};
  state.pick_key = PickKey{in.view_proj, d.texel};
  return request;
}

std::optional<uint32_t> nearest_pick_value(std::span<const uint32_t> values, const PickWindow& window, Texel pointer) {
  std::optional<uint32_t> best;
  int64_t best_d = 0;
  for (uint32_t r = 0; r < window.height; ++r) {
    for (uint32_t c = 0; c < window.width; ++c) {
      const size_t i = size_t(r) * window.width + c;
      if (i >= values.size()) return best;
      const uint32_t v = values[i];
      if (!pick_id_has_triangle(v)) continue;
      // Signed 64-bit terms let the difference go negative before it is squared: column 48 against
      // pointer 50 gives -2.
      const int64_t dx = int64_t(window.x) + c - pointer.x;
      const int64_t dy = int64_t(window.y) + r - pointer.y;
      const int64_t d = dx * dx + dy * dy;
      if (!best || d < best_d) {
        best = v;
        best_d = d;
      }
    }
  }
  return best;
}

std::optional<PickHit> resolve_pick_value(uint32_t value, const std::vector<SceneInstance>& instances) {
  const std::optional<uint32_t> triangle = pick_id_triangle(value);
  if (!triangle) return std::nullopt;
  const uint32_t slot = pick_id_slot(value);
  for (const SceneInstance& inst : instances) {
    if (inst.slot == slot) return PickHit{inst.id, *triangle};
  }
  return std::nullopt;
}

Mat4f pick_window_crop(const PickWindow& window, uint32_t width, uint32_t height) {
  // A view texel column is (x + 1) / 2 · W; minus the window's first column it must be
  // (x' + 1) / 2 · P, so x' = x · W / P + (W − 2 wx − P) / P. Rows run from the top, where y is
  // +1: the row is (1 − y) / 2 · H, so y' = y · H / P + (P − H + 2 wy) / P. In clip space the
  // offsets scale with w.
  const double p = PICK_WINDOW_MAX, w = width, h = height;
  Mat4f crop = Mat4f::identity();
  // For W = 100, P = 5 and wx = 48 the scale is 20 and the offset -0.2, so the window's left edge
  // at x = -0.04 lands on -1.
  crop.at(0, 0) = float(w / p);
  crop.at(0, 3) = float((w - 2.0 * window.x - p) / p);
  crop.at(1, 1) = float(h / p);
  crop.at(1, 3) = float((p - h + 2.0 * window.y) / p);
  return crop;
}

void pick_intake(PickState& state, const std::vector<SceneInstance>& instances) {
  if (!state.pending_pick) return;
  PendingPick pick = std::move(*state.pending_pick);
  state.pending_pick.reset();
  std::optional<std::vector<uint32_t>> values;
  if (pick.result) {
    const std::lock_guard lock(pick.result->mutex);
    values = std::move(pick.result->values);
    // A moved-from optional still counts as filled, so it has to be emptied explicitly.
    pick.result->values.reset();
  }
  if (!values) {
    pick.frames_waited += 1;
    if (pick.frames_waited >= PICK_GIVE_UP_FRAMES) {
      // Without a key the next hover is requested even at the same texel and camera; the stored
      // hover and selection stay as they were.
      state.pick_key.reset();
    } else {
      state.pending_pick = std::move(pick);
    }
    return;
  }
  std::optional<PickHit> hit;
  if (const std::optional<uint32_t> v = nearest_pick_value(*values, pick.window, pick.pointer)) {
    hit = resolve_pick_value(*v, instances);
  }
  if (pick.kind == PickKind::Click) {
    // An empty hit is stored too, so a click on the background clears the selection.
    state.selected = hit;
  } else {
    state.hovered = hit;
  }
}

}  // namespace palvex::viewport
