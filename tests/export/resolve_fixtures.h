// Small documents and meshes for the resolve and export tests.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "core/robot.h"
#include "export/model.h"
#include "export/resolve.h"
#include "mesh/tri_mesh.h"

namespace palvex::testing {

// A closed box centred at the origin, outward-facing triangles, shared corners.
inline TriMesh box_mesh(double hx, double hy, double hz) {
  TriMesh m;
  for (int i = 0; i < 8; ++i) {
    m.positions.push_back({(i & 1) ? hx : -hx, (i & 2) ? hy : -hy, (i & 4) ? hz : -hz});
  }
  // Two triangles per face, counter-clockwise seen from outside.
  m.indices = {0, 2, 3, 0, 3, 1,  4, 5, 7, 4, 7, 6,  0, 1, 5, 0, 5, 4,
               2, 6, 7, 2, 7, 3,  0, 4, 6, 0, 6, 2,  1, 3, 7, 1, 7, 5};
  return m;
}

// Two triangles in the plane z = 0: no volume and no convex hull.
inline TriMesh flat_mesh() {
  TriMesh m;
  m.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  m.indices = {0, 1, 2, 0, 2, 3};
  return m;
}

// A unit square at height 1, closed by a corner raised by `lift` above its middle. Lifted by
// less than a float step, it spans a solid as doubles but is flat as its STL file holds it.
inline TriMesh lifted_square(double lift) {
  TriMesh m;
  m.positions = {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}, {0.5, 0.5, 1 + lift}};
  m.indices = {0, 2, 1, 0, 3, 2, 0, 1, 4, 1, 2, 4, 2, 3, 4, 3, 0, 4};
  return m;
}

// The mesh with every position multiplied by s.
inline TriMesh scaled(TriMesh m, double s) {
  for (P3& p : m.positions) p = {s * p[0], s * p[1], s * p[2]};
  return m;
}

inline SharedMesh share(TriMesh m) { return std::make_shared<const TriMesh>(std::move(m)); }

// Builds documents on top of the default robot ("robot", root l0 "base_link").
struct RobotBuilder {
  Robot robot = default_robot();

  uint32_t take_id() { return robot.next_id++; }

  Link& at(LinkId id) { return robot.links.at(id); }
  Joint& joint(JointId id) { return robot.joints.at(id); }

  // A new link hanging from `parent`; Revolute and Prismatic joints get limits −1 to 1.
  LinkId link(const std::string& name, LinkId parent, JointKind kind = JointKind::Fixed,
              JointId* joint_id = nullptr) {
    const LinkId l(take_id());
    const JointId j(take_id());
    Link link;
    link.name = name;
    link.collision.v = CollisionPolicy::None{};
    robot.links.emplace(l, link);
    Joint joint;
    joint.name = name + "_joint";
    joint.kind = kind;
    joint.parent = parent;
    joint.child = l;
    if (kind == JointKind::Revolute || kind == JointKind::Prismatic) joint.limits = Limits{-1, 1, 10, 2};
    robot.joints.emplace(j, joint);
    if (joint_id) *joint_id = j;
    return l;
  }

  MeshId asset(const std::string& path, double scale = 1.0) {
    const MeshId m(take_id());
    MeshAsset a;
    a.path = path;
    a.scale = scale;
    robot.assets.emplace(m, a);
    return m;
  }

  GeomId visual(LinkId link, MeshId mesh, Pose pose = {}) {
    const GeomId g(take_id());
    at(link).visuals.push_back(Geom{g, mesh, pose, std::nullopt});
    return g;
  }

  // Mass properties given outright: a plausible solid of mass m.
  void override_mass(LinkId link, double m, Vec3 com = {0, 0, 0}) {
    InertialSpec::Override o;
    o.mass = m;
    o.com = com;
    o.inertia = {0.01 * m, 0, 0, 0, 0.02 * m, 0, 0, 0, 0.025 * m};
    at(link).inertial.v = o;
  }
};

// A document of one link "arm" on a revolute joint, with the given mass, whose visual is the
// mesh at /meshes/arm.stl, baked as `mesh`, and whose collision is `policy`.
struct OneMeshArm {
  Robot robot;
  BakedMeshes meshes;
};

inline OneMeshArm one_mesh_arm(TriMesh mesh, CollisionPolicy policy, double mass) {
  OneMeshArm d;
  RobotBuilder b;
  const LinkId l = b.link("arm", b.robot.root, JointKind::Revolute);
  b.override_mass(l, mass);
  const MeshId m = b.asset("/meshes/arm.stl");
  b.visual(l, m);
  b.at(l).collision = policy;
  d.meshes.emplace(m, share(std::move(mesh)));
  d.robot = b.robot;
  return d;
}

}  // namespace palvex::testing
