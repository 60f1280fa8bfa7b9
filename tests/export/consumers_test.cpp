// The exports as their real readers see them: MuJoCo loads every MJCF file, keeps the masses
// and centres of mass that palvex decided and places every body where palvex's forward
// kinematics says; urdfdom's check_urdf accepts every URDF file.
#include <gtest/gtest.h>
#include <mujoco/mujoco.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "base/number_text.h"
#include "core/json.h"
#include "export/export_driver.h"
#include "export/fk_samples.h"
#include "export/resolve.h"
#include "tests/export/resolve_fixtures.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_dir.h"

namespace palvex {
namespace {

using testing::box_mesh;
using testing::lifted_square;
using testing::RobotBuilder;
using testing::share;

struct Document {
  std::string what;
  Robot robot;
  BakedMeshes meshes;
  bool floating_base = false;
};

Quat unit(Quat q) {
  const double s = 1.0 / std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  return {q[0] * s, q[1] * s, q[2] * s, q[3] * s};
}

// Every link gets a steel box of its own size, so masses and centres differ.
void give_box(RobotBuilder& b, BakedMeshes& meshes, LinkId link, double h, Pose pose = {}) {
  const MeshId m = b.asset("/meshes/" + b.at(link).name + ".stl");
  meshes.emplace(m, share(box_mesh(h, 0.5 * h, 0.25 * h)));
  b.visual(link, m, pose);
  b.at(link).material = "steel";
}

Document one_link() {
  Document d{"one link", {}, {}};
  RobotBuilder b;
  give_box(b, d.meshes, b.robot.root, 0.1, Pose{{0.01, 0.02, 0.03}, unit({0.1, 0.2, 0.3, 0.9})});
  d.robot = b.robot;
  return d;
}

// Five joints, one of every kind and two revolute, with rotated origins and non-unit axes.
RobotBuilder chain(BakedMeshes& meshes) {
  RobotBuilder b;
  b.robot.name = "chain";
  give_box(b, meshes, b.robot.root, 0.2);
  struct Step {
    const char* name;
    JointKind kind;
    Vec3 axis;
    Pose origin;
  } steps[] = {
      {"shoulder", JointKind::Revolute, {1, 2, 2}, {{0, 0, 0.1}, unit({0.1, -0.2, 0.3, 0.9})}},
      {"upper", JointKind::Continuous, {0, 3, 0}, {{0.05, 0, 0.2}, unit({0, 0.5, 0, 0.8})}},
      {"slider", JointKind::Prismatic, {0.3, 0, -0.4}, {{0, 0.1, 0.15}, unit({0.6, 0, 0, 0.8})}},
      {"bracket", JointKind::Fixed, {0, 0, 1}, {{0.02, -0.03, 0.1}, unit({0.2, 0.3, -0.1, 0.7})}},
      {"wrist", JointKind::Revolute, {1, 1, 0}, {{0, 0, 0.07}, unit({-0.3, 0.1, 0.2, 0.9})}},
  };
  LinkId parent = b.robot.root;
  double h = 0.15;
  for (const Step& s : steps) {
    JointId j;
    const LinkId l = b.link(s.name, parent, s.kind, &j);
    b.joint(j).axis = s.axis;
    b.joint(j).origin = s.origin;
    if (s.kind == JointKind::Prismatic) b.joint(j).limits = Limits{0, 0.2, 50, 0.5};
    if (s.kind == JointKind::Revolute) b.joint(j).limits = Limits{-2, 1.5, 10, 2};
    b.joint(j).dynamics = Dynamics{0.1, 0.05, 0.01};
    give_box(b, meshes, l, h, Pose{{0, 0, 0.5 * h}, unit({0, 0, 0.1, 1})});
    parent = l;
    h *= 0.8;
  }
  return b;
}

Document five_joints() {
  Document d{"five-joint chain", {}, {}};
  d.robot = chain(d.meshes).robot;
  return d;
}

Document floating_chain() {
  Document d{"floating base", {}, {}, true};
  d.robot = chain(d.meshes).robot;
  d.robot.name = "floating";
  return d;
}

Document primitives() {
  Document d{"primitives", {}, {}};
  RobotBuilder b;
  b.robot.name = "primitives";
  const Pose tilted{{0.01, 0.02, 0.05}, unit({0.3, 0, 0.1, 0.9})};
  const Primitive kinds[] = {Primitive{Primitive::Box{tilted, {0.2, 0.1, 0.05}}},
                             Primitive{Primitive::Cylinder{tilted, 0.05, 0.2}},
                             Primitive{Primitive::Sphere{tilted, 0.07}},
                             Primitive{Primitive::Capsule{tilted, 0.03, 0.15}}};
  CollisionPolicy::Primitives all;
  for (const Primitive& p : kinds) all.list.push_back(p);
  give_box(b, d.meshes, b.robot.root, 0.1);
  b.at(b.robot.root).collision.v = all;
  const char* names[] = {"box", "cylinder", "sphere", "capsule"};
  for (int i = 0; i < 4; ++i) {
    const LinkId l = b.link(names[i], b.robot.root, JointKind::Revolute);
    b.joint(JointId(l.value + 1)).origin.t = {0.3 * (i + 1), 0, 0};
    give_box(b, d.meshes, l, 0.05);
    CollisionPolicy::Primitives one;
    one.list.push_back(kinds[i]);
    b.at(l).collision.v = one;
  }
  d.robot = b.robot;
  return d;
}

Document hull_links() {
  Document d{"convex hull links", {}, {}};
  RobotBuilder b;
  b.robot.name = "hulls";
  give_box(b, d.meshes, b.robot.root, 0.1);
  b.at(b.robot.root).collision.v = CollisionPolicy::ConvexHull{};
  LinkId parent = b.robot.root;
  for (const char* name : {"first", "second"}) {
    const LinkId l = b.link(name, parent, JointKind::Revolute);
    b.joint(JointId(l.value + 1)).origin.t = {0, 0, 0.2};
    give_box(b, d.meshes, l, 0.08);
    b.at(l).collision.v = CollisionPolicy::ConvexHull{};
    parent = l;
  }
  d.robot = b.robot;
  return d;
}

class Consumers : public ::testing::Test {
 protected:

  struct Exported {
    ResolvedModel model;
    std::filesystem::path mjcf, urdf;
  };

  Exported export_document(const Document& doc) {
    ExportOptions options;
    options.format = ExportFormat::Both;
    options.floating_base = doc.floating_base;
    auto resolved = resolve_model(doc.robot, options, lookup_in(doc.meshes));
    if (!resolved.ok()) {
      ADD_FAILURE() << doc.what << ": " << resolved.error()[0].to_string();
      return {};
    }
    const std::filesystem::path out = dir_ / doc.robot.name;
    auto written = write_export(resolved.value(), options, out);
    if (!written.ok()) {
      ADD_FAILURE() << doc.what << ": " << written.error().to_string();
      return {};
    }
    return {std::move(resolved).value(), written.value().at(0), written.value().at(1)};
  }

  testing::TempDir scratch_;
  const std::filesystem::path dir_ = scratch_.path();
};

const std::vector<Document>& documents() {
  static const std::vector<Document> docs = {one_link(), five_joints(), primitives(), hull_links(),
                                             floating_chain()};
  return docs;
}

// Just enough JSON for the sample file: objects, arrays, numbers and strings.
struct Json {
  std::variant<double, std::string, std::vector<Json>, std::vector<std::pair<std::string, Json>>> v;
  const Json& at(const std::string& key) const {
    for (const auto& [k, value] : std::get<3>(v)) {
      if (k == key) return value;
    }
    throw std::out_of_range(key);
  }
  const std::vector<Json>& items() const { return std::get<2>(v); }
  double number() const { return std::get<0>(v); }
};

bool parse_json(JsonReader& r, Json& out) {
  using Next = JsonReader::Next;
  const int c = r.peek_nonblank();
  bool first = true;
  if (c == '[' || c == '{') {
    if (!r.enter()) return false;
    r.eat();
    std::vector<Json> items;
    std::vector<std::pair<std::string, Json>> members;
    for (;;) {
      const Next next = c == '[' ? r.next_element(first) : r.next_key(first);
      if (next == Next::Fail) return false;
      if (next == Next::End) break;
      if (c == '[') {
        if (!parse_json(r, items.emplace_back())) return false;
      } else {
        r.eat();
        auto& [key, value] = members.emplace_back();
        if (!r.parse_string(key) || !r.parse_colon() || !parse_json(r, value)) return false;
      }
    }
    r.leave();
    if (c == '[') {
      out.v = std::move(items);
      return r.end_array();
    }
    out.v = std::move(members);
    return r.end_object();
  }
  if (c == '"') {
    r.eat();
    std::string text;
    if (!r.parse_string(text)) return false;
    out.v = std::move(text);
    return true;
  }
  const bool positive = c != '-';
  if (!positive) r.eat();
  JsonNumber n;
  if (!r.parse_number(positive, n)) return false;
  out.v = n.kind == JsonNumber::Kind::F64 ? n.f : n.kind == JsonNumber::Kind::U64 ? double(n.u) : double(n.i);
  return true;
}

// The sample file's text, read back into its records.
FkSamples read_sample_file(const std::string& text) {
  JsonReader r(text);
  Json doc;
  if (!parse_json(r, doc) || !r.end()) {
    ADD_FAILURE() << "FK sample file: " << r.error().to_string();
    return {};
  }
  FkSamples out;
  for (const Json& name : doc.at("joints").items()) out.joints.push_back(std::get<1>(name.v));
  for (const Json& sample : doc.at("samples").items()) {
    FkSample& fs = out.samples.emplace_back();
    for (const Json& q : sample.at("q").items()) fs.q.push_back(q.number());
    for (const auto& [name, pose] : std::get<3>(sample.at("links").v)) {
      FkLinkPose& p = fs.links[name];
      for (int k = 0; k < 3; ++k) p.pos[k] = pose.at("pos").items().at(k).number();
      for (int k = 0; k < 4; ++k) p.quat[k] = pose.at("quat").items().at(k).number();
    }
  }
  return out;
}

struct ModelDeleter {
  void operator()(mjModel* m) const { mj_deleteModel(m); }
};
struct DataDeleter {
  void operator()(mjData* d) const { mj_deleteData(d); }
};

TEST_F(Consumers, MuJoCoLoadsEveryMjcfWithPalvexMassesAndKinematics) {
  for (const Document& doc : documents()) {
    SCOPED_TRACE(doc.what);
    const Exported e = export_document(doc);
    ASSERT_FALSE(e.mjcf.empty());
    char error[1000] = "";
    std::unique_ptr<mjModel, ModelDeleter> m(mj_loadXML(e.mjcf.c_str(), nullptr, error, sizeof error));
    ASSERT_TRUE(m) << error;
    EXPECT_STREQ(error, "");
    ASSERT_EQ(m->nbody, static_cast<int>(e.model.bodies.size()) + 1);  // and the world body

    for (const ResolvedBody& body : e.model.bodies) {
      const int id = mj_name2id(m.get(), mjOBJ_BODY, body.name.c_str());
      ASSERT_GE(id, 1) << body.name;
      const double mass = body.inertial ? body.inertial->mass : 0.0;
      EXPECT_NEAR(m->body_mass[id], mass, 1e-9 * std::max(1.0, mass)) << body.name;
      if (body.inertial) {
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(m->body_ipos[3 * id + k], body.inertial->com[k], 1e-9) << body.name;
      }
    }

    auto sample_file = fk_sample_file(doc.robot);
    ASSERT_TRUE(sample_file.ok()) << sample_file.error().to_string();
    const FkSamples samples = read_sample_file(sample_file.value().bytes);
    ASSERT_EQ(samples.samples.size(), 5u);
    ASSERT_EQ(samples.joints, compute_fk_samples(doc.robot).value().joints);
    std::unique_ptr<mjData, DataDeleter> d(mj_makeData(m.get()));
    for (size_t s = 0; s < samples.samples.size(); ++s) {
      const FkSample& sample = samples.samples[s];
      mj_resetData(m.get(), d.get());
      for (size_t j = 0; j < samples.joints.size(); ++j) {
        const int jid = mj_name2id(m.get(), mjOBJ_JOINT, samples.joints[j].c_str());
        ASSERT_GE(jid, 0) << samples.joints[j];
        d->qpos[m->jnt_qposadr[jid]] = sample.q[j];
      }
      mj_kinematics(m.get(), d.get());
      ASSERT_EQ(sample.links.size(), e.model.bodies.size());
      for (const auto& [name, pose] : sample.links) {
        const int id = mj_name2id(m.get(), mjOBJ_BODY, name.c_str());
        ASSERT_GE(id, 1) << name;
        for (int k = 0; k < 3; ++k) {
          EXPECT_NEAR(d->xpos[3 * id + k], pose.pos[k], 1e-9) << name << " sample " << s;
        }
        // q and −q are the same rotation.
        double same = 0, flipped = 0;
        for (int k = 0; k < 4; ++k) {
          same = std::max(same, std::abs(d->xquat[4 * id + k] - pose.quat[k]));
          flipped = std::max(flipped, std::abs(d->xquat[4 * id + k] + pose.quat[k]));
        }
        EXPECT_LE(std::min(same, flipped), 1e-9) << name << " sample " << s;
      }
    }
  }
}

// A body whose principal axes lie askew in a rotated link frame: given inertias with products
// of inertia, under a joint whose origin is turned about all three axes. MuJoCo's own eigen
// decomposition (mju_eig3) stops anywhere between 1e-10 and 1e-7 of the largest moment
// depending on the tensor; these two it resolves to below 1e-9.
Document asymmetric() {
  Document d{"asymmetric inertias", {}, {}};
  RobotBuilder b;
  b.robot.name = "askew";
  InertialSpec::Override root;
  root.mass = 3;
  root.com = {0.02, -0.01, 0.04};
  root.inertia = {0.09, -0.012, 0.007, -0.012, 0.05, 0.004, 0.007, 0.004, 0.07};
  b.at(b.robot.root).inertial.v = root;
  JointId j;
  const LinkId arm = b.link("arm", b.robot.root, JointKind::Revolute, &j);
  b.joint(j).origin = Pose{{0.1, 0.2, 0.3}, unit({0.3, -0.5, 0.2, 0.8})};
  b.joint(j).axis = {0.2, 1, -0.4};
  InertialSpec::Override o;
  o.mass = 2;
  o.com = {0.01, -0.02, 0.03};
  o.inertia = {0.04, -0.006, 0.009, -0.006, 0.055, 0.002, 0.009, 0.002, 0.03};
  b.at(arm).inertial.v = o;
  d.robot = b.robot;
  return d;
}

TEST_F(Consumers, MuJoCoKeepsTheFullInertiaTensor) {
  const Document doc = asymmetric();
  const Exported e = export_document(doc);
  ASSERT_FALSE(e.mjcf.empty());
  char error[1000] = "";
  std::unique_ptr<mjModel, ModelDeleter> m(mj_loadXML(e.mjcf.c_str(), nullptr, error, sizeof error));
  ASSERT_TRUE(m) << error;
  for (const ResolvedBody& body : e.model.bodies) {
    SCOPED_TRACE(body.name);
    ASSERT_TRUE(body.inertial);
    const int id = mj_name2id(m.get(), mjOBJ_BODY, body.name.c_str());
    ASSERT_GE(id, 1);
    // MuJoCo keeps the principal moments and the rotation of the principal axes in the body
    // frame: R · diag(moments) · Rᵀ is the tensor it simulates with.
    mjtNum r[9];
    mju_quat2Mat(r, m->body_iquat + 4 * id);
    const mjtNum* moments = m->body_inertia + 3 * id;
    const double largest = std::max({moments[0], moments[1], moments[2]});
    for (int row = 0; row < 3; ++row) {
      for (int col = 0; col < 3; ++col) {
        double entry = 0;
        for (int k = 0; k < 3; ++k) entry += r[3 * row + k] * moments[k] * r[3 * col + k];
        EXPECT_NEAR(entry, body.inertial->inertia[3 * row + col], 1e-9 * largest) << row << " " << col;
      }
    }
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(m->body_ipos[3 * id + k], body.inertial->com[k], 1e-12);
  }
  // The fixture is what it claims: products of inertia, and a turned joint frame.
  EXPECT_NE(e.model.bodies[1].inertial->inertia[1], 0.0);
  EXPECT_NE(e.model.joints[0].origin.r, (Quat{0, 0, 0, 1}));
}

// A joint switched from revolute to continuous keeps its limits in the document; MuJoCo must
// still let it turn freely, as the URDF and the FK samples do. A revolute joint stays limited.
TEST_F(Consumers, MuJoCoLimitsRevoluteJointsAndNotContinuousOnes) {
  Document d{"wheel", {}, {}};
  RobotBuilder b;
  b.robot.name = "wheel";
  JointId wheel_joint, arm_joint;
  const LinkId wheel = b.link("wheel", b.robot.root, JointKind::Continuous, &wheel_joint);
  const LinkId arm = b.link("arm", b.robot.root, JointKind::Revolute, &arm_joint);
  b.joint(wheel_joint).limits = Limits{-0.5, 0.75, 3, 4};
  b.joint(arm_joint).limits = Limits{-0.5, 0.75, 3, 4};
  b.override_mass(wheel, 1);
  b.override_mass(arm, 1);
  d.robot = b.robot;
  const Exported e = export_document(d);
  ASSERT_FALSE(e.mjcf.empty());
  char error[1000] = "";
  std::unique_ptr<mjModel, ModelDeleter> m(mj_loadXML(e.mjcf.c_str(), nullptr, error, sizeof error));
  ASSERT_TRUE(m) << error;
  const int w = mj_name2id(m.get(), mjOBJ_JOINT, "wheel_joint");
  const int a = mj_name2id(m.get(), mjOBJ_JOINT, "arm_joint");
  ASSERT_GE(w, 0);
  ASSERT_GE(a, 0);
  EXPECT_EQ(m->jnt_limited[w], 0);
  EXPECT_EQ(m->jnt_limited[a], 1);
  EXPECT_EQ(m->jnt_range[2 * a], -0.5);
  EXPECT_EQ(m->jnt_range[2 * a + 1], 0.75);
}

// MuJoCo's text for the MJCF file of a model, empty when it loads. The model is resolved for
// URDF, so that the MJCF-only checks do not stand in the way of writing the file.
std::string mujoco_load_error(const Robot& robot, const BakedMeshes& meshes, const std::filesystem::path& out) {
  ExportOptions urdf;
  urdf.format = ExportFormat::Urdf;
  auto resolved = resolve_model(robot, urdf, lookup_in(meshes));
  if (!resolved.ok()) return "not resolved: " + resolved.error()[0].to_string();
  ExportOptions mjcf;
  mjcf.format = ExportFormat::Mjcf;
  auto written = write_export(resolved.value(), mjcf, out);
  if (!written.ok()) return "not written: " + written.error().to_string();
  char error[1000] = "";
  std::unique_ptr<mjModel, ModelDeleter> m(mj_loadXML(written.value().at(0).c_str(), nullptr, error, sizeof error));
  return m ? "" : (error[0] ? error : "refused");
}

struct Limit {
  std::string what;
  Robot robot;
  BakedMeshes meshes;
  bool loads;
};

Limit chain_limit(size_t bodies) {
  RobotBuilder b;
  LinkId parent = b.robot.root;
  for (size_t i = 1; i < bodies; ++i) parent = b.link("l" + std::to_string(i), parent);
  return {std::to_string(bodies) + "-body chain", b.robot, {}, bodies <= MJCF_MAX_BODY_DEPTH};
}

Limit inertial_limit(JointKind kind, double mass, double least_moment) {
  RobotBuilder b;
  const LinkId l = b.link("arm", b.robot.root, kind);
  InertialSpec::Override o;
  o.mass = mass;
  o.inertia = {least_moment, 0, 0, 0, 2 * least_moment, 0, 0, 0, 2 * least_moment};
  b.at(l).inertial.v = o;
  const bool loads = (kind == JointKind::Fixed || mass >= MJCF_MIN_MOVING_MASS) &&
                     least_moment >= MJCF_MIN_PRINCIPAL_MOMENT;
  return {"mass " + plain_number(mass) + ", moment " + plain_number(least_moment) +
              (kind == JointKind::Fixed ? ", fixed" : ", moving"),
          b.robot, {}, loads};
}

Limit collision_limit(const char* what, TriMesh mesh, CollisionPolicy policy, bool loads) {
  Limit d{what, {}, {}, loads};
  RobotBuilder b;
  const LinkId l = b.link("arm", b.robot.root, JointKind::Revolute);
  b.override_mass(l, 1);
  const MeshId m = b.asset("/meshes/arm.stl");
  b.visual(l, m);
  b.at(l).collision = policy;
  d.meshes.emplace(m, share(std::move(mesh)));
  d.robot = b.robot;
  return d;
}

// A 1 m cube baked with the asset's scale, as a visual and its hull collision.
Limit scale_limit(double scale, bool loads) {
  Limit d{"cube scaled by " + plain_number(scale), {}, {}, loads};
  RobotBuilder b;
  const LinkId l = b.link("arm", b.robot.root, JointKind::Revolute);
  b.override_mass(l, 1);
  const MeshId m = b.asset("/meshes/cube.stl", scale);
  b.visual(l, m);
  b.at(l).collision.v = CollisionPolicy::ConvexHull{};
  d.meshes.emplace(m, share(bake_asset_transform(box_mesh(0.5, 0.5, 0.5), b.robot.assets.at(m))));
  d.robot = b.robot;
  return d;
}

// palvex refuses an MJCF export exactly where MuJoCo would refuse the file, on both sides of
// each limit the resolve step keeps for MuJoCo.
TEST_F(Consumers, MuJoCoRefusesWhatTheMjcfChecksRefuseAndLoadsTheirNeighbours) {
  TriMesh flat = testing::flat_mesh();
  TriMesh triangle;
  triangle.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  triangle.indices = {0, 1, 2};
  const Limit limits[] = {
      chain_limit(MJCF_MAX_BODY_DEPTH),
      chain_limit(MJCF_MAX_BODY_DEPTH + 1),
      inertial_limit(JointKind::Revolute, 1e-15, 1),
      inertial_limit(JointKind::Revolute, 0.99e-15, 1),
      inertial_limit(JointKind::Fixed, 1e-30, 1),
      inertial_limit(JointKind::Prismatic, 1, 1e-14),
      inertial_limit(JointKind::Prismatic, 1, 0.99e-14),
      inertial_limit(JointKind::Fixed, 1, 0.99e-14),
      collision_limit("flat mesh as its own collision", flat, {CollisionPolicy::SameAsVisual{}}, false),
      collision_limit("flat mesh as a visual only", flat, {CollisionPolicy::None{}}, true),
      // Off its plane as doubles, but not as the floats of its STL file, which MuJoCo reads.
      collision_limit("square with a corner lifted less than a float step as its own collision",
                      lifted_square(1e-12), {CollisionPolicy::SameAsVisual{}}, false),
      collision_limit("square with a corner lifted ten float steps as its own collision",
                      lifted_square(10 * 0x1p-23), {CollisionPolicy::SameAsVisual{}}, true),
      collision_limit("one triangle as its own collision", triangle, {CollisionPolicy::SameAsVisual{}}, true),
      collision_limit("box as its own collision", box_mesh(0.1, 0.1, 0.1), {CollisionPolicy::SameAsVisual{}}, true),
      scale_limit(4e9, false),
      scale_limit(2e9, true),
      scale_limit(0x1p31, true),         // corners on the coordinate bound
      scale_limit(0x1p31 + 256, false),  // the next 32-bit float above it
  };
  int n = 0;
  for (const Limit& limit : limits) {
    SCOPED_TRACE(limit.what);
    const std::string error = mujoco_load_error(limit.robot, limit.meshes, dir_ / std::to_string(n++));
    EXPECT_EQ(error.empty(), limit.loads) << error;
    ExportOptions mjcf;
    mjcf.format = ExportFormat::Mjcf;
    const auto resolved = resolve_model(limit.robot, mjcf, lookup_in(limit.meshes));
    EXPECT_EQ(resolved.ok(), limit.loads);
  }
}

// Mirrored and much shrunk meshes, and small primitives, are exported, and MuJoCo takes them
// with the masses palvex computed.
TEST_F(Consumers, MuJoCoLoadsMirroredAndSmallScalesAndSmallPrimitives) {
  double masses[2] = {0, 0};
  int n = 0;
  for (double scale : {1.0, -1.0, -0.5, 1e-20}) {
    SCOPED_TRACE(scale);
    Document d{"scaled", {}, {}};
    RobotBuilder b;
    b.robot.name = "scaled" + std::to_string(n++);
    const LinkId l = b.link("arm", b.robot.root, JointKind::Revolute);
    const MeshId m = b.asset("/meshes/arm.stl", scale);
    b.visual(l, m);
    if (scale == 1e-20) {
      b.override_mass(l, 1);  // steel this small is lighter than MuJoCo takes
      CollisionPolicy::Primitives small;
      small.list.push_back(Primitive{Primitive::Box{{}, {1e-9, 1e-9, 1e-9}}});
      small.list.push_back(Primitive{Primitive::Capsule{{}, 1e-9, 1e-9}});
      b.at(l).collision.v = small;
    } else {
      b.at(l).material = "steel";
      b.at(l).collision.v = CollisionPolicy::SameAsVisual{};
    }
    d.meshes.emplace(m, share(bake_asset_transform(box_mesh(0.1, 0.05, 0.02), b.robot.assets.at(m))));
    d.robot = b.robot;
    const Exported e = export_document(d);
    ASSERT_FALSE(e.mjcf.empty());
    char error[1000] = "";
    std::unique_ptr<mjModel, ModelDeleter> model(mj_loadXML(e.mjcf.c_str(), nullptr, error, sizeof error));
    ASSERT_TRUE(model) << error;
    const double mass = model->body_mass[mj_name2id(model.get(), mjOBJ_BODY, "arm")];
    EXPECT_NEAR(mass, e.model.bodies[1].inertial->mass, 1e-12);
    if (scale == 1.0) masses[0] = mass;
    if (scale == -1.0) masses[1] = mass;
  }
  EXPECT_GT(masses[0], 0.0);
  EXPECT_NEAR(masses[1], masses[0], 1e-12);  // a mirror image weighs the same
}

TEST_F(Consumers, CheckUrdfAcceptsEveryUrdf) {
  for (const Document& doc : documents()) {
    SCOPED_TRACE(doc.what);
    const Exported e = export_document(doc);
    ASSERT_FALSE(e.urdf.empty());
    const std::string command =
        std::string(PALVEX_CHECK_URDF) + " '" + e.urdf.string() + "' > /dev/null 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << e.urdf;
  }
}

}  // namespace
}  // namespace palvex
