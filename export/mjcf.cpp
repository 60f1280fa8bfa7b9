#include "export/mjcf.h"
#include "export/writers_internal.h"

#include <initializer_list>
#include <vector>

#include "base/check.h"

namespace palvex {

namespace {

// The numbers' texts separated by blanks.
std::string numbers(std::initializer_list<double> xs) {
  std::string s;
  s.reserve(16 * xs.size());
  for (double x : xs) {
    if (!s.empty()) s += ' ';
    append_number(s, x);
  }
  return s;
}

// Everything of body b up to its child bodies: the start tag, joint, inertial and geoms.
void open_body(XmlWriter& w, const ResolvedModel& model, size_t b) {
  const ResolvedBody& body = model.bodies[b];
  XmlAttrs attrs;
  attrs.reserve(3);
  attrs.push_back({"name", body.name});
  const ResolvedJoint* joint = nullptr;
  if (b > 0) {
    PALVEX_CHECK(b - 1 < model.joints.size(), "MJCF writer: a body without its parent joint");
    joint = &model.joints[b - 1];
    add_mjcf_pose_attrs(attrs, joint->origin);
  }
  w.open("body", attrs);
  if (b == 0 && model.floating_base) w.empty("freejoint", {{"name", "root"}});
  if (joint != nullptr && joint->kind != JointKind::Fixed) {
    XmlAttrs j{{"name", joint->name},
               {"type", joint->kind == JointKind::Prismatic ? "slide" : "hinge"},
               {"axis", format_vec3(joint->axis)}};
    if (joint->limits) {
      j.push_back({"range", numbers({joint->limits->lower, joint->limits->upper})});
    }
    if (joint->damping != 0.0) j.push_back({"damping", format_number(joint->damping)});
    if (joint->friction != 0.0) j.push_back({"frictionloss", format_number(joint->friction)});
    if (joint->armature != 0.0) j.push_back({"armature", format_number(joint->armature)});
    w.empty("joint", j);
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
  if (body.inertial) {
    const auto& I = body.inertial->inertia;
    w.empty("inertial",
            {{"pos", format_vec3(body.inertial->com)},
             {"mass", format_number(body.inertial->mass)},
             {"fullinertia", numbers({I[0], I[4], I[8], I[3], I[6], I[7]})}});
  }
  for (const ResolvedGeom& g : body.visuals) write_mjcf_geom(w, "visual", g);
  for (const ResolvedGeom& g : body.collisions) write_mjcf_geom(w, "collision", g);
}

void write_mjcf_body(XmlWriter& w, const ResolvedModel& model, size_t b) {
  PALVEX_CHECK(b < model.bodies.size(), "MJCF writer: a body index outside the model");
  // Children by body, in joint order (which is body order); built once so that writing stays
  // linear, and walked with an explicit stack so that a deep chain cannot exhaust the stack.
  std::vector<std::vector<size_t>> children(model.bodies.size());
  for (const ResolvedJoint& j : model.joints) {
    PALVEX_CHECK(j.parent < model.bodies.size() && j.child < model.bodies.size(),
                 "MJCF writer: a joint naming a body outside the model");
    children[j.parent].push_back(j.child);
  }
  struct Open {
    size_t body;
    size_t next_child;
  };
  std::vector<Open> stack{{b, 0}};
  open_body(w, model, b);
  while (!stack.empty()) {
    Open& top = stack.back();
    if (top.next_child < children[top.body].size()) {
      const size_t c = children[top.body][top.next_child++];
      PALVEX_CHECK(stack.size() <= model.bodies.size(), "MJCF writer: a loop in the body tree");
      open_body(w, model, c);
      stack.push_back({c, 0});
    } else {
      w.close("body");
      stack.pop_back();
    }
  }
}

}  // namespace

void write_mjcf_geom(XmlWriter& w, std::string_view cls, const ResolvedGeom& geom) {
  XmlAttrs attrs;
  attrs.reserve(5);
  attrs.push_back({"class", std::string(cls)});
  if (const auto* m = std::get_if<ResolvedGeom::Mesh>(&geom.v)) {
    if (cls == "collision") attrs.push_back({"type", "mesh"});
    attrs.push_back({"mesh", m->name});
    add_mjcf_pose_attrs(attrs, m->pose);
  } else {
    const Primitive& p = std::get<Primitive>(geom.v);
    struct Shape {
      XmlAttrs& attrs;
      void operator()(const Primitive::Box& b) const {
        attrs.push_back({"type", "box"});
        attrs.push_back({"size", format_vec3({b.size[0] * 0.5, b.size[1] * 0.5, b.size[2] * 0.5})});
      }
      void operator()(const Primitive::Cylinder& c) const {
        attrs.push_back({"type", "cylinder"});
        attrs.push_back({"size", numbers({c.radius, c.length * 0.5})});
      }
      void operator()(const Primitive::Sphere& s) const {
        attrs.push_back({"type", "sphere"});
        attrs.push_back({"size", format_number(s.radius)});
      }
      void operator()(const Primitive::Capsule& c) const {
        attrs.push_back({"type", "capsule"});
        attrs.push_back({"size", numbers({c.radius, c.length * 0.5})});
      }
    };
    std::visit(Shape{attrs}, p.v);
    add_mjcf_pose_attrs(attrs, std::visit([](const auto& s) -> const Pose& { return s.pose; }, p.v));
  }
  w.empty("geom", attrs);
}

std::string write_mjcf(const ResolvedModel& model) {
  XmlWriter w;
  // A body with a joint, an inertial and a geom takes some 700 bytes; pages never written to
  // cost nothing.
  w.reserve(1024 + 1024 * model.bodies.size());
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
      w.empty("mesh", {{"name", name}, {"file", name + ".stl"}});
    }
    w.close("asset");
  }
  w.open("worldbody");
  if (!model.bodies.empty()) write_mjcf_body(w, model, 0);
  w.close("worldbody");
  w.close("mujoco");
  return std::move(w).take();
}

}  // namespace palvex
