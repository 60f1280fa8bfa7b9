// The viewport panel: the 3-D view with the editing tools laid over it (joint glyphs, the
// transform gizmo, feature snapping, Place joint and Align) and the strip of tool buttons in the
// view's top-left corner. `viewport_ui` itself is declared with the other panels in panels.h.
#pragma once

#include "app/editor/app.h"
#include "viewport/math_f32.h"
#include "viewport/scene.h"

#include <optional>
#include <span>
#include <vector>

namespace palvex {

// The tools in strip order.
inline constexpr Tool TOOLS[] = {Tool::Select, Tool::Move, Tool::Rotate, Tool::PlaceJoint, Tool::Align};

// The button text of a tool: "Select", "Move", "Rotate", "Place joint" or "Align".
const char* tool_label(Tool tool);

// Whether the strip's tool edits geometry on picked features (Place joint, Align).
inline bool is_placement_tool(Tool tool) { return tool == Tool::PlaceJoint || tool == Tool::Align; }

// The line of each of the strip's buttons (widths in tool order, `spacing` between two on a
// line) within `room` points across: a button goes after the one before it when it fits there,
// else it starts a new line; one wider than the room stands alone on its line.
std::vector<int> tool_strip_lines(std::span<const float> widths, float spacing, float room);

// The five buttons in tool order, the current tool shown selected, on the lines of
// tool_strip_lines (all on one when `lines` is empty); a click stores the clicked tool into
// `request`.
void tool_selector(Tool tool, std::optional<Tool>& request, std::span<const int> lines = {});
// The buttons as one horizontal row, or on `lines`.
void tool_strip(Tool tool, std::optional<Tool>& request, std::span<const int> lines = {});
// The buttons in their frame, a child region placed 8 points in from the view's top-left
// corner and no larger than the view, on as many lines as its width needs so that every button
// stays in reach in a narrow view; returns the region's screen rectangle.
viewport::Rect tool_strip_area(Tool tool, const viewport::Rect& view, std::optional<Tool>& request);

// The content of the central panel: the 3-D view with its tools.
void viewport_ui(App& app, FrameContext& frame);

}  // namespace palvex
