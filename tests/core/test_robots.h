// Small robot fixtures shared by the core tests.
#pragma once

#include <string>

#include "core/robot.h"

namespace palvex::test {

// A link with the given name and default policies.
inline Link named_link(const std::string& name) {
  Link link;
  link.name = name;
  return link;
}

// A joint from parent to child; Revolute and Prismatic joints get limits (-1, 1) so the
// robot stays valid.
inline Joint make_joint(const std::string& name, JointKind kind, LinkId parent, LinkId child,
                        Pose origin = {}, Vec3 axis = {0.0, 0.0, 1.0}) {
  Joint j;
  j.name = name;
  j.kind = kind;
  j.parent = parent;
  j.child = child;
  j.origin = origin;
  j.axis = axis;
  if (kind == JointKind::Revolute || kind == JointKind::Prismatic)
    j.limits = Limits{-1.0, 1.0, 10.0, 1.0};
  return j;
}

// An empty robot (no links, materials or joints) with root l0 and next_id 100.
inline Robot bare_robot() {
  Robot r;
  r.name = "robot";
  r.root = LinkId(0);
  r.next_id = 100;
  return r;
}

inline void add_link(Robot& r, uint32_t id, const std::string& name) {
  r.links[LinkId(id)] = named_link(name);
}

inline void add_joint(Robot& r, uint32_t id, uint32_t parent, uint32_t child,
                      JointKind kind = JointKind::Fixed, Pose origin = {},
                      Vec3 axis = {0.0, 0.0, 1.0}) {
  r.joints[JointId(id)] =
      make_joint("j" + std::to_string(id), kind, LinkId(parent), LinkId(child), origin, axis);
}

inline Geom make_geom(uint32_t id, uint32_t mesh, Pose pose = {}) {
  return Geom{GeomId(id), MeshId(mesh), pose, std::nullopt};
}

}  // namespace palvex::test
