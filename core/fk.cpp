#include "core/fk.h"

#include <cmath>
#include <vector>

#include "mesh/tri_mesh.h"

namespace palvex {

Vec3 Pose::transform_point(const Vec3& p) const {
  const Vec3 rp = quat_rotate(r, p);
  return {t[0] + rp[0], t[1] + rp[1], t[2] + rp[2]};
}

Pose Pose::compose(const Pose& a, const Pose& b) {
  Pose out;
  out.t = a.transform_point(b.t);
  // No guard: a zero quaternion on either side gives NaN, which callers see and show.
  out.r = quat_normalized(quat_mul(a.r, b.r));
  return out;
}

Pose Pose::inverse() const {
  const Quat q = quat_normalized(r);
  Pose out;
  out.r = {-q[0], -q[1], -q[2], q[3]};
  const Vec3 rt = quat_rotate(out.r, t);
  out.t = {-rt[0], -rt[1], -rt[2]};
  return out;
}

Vec3 joint_unit_axis(const Vec3& axis) { return normalize_or_zero(axis); }

Pose joint_motion(const Joint& joint, double q) {
  Pose m;
  const Vec3 n = joint_unit_axis(joint.axis);
  const bool zero = n[0] == 0.0 && n[1] == 0.0 && n[2] == 0.0;
  switch (joint.kind) {
    case JointKind::Fixed:
      break;
    case JointKind::Revolute:
    case JointKind::Continuous:
      if (!zero) {
        const double s = std::sin(q / 2.0);
        m.r = {n[0] * s, n[1] * s, n[2] * s, std::cos(q / 2.0)};
      }
      break;
    case JointKind::Prismatic:
      if (!zero) m.t = {n[0] * q, n[1] * q, n[2] * q};
      break;
  }
  return m;
}

LinkPoses forward_kinematics(const Robot& robot, const JointValues& values) {
  std::map<LinkId, std::vector<JointId>> children;
  for (const auto& [id, joint] : robot.joints) children[joint.parent].push_back(id);

  LinkPoses poses;
  std::vector<std::pair<LinkId, Pose>> stack{{robot.root, Pose::identity()}};
  while (!stack.empty()) {
    const auto [link, pose] = stack.back();
    stack.pop_back();
    const bool seen = poses.count(link) != 0;
    poses[link] = pose;
    if (seen) continue;  // the last visit's pose stands; its joints were followed already
    const auto it = children.find(link);
    if (it == children.end()) continue;
    for (JointId j : it->second) {
      const Joint& joint = robot.joints.at(j);
      const auto v = values.find(j);
      const double q = v == values.end() ? 0.0 : v->second;
      const Pose local = Pose::compose(joint.origin, joint_motion(joint, q));
      stack.emplace_back(joint.child, Pose::compose(pose, local));
    }
  }
  return poses;
}

std::optional<Pose> world_to_parent_pose(const Robot& robot, LinkId link, const Pose& world) {
  const std::optional<JointId> j = robot.parent_joint(link);
  if (!j) return std::nullopt;
  const LinkPoses poses = forward_kinematics(robot, {});
  const auto parent = poses.find(robot.joints.at(*j).parent);
  if (parent == poses.end()) return std::nullopt;
  return Pose::compose(parent->second.inverse(), world);
}

}  // namespace palvex
