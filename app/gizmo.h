// The transform gizmo of the Move and Rotate tools: its widget state, the drag in progress
// and the target it moves.
#pragma once

#include "core/ids.h"

namespace palvex {

struct GizmoState {};
struct GizmoDrag {};
struct GizmoTarget {};

}  // namespace palvex
