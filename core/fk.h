// Rigid-transform helpers beyond Pose itself (rotation matrices, the unit joint axis, joint
// motion) and forward kinematics: the world pose of every link for given joint values. The
// world frame is the root link's frame; the root always sits at the identity pose.
#pragma once

#include <array>
#include <map>
#include <optional>

#include "core/robot.h"

namespace palvex {

// The axis scaled to unit length, or (0, 0, 0) when it has no usable length (its reciprocal
// length is not a positive finite number: zero, tiny, huge, infinite or NaN components).
// Validation refuses exactly the movable joints whose axis gives zero here.
Vec3 joint_unit_axis(const Vec3& axis);

// Position of each joint: radians (Revolute, Continuous) or metres (Prismatic). A joint
// missing from the map is at 0; Fixed joints and unknown ids are ignored; limits are not applied.
using JointValues = std::map<JointId, double>;

// World pose of every link reached from the root through joints; unreached links are absent.
using LinkPoses = std::map<LinkId, Pose>;

// Places every link reached from the root, children in ascending joint-id order; each link
// is followed once even where joints form a loop. Never fails; non-finite inputs give
// non-finite poses. Builds the robot's LinkTree for the one call.
LinkPoses forward_kinematics(const Robot& robot, const JointValues& values);
// The same with a LinkTree built from this robot as it is now, for callers that place the
// links often between changes.
LinkPoses forward_kinematics(const Robot& robot, const LinkTree& tree, const JointValues& values);

// The origin, relative to the link's parent link, that puts the link at the world pose
// `world` with every joint at 0; absent for a link without a parent joint or whose parent
// link is not connected to the root.
std::optional<Pose> world_to_parent_pose(const Robot& robot, LinkId link, const Pose& world);

}  // namespace palvex
