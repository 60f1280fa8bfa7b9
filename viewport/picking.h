// ID-buffer picking: which instance and triangle lie under the pointer. A frame that wants a pick
// draws pick ids into an R32Uint target, copies a window of at most 5 × 5 texels around the
// pointer into a small read-back buffer and asks for it to be mapped; a later frame takes the
// texels, chooses the nearest one that holds a triangle and stores the hover or selection pick.
// Nothing waits for the GPU: one pick at a time, given up when nine frames pass without a result.
//
// This module holds the decisions and the bookkeeping; the widget supplies the pointer, the
// clicks and the device poll, and the paint callback records the pass and the copy.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "gpu/gpu.h"
#include "viewport/math_f32.h"

namespace palvex::viewport {

struct SceneInstance;

inline constexpr uint32_t PICK_WINDOW_MAX = 5;
inline constexpr uint32_t PICK_ROW_PITCH = gpu::COPY_BYTES_PER_ROW_ALIGNMENT;
inline constexpr uint64_t PICK_READBACK_BYTES = uint64_t(PICK_WINDOW_MAX) * PICK_ROW_PITCH;
inline constexpr char PICK_READBACK_LABEL[] = "palvex-viewport pick readback";
// Frames without a result after which a pick is given up.
inline constexpr uint32_t PICK_GIVE_UP_FRAMES = 9;

struct PickHit {
  uint32_t instance = 0;  // the caller's id of the scene instance
  uint32_t triangle = 0;  // index in the instance's mesh, from 0
  bool operator==(const PickHit&) const = default;
};

enum class PickKind { Hover, Click };

// Shared between the request in flight and the mapping completion; each holds the lock only to
// store or take the list.
struct PickResultSlot {
  std::mutex mutex;
  std::optional<std::vector<uint32_t>> values;  // the window's texels in row-major order
};
using PickResultSlotRef = std::shared_ptr<PickResultSlot>;

struct Texel {
  uint32_t x = 0, y = 0;
  bool operator==(const Texel&) const = default;
};

// The read window of a pick in the pick target.
struct PickWindow {
  uint32_t x = 0, y = 0;           // top-left texel
  uint32_t width = 0, height = 0;  // each at most PICK_WINDOW_MAX
  bool operator==(const PickWindow&) const = default;
};

struct PendingPick {
  PickResultSlotRef result;
  PickWindow window;
  Texel pointer;
  uint32_t frames_waited = 0;
  PickKind kind = PickKind::Hover;
  // Keeps the read-back buffer alive while the pick waits; the mapping's completion holds it
  // only weakly, so a mapping that never completes cannot keep the buffer forever.
  gpu::BufferRef readback;
};

// What the last request was made for: a hover pick is sent again only when one of these changes.
struct PickKey {
  Mat4f view_proj;
  Texel pointer;
  bool operator==(const PickKey&) const = default;
};

struct PickState {
  std::optional<PickHit> hovered;
  std::optional<PickHit> selected;
  std::optional<PendingPick> pending_pick;
  std::optional<PickKey> pick_key;  // none: invalid, the next frame sends a fresh hover pick
};

// What the frame's paint callback needs to draw, copy and map a pick.
struct PickRequest {
  gpu::BufferRef readback;
  PickResultSlotRef result;
  PickWindow window;
};

// The data the read-back mapping's completion keeps.
struct PickReadback {
  // Weak: the buffer holds this completion until it runs (see PendingPick::readback).
  std::weak_ptr<gpu::Buffer> buffer;
  PickResultSlotRef result;
  uint32_t row_pitch = PICK_ROW_PITCH;
  uint32_t width = 0, height = 0;

  // On success reads the window's texels (row r, column c at row_pitch × r + 4 × c), unmaps the
  // buffer and stores the list in the slot; on failure only lets go of its data.
  void on_mapped(gpu::MapAsyncStatus status);
};

// Asks for the request's read-back buffer to be mapped with PickReadback::on_mapped as the
// completion. Called after the pick pass and its copy were submitted.
void map_pick_readback(const PickRequest& request);

// Nearest integer with halves away from zero; negative and NaN values give 0, overlarge ones
// the u32 maximum.
uint32_t round_to_u32(double v);

// The pick-target texel of screen point `p` (points) in a view whose top-left corner is
// `view_min`, at `pixels_per_point`, clamped into the W × H target.
Texel pointer_texel(Vec2f p, Vec2f view_min, float pixels_per_point, uint32_t width, uint32_t height);

// The read window around texel (x, y): centred where it fits, slid inwards at the edges.
PickWindow pick_window(uint32_t x, uint32_t y, uint32_t width, uint32_t height);

// The transform that follows the view's projection in the pick pass: it maps the texels of
// `window` in a `width` × `height` view onto the texels (0, 0) … of a PICK_WINDOW_MAX square
// target, rows from the top, so that the pass draws and clears only that square.
Mat4f pick_window_crop(const PickWindow& window, uint32_t width, uint32_t height);

// One frame's inputs to the request decision.
struct PickRequestInputs {
  bool in_flight = false;
  size_t instance_count = 0;
  bool pointer_taken = false;
  bool placement_tool = false;
  // The view was clicked with the primary button this frame.
  bool clicked = false;
  // The texel of the click's interaction position, when the toolkit gives one.
  std::optional<Texel> click_texel;
  // The texel under the pointer, none when the pointer is not over the view.
  std::optional<Texel> hover_texel;
  Mat4f view_proj;
  std::optional<PickKey> pick_key;
};

struct PickDecision {
  enum class Action { None, ClearHover, Request };
  Action action = Action::None;
  PickKind kind = PickKind::Hover;
  Texel texel;
  bool operator==(const PickDecision&) const = default;
};

PickDecision decide_pick_request(const PickRequestInputs& in);

// Runs the decision on the state: clears the hover pick and the key, or makes a request at the
// texel of a W × H target (a new slot and read-back buffer, the pending pick and the key).
// Returns the request for this frame's paint callback.
std::optional<PickRequest> request_pick(PickState& state, gpu::Device& device, const PickRequestInputs& in,
                                        uint32_t width, uint32_t height);

// Of the window's texels (row-major, `window` as read), the value of the one nearest the pointer
// texel that holds a triangle; ties go to the earlier texel. None when none holds a triangle.
std::optional<uint32_t> nearest_pick_value(std::span<const uint32_t> values, const PickWindow& window, Texel pointer);

// The hit of a pick id among the instances (the first with its slot); none for the background or
// a slot no instance holds any more.
std::optional<PickHit> resolve_pick_value(uint32_t value, const std::vector<SceneInstance>& instances);

// Takes in a finished pick (after the caller's device poll): stores the hover or selection
// result, counts a frame without a result, or gives up after PICK_GIVE_UP_FRAMES.
void pick_intake(PickState& state, const std::vector<SceneInstance>& instances);

}  // namespace palvex::viewport
