// The transform gizmo of the Move and Rotate tools. While a handle is dragged only the preview
// moves (the gizmo, and a dragged link with its subtree); the document changes once, when the
// drag ends, so one drag is one undo step.
#include "app/view/gizmo.h"

#include "app/editor/app.h"
#include "imgui.h"

#include <algorithm>
#include <cmath>

namespace palvex {

namespace {

std::optional<GizmoTarget> gizmo_target(const App& app) {
  if (app.tool != Tool::Move && app.tool != Tool::Rotate) return std::nullopt;
  return gizmo_target_of(app.selection, app.robot);
}

// One number per target, so that a drag begun on one target is never carried over to another.
uint64_t widget_id(const GizmoTarget& t) { return (uint64_t(t.kind) << 32) | t.id; }

// A nearly-unit quaternion from a computation made unit again; the identity when it cannot be.
Quat unit_or_identity(const Quat& q) { return quat_normalizable(q) ? quat_normalized(q) : Quat{0, 0, 0, 1}; }

// The document edit that puts the target at the world pose `pose`; none when it cannot be made.
std::optional<Command> drag_command(const Robot& robot, const GizmoTarget& target, const Pose& pose) {
  if (const auto joint_id = target.as_joint()) {
    const auto joint = robot.joints.find(*joint_id);
    if (joint == robot.joints.end()) return std::nullopt;
    // The joint frame is where its child sits with every joint at zero.
    const auto origin = world_to_parent_pose(robot, joint->second.child, pose);
    if (!origin) return std::nullopt;
    return Command{Command::MoveJointFrame{*origin, joint->second.axis, *joint_id}};
  }
  const LinkId link(target.id);
  const auto parent = robot.parent_joint(link);
  if (!parent) return std::nullopt;
  const auto joint = robot.joints.find(*parent);
  if (joint == robot.joints.end()) return std::nullopt;
  const auto origin = world_to_parent_pose(robot, link, pose);
  if (!origin) return std::nullopt;
  Joint moved = joint->second;
  moved.origin = *origin;
  return Command{Command::SetJoint{std::move(moved), *parent}};
}

}  // namespace

std::optional<GizmoTarget> gizmo_target_of(const Selection& selection, const Robot& robot) {
  switch (selection.kind) {
    case Selection::Kind::Joint:
      if (robot.joints.contains(JointId(selection.id))) return GizmoTarget::joint(JointId(selection.id));
      return std::nullopt;
    case Selection::Kind::Link:
      if (LinkId(selection.id) != robot.root) return GizmoTarget::link(LinkId(selection.id));
      return std::nullopt;
    case Selection::Kind::None:
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<Pose> App::gizmo_target_pose(const GizmoTarget& target) const {
  if (gizmo_drag && gizmo_drag->target == target) return gizmo_drag->pose;
  LinkId link(target.id);
  if (const auto joint_id = target.as_joint()) {
    const auto joint = robot.joints.find(*joint_id);
    if (joint == robot.joints.end()) return std::nullopt;
    link = joint->second.child;
  }
  // At the zero configuration, which the commit of a drag assumes (posing the robot leaves the
  // tool, so the view shows it there as well).
  const LinkPoses poses = forward_kinematics(robot, JointValues{});
  const auto it = poses.find(link);
  if (it == poses.end()) return std::nullopt;
  return it->second;
}

void App::end_gizmo_drag(std::optional<GizmoTarget> target) {
  if (!gizmo_drag) return;
  const GizmoDrag drag = *gizmo_drag;
  gizmo_drag.reset();
  link_preview.reset();
  if (target && *target != drag.target) {
    rebuild_scene();
    return;
  }
  bool applied = false;
  if (auto command = drag_command(robot, drag.target, drag.pose)) applied = apply_command(std::move(*command)).ok();
  // Without a change of the document a previewed link goes back to where the document has it.
  if (!applied) rebuild_scene();
}

GizmoConfig gizmo_config(const viewport::OrbitCamera& camera, const viewport::Rect& view, GizmoModes modes) {
  const float aspect = std::max(view.width(), 1.0f) / std::max(view.height(), 1.0f);
  GizmoConfig config;
  config.view = viewport::to_f64(camera.view());
  config.proj = viewport::to_f64(camera.projection_matrix(aspect));
  config.rect = view;
  config.modes = modes;
  config.orientation = GizmoOrientation::Local;
  config.snap = GizmoSnap{};
  config.look = GizmoLook{};
  config.pixels_per_point = ImGui::GetCurrentContext() ? ImGui::GetIO().DisplayFramebufferScale.x : 1.0f;
  if (!(config.pixels_per_point > 0)) config.pixels_per_point = 1.0f;
  return config;
}

void gizmo_step(App& app, const viewport::Rect& view) {
  const std::optional<GizmoTarget> target = gizmo_target(app);
  if (!target) {
    app.end_gizmo_drag(std::nullopt);
    gizmo_reset(app.gizmo);
    app.gizmo_captured = false;
    return;
  }
  const std::optional<Pose> pose = app.gizmo_target_pose(*target);
  if (!pose) return;

  gizmo_configure(app.gizmo, gizmo_config(app.viewport.camera, view,
                                            app.tool == Tool::Rotate ? GIZMO_ROTATE_MODES : GIZMO_TRANSLATE_MODES));
  const GizmoTransform transform{unit_or_identity(pose->r), {1.0, 1.0, 1.0}, pose->t};
  // A modal over the window takes the pointer from everything under it.
  const bool modal_open = app.pending.has_value() || app.export_dialog.open;
  GizmoRegion region;
  region.draw_list = ImGui::GetWindowDrawList();
  region.pointer_allowed = app.view_hovered && !modal_open;
  region.id = widget_id(*target);
  // Nothing reacts behind a modal: a drag going on ends as if the button had been released.
  if (modal_open) gizmo_reset(app.gizmo);
  const std::optional<GizmoResult> result = gizmo_interact(app.gizmo, region, std::span(&transform, 1));
  app.gizmo_captured = app.gizmo.focused();

  if (result && !result->transforms.empty()) {
    const GizmoTransform& t = result->transforms.front();
    const Pose live{t.translation, unit_or_identity(t.rotation)};
    app.gizmo_drag = GizmoDrag{*target, live};
    if (const auto link = target->as_link()) app.link_preview = std::pair(*link, live);
    app.rebuild_scene();
    app.viewport.repaint_requested = true;
  } else {
    app.end_gizmo_drag(*target);
  }
}

}  // namespace palvex
