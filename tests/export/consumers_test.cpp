// The exports as their real readers see them: MuJoCo 3 (which researchers run) and MuJoCo 2.2.2
// load every MJCF file, keep the masses and centres of mass that palvex decided and place every
// body where palvex's forward kinematics says; urdfdom's check_urdf accepts every URDF file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <mujoco/mujoco.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "base/number_text.h"
#include "core/json.h"
#include "export/export_driver.h"
#include "export/fk_samples.h"
#include "export/resolve.h"
#include "export/urdf_in.h"
#include "tests/export/resolve_fixtures.h"
#include "tests/export/mujoco_readers.h"
#include "tests/support/file_text.h"
#include "tests/support/json_value.h"
#include "tests/support/mujoco3.h"
#include "tests/support/temp_dir.h"

namespace palvex {
namespace {

using testing::box_mesh;
using testing::lifted_square;
using testing::RobotBuilder;
using testing::scaled;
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

// One reader's view of an export, held to palvex's values: every body with the mass and centre
// of mass that palvex decided, and at every FK sample every body where palvex's forward
// kinematics puts it.
void expect_palvex_values(const testing::SeenModel& seen, const ResolvedModel& model, const FkSamples& samples) {
  SCOPED_TRACE(seen.reader);
  ASSERT_TRUE(seen.loaded) << seen.error;
  ASSERT_EQ(seen.bodies.size(), model.bodies.size() + 1);  // and the world body
  for (const ResolvedBody& body : model.bodies) {
    ASSERT_TRUE(seen.bodies.contains(body.name)) << body.name;
    const testing::Mujoco3Body& b = seen.bodies.at(body.name);
    const double mass = body.inertial ? body.inertial->mass : 0.0;
    EXPECT_NEAR(b.mass, mass, 1e-9 * std::max(1.0, mass)) << body.name;
    if (body.inertial) {
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(b.ipos[k], body.inertial->com[k], 1e-9) << body.name;
    }
  }
  for (const FkSample& sample : samples.samples) ASSERT_EQ(sample.links.size(), model.bodies.size());
  testing::expect_sampled_poses(seen, samples);
}

TEST_F(Consumers, BothMuJoCosLoadEveryMjcfWithPalvexMassesAndKinematics) {
  std::vector<Exported> exports;
  std::vector<FkSamples> samples;
  std::vector<testing::Mujoco3Request> requests;
  for (const Document& doc : documents()) {
    SCOPED_TRACE(doc.what);
    exports.push_back(export_document(doc));
    ASSERT_FALSE(exports.back().mjcf.empty());
    auto sample_file = fk_sample_file(doc.robot);
    ASSERT_TRUE(sample_file.ok()) << sample_file.error().to_string();
    samples.push_back(testing::read_fk_sample_file(sample_file.value().bytes));
    ASSERT_EQ(samples.back().samples.size(), 5u);
    ASSERT_EQ(samples.back().joints, compute_fk_samples(doc.robot).value().joints);
    const std::vector<testing::JointValues> q = testing::joint_values(samples.back());
    expect_palvex_values(testing::seen_by_mujoco2(exports.back().mjcf, q), exports.back().model, samples.back());
    requests.push_back({exports.back().mjcf, q, 0});
  }
  PALVEX_REQUIRE_MUJOCO3();
  const std::vector<testing::Mujoco3Model> answers = testing::mujoco3_load(requests);
  ASSERT_EQ(answers.size(), requests.size());
  for (size_t i = 0; i < answers.size(); ++i) {
    SCOPED_TRACE(documents()[i].what);
    EXPECT_EQ(answers[i].version, "3.5.1");
    expect_palvex_values(testing::seen_by_mujoco3(answers[i]), exports[i].model, samples[i]);
  }
}

// A body whose principal axes lie askew in a rotated link frame: given inertias with products
// of inertia, under a joint whose origin is turned about all three axes. They are written in
// their principal frames, so MuJoCo's own eigen decomposition, which stops anywhere between
// 1e-10 and 1e-7 of the largest moment, has nothing to resolve.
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

TEST_F(Consumers, BothMuJoCosKeepTheFullInertiaTensor) {
  const Document doc = asymmetric();
  const Exported e = export_document(doc);
  ASSERT_FALSE(e.mjcf.empty());
  // The fixture is what it claims: products of inertia, and a turned joint frame.
  EXPECT_NE(e.model.bodies[1].inertial->inertia[1], 0.0);
  EXPECT_NE(e.model.joints[0].origin.r, (Quat{0, 0, 0, 1}));
  testing::expect_full_tensors(testing::seen_by_mujoco2(e.mjcf), e.model);
  PALVEX_REQUIRE_MUJOCO3();
  testing::expect_full_tensors(testing::seen_by_mujoco3(testing::mujoco3_load(e.mjcf)), e.model);
}

// A joint switched from revolute to continuous keeps its limits in the document; MuJoCo must
// still let it turn freely, as the FK samples do, from the MJCF file and from the URDF file alike
// (MuJoCo reads a URDF limit's lower and upper as a range, whatever the joint's type). A
// revolute joint stays limited. check_urdf takes the URDF, and importing it gives the same file
// again, but for the continuous joint's limit, which the import does not keep.
TEST_F(Consumers, BothMuJoCosLimitRevoluteJointsAndNotContinuousOnes) {
  Document d{"wheel", {}, {}};
  RobotBuilder b;
  b.robot.name = "wheel";
  JointId wheel_joint, arm_joint;
  const LinkId wheel = b.link("wheel", b.robot.root, JointKind::Continuous, &wheel_joint);
  const LinkId arm = b.link("arm", b.robot.root, JointKind::Revolute, &arm_joint);
  b.joint(wheel_joint).limits = Limits{-0.5, 0.75, 3, 4};
  b.joint(arm_joint).limits = Limits{-0.5, 0.75, 3, 4};
  b.override_mass(b.robot.root, 1);
  b.override_mass(wheel, 1);
  b.override_mass(arm, 1);
  d.robot = b.robot;
  const Exported e = export_document(d);
  ASSERT_FALSE(e.mjcf.empty());
  const std::string urdf = testing::file_text(e.urdf);
  EXPECT_THAT(urdf, ::testing::HasSubstr("<limit effort=\"3\" velocity=\"4\"/>"));
  EXPECT_THAT(urdf, ::testing::HasSubstr("<limit lower=\"-0.5\" upper=\"0.75\" effort=\"3\" velocity=\"4\"/>"));
  const auto expect_limits = [](const testing::SeenModel& seen) {
    SCOPED_TRACE(seen.reader);
    ASSERT_TRUE(seen.loaded) << seen.error;
    ASSERT_TRUE(seen.joints.contains("wheel_joint"));
    ASSERT_TRUE(seen.joints.contains("arm_joint"));
    EXPECT_FALSE(seen.joints.at("wheel_joint").limited);
    EXPECT_TRUE(seen.joints.at("arm_joint").limited);
    EXPECT_EQ(seen.joints.at("arm_joint").range, (std::array<double, 2>{-0.5, 0.75}));
  };
  for (const auto& file : {e.mjcf, e.urdf}) {
    SCOPED_TRACE(file.string());
    expect_limits(testing::seen_by_mujoco2(file));
  }
  const std::string command = std::string(PALVEX_CHECK_URDF) + " '" + e.urdf.string() + "' > /dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);

  auto imported = import_urdf(e.urdf, {});
  ASSERT_TRUE(imported.ok()) << imported.error().to_string();
  const std::string wheel_limit = "    <limit effort=\"3\" velocity=\"4\"/>\n";
  std::string without_wheel_limit = urdf;
  const size_t at = without_wheel_limit.find(wheel_limit);
  ASSERT_NE(at, std::string::npos);
  without_wheel_limit.erase(at, wheel_limit.size());
  Document again{"wheel imported", imported.value().robot, {}};
  const std::filesystem::path reexported = export_document(again).urdf;
  ASSERT_FALSE(reexported.empty());
  EXPECT_EQ(testing::file_text(reexported), without_wheel_limit);

  PALVEX_REQUIRE_MUJOCO3();
  const std::vector<testing::Mujoco3Model> answers = testing::mujoco3_load({{e.mjcf, {}, 0}, {e.urdf, {}, 0}});
  ASSERT_EQ(answers.size(), 2u);
  for (const testing::Mujoco3Model& answer : answers) expect_limits(testing::seen_by_mujoco3(answer));
}

// MuJoCo 2.2.2 does not know the shell mark, and refuses every file that carries it for that.
constexpr const char* SHELL_UNKNOWN_TO_MUJOCO2 = "unrecognized attribute: 'inertia'";

bool marks_a_shell(const std::filesystem::path& mjcf) {
  return testing::file_text(mjcf).find(" inertia=\"shell\"") != std::string::npos;
}

struct Limit {
  std::string what;
  Robot robot;
  BakedMeshes meshes;
  bool loads;  // palvex writes the file, and both MuJoCos load it but where they differ:
  // MuJoCo 3 loads it: it adds rules of its own, and drops two that palvex keeps for MuJoCo 2.2.2
  // (the nesting depth and the least principal moment).
  std::optional<bool> mujoco3_loads = std::nullopt;
  // MuJoCo 2.2.2 loads it (a file that marks a shell it refuses for that alone).
  std::optional<bool> mujoco2_loads = std::nullopt;

  Limit&& old_rule() && {
    mujoco3_loads = true;
    return std::move(*this);
  }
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

Limit collision_limit(const std::string& what, TriMesh mesh, CollisionPolicy policy, bool loads,
                      std::optional<bool> mujoco2_loads = std::nullopt) {
  testing::OneMeshArm arm = testing::one_mesh_arm(std::move(mesh), policy, 1);
  return {what, std::move(arm.robot), std::move(arm.meshes), loads, std::nullopt, mujoco2_loads};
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
// each limit the resolve step keeps for MuJoCo: for MuJoCo 3's rules and MuJoCo 2.2.2's alike.
TEST_F(Consumers, MuJoCoRefusesWhatTheMjcfChecksRefuseAndLoadsTheirNeighbours) {
  TriMesh flat = testing::flat_mesh();
  TriMesh triangle;
  triangle.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  triangle.indices = {0, 1, 2};
  const Limit limits[] = {
      chain_limit(MJCF_MAX_BODY_DEPTH),
      chain_limit(MJCF_MAX_BODY_DEPTH + 1).old_rule(),
      inertial_limit(JointKind::Revolute, 1e-15, 1),
      inertial_limit(JointKind::Revolute, 0.99e-15, 1),
      inertial_limit(JointKind::Fixed, 1e-30, 1),
      inertial_limit(JointKind::Prismatic, 1, 1e-14),
      inertial_limit(JointKind::Prismatic, 1, 0.99e-14).old_rule(),
      inertial_limit(JointKind::Fixed, 1, 0.99e-14).old_rule(),
      collision_limit("flat mesh as its own collision", flat, {CollisionPolicy::SameAsVisual{}}, false),
      collision_limit("flat mesh as a visual only", flat, {CollisionPolicy::None{}}, true),
      // Off its plane as doubles, but not as the floats of its STL file, which MuJoCo reads.
      collision_limit("square with a corner lifted less than a float step as its own collision",
                      lifted_square(1e-12), {CollisionPolicy::SameAsVisual{}}, false),
      collision_limit("square with a corner lifted ten float steps as its own collision",
                      lifted_square(10 * 0x1p-23), {CollisionPolicy::SameAsVisual{}}, true),
      // MuJoCo 3 loads no mesh of fewer than four distinct points, visual or not.
      collision_limit("one triangle as its own collision", triangle, {CollisionPolicy::SameAsVisual{}}, false, true),
      collision_limit("one triangle as a visual only", triangle, {CollisionPolicy::None{}}, false, true),
      // Nor one whose surface area is below its mjMINVAL, 1e-15, marked as a shell or not.
      collision_limit("flat mesh of area 0.9e-15", scaled(flat, std::sqrt(0.9e-15)), {CollisionPolicy::None{}},
                      false, true),
      collision_limit("flat mesh of area 1.1e-15", scaled(flat, std::sqrt(1.1e-15)), {CollisionPolicy::None{}},
                      true),
      collision_limit("box as its own collision", box_mesh(0.1, 0.1, 0.1), {CollisionPolicy::SameAsVisual{}}, true),
      scale_limit(4e9, false),
      scale_limit(2e9, true),
      scale_limit(0x1p31, true),         // corners on the coordinate bound
      scale_limit(0x1p31 + 256, false),  // the next 32-bit float above it
  };
  std::vector<std::filesystem::path> files;
  std::vector<testing::Mujoco3Request> requests;
  for (const Limit& limit : limits) {
    SCOPED_TRACE(limit.what);
    ExportOptions mjcf;
    mjcf.format = ExportFormat::Mjcf;
    EXPECT_EQ(resolve_model(limit.robot, mjcf, lookup_in(limit.meshes)).ok(), limit.loads);
    files.push_back(testing::mjcf_file(limit.robot, limit.meshes, dir_ / std::to_string(files.size())));
    requests.push_back({files.back(), {}, 0});
    const std::string old_error = testing::mujoco2_error(files.back());
    if (marks_a_shell(files.back())) {
      EXPECT_THAT(old_error, ::testing::HasSubstr(SHELL_UNKNOWN_TO_MUJOCO2));
    } else {
      EXPECT_EQ(old_error.empty(), limit.mujoco2_loads.value_or(limit.loads)) << old_error;
    }
  }
  PALVEX_REQUIRE_MUJOCO3();
  const std::vector<testing::Mujoco3Model> answers = testing::mujoco3_load(requests);
  ASSERT_EQ(answers.size(), requests.size());
  for (size_t i = 0; i < answers.size(); ++i) {
    SCOPED_TRACE(limits[i].what);
    EXPECT_EQ(answers[i].loaded, limits[i].mujoco3_loads.value_or(limits[i].loads)) << answers[i].error;
  }
}

// Mirrored and much shrunk meshes, and small primitives, are exported, and both MuJoCos take
// them with the masses palvex computed: MuJoCo 2.2.2 each file that marks no shell, MuJoCo 3
// every one.
TEST_F(Consumers, MuJoCoLoadsMirroredAndSmallScalesAndSmallPrimitives) {
  std::vector<Exported> exports;
  for (double scale : {1.0, -1.0, -0.5, 1e-4}) {
    SCOPED_TRACE(scale);
    Document d{"scaled", {}, {}};
    RobotBuilder b;
    b.robot.name = "scaled" + std::to_string(exports.size());
    const LinkId l = b.link("arm", b.robot.root, JointKind::Revolute);
    const MeshId m = b.asset("/meshes/arm.stl", scale);
    b.visual(l, m);
    if (scale == 1e-4) {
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
    exports.push_back(export_document(d));
    ASSERT_FALSE(exports.back().mjcf.empty());
    // Only the shrunk box, whose volume is far below what MuJoCo 3 takes, is marked.
    EXPECT_EQ(marks_a_shell(exports.back().mjcf), scale == 1e-4);
    const testing::SeenModel seen = testing::seen_by_mujoco2(exports.back().mjcf);
    if (scale == 1e-4) {
      EXPECT_THAT(seen.error, ::testing::HasSubstr(SHELL_UNKNOWN_TO_MUJOCO2));
    } else {
      ASSERT_TRUE(seen.loaded) << seen.error;
      EXPECT_NEAR(seen.bodies.at("arm").mass, exports.back().model.bodies[1].inertial->mass, 1e-12);
    }
  }
  const double mass = exports[0].model.bodies[1].inertial->mass;
  EXPECT_GT(mass, 0.0);
  EXPECT_NEAR(exports[1].model.bodies[1].inertial->mass, mass, 1e-12);  // a mirror image weighs the same
  PALVEX_REQUIRE_MUJOCO3();
  std::vector<testing::Mujoco3Request> requests;
  for (const Exported& e : exports) requests.push_back({e.mjcf, {}, 0});
  const std::vector<testing::Mujoco3Model> answers = testing::mujoco3_load(requests);
  ASSERT_EQ(answers.size(), exports.size());
  for (size_t i = 0; i < answers.size(); ++i) {
    ASSERT_TRUE(answers[i].loaded) << answers[i].error;
    ASSERT_TRUE(answers[i].body("arm"));
    EXPECT_NEAR(answers[i].body("arm")->mass, exports[i].model.bodies[1].inertial->mass, 1e-12);
  }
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
