// Place joint and Align.
#include "app/view/align.h"

#include "app/editor/app.h"
#include "core/fk.h"

#include <cmath>
#include <numbers>

namespace palvex {
namespace {

constexpr viewport::ScreenPoint ALIGN_LABEL_OFFSET{10.0f, 8.0f};

}  // namespace

Pose align_transform(const Snap& a, const Snap& b) {
  Pose x;
  if (!a.circle || !b.circle) {
    x.t = sub(b.point, a.point);
    return x;
  }
  const Vec3 from = normalize_or_zero(a.circle->axis);
  Vec3 to = normalize_or_zero(b.circle->axis);
  const Vec3 zero{0.0, 0.0, 0.0};
  if (from != zero && to != zero) {
    // Opposite axes describe the same rim: turn by the small angle, never by a half turn.
    if (dot(from, to) < 0.0) to = scale(to, -1.0);
    x.r = rotation_between(from, to);
  }
  x.t = sub(b.circle->center, quat_rotate(x.r, a.circle->center));
  return x;
}

void App::place_joint(JointId joint_id, const Snap& snap) {
  const auto joint_it = robot.joints.find(joint_id);
  if (joint_it == robot.joints.end()) return;
  const Joint& joint = joint_it->second;
  // The frame moves in the zero configuration, as the command keeps the child where it is there.
  const LinkPoses poses = forward_kinematics(robot, JointValues{});
  const auto parent = poses.find(joint.parent);
  if (parent == poses.end()) return;
  const Quat to_parent = quat_inverse(parent->second.r);

  Pose origin = joint.origin;
  origin.t = quat_rotate(to_parent, sub(snap.point, parent->second.t));

  // Corners and box points say where, not which way: the axis stays. A rim or a surface gives
  // the direction too, expressed in the (unchanged) joint frame.
  Vec3 axis = joint.axis;
  if (snap.kind == FeatureKind::Circle || snap.kind == FeatureKind::Point) {
    const Vec3 direction = normalize_or_zero(snap.circle ? snap.circle->axis : snap.normal);
    if (direction != Vec3{0.0, 0.0, 0.0}) {
      axis = normalize_or_zero(quat_rotate(quat_inverse(origin.r), quat_rotate(to_parent, direction)));
    }
  }

  const std::string name = joint.name;
  const CommandResult result = apply_command(Command{Command::MoveJointFrame{origin, axis, joint_id}});
  if (result.ok()) status = "placed " + name + " on " + feature_label(snap);
}

void align_click(App& app, const Snap& snap) {
  if (app.selection.kind != Selection::Kind::Link) return;
  const LinkId link(app.selection.id);
  std::optional<Snap> from = std::move(app.align_from);
  app.align_from.reset();

  if (!from) {
    if (snap.link == link) {
      app.align_from = snap;
      app.status = "align: now pick what to bring it onto";
    } else {
      app.status = "align: pick a feature on the selected link first";
    }
    return;
  }

  const auto link_it = app.robot.links.find(link);
  if (link_it == app.robot.links.end()) return;
  const std::optional<JointId> joint_id = app.robot.parent_joint(link);
  if (!joint_id) return;
  // The new origin is found for the zero configuration, so the link's pose is taken there too.
  const LinkPoses poses = forward_kinematics(app.robot, JointValues{});
  const auto world = poses.find(link);
  if (world == poses.end()) return;
  const Pose moved = Pose::compose(align_transform(*from, snap), world->second);
  const std::optional<Pose> origin = world_to_parent_pose(app.robot, link, moved);
  if (!origin) return;

  Joint joint = app.robot.joints.at(*joint_id);
  joint.origin = *origin;
  const std::string name = link_it->second.name;
  const CommandResult result = app.apply_command(Command{Command::SetJoint{std::move(joint), *joint_id}});
  if (result.ok()) app.status = "aligned " + name + " to " + feature_label(snap);
}

void align_marker_overlays(const Snap& from, std::vector<viewport::Overlay>& out) {
  using namespace viewport::overlay;
  push_overlay(out, Dot{6.0f, ALIGN_FROM_COLOR, from.point});
  push_overlay(out, Label{ALIGN_FROM_COLOR, from.point, ALIGN_LABEL_OFFSET, "align from " + feature_label(from)});
  if (from.circle) {
    const CircleFeature& c = *from.circle;
    push_overlay(out, Arc{ALIGN_FROM_COLOR, 2.0f, c.center, c.axis, circle_start_vector(c.axis), c.radius,
                          2.0 * std::numbers::pi});
  }
}

}  // namespace palvex
