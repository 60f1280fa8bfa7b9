// The transform gizmo of the Move and Rotate tools: its widget state, the drag in progress
// and the target it moves.
#pragma once

#include "app/editor/ui_state.h"
#include "app/widgets/gizmo_widget.h"
#include "core/ids.h"
#include "core/robot.h"
#include "viewport/camera.h"
#include "viewport/math_f32.h"

#include <cstdint>
#include <optional>

namespace palvex {

class App;
struct Selection;

// What the gizmo acts on for a selection: the selected joint when it exists, or the selected
// link unless it is the root; none for any other selection.
std::optional<GizmoTarget> gizmo_target_of(const Selection& selection, const Robot& robot);

// The widget's configuration for the camera over the view rectangle with the given handles: the
// camera's view and projection (for the rectangle's aspect), local orientation, no snapping and
// the editor's look.
GizmoConfig gizmo_config(const viewport::OrbitCamera& camera, const viewport::Rect& view, GizmoModes modes);

// The gizmo's part of the viewport panel, after the 3-D view has been shown in the rectangle
// `view`: with Move or Rotate it shows the gizmo on the selected joint, or on the selected link
// unless that is the root, previews a drag and commits it as one command when it ends; without
// a target (or with another tool) a drag in progress is committed and the pointer is released.
// Handles are hovered and grabbed only while the view itself is hovered (App.view_hovered) and
// no modal is open; a drag already going on continues when the pointer leaves the view.
void gizmo_step(App& app, const viewport::Rect& view);

}  // namespace palvex
