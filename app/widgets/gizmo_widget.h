// The transform gizmo widget: translate handles (three axis arrows, three plane squares, one
// screen square) and rotate handles (three axis rings, one view ring) drawn over the 3-D view,
// hit in screen space and dragged with the pointer's ray.
//
// Two operations make the widget: `gizmo_configure` gives it the frame's camera, rectangle,
// modes and look; `gizmo_interact` draws it, handles the pointer and, while a handle is being
// dragged, returns the dragged transforms. Underneath, `gizmo_update` (the pointer step) and
// `gizmo_shapes` (what is drawn) are pure functions of the state and their arguments, so the
// widget's behaviour can be checked without a GUI context.
#pragma once

#include "app/widgets/gizmo_math.h"
#include "base/math.h"
#include "viewport/math_f32.h"

#include <array>
#include <cstdint>
#include <numbers>
#include <optional>
#include <span>
#include <vector>

struct ImDrawList;

namespace palvex {

enum class GizmoHandle : uint8_t {
  TranslateX,
  TranslateY,
  TranslateZ,
  TranslateYZ,  // the plane at right angles to x
  TranslateZX,
  TranslateXY,
  TranslateScreen,
  RotateX,
  RotateY,
  RotateZ,
  RotateScreen,
};

// A set of handles, one bit per `GizmoHandle`.
using GizmoModes = uint32_t;
constexpr GizmoModes gizmo_mode(GizmoHandle h) { return GizmoModes(1) << unsigned(h); }
inline constexpr GizmoModes GIZMO_TRANSLATE_MODES =
    gizmo_mode(GizmoHandle::TranslateX) | gizmo_mode(GizmoHandle::TranslateY) | gizmo_mode(GizmoHandle::TranslateZ) |
    gizmo_mode(GizmoHandle::TranslateYZ) | gizmo_mode(GizmoHandle::TranslateZX) |
    gizmo_mode(GizmoHandle::TranslateXY) | gizmo_mode(GizmoHandle::TranslateScreen);
inline constexpr GizmoModes GIZMO_ROTATE_MODES = gizmo_mode(GizmoHandle::RotateX) | gizmo_mode(GizmoHandle::RotateY) |
                                                 gizmo_mode(GizmoHandle::RotateZ) |
                                                 gizmo_mode(GizmoHandle::RotateScreen);

// Whether the handles follow the target's rotation or the world axes.
enum class GizmoOrientation : uint8_t { Local, World };

using GizmoColor = std::array<uint8_t, 4>;  // RGBA

struct GizmoSnap {
  bool enabled = false;
  double angle = std::numbers::pi / 32;  // radians
  double distance = 0.1;                 // metres, per axis of the gizmo's frame
  double scale = 0.1;                    // for scaling handles, which this widget does not draw
};

struct GizmoLook {
  std::array<GizmoColor, 3> axis{{{230, 64, 64, 255}, {89, 217, 89, 255}, {77, 140, 242, 255}}};
  GizmoColor view_axis{255, 255, 255, 255};
  float inactive_alpha = 0.7f;
  float highlight_alpha = 1.0f;
  // None: a highlighted handle keeps its own colour, at the highlight alpha.
  std::optional<GizmoColor> highlight_color;
  float stroke_width = 4.0f;
  // Points: the length of the axis arrows and the radius of the axis rings on screen.
  float size = 110.0f;
};

struct GizmoConfig {
  viewport::Mat4d view = viewport::Mat4d::identity();
  viewport::Mat4d proj = viewport::Mat4d::identity();
  viewport::Rect rect;
  GizmoModes modes = GIZMO_TRANSLATE_MODES;
  GizmoOrientation orientation = GizmoOrientation::Local;
  GizmoSnap snap;
  GizmoLook look;
  float pixels_per_point = 1.0f;
};

// One target's transform; the scale is carried through untouched.
struct GizmoTransform {
  Quat rotation{0.0, 0.0, 0.0, 1.0};
  Vec3 scale{1.0, 1.0, 1.0};
  Vec3 translation{0.0, 0.0, 0.0};
  bool operator==(const GizmoTransform&) const = default;
};

// The pointer as one frame of the widget sees it.
struct GizmoPointer {
  std::optional<gizmo::Point2> pos;  // none outside the window
  bool down = false;                 // the primary button is held
  bool pressed = false;              // ... and went down in this frame
  // Handles may be hovered and grabbed (the view itself is under the pointer); a drag in
  // progress goes on without it.
  bool hover_allowed = false;
};

// The widget's state: its configuration of this frame, the handle under the pointer and the
// drag in progress.
struct GizmoState {
  struct Drag {
    GizmoHandle handle = GizmoHandle::TranslateX;
    uint64_t id = 0;                       // of the targets it was started on
    std::vector<GizmoTransform> start;     // the targets at the press
    Vec3 origin{0.0, 0.0, 0.0};            // the first target's position at the press
    Vec3 axis{0.0, 0.0, 1.0};              // world unit: line, plane normal or rotation axis
    std::array<Vec3, 3> frame{};           // the gizmo's axes at the press, for snapping
    double grab_param = 0.0;               // line drags: where the press ray met the line
    Vec3 grab_point{0.0, 0.0, 0.0};        // plane and ring drags: where it met the plane
    gizmo::Point2 press;
    bool moved = false;                    // the pointer has left the press position
    std::vector<GizmoTransform> current;   // the transforms of the last usable ray
  };
  GizmoConfig config;
  std::optional<GizmoHandle> hovered;
  std::optional<Drag> drag;
  // The GUI frame of the last interaction, so that a caller can tell whether the widget has
  // already run in a frame; none before the first.
  std::optional<int> last_frame;

  // A handle is under the pointer or being dragged.
  bool focused() const { return hovered.has_value() || drag.has_value(); }
};

// What a drag step of the widget gives back.
struct GizmoResult {
  GizmoHandle handle = GizmoHandle::TranslateX;
  std::vector<GizmoTransform> transforms;
};

// Something drawn: a polyline (open or closed) or a filled convex polygon, in points.
struct GizmoShape {
  enum class Kind : uint8_t { Polyline, ClosedPolyline, Filled };
  Kind kind = Kind::Polyline;
  std::vector<gizmo::Point2> points;
  GizmoColor color{};
  float thickness = 1.0f;
  std::optional<GizmoHandle> handle;  // none for decorations of a drag
};

// Sets this frame's camera, rectangle, modes, orientation, snapping and look.
void gizmo_configure(GizmoState& state, const GizmoConfig& config);

// Forgets the hovered handle and drops a drag in progress without a result.
void gizmo_reset(GizmoState& state);

// The pointer step for the targets `transforms` (the first one carries the handles; the others
// follow it), all known by `id`: hover, press, drag and release. Returns the dragged transforms
// in every frame of a drag once the pointer has moved from the press, none otherwise (and none
// in the frame the button is released). A drag started on other ids is dropped.
std::optional<GizmoResult> gizmo_update(GizmoState& state, const GizmoPointer& pointer, uint64_t id,
                                        std::span<const GizmoTransform> transforms);

// The handle under a screen point for the transform, the nearest within the hit distance
// (the screen square and plane squares count as distance 0 inside); none without one.
std::optional<GizmoHandle> gizmo_hit(const GizmoConfig& config, const GizmoTransform& transform, gizmo::Point2 p);

// What the widget draws for the transform, back to front.
std::vector<GizmoShape> gizmo_shapes(const GizmoState& state, const GizmoTransform& transform);

// The region the widget lives in this frame.
struct GizmoRegion {
  ImDrawList* draw_list = nullptr;  // none: nothing is drawn
  bool pointer_allowed = false;     // GizmoPointer::hover_allowed
  uint64_t id = 0;
};

// The widget: reads the pointer from the GUI toolkit, runs `gizmo_update` and draws the shapes
// clipped to the configured rectangle.
std::optional<GizmoResult> gizmo_interact(GizmoState& state, const GizmoRegion& region,
                                          std::span<const GizmoTransform> transforms);

}  // namespace palvex
