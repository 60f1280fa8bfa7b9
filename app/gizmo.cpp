// The transform gizmo of the Move and Rotate tools.
#include "app/app.h"

namespace palvex {

std::optional<Pose> App::gizmo_target_pose(const GizmoTarget&) const { return std::nullopt; }
void App::end_gizmo_drag(std::optional<GizmoTarget>) { gizmo_drag.reset(); }

}  // namespace palvex
