#include "core/fk.h"

#include <cmath>
#include <vector>

#include "base/check.h"
#include "mesh/tri_mesh.h"

namespace palvex {

namespace {

Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// p (w² − v·v) + v (2 (v·p)) + (v × p) (2w); a non-unit quaternion also scales p by |q|².
Vec3 rotate(const Quat& q, const Vec3& p) {
  const Vec3 v{q[0], q[1], q[2]};
  const double w = q[3];
  const double vv = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
  const double vp = v[0] * p[0] + v[1] * p[1] + v[2] * p[2];
  const double a = w * w - vv;
  const double b = 2.0 * vp;
  const Vec3 c = cross(v, p);
  const double w2 = 2.0 * w;
  return {p[0] * a + v[0] * b + c[0] * w2, p[1] * a + v[1] * b + c[1] * w2,
          p[2] * a + v[2] * b + c[2] * w2};
}

Quat scaled(const Quat& q, double s) { return {q[0] * s, q[1] * s, q[2] * s, q[3] * s}; }

double quat_norm(const Quat& q) {
  return std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
}

}  // namespace

Vec3 Pose::transform_point(const Vec3& p) const {
  const Vec3 rp = rotate(r, p);
  return {t[0] + rp[0], t[1] + rp[1], t[2] + rp[2]};
}

Pose Pose::compose(const Pose& a, const Pose& b) {
  Pose out;
  out.t = a.transform_point(b.t);
  const double ax = a.r[0], ay = a.r[1], az = a.r[2], aw = a.r[3];
  const double bx = b.r[0], by = b.r[1], bz = b.r[2], bw = b.r[3];
  const Quat h{aw * bx + ax * bw + ay * bz - az * by, aw * by - ax * bz + ay * bw + az * bx,
               aw * bz + ax * by - ay * bx + az * bw, aw * bw - ax * bx - ay * by - az * bz};
  // No guard: a zero quaternion on either side gives NaN, which callers see and show.
  out.r = scaled(h, 1.0 / quat_norm(h));
  return out;
}

Pose Pose::inverse() const {
  const Quat q = scaled(r, 1.0 / quat_norm(r));
  Pose out;
  out.r = {-q[0], -q[1], -q[2], q[3]};
  const Vec3 rt = rotate(out.r, t);
  out.t = {-rt[0], -rt[1], -rt[2]};
  return out;
}

Mat3 quat_to_matrix(const Quat& q) {
  const double x = q[0], y = q[1], z = q[2], w = q[3];
  return {{{1.0 - 2.0 * (y * y + z * z), 2.0 * (x * y - w * z), 2.0 * (x * z + w * y)},
           {2.0 * (x * y + w * z), 1.0 - 2.0 * (x * x + z * z), 2.0 * (y * z - w * x)},
           {2.0 * (x * z - w * y), 2.0 * (y * z + w * x), 1.0 - 2.0 * (x * x + y * y)}}};
}

Mat3 mat3_mul(const Mat3& a, const Mat3& b) {
  Mat3 out{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      out[i][j] = (a[i][0] * b[0][j] + a[i][1] * b[1][j]) + a[i][2] * b[2][j];
  return out;
}

Mat3 mat3_transpose(const Mat3& m) {
  Mat3 out{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[i][j] = m[j][i];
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

}  // namespace

LinkPoses forward_kinematics(const Robot& robot, const JointValues& values) {
  return forward_kinematics(robot, LinkTree(robot), values);
}

LinkPoses forward_kinematics(const Robot& robot, const LinkTree& tree, const JointValues& values) {
  LinkPoses poses;
  std::vector<std::pair<LinkId, Pose>> stack{{robot.root, Pose::identity()}};
  while (!stack.empty()) {
    const auto [link, pose] = stack.back();
    stack.pop_back();
    const auto [at, fresh] = poses.insert_or_assign(link, pose);
    if (!fresh) continue;  // the last visit's pose stands; its joints were followed already
    for (const ChildJoint& c : tree.children(link)) {
      const auto found = robot.joints.find(c.joint);
      PALVEX_CHECK(found != robot.joints.end(),
                   "forward kinematics: the link tree names a joint the robot does not have");
      const Joint& joint = found->second;
      const auto v = values.find(c.joint);
      const double q = v == values.end() ? 0.0 : v->second;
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
