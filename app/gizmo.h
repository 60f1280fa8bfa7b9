// The transform gizmo of the Move and Rotate tools: its widget state, the drag in progress
// and the target it moves.
#pragma once

#include "core/ids.h"
#include "viewport/math_f32.h"

namespace palvex {

struct GizmoState {};
struct GizmoDrag {};
struct GizmoTarget {};

class App;

// The gizmo's part of the view's frame: with Move or Rotate and a target whose pose is known,
// the gizmo over `view` and its result; otherwise a drag in progress is committed and the
// pointer released.
void gizmo_step(App& app, const viewport::Rect& view);

}  // namespace palvex
