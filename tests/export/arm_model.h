// The two-body arm model that the writer examples describe, built by hand.
#pragma once

#include <memory>

#include "export/model.h"

namespace palvex::testing {

inline SharedMesh one_triangle(double scale = 1.0) {
  auto m = std::make_shared<TriMesh>();
  m->push_triangle({0, 0, 0}, {scale, 0, 0}, {0, scale, 0});
  return m;
}

inline ResolvedGeom mesh_geom(const ResolvedModel& model, const std::string& name,
                              Pose pose = {}) {
  return ResolvedGeom{ResolvedGeom::Mesh{name, pose, model.meshes.at(name)}};
}

inline ResolvedModel arm_model() {
  ResolvedModel m;
  m.name = "arm";
  m.meshes["base"] = one_triangle(1.0);
  m.meshes["upper"] = one_triangle(2.0);
  m.meshes["upper_hull"] = one_triangle(3.0);

  ResolvedBody base;
  base.name = "base_link";
  base.visuals.push_back(mesh_geom(m, "base"));
  Primitive box{Primitive::Box{Pose{{0, 0, 0.05}, {0, 0, 0, 1}}, {0.2, 0.2, 0.1}}};
  base.collisions.push_back(ResolvedGeom{box});

  ResolvedBody upper;
  upper.name = "upper_arm";
  upper.visuals.push_back(mesh_geom(m, "upper"));
  upper.collisions.push_back(mesh_geom(m, "upper_hull"));
  upper.inertial = MassProperties{1.5, {0, 0, 0.15}, {0.01, 0, 0, 0, 0.02, 0, 0, 0, 0.03}};

  ResolvedJoint shoulder;
  shoulder.name = "shoulder";
  shoulder.kind = JointKind::Revolute;
  shoulder.parent = 0;
  shoulder.child = 1;
  shoulder.origin = Pose{{0, 0, 0.1}, {0, 0, 0, 1}};
  shoulder.axis = {0, 0, 1};
  shoulder.limits = Limits{-1.5707963267948966, 1.5707963267948966, 10, 2};
  shoulder.damping = 0.1;

  m.bodies = {base, upper};
  m.joints = {shoulder};
  return m;
}

}  // namespace palvex::testing
