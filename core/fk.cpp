/*
 * Composes rigid poses and uses them to place a robot's links in the root's frame. Forward
 * kinematics walks the link tree from the root with an explicit stack, multiplying each parent
 * pose by the joint's origin and its motion. The reverse question, which origin puts a link at a
 * given world pose, runs the same walk with joints at 0 and then applies the parent's inverse.
 */
#include "core/fk.h"

#include <cmath>
#include <vector>

#include "base/check.h"
#include "mesh/tri_mesh.h"

namespace palvex {

Vec3 Pose::transform_point(const Vec3& p) const {
  const Vec3 rp = quat_rotate(r, p);
  return {t[0] + rp[0], t[1] + rp[1], t[2] + rp[2]};
}

// The result applies `b` first, then `a`. If `a` moves by (1, 0, 0) and turns 90 degrees about z,
// and `b` moves by (2, 0, 0), the translation is (1, 2, 0).
Pose Pose::compose(const Pose& a, const Pose& b) {
  Pose out;
  out.t = a.transform_point(b.t);
  // No guard: a zero quaternion on either side gives NaN, which callers see and show.
  out.r = quat_normalized(quat_mul(a.r, b.r));
  return out;
}

Pose Pose::inverse() const {
  Pose out;
  out.r = quat_inverse(r);
  // Uses the inverted rotation, so out.r must be set first.
  const Vec3 rt = quat_rotate(out.r, t);
  out.t = {-rt[0], -rt[1], -rt[2]};
  return out;
}

Vec3 joint_unit_axis(const Vec3& axis) { return normalize_or_zero(axis); }

namespace {

// The joint's own movement inside its joint frame at value q (identity for Fixed joints and
// for a movable joint without a usable axis).
Pose joint_motion(const Joint& joint, double q) {
  Pose m;
  const Vec3 n = joint_unit_axis(joint.axis);
  const bool zero = n[0] == 0.0 && n[1] == 0.0 && n[2] == 0.0;
  switch (joint.kind) {
    case JointKind::Fixed:
      break;
    case JointKind::Revolute:
    case JointKind::Continuous:
      if (!zero) m.r = axis_angle(n, q);
      break;
    case JointKind::Prismatic:
      if (!zero) m.t = {n[0] * q, n[1] * q, n[2] * q};
      break;
  }
  return m;
}

}  // namespace

LinkPoses forward_kinematics(const Robot& robot, const JointValues& values) {
  return forward_kinematics(robot, LinkTree(robot), values);
}

LinkPoses forward_kinematics(const Robot& robot, const LinkTree& tree, const JointValues& values) {
  LinkPoses poses;
  std::vector<std::pair<LinkId, Pose>> stack{{robot.root, Pose::identity()}};
  while (!stack.empty()) {
    // Copied, not referenced, because pop_back() destroys the entry.
    const auto [link, pose] = stack.back();
    stack.pop_back();
    const auto [at, fresh] = poses.insert_or_assign(link, pose);
    // Joints are pushed only on a link's first visit, which is what ends the walk when they form a
    // loop.
    if (!fresh) continue;  // the last visit's pose stands; its joints were followed already
    for (const ChildJoint& c : tree.children(link)) {
      const auto found = robot.joints.find(c.joint);
      PALVEX_CHECK(found != robot.joints.end(),
                   "forward kinematics: the link tree names a joint the robot does not have");
      const Joint& joint = found->second;
      const auto v = values.find(c.joint);
      const double q = v == values.end() ? 0.0 : v->second;
      // Motion comes after the origin, so it acts along the joint frame's own axes.
      const Pose local = Pose::compose(joint.origin, joint_motion(joint, q));
      stack.emplace_back(joint.child, Pose::compose(pose, local));
    }
  }
  return poses;
}

std::optional<Pose> world_to_parent_pose(const Robot& robot, LinkId link, const Pose& world) {
  const LinkTree tree(robot);
  const std::optional<JointId> j = tree.parent_joint(link);
  if (!j) return std::nullopt;
  const LinkPoses poses = forward_kinematics(robot, tree, {});
  const auto parent = poses.find(robot.joints.at(*j).parent);
  if (parent == poses.end()) return std::nullopt;
  return Pose::compose(parent->second.inverse(), world);
}

}  // namespace palvex
