// The two-body arm model that the writer examples describe, built by hand.
#pragma once

#include <memory>
#include <string>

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

// A wide tree of n bodies (body i under body (i - 1) / 8), each with an inertial and a box
// collision under a limited revolute joint: a model whose files run to many lines.
inline ResolvedModel wide_model(size_t n) {
  ResolvedModel m;
  m.name = "wide";
  for (size_t i = 0; i < n; ++i) {
    ResolvedBody body;
    body.name = "l" + std::to_string(i);
    body.inertial = MassProperties{1.0, {0, 0, 0}, {0.01, 0, 0, 0, 0.01, 0, 0, 0, 0.01}};
    body.collisions.push_back(
        ResolvedGeom{Primitive{Primitive::Box{Pose{{0, 0, 0.05}, {0, 0, 0, 1}}, {0.1, 0.1, 0.1}}}});
    m.bodies.push_back(std::move(body));
  }
  for (size_t i = 1; i < n; ++i) {
    ResolvedJoint j;
    j.name = "j" + std::to_string(i);
    j.kind = JointKind::Revolute;
    j.parent = (i - 1) / 8;
    j.child = i;
    j.origin = Pose{{0.1, 0, 0}, {0, 0, 0, 1}};
    j.axis = {0, 0, 1};
    j.limits = Limits{-1, 1, 1, 1};
    m.joints.push_back(j);
  }
  return m;
}

}  // namespace palvex::testing
