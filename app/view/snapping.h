// Feature snapping of the Place joint and Align tools: the one feature under the pointer that a
// click would use (a triangle corner, a box corner or face centre, a rim circle or the surface
// point), found every frame from the viewport's hover pick and refined on the CPU in f64, with
// its marker and label. The circle analysis, the only costly step, is cached for one triangle.
//
// The decisions are plain functions (nearest_feature, the candidate collectors, the ray test,
// feature_label); snap_search and snap_overlays are the viewport panel's two steps around them.
#pragma once

#include "app/editor/ui_state.h"
#include "base/math.h"
#include "core/ids.h"
#include "mesh/feature.h"
#include "mesh/primitives.h"
#include "viewport/math_f32.h"
#include "viewport/overlay.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace palvex {

class App;

// "vertex", "box corner", "box face", "circle" or "point".
const char* to_string(FeatureKind kind);

// One snap candidate on screen.
struct FeatureMarker {
  viewport::Vec2f screen;  // points
  Vec3 point{0.0, 0.0, 0.0};
  FeatureKind kind = FeatureKind::Point;
};

// Candidates count within this many points of the pointer.
inline constexpr float SNAP_RADIUS = 12.0f;
inline constexpr viewport::Rgb8 SNAP_COLOR{64, 224, 224};

// A world point's screen position, or none when it does not project.
using ScreenProjector = std::function<std::optional<viewport::Vec2f>(const Vec3&)>;

// The marker within SNAP_RADIUS nearest the pointer (f32 screen distances); at equal distances
// the lower kind, then the earlier marker. None when no marker is that close.
std::optional<std::pair<FeatureKind, Vec3>> nearest_feature(std::span<const FeatureMarker> markers,
                                                            viewport::Vec2f pointer);

// The marker of one candidate, or none when it does not project.
std::optional<FeatureMarker> vertex_markers_next(const Vec3& world, const ScreenProjector& project);
// The triangle's corners (mesh coordinates) mapped by the model matrix, as Vertex markers in
// corner order; corners off screen are left out.
std::vector<FeatureMarker> collect_vertex_markers(const std::array<P3, 3>& corners, const Mat4& model,
                                                  const ScreenProjector& project);

// The 14 box points in order: the 8 corners (x fastest, then y, then z) and the 6 face centres
// at min x, max x, min y, max y, min z and max z.
std::array<std::pair<FeatureKind, Vec3>, 14> box_points(const Aabb& box);
// A box point's marker when it lies no farther along the unit world ray than `depth` (with a
// relative tolerance of 1e-9 and an absolute one of 1e-9 m) and projects; else none.
std::optional<FeatureMarker> feature_markers_next(const std::pair<FeatureKind, Vec3>& candidate, const Ray& ray,
                                                  double depth, const ScreenProjector& project);
// The markers of the world box's points that are not behind the picked surface at `depth`.
std::vector<FeatureMarker> collect_feature_markers(const Aabb& world_box, const Ray& ray, double depth,
                                                   const ScreenProjector& project);

// The ray parameter of `hit` when the exact test hit; otherwise where the ray meets the
// triangle's plane, at t ≥ 0. None for a degenerate triangle or a ray along the plane.
std::optional<double> ray_hits_triangle_plane(std::optional<double> hit, const std::array<P3, 3>& triangle,
                                              const Ray& ray);

// The circle mapped by a rigid model matrix: centre as a point, axis by the linear part and
// renormalised (zero when it cannot be); radius, residual and segments unchanged.
CircleFeature transform_feature(const CircleFeature& circle, const Mat4& model);

// "circle r 12.5 mm · 24 seg · res 0.03 mm" for a circle, else the kind's text.
std::string feature_label(const Snap& snap);

// A unit vector across the unit axis: where the rim overlays start their sweep.
Vec3 circle_start_vector(const Vec3& axis);

// The frame's input to the search: the pointer position (none outside the window) and whether
// the view itself is hovered (no window or modal over it).
struct SnapInput {
  std::optional<viewport::Vec2f> pointer;
  bool view_hovered = false;
};
// The current Dear ImGui context's pointer (none without a context) and App.view_hovered, which
// the viewport panel sets before the search.
SnapInput snap_input(const App& app);

// The viewport panel's snap step with the Place joint or Align tool: sets App.snap, or empties
// it (and then App.feature_cache) when any precondition or lookup fails.
void snap_search(App& app, const SnapInput& input);
// The same with the input of the current Dear ImGui frame.
void snap_search(App& app);

// Appends one overlay, built in place in the list (moving a temporary variant in trips GCC 12's
// maybe-uninitialized check on the other alternatives).
template <typename T>
void push_overlay(std::vector<viewport::Overlay>& out, T item) {
  out.emplace_back(std::in_place_type<T>, std::move(item));
}

// The snap marker alone: the rim and axis of a circle, the dot and the label.
void snap_marker_overlays(const Snap& snap, std::vector<viewport::Overlay>& out);
// The viewport panel's overlays of the tools: the first Align pick's marker when App.align_from
// is set, then the snap marker when App.snap is set.
void snap_overlays(const App& app, std::vector<viewport::Overlay>& out);

}  // namespace palvex
