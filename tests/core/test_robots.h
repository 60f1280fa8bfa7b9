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

// A chain of n links l0, l2, l4, … (link i is l(2i)), each under the one before by a Revolute
// joint j(2i+1) with origin (0.1, 0, 0); root l0, next_id 2n. Deep enough to stop any walk
// that recurses per link.
inline Robot chain_robot(uint32_t n) {
  Robot r = bare_robot();
  r.materials = default_materials();
  for (uint32_t i = 0; i < n; ++i) {
    add_link(r, 2 * i, "link" + std::to_string(i));
    if (i > 0) {
      Pose origin;
      origin.t = {0.1, 0.0, 0.0};
      add_joint(r, 2 * i + 1, 2 * (i - 1), 2 * i, JointKind::Revolute, origin);
    }
  }
  r.next_id = 2 * n;
  return r;
}

inline Geom make_geom(uint32_t id, uint32_t mesh, Pose pose = {}) {
  return Geom{GeomId(id), MeshId(mesh), pose, std::nullopt};
}

}  // namespace palvex::test
