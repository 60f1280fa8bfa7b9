// The viewport panel: the 3-D view with the editing tools laid over it (joint glyphs, the
// transform gizmo, feature snapping, Place joint and Align) and the strip of tool buttons in the
// view's top-left corner. `viewport_ui` itself is declared with the other panels in panels.h.
#pragma once

#include "app/editor/app.h"
#include "viewport/math_f32.h"
#include "viewport/scene.h"

#include <optional>
#include <vector>

namespace palvex {

// The tools in strip order.
inline constexpr Tool TOOLS[] = {Tool::Select, Tool::Move, Tool::Rotate, Tool::PlaceJoint, Tool::Align};

// The button text of a tool: "Select", "Move", "Rotate", "Place joint" or "Align".
const char* tool_label(Tool tool);

// Whether the strip's tool edits geometry on picked features (Place joint, Align).
inline bool is_placement_tool(Tool tool) { return tool == Tool::PlaceJoint || tool == Tool::Align; }

// The five buttons in tool order, the current tool shown selected; a click stores the clicked
// tool into `request`.
void tool_selector(Tool tool, std::optional<Tool>& request);
// The buttons as one horizontal row.
void tool_strip(Tool tool, std::optional<Tool>& request);
// The row in its frame, a child region placed 8 points in from the view's top-left corner and
// no larger than the view; returns the region's screen rectangle.
viewport::Rect tool_strip_area(Tool tool, const viewport::Rect& view, std::optional<Tool>& request);

// The content of the central panel: the 3-D view with its tools.
void viewport_ui(App& app, FrameContext& frame);

}  // namespace palvex
