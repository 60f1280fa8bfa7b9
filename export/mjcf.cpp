#include "export/mjcf.h"
#include "export/writers_internal.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/check.h"
#include "core/inertial.h"

namespace palvex {

namespace {

// MuJoCo's check of three principal moments, as it makes it: in doubles, no tolerance.
bool keeps_triangle_inequality(double a, double b, double c) {
  return !(a + b < c || a + c < b || b + c < a);
}

// The inertial element. An axis-aligned tensor whose diagonal MuJoCo's check takes is written
// whole, every entry with all its digits: MuJoCo's rotations leave it as it is. Any other is
// written in MuJoCo's own saved form, the principal moments in `diaginertia` with the principal
// frame in `quat`, which MuJoCo takes as written. On the triangle inequality's boundary (a thin
// plate is exactly on it) or within palvex's tolerance past it, the largest moment is lowered,
// by no more than that tolerance, to the sum of the other two as a double, so that MuJoCo's
// check holds on the digits it reads back.
void write_inertial(XmlWriter& w, const MassProperties& inertial) {
  const auto& I = inertial.inertia;
  double largest_entry = 0.0;
  for (double e : I) largest_entry = std::max(largest_entry, std::abs(e));
  const double products = std::max({std::abs(I[3]), std::abs(I[6]), std::abs(I[7])});
  w.begin("inertial");
  w.attr_vec3("pos", inertial.com);
  if (products <= MJCF_NEGLIGIBLE_PRODUCTS * largest_entry && keeps_triangle_inequality(I[0], I[4], I[8])) {
    w.attr_number("mass", inertial.mass);
    w.attr_tensor_numbers("fullinertia", {I[0], I[4], I[8], I[3], I[6], I[7]});
    w.end_empty();
    return;
  }
  // The entries written are the lower triangle's; the frame is that tensor's.
  const std::array<double, 9> lower{I[0], I[3], I[6], I[3], I[4], I[7], I[6], I[7], I[8]};
  PrincipalAxes principal = principal_axes(lower);
  std::array<double, 3>& m = principal.moments;
  size_t largest = 0;
  for (size_t k = 1; k < 3; ++k) {
    if (m[k] > m[largest]) largest = k;
  }
  const double others = m[(largest + 1) % 3] + m[(largest + 2) % 3];
  if (others < m[largest]) m[largest] = others;
  // The quaternion is left out where it is the identity, as for poses.
  w.attr_mjcf_pose(Pose{{0.0, 0.0, 0.0}, matrix_to_quat(principal.axes)});
  w.attr_number("mass", inertial.mass);
  w.attr_tensor_numbers("diaginertia", {m[0], m[1], m[2]});
  w.end_empty();
}

// Everything of body b up to its child bodies: the start tag, joint, inertial and geoms.
void open_body(XmlWriter& w, const ResolvedModel& model, size_t b) {
  const ResolvedBody& body = model.bodies[b];
  const ResolvedJoint* joint = nullptr;
  w.begin("body");
  w.attr("name", body.name);
  if (b > 0) {
    PALVEX_CHECK(b - 1 < model.joints.size(), "MJCF writer: a body without its parent joint");
    joint = &model.joints[b - 1];
    w.attr_mjcf_pose(joint->origin);
  }
  w.end_open();
  if (b == 0 && model.floating_base) w.empty("freejoint", {{"name", "root"}});
  if (joint != nullptr && joint->kind != JointKind::Fixed) {
    w.begin("joint");
    w.attr("name", joint->name);
    w.attr("type", joint->kind == JointKind::Prismatic ? "slide" : "hinge");
    w.attr_vec3("axis", joint->axis);
    // A continuous joint keeps limits it had as another kind; a range would make MuJoCo
    // (autolimits) stop it, where the URDF and the FK samples let it turn freely.
    if (joint->limits && joint->kind != JointKind::Continuous) {
      w.attr_numbers("range", {joint->limits->lower, joint->limits->upper});
    }
    if (joint->damping != 0.0) w.attr_number("damping", joint->damping);
    if (joint->friction != 0.0) w.attr_number("frictionloss", joint->friction);
    if (joint->armature != 0.0) w.attr_number("armature", joint->armature);
    w.end_empty();
    if (joint->limits) {
      std::string text = "joint ";
      text += joint->name;
      text += ": effort ";
      append_number(text, joint->limits->effort);
      text += " velocity ";
      append_number(text, joint->limits->velocity);
      text += " need an <actuator>; not written";
      w.comment(text);
    }
  }
  if (body.inertial) write_inertial(w, *body.inertial);
  for (const ResolvedGeom& g : body.visuals) write_mjcf_geom(w, "visual", g);
  for (const ResolvedGeom& g : body.collisions) write_mjcf_geom(w, "collision", g);
}

void write_mjcf_body(XmlWriter& w, const ResolvedModel& model, size_t b) {
  PALVEX_CHECK(b < model.bodies.size(), "MJCF writer: a body index outside the model");
  // Children by body, in joint order (which is body order); built once so that writing stays
  // linear, and walked with an explicit stack so that a deep chain cannot exhaust the stack.
  // Body p's children are children[first[p]] up to children[first[p + 1]], in one array.
  std::vector<size_t> first(model.bodies.size() + 1, 0);
  for (const ResolvedJoint& j : model.joints) {
    PALVEX_CHECK(j.parent < model.bodies.size() && j.child < model.bodies.size(),
                 "MJCF writer: a joint naming a body outside the model");
    ++first[j.parent + 1];
  }
  for (size_t p = 0; p < model.bodies.size(); ++p) first[p + 1] += first[p];
  std::vector<size_t> children(model.joints.size());
  std::vector<size_t> filled(first.begin(), first.end() - 1);
  for (const ResolvedJoint& j : model.joints) children[filled[j.parent]++] = j.child;
  struct Open {
    size_t body;
    size_t next_child;  // an index into children
  };
  std::vector<Open> stack{{b, first[b]}};
  open_body(w, model, b);
  while (!stack.empty()) {
    Open& top = stack.back();
    if (top.next_child < first[top.body + 1]) {
      const size_t c = children[top.next_child++];
      PALVEX_CHECK(stack.size() <= model.bodies.size(), "MJCF writer: a loop in the body tree");
      open_body(w, model, c);
      stack.push_back({c, first[c]});
    } else {
      w.close("body");
      stack.pop_back();
    }
  }
}

}  // namespace

void write_mjcf_geom(XmlWriter& w, std::string_view cls, const ResolvedGeom& geom) {
  w.begin("geom");
  w.attr("class", cls);
  if (const auto* m = std::get_if<ResolvedGeom::Mesh>(&geom.v)) {
    if (cls == "collision") w.attr("type", "mesh");
    w.attr("mesh", m->name);
    w.attr_mjcf_pose(m->pose);
  } else {
    const Primitive& p = std::get<Primitive>(geom.v);
    struct Shape {
      XmlWriter& w;
      void operator()(const Primitive::Box& b) const {
        w.attr("type", "box");
        w.attr_vec3("size", {b.size[0] * 0.5, b.size[1] * 0.5, b.size[2] * 0.5});
      }
      void operator()(const Primitive::Cylinder& c) const {
        w.attr("type", "cylinder");
        w.attr_numbers("size", {c.radius, c.length * 0.5});
      }
      void operator()(const Primitive::Sphere& s) const {
        w.attr("type", "sphere");
        w.attr_number("size", s.radius);
      }
      void operator()(const Primitive::Capsule& c) const {
        w.attr("type", "capsule");
        w.attr_numbers("size", {c.radius, c.length * 0.5});
      }
    };
    std::visit(Shape{w}, p.v);
    w.attr_mjcf_pose(std::visit([](const auto& s) -> const Pose& { return s.pose; }, p.v));
  }
  w.end_empty();
}

namespace {

void write_mjcf_document(XmlWriter& w, const ResolvedModel& model) {
  w.open("mujoco", {{"model", model.name}});
  w.comment("Generated by palvex. Meshes are in meters (ADR-0008).");
  w.empty("compiler", {{"angle", "radian"},
                       {"meshdir", "meshes"},
                       {"autolimits", "true"},
                       {"inertiafromgeom", "false"}});
  w.open("default");
  w.open("default", {{"class", "visual"}});
  w.empty("geom", {{"type", "mesh"}, {"contype", "0"}, {"conaffinity", "0"}, {"group", "2"}});
  w.close("default");
  w.open("default", {{"class", "collision"}});
  w.empty("geom", {{"group", "3"}, {"rgba", "0.9 0.4 0.1 0.25"}});
  w.close("default");
  w.close("default");
  if (!model.meshes.empty()) {
    w.open("asset");
    for (const auto& [name, mesh] : model.meshes) {
      XmlAttrs attrs{{"name", name}, {"file", name + ".stl"}};
      if (model.mjcf_shells.contains(name)) {
        // MuJoCo 3 measures every mesh asset and refuses one whose volume is too small, though
        // the inertial written for each body means it never uses the measure; as a shell it is
        // measured by its area. The simulation is the same: the inertia is given explicitly,
        // and the geoms lie where they would.
        attrs.push_back({"inertia", "shell"});
      }
      w.empty("mesh", attrs);
    }
    w.close("asset");
  }
  w.open("worldbody");
  if (!model.bodies.empty()) write_mjcf_body(w, model, 0);
  w.close("worldbody");
  w.close("mujoco");
}

}  // namespace

std::string write_mjcf(const ResolvedModel& model) {
  XmlWriter w;
  write_mjcf_document(w, model);
  return std::move(w).take();
}

bool write_mjcf_pieces(const ResolvedModel& model, const XmlPieceSink& write) {
  XmlWriter w(write);
  write_mjcf_document(w, model);
  return w.finish();
}

}  // namespace palvex
