// Joint glyphs: each joint drawn in the view as its axis with a mark of its motion, hoverable
// and selectable with the pointer.
//
// Joints have no mesh of their own, so the view shows each as a line along its axis through the
// joint frame's origin, a dot at the origin, the frame's three axes and, for moving joints, a
// sign of their range and current value: an arc and a needle for rotating joints, a rail with
// end marks and a value mark for sliding ones. The glyphs are made from the document, the joint
// values, the selection and the view's instances; the view keeps the last ones made (GlyphCache)
// and makes them again when any of these differs.
#pragma once

#include "app/editor/ui_state.h"
#include "core/fk.h"
#include "core/ids.h"
#include "core/robot.h"
#include "mesh/tri_mesh.h"
#include "viewport/math_f32.h"
#include "viewport/overlay.h"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace palvex {

class App;

inline constexpr viewport::Rgb8 GLYPH_COLOR{255, 183, 77};
inline constexpr viewport::Rgb8 GLYPH_HIGHLIGHT_COLOR{255, 236, 179};
inline constexpr float GLYPH_LINE_WIDTH = 1.5f;
inline constexpr float GLYPH_HIGHLIGHT_LINE_WIDTH = 3.0f;
inline constexpr float GLYPH_DOT_RADIUS = 3.5f;
inline constexpr float GLYPH_HIGHLIGHT_DOT_RADIUS = 5.0f;
inline constexpr viewport::Rgb8 FRAME_X_COLOR{230, 64, 64};
inline constexpr viewport::Rgb8 FRAME_Y_COLOR{89, 217, 89};
inline constexpr viewport::Rgb8 FRAME_Z_COLOR{77, 140, 242};
inline constexpr viewport::Rgb8 GLYPH_VALUE_COLOR{245, 245, 245};
// The pointer hits a glyph within this many points of its axis line.
inline constexpr float GLYPH_HIT_DISTANCE = 8.0f;
// Half the axis line's length, in glyph sizes.
inline constexpr double GLYPH_AXIS_HALF_LENGTH = 1.15;

// The glyph of one joint given the world poses of the links, or none when the joint draws
// nothing: a fixed joint that is not selected, a parent link without a pose, a zero axis.
std::optional<JointGlyph> joint_glyph_next(const App& app, const LinkPoses& poses, JointId id, const Joint& joint);

// A unit vector perpendicular to the glyph's axis, in world coordinates: the joint frame's Z
// direction made perpendicular to the axis, or its X direction for an axis along Z. The zero
// direction of the arc, the needle and the prismatic marks.
Vec3 rotated_perpendicular_axis(const JointGlyph& glyph);

// Whether the pointer (screen points) lies within GLYPH_HIT_DISTANCE of the glyph's projected
// axis line; the distance and the joint when it does. No hit without a view rectangle or when
// either end of the line does not project.
std::optional<std::pair<float, JointId>> glyph_axis_hit(const App& app, const JointGlyph& glyph,
                                                        viewport::Vec2f pointer);

// The nearest hit among the glyphs; on equal distances the earlier glyph (lower joint id).
std::optional<JointId> nearest_glyph_hit(const App& app, const std::vector<JointGlyph>& glyphs,
                                         viewport::Vec2f pointer);

// The glyph drawn highlighted: the hovered one, else the selected joint's.
std::optional<JointId> highlighted_glyph(const App& app);

// The overlays of one glyph, appended in drawing order.
void glyph_overlays(const JointGlyph& glyph, bool highlighted, std::vector<viewport::Overlay>& out);

}  // namespace palvex
