/*
 * These tests build small robots, run them through the resolving step that precedes an export, and
 * compare the outcome with exact values or exact problem texts. Most cases go the same way: a
 * `RobotBuilder` makes the document, a map of baked meshes stands in for the files, and `resolve`
 * hands both with the export options to `resolve_model`. Problem lists are compared whole and in
 * order, so a reworded message, a second report of one cause or a changed order of the walk fails
 * a test. The later tests cover the steps around it: naming meshes, applying an asset's scale and
 * rotation, and reading mesh files from a temporary folder.
 */
#include "export/resolve.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "base/number_text.h"
#include "core/validate.h"
#include "mesh/stl.h"
#include "tests/export/resolve_fixtures.h"
#include "tests/mesh/mesh_fixtures.h"
#include "tests/support/temp_dir.h"

namespace palvex {
namespace {

using testing::box_mesh;
using testing::flat_mesh;
using testing::lifted_square;
using testing::RobotBuilder;
using testing::share;
using ::testing::ElementsAre;

// NaN compares unequal even to itself, so the tests look for it in message texts or through
// `std::isnan`, not with `EXPECT_EQ`.
const double NAN_VALUE = std::numeric_limits<double>::quiet_NaN();
const double INF_VALUE = std::numeric_limits<double>::infinity();

// Keeps the order of the problems and drops none, so an `ElementsAre` on the result checks the
// count and the order along with the wording.
std::vector<std::string> texts(const std::vector<ResolveError>& problems) {
  std::vector<std::string> out;
  for (const ResolveError& p : problems) out.push_back(p.to_string());
  return out;
}

// Holds either a model or a list of problems. `problems()` is empty on success, which lets a test
// compare it with an expected list without first asking whether the run succeeded. The `<<
// run.problems()[0]` seen after assertions is evaluated only when the assertion fails, so a
// successful run does not index the empty list.
struct Outcome {
  Result<ResolvedModel, std::vector<ResolveError>> r;
  std::vector<std::string> problems() const { return r.ok() ? std::vector<std::string>{} : texts(r.error()); }
};

// Without a mesh map every mesh counts as not loaded. Callers often pass the map as a braced
// temporary, which is gone by the time they read the outcome, so the model has to hold its own
// shares of the meshes.
Outcome resolve(const Robot& robot, const BakedMeshes& meshes = {}, ExportOptions options = {}) {
  return Outcome{resolve_model(robot, options, lookup_in(meshes))};
}

// Options not named here keep their defaults; tests that need mesh paths or FK samples set them on
// the returned copy.
ExportOptions with(ExportFormat format, bool floating = false) {
  ExportOptions o;
  o.format = format;
  o.floating_base = floating;
  return o;
}

// `std::get` throws if the geom holds a primitive, so a geom of the wrong sort fails the test
// instead of being misread.
const ResolvedGeom::Mesh& mesh_geom(const ResolvedGeom& g) { return std::get<ResolvedGeom::Mesh>(g.v); }

// The bare root has neither mass nor visuals. That is accepted while it is fixed to the world, and
// the body then carries no inertial.
TEST(Resolve, NewDocumentIsOneBodyWithoutMass) {
  const Robot robot = default_robot();
  Outcome run = resolve(robot);
  ASSERT_TRUE(run.r.ok());
  const ResolvedModel& m = run.r.value();
  EXPECT_EQ(m.name, "robot");
  ASSERT_EQ(m.bodies.size(), 1u);
  EXPECT_EQ(m.bodies[0].name, "base_link");
  EXPECT_FALSE(m.bodies[0].inertial);
  EXPECT_TRUE(m.joints.empty());
  EXPECT_TRUE(m.meshes.empty());
  EXPECT_FALSE(m.floating_base);

  // With a floating base the root itself moves, so the same document is now refused for want of
  // mass.
  ExportOptions floating;
  floating.floating_base = true;
  EXPECT_THAT(resolve(robot, {}, floating).problems(),
              ElementsAre("link \"base_link\" moves but has no mass (add a mesh, a material, or an override)"));
}

// Separates two rules. Visuals without a material or density are refused on a still link as well,
// while having no mass at all matters only for a link that moves.
TEST(Resolve, MassRulesFollowWhetherTheLinkMoves) {
  // A root with visuals but no material is refused whatever the floating base says.
  for (bool floating : {false, true}) {
    RobotBuilder b;
    const MeshId m = b.asset("/d/base.stl");
    b.visual(b.robot.root, m);
    // With the floating base on, the missing material is still the one problem: the link is not
    // also reported as moving without mass.
    EXPECT_THAT(resolve(b.robot, {{m, share(box_mesh(1, 1, 1))}}, with(ExportFormat::Both, floating)).problems(),
                ElementsAre("link \"base_link\": no material and no density override"));
  }
  // A child without visuals or material: fine when fixed, massless when it moves; a zero
  // override mass likewise.
  struct Case {
    // The kind decides whether the link moves: Fixed does not, while Revolute, Prismatic and
    // Continuous do.
    JointKind kind;
    // True gives the link an override mass of 0; false leaves its inertial at the default, with no
    // visual to compute a mass from.
    bool zero_override;
    bool massless;
  } cases[] = {{JointKind::Fixed, false, false},    {JointKind::Revolute, false, true},
               {JointKind::Fixed, true, false},     {JointKind::Prismatic, true, true},
               {JointKind::Continuous, false, true}};
  for (const Case& c : cases) {
    RobotBuilder b;
    const LinkId l = b.link("arm", b.robot.root, c.kind);
    if (c.zero_override) b.override_mass(l, 0.0);
    // The root has no mass either but does not move, so a problem can come from the arm alone. In
    // a resolved model the arm is `bodies[1]`, because the root comes first.
    Outcome run = resolve(b.robot);
    if (c.massless) {
      EXPECT_THAT(run.problems(), ElementsAre("link \"arm\" moves but has no mass (add a mesh, a material, or an override)"));
    } else {
      ASSERT_TRUE(run.r.ok());
      EXPECT_FALSE(run.r.value().bodies[1].inertial);
    }
  }
}

// A Fixed link may go without mass, but a mass or density that was given must still be usable. NaN
// fails the test for a positive mass and is reported there; infinity is positive and so passes it,
// to be caught by the test for finite values. For a density both conditions share one message.
TEST(Resolve, UnusableGivenMassOrDensityIsAProblemEvenOnAFixedLink) {
  const struct {
    InertialSpec spec;
    const char* problem;
  } cases[] = {
      {InertialSpec{InertialSpec::Override{-1.0, {0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}}},
       "link \"arm\": mass -1 is not positive"},
      {InertialSpec{InertialSpec::Override{NAN_VALUE, {0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}}},
       "link \"arm\": mass NaN is not positive"},
      {InertialSpec{InertialSpec::Override{INF_VALUE, {0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}}},
       "link \"arm\": the inertial has a non-finite value"},
      {InertialSpec{InertialSpec::Hybrid{-0.5}}, "link \"arm\": mass -0.5 is not positive"},
      {InertialSpec{InertialSpec::Hybrid{NAN_VALUE}}, "link \"arm\": mass NaN is not positive"},
      {InertialSpec{InertialSpec::Computed{-1000.0}},
       "link \"arm\": density override -1000 is not a positive finite number"},
      {InertialSpec{InertialSpec::Computed{0.0}},
       "link \"arm\": density override 0 is not a positive finite number"},
      {InertialSpec{InertialSpec::Computed{NAN_VALUE}},
       "link \"arm\": density override NaN is not a positive finite number"},
      {InertialSpec{InertialSpec::Computed{INF_VALUE}},
       "link \"arm\": density override inf is not a positive finite number"},
  };
  // No link here has a material, yet a bad density is reported as such and not as a missing one:
  // an override counts as given even when its value is unusable. The box is closed and
  // well-formed, so the mesh adds no problem of its own.
  for (const auto& c : cases) {
    RobotBuilder b;
    const LinkId l = b.link("arm", b.robot.root, JointKind::Fixed);
    b.at(l).inertial = c.spec;
    b.visual(l, b.asset("/d/box.stl"));
    // The mesh id was made inside the call above, so it is read back from the geom to key the mesh
    // map.
    const MeshId m = b.at(l).visuals[0].mesh;
    EXPECT_THAT(resolve(b.robot, {{m, share(box_mesh(0.1, 0.1, 0.1))}}).problems(), ElementsAre(c.problem)) << c.problem;
  }
  // A given mass of exactly zero leaves a fixed link without an inertial, as before.
  for (double zero : {0.0, -0.0}) {
    RobotBuilder b;
    const LinkId l = b.link("arm", b.robot.root, JointKind::Fixed);
    b.override_mass(l, zero);
    Outcome run = resolve(b.robot);
    ASSERT_TRUE(run.r.ok());
    EXPECT_FALSE(run.r.value().bodies[1].inertial);
  }
}

// An override goes through without being recomputed, so the values are compared exactly. The
// builder's tensor has 0.02 times the mass as its middle diagonal entry, index 4 of the nine, and
// 0.02 × 1.5 gives the 0.03 expected below.
TEST(Resolve, OverrideMassIsExported) {
  RobotBuilder b;
  const LinkId l = b.link("arm", b.robot.root, JointKind::Revolute);
  b.override_mass(l, 1.5, {0, 0, 0.15});
  Outcome run = resolve(b.robot);
  ASSERT_TRUE(run.r.ok());
  const auto& inertial = run.r.value().bodies[1].inertial;
  ASSERT_TRUE(inertial);
  EXPECT_EQ(inertial->mass, 1.5);
  EXPECT_EQ(inertial->com, (Vec3{0, 0, 0.15}));
  EXPECT_EQ(inertial->inertia[4], 0.03);
}

// Validation comes first and ends the run when it finds something. The later checks can therefore
// rely on a valid document, and the user is not shown problems that merely follow from an invalid
// one.
TEST(Resolve, ValidationIssuesAreTheWholeAnswer) {
  RobotBuilder b;
  const LinkId l = b.link("bad name", b.robot.root, JointKind::Revolute);
  const MeshId m = b.asset("/d/missing.stl");
  b.visual(l, m);  // not loaded, and the link has no material: neither is reported
  const std::vector<ValidationIssue> issues = validate_robot(b.robot);
  // Makes sure the space in "bad name" really does break validation; otherwise the comparison of
  // the two lists would prove nothing.
  ASSERT_FALSE(issues.empty());
  Outcome run = resolve(b.robot);
  ASSERT_FALSE(run.r.ok());
  // `validate_robot` is called directly above, so this requires the same issues in the same order,
  // with nothing added by the walk over the bodies.
  EXPECT_EQ(run.r.error(), issues_into_resolve_errors(issues));
  EXPECT_EQ(run.problems()[0],
            "link name \"bad name\" is not a valid identifier (letter or _ first, then letters, digits, _ . -)");
}

// Moving joints get their axis divided by its length, keeping the sign: (0, -4, 0) has length 4
// and becomes (0, -1, 0). A Fixed joint has no use for an axis and gets zero, so a zero or NaN
// axis on it is neither divided by its length nor refused.
TEST(Resolve, JointAxisIsUnitOrZero) {
  struct Case {
    JointKind kind;
    Vec3 axis;
    Vec3 resolved;
  } cases[] = {{JointKind::Revolute, {0, 0, 2}, {0, 0, 1}},
               {JointKind::Prismatic, {0, -4, 0}, {0, -1, 0}},
               {JointKind::Fixed, {0, 0, 0}, {0, 0, 0}},
               {JointKind::Fixed, {NAN_VALUE, 0, 1}, {0, 0, 0}}};
  for (const Case& c : cases) {
    RobotBuilder b;
    JointId j;
    const LinkId l = b.link("arm", b.robot.root, c.kind, &j);
    // The Revolute and Prismatic cases would otherwise be refused for a moving link without mass,
    // before the axis could be looked at.
    b.override_mass(l, 1.0);
    b.joint(j).axis = c.axis;
    Outcome run = resolve(b.robot);
    ASSERT_TRUE(run.r.ok()) << run.problems()[0];
    EXPECT_EQ(run.r.value().joints[0].axis, c.resolved);
  }
}

// The three dynamics values differ from each other, so swapping damping, friction and armature
// would show.
TEST(Resolve, JointFieldsAreCopied) {
  RobotBuilder b;
  JointId j;
  const LinkId l = b.link("arm", b.robot.root, JointKind::Revolute, &j);
  b.override_mass(l, 1.0);
  // A quarter turn about z, with the scalar part of the quaternion last. The origin is later
  // compared with the document's own, so resolving must not replace the rotation by a rescaled
  // one.
  b.joint(j).origin = Pose{{0.1, 0.2, 0.3}, {0, 0, std::sqrt(0.5), std::sqrt(0.5)}};
  b.joint(j).dynamics = Dynamics{0.1, 0.2, 0.3};
  b.joint(j).limits = Limits{-1.5, 1.5, 10, 2};
  Outcome run = resolve(b.robot);
  ASSERT_TRUE(run.r.ok());
  const ResolvedJoint& rj = run.r.value().joints[0];
  EXPECT_EQ(rj.name, "arm_joint");
  EXPECT_EQ(rj.kind, JointKind::Revolute);
  EXPECT_EQ(rj.origin, b.joint(j).origin);
  EXPECT_EQ(rj.limits, b.joint(j).limits);
  EXPECT_EQ(rj.damping, 0.1);
  EXPECT_EQ(rj.friction, 0.2);
  EXPECT_EQ(rj.armature, 0.3);
}

// Writers can go through the bodies in one pass, since a parent comes before its children.
// Siblings follow the ids of their joints, not the order in which they were added.
TEST(Resolve, BodiesInDepthFirstOrderChildrenByJointId) {
  Robot robot = default_robot();
  // Ids are chosen by hand because `RobotBuilder` hands them out in rising order, which would make
  // insertion order and id order the same and hide a mix-up between them.
  auto add = [&](uint32_t link, uint32_t joint, uint32_t parent) {
    Link l;
    l.name = "l" + std::to_string(link);
    l.collision.v = CollisionPolicy::None{};
    robot.links.emplace(LinkId(link), l);
    Joint j;
    j.name = "j" + std::to_string(joint);
    j.parent = LinkId(parent);
    j.child = LinkId(link);
    robot.joints.emplace(JointId(joint), j);
  };
  // Joint 5 is added before joint 2, yet l2 must come first. Its child l7 follows at once, before
  // the sibling l5, which gives base_link, l2, l7, l5.
  add(5, 5, 0);
  add(2, 2, 0);
  add(7, 7, 2);
  // Keeps the document's id counter above the highest id used by hand, 7.
  robot.next_id = 8;
  Outcome run = resolve(robot);
  ASSERT_TRUE(run.r.ok()) << run.problems()[0];
  const ResolvedModel& m = run.r.value();
  std::vector<std::string> bodies;
  for (const ResolvedBody& body : m.bodies) bodies.push_back(body.name);
  EXPECT_THAT(bodies, ElementsAre("base_link", "l2", "l7", "l5"));
  ASSERT_EQ(m.joints.size(), 3u);
  struct Expect {
    const char* name;
    // Positions in `bodies`, not link ids. With the order above, l2 is at 1, l7 at 2 and l5 at 3,
    // so j7 runs from 1 to 2 and j5 from the root at 0 to 3.
    size_t parent, child;
  } expect[] = {{"j2", 0, 1}, {"j7", 1, 2}, {"j5", 0, 3}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(m.joints[i].name, expect[i].name);
    EXPECT_EQ(m.joints[i].parent, expect[i].parent);
    EXPECT_EQ(m.joints[i].child, expect[i].child);
  }
}

// A name is the file's stem with unsuitable characters replaced by "_", and a leading "_" when it
// would start with something other than a letter or "_". Only the last extension goes, so
// arm.left.obj gives arm.left. The two bytes of ü yield one "_", since replacement goes by
// character. A path with no usable stem, or one that is not UTF-8, gives "mesh". A trailing slash
// or "." is passed over, so /d/sub/ gives sub.
TEST(MeshExportNames, SanitisedAndUnique) {
  struct Case {
    const char* path;
    const char* name;
  } cases[] = {
      {"/d/Base Link.STL", "Base_Link"}, {"/d/2link.stl", "_2link"},   {"/d/arm.left.obj", "arm.left"},
      {"/d/.hidden", "_.hidden"},        {"/d/gr\xC3\xBCn.stl", "gr_n"}, {"/", "mesh"},
      {"/d/..", "mesh"},                 {"/d/x\xFF.stl", "mesh"},      {"/d/-a.stl", "_-a"},
      {"/d/sub/", "sub"},                {"/d/part./.", "part"},        {"rel/..x", "_."},
  };
  for (const Case& c : cases) {
    RobotBuilder b;
    const MeshId m = b.asset(c.path);
    b.visual(b.robot.root, m);
    EXPECT_EQ(mesh_export_names(b.robot).at(m), c.name) << c.path;
  }

  // Clashes are settled in the order of the mesh ids. The first base.stl takes "base" and the
  // second "base_2"; the file really called base_2 then finds its name taken and becomes
  // "base_2_2".
  RobotBuilder b;
  const MeshId a = b.asset("/a/base.stl");
  const MeshId bb = b.asset("/b/base.stl");
  const MeshId c = b.asset("/c/base_2.stl");
  const MeshId unused = b.asset("/u/unused.stl");
  // The visuals are added in another order than the ids, with `c` first. If names followed the
  // walk over the links, `c` would get "base_2" and the expectations below would fail.
  for (MeshId m : {c, a, bb}) b.visual(b.robot.root, m);
  const std::map<MeshId, std::string> names = mesh_export_names(b.robot);
  EXPECT_EQ(names.at(a), "base");
  EXPECT_EQ(names.at(bb), "base_2");
  EXPECT_EQ(names.at(c), "base_2_2");
  // Names are given to meshes that a link uses, so an asset left unused takes up no name.
  EXPECT_FALSE(names.contains(unused));

  // Numbering goes on past a number that a file's own name took earlier.
  RobotBuilder many;
  // Here base_3 is taken by a file of that name before the third mesh asks. The later base files
  // get base_2, then skip 3 and get base_4 and base_5.
  std::vector<MeshId> ids;
  for (const char* path : {"/a/base.stl", "/c/base_3.stl", "/b/base.stl", "/d/base.stl", "/e/base.stl"}) {
    ids.push_back(many.asset(path));
    many.visual(many.robot.root, ids.back());
  }
  const std::map<MeshId, std::string> numbered = mesh_export_names(many.robot);
  std::vector<std::string> in_id_order;
  for (MeshId id : ids) in_id_order.push_back(numbered.at(id));
  EXPECT_THAT(in_id_order, ElementsAre("base", "base_3", "base_2", "base_4", "base_5"));
}

// Pointers are compared, not contents: large meshes must reach the writers without a copy, and a
// mesh used by several geoms must be written once, under one name.
TEST(Resolve, MeshesAreSharedNotCopied) {
  RobotBuilder b;
  // The root's mass is computed from its visuals and needs a material; the arm further down is
  // given its mass outright.
  b.robot.links.at(b.robot.root).material = "steel";
  const MeshId m = b.asset("/d/base.stl");
  b.visual(b.robot.root, m);
  b.visual(b.robot.root, m, Pose{{0, 0, 1}, {0, 0, 0, 1}});
  const LinkId l = b.link("arm", b.robot.root, JointKind::Revolute);
  b.override_mass(l, 1);
  b.visual(l, m);
  const SharedMesh mesh = share(box_mesh(0.1, 0.1, 0.1));
  Outcome run = resolve(b.robot, {{m, mesh}});
  ASSERT_TRUE(run.r.ok()) << run.problems()[0];
  const ResolvedModel& model = run.r.value();
  ASSERT_EQ(model.meshes.size(), 1u);
  EXPECT_EQ(model.meshes.at("base").get(), mesh.get());
  const ResolvedBody& root = model.bodies[0];
  // The same mesh placed twice stays two geoms, each with its own pose, though both refer to the
  // one entry in `meshes`.
  ASSERT_EQ(root.visuals.size(), 2u);
  EXPECT_EQ(mesh_geom(root.visuals[1]).pose.t, (Vec3{0, 0, 1}));
  // SameAsVisual: the visuals again, same names, poses and meshes.
  ASSERT_EQ(root.collisions.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(mesh_geom(root.collisions[i]).name, "base");
    EXPECT_EQ(mesh_geom(root.collisions[i]).pose, mesh_geom(root.visuals[i]).pose);
    EXPECT_EQ(mesh_geom(root.collisions[i]).mesh.get(), mesh.get());
  }
  EXPECT_EQ(mesh_geom(model.bodies[1].visuals[0]).mesh.get(), mesh.get());
}

// A closed mesh with a face turned over would weigh a third less than its solid: a link whose
// mass comes from it is refused, with the mesh's file; a given mass exports it with its hull.
// A cavity wound consistently is no such mesh.
TEST(Resolve, MeshesWhoseTrianglesFaceDifferentWaysGiveNoMass) {
  RobotBuilder b;
  const LinkId l = b.link("arm", b.robot.root, JointKind::Revolute);
  b.at(l).material = "steel";
  b.at(l).collision.v = CollisionPolicy::ConvexHull{};
  const MeshId m = b.asset("/d/cube.stl");
  b.visual(l, m);
  // Turning a whole face leaves its inner diagonal sound, because both triangles on it are turned.
  // The face's four border edges are now run in the same direction by the triangles on both sides,
  // which is where the 4 in the message comes from.
  const BakedMeshes turned = {{m, share(test::turned_over(test::box_mesh(), 0, 2))}};
  const char* text =
      "link \"arm\": mesh /d/cube.stl: its triangles do not all face the same way (4 edges are used twice in "
      "one direction), so its mass is meaningless; turn them all outward or give the link an override inertial";
  // Covers the density of the material, a density override and a given mass with the rest
  // computed. The last is refused too: a mass given through `Hybrid` does not free the link from
  // its mesh, whereas the full override below does.
  for (const InertialSpec& spec : {InertialSpec{InertialSpec::Computed{}}, InertialSpec{InertialSpec::Computed{1000.0}},
                                   InertialSpec{InertialSpec::Hybrid{2.0}}}) {
    b.at(l).inertial = spec;
    EXPECT_THAT(resolve(b.robot, turned).problems(), ElementsAre(text));
  }
  b.override_mass(l, 2);
  const Outcome given = resolve(b.robot, turned);
  ASSERT_TRUE(given.r.ok()) << given.problems()[0];
  EXPECT_EQ(given.r.value().bodies[1].inertial->mass, 2.0);
  // The mesh is still exported as it is, and its hull can be built, since a hull depends on the
  // points and not on the way the triangles face.
  EXPECT_EQ(given.r.value().meshes.count("cube"), 1u);
  EXPECT_EQ(given.r.value().meshes.count("cube_hull"), 1u);

  b.at(l).inertial = InertialSpec{InertialSpec::Computed{1000.0}};
  const Outcome hollow = resolve(b.robot, {{m, share(test::box_with_cavity(1, 0.5))}});
  ASSERT_TRUE(hollow.r.ok()) << hollow.problems()[0];
  // A unit cube less a cavity of edge 0.5 has volume 1 − 0.125 = 0.875, which at density 1000
  // weighs 875. The cavity's walls face into the hole and so subtract their volume.
  EXPECT_NEAR(hollow.r.value().bodies[1].inertial->mass, 875.0, 1e-12);
}

// Hull names share one set with the names of the mesh files, because all of them become files in
// the same folder. The files' own names are settled first and hulls have to give way.
TEST(Resolve, ConvexHullCollisionsHaveUniqueNames) {
  RobotBuilder b;
  b.robot.links.at(b.robot.root).material = "steel";
  const MeshId base = b.asset("/d/base.stl");
  b.visual(b.robot.root, base);
  b.at(b.robot.root).collision.v = CollisionPolicy::ConvexHull{};
  // A mesh whose own name is "base_hull": the hull of base must not take its entry.
  const LinkId other = b.link("other", b.robot.root);
  b.at(other).material = "steel";
  const MeshId clash = b.asset("/d/base_hull.stl");
  b.visual(other, clash);
  b.at(other).collision.v = CollisionPolicy::ConvexHull{};
  const SharedMesh base_mesh = share(box_mesh(0.1, 0.1, 0.1));
  const SharedMesh clash_mesh = share(box_mesh(0.3, 0.3, 0.3));
  Outcome run = resolve(b.robot, {{base, base_mesh}, {clash, clash_mesh}});
  ASSERT_TRUE(run.r.ok()) << run.problems()[0];
  const ResolvedModel& m = run.r.value();
  std::vector<std::string> keys;
  for (const auto& [name, mesh] : m.meshes) keys.push_back(name);
  // The map is sorted by name. The hull of base wanted "base_hull", which a file already owns, and
  // became "base_hull_2"; the hull of that other file is simply "base_hull_hull".
  EXPECT_THAT(keys, ElementsAre("base", "base_hull", "base_hull_2", "base_hull_hull"));
  EXPECT_EQ(m.meshes.at("base_hull").get(), clash_mesh.get());
  EXPECT_EQ(mesh_geom(m.bodies[0].collisions.at(0)).name, "base_hull_2");
  EXPECT_EQ(mesh_geom(m.bodies[1].collisions.at(0)).name, "base_hull_hull");
  // Every geom's mesh is the map's entry under its name.
  for (const ResolvedBody& body : m.bodies) {
    // A geom keeps both a name and a mesh pointer. If the two disagreed, the written document
    // would refer to a file holding some other shape.
    for (const auto* list : {&body.visuals, &body.collisions}) {
      for (const ResolvedGeom& g : *list) {
        EXPECT_EQ(m.meshes.at(mesh_geom(g).name).get(), mesh_geom(g).mesh.get());
      }
    }
  }
  // The hull of base is a fresh mesh, the box's eight corners.
  EXPECT_NE(m.meshes.at("base_hull_2").get(), base_mesh.get());
  EXPECT_EQ(m.meshes.at("base_hull_2")->positions.size(), 8u);
}

// The fault lies in the mesh, so it is reported for the mesh and not for each of the two links
// that ask for its hull.
TEST(Resolve, HullProblemsAreReportedOnce) {
  RobotBuilder b;
  const MeshId flat = b.asset("/d/flat.stl");
  for (const char* name : {"a", "b"}) {
    const LinkId l = b.link(name, b.robot.root);
    b.visual(l, flat);
    // Without a given mass, each link would also be refused for having visuals but no material.
    b.override_mass(l, 1);
    b.at(l).collision.v = CollisionPolicy::ConvexHull{};
  }
  EXPECT_THAT(resolve(b.robot, {{flat, share(flat_mesh())}}).problems(),
              ElementsAre("mesh /d/flat.stl: no convex hull: all points are coplanar"));
}

// A mesh flat as its STL file holds it gets no hull, though its doubles span a solid: a square
// whose fifth corner lies above it by less than a float step.
TEST(Resolve, AMeshFlatAsWrittenGetsNoHull) {
  RobotBuilder b;
  const MeshId m = b.asset("/d/lifted.stl");
  const LinkId l = b.link("arm", b.robot.root);
  b.visual(l, m);
  b.override_mass(l, 1);
  b.at(l).collision.v = CollisionPolicy::ConvexHull{};
  // Near 1 the 32-bit floats lie about 1.2e-7 apart, so 1 + 1e-12 is rounded to 1 in the file,
  // while a double still tells the two apart. A hull built from the doubles would be accepted here
  // and then describe a solid that the written mesh does not have.
  EXPECT_THAT(resolve(b.robot, {{m, share(lifted_square(1e-12))}}).problems(),
              ElementsAre("mesh /d/lifted.stl: no convex hull: all points are coplanar"));
}

// A missing mesh is reported for each geom that uses it, here twice. The convex hull policy adds
// nothing, but a mass that has to be computed does, because it cannot be found without the mesh.
TEST(Resolve, MissingMeshesAreReportedPerGeom) {
  for (bool override_mass : {false, true}) {
    RobotBuilder b;
    const LinkId l = b.link("arm", b.robot.root, JointKind::Revolute);
    const MeshId m = b.asset("/d/arm.stl");
    const GeomId g = b.visual(l, m);
    b.visual(l, m);
    b.at(l).material = "steel";
    b.at(l).collision.v = CollisionPolicy::ConvexHull{};  // already reported: not again
    if (override_mass) b.override_mass(l, 1);
    std::vector<std::string> expected = {"mesh /d/arm.stl: not loaded", "mesh /d/arm.stl: not loaded"};
    if (!override_mass) {
      // The mass problem quotes these ids. The builder counts up from 1: link 1, joint 2, mesh 3,
      // first geom 4. The assertions make a change in that numbering show up here and not as a
      // puzzling text mismatch.
      ASSERT_EQ(g, GeomId(4));
      ASSERT_EQ(m, MeshId(3));
      // Names the first missing geom and stops there; the second geom, g5, is not mentioned. It
      // comes after the mesh problems because the visuals of a body are looked at before its mass.
      expected.push_back("link \"arm\": geom g4: mesh m3 is not loaded");
    }
    EXPECT_EQ(resolve(b.robot).problems(), expected);
  }
}

// Bodies are visited as root, first, second, third, since second hangs from first. Within a body
// the visuals come first, then the collisions, then the mass, so "first" yields three problems in
// that order.
TEST(Resolve, ProblemsComeInBodyOrder) {
  RobotBuilder b;
  const MeshId gone = b.asset("/d/gone.stl");
  const LinkId first = b.link("first", b.robot.root, JointKind::Revolute);
  b.at(first).collision.v = CollisionPolicy::ConvexDecomposition{8};
  // This link has no material besides its missing mesh. The missing material is what gets reported
  // for its mass, so that is checked before the mesh is asked for.
  b.visual(first, gone);
  CollisionPolicy::Meshes own;
  // A geom id well above those the builder has reached, so it cannot coincide with one of them.
  own.list.push_back(Geom{GeomId(90), gone, {}, std::nullopt});
  const LinkId second = b.link("second", first, JointKind::Fixed);
  b.at(second).collision.v = own;
  b.override_mass(second, 1);
  const LinkId third = b.link("third", b.robot.root, JointKind::Revolute);
  b.at(third).collision.v = CollisionPolicy::ConvexDecomposition{8};
  b.override_mass(third, 1);
  EXPECT_THAT(resolve(b.robot).problems(),
              ElementsAre("mesh /d/gone.stl: not loaded",
                          "link \"first\": convex decomposition is not supported yet",
                          "link \"first\": no material and no density override",
                          "mesh /d/gone.stl: not loaded",
                          "link \"third\": convex decomposition is not supported yet"));
}

// Primitives are described in the document itself and need no mesh file, which is why `meshes`
// stays empty. Their order is kept as well.
TEST(Resolve, PrimitivesPassUnchanged) {
  RobotBuilder b;
  CollisionPolicy::Primitives prims;
  prims.list.push_back(Primitive{Primitive::Box{Pose{{0, 0, 0.05}, {0, 0, 0, 1}}, {0.2, 0.2, 0.1}}});
  prims.list.push_back(Primitive{Primitive::Cylinder{{}, 0.1, 0.3}});
  prims.list.push_back(Primitive{Primitive::Sphere{{}, 0.1}});
  prims.list.push_back(Primitive{Primitive::Capsule{{}, 0.05, 0.3}});
  b.at(b.robot.root).collision.v = prims;
  Outcome run = resolve(b.robot);
  ASSERT_TRUE(run.r.ok());
  const auto& collisions = run.r.value().bodies[0].collisions;
  ASSERT_EQ(collisions.size(), 4u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(std::get<Primitive>(collisions[i].v), prims.list[i]);
  EXPECT_TRUE(run.r.value().meshes.empty());
}

// The scale's baked mesh as the window's cache and the headless export hand it over.
SharedMesh baked_box(const Robot& robot, MeshId m, double half = 0.1) {
  // Baking takes the scale and rotation from the asset in `robot`, so the vertices agree with the
  // scale that `resolve_model` reads from the same document when it words a problem.
  return share(bake_asset_transform(box_mesh(half, half, half), robot.assets.at(m)));
}

// Each case breaks one number in an otherwise valid document and expects exactly one problem.
// Values that are not finite are told apart from rotations made of finite parts whose length is
// unusable. A component of 1e200 belongs to the latter: its square exceeds the range of a double,
// so the length cannot be computed from it directly.
TEST(Resolve, NumbersTheFilesCannotCarryAreProblems) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing; they get the builder
    // and ids as arguments.
    void (*breakit)(RobotBuilder&, LinkId, JointId, MeshId);
    const char* text;
  } cases[] = {
      {"zero joint rotation", [](RobotBuilder& b, LinkId, JointId j, MeshId) { b.joint(j).origin.r = {0, 0, 0, 0}; },
       "origin of joint \"arm_joint\" has a rotation quaternion of zero or unusable length"},
      {"huge joint rotation", [](RobotBuilder& b, LinkId, JointId j, MeshId) { b.joint(j).origin.r = {0, 0, 1e200, 0}; },
       "origin of joint \"arm_joint\" has a rotation quaternion of zero or unusable length"},
      {"infinite effort", [](RobotBuilder& b, LinkId, JointId j, MeshId) { b.joint(j).limits->effort = INF_VALUE; },
       "effort or velocity of joint \"arm_joint\" is not a finite number"},
      {"NaN damping", [](RobotBuilder& b, LinkId, JointId j, MeshId) { b.joint(j).dynamics.damping = NAN_VALUE; },
       "dynamics of joint \"arm_joint\" is not a finite number"},
      {"NaN armature", [](RobotBuilder& b, LinkId, JointId j, MeshId) { b.joint(j).dynamics.armature = NAN_VALUE; },
       "dynamics of joint \"arm_joint\" is not a finite number"},
      {"geom translation", [](RobotBuilder& b, LinkId l, JointId, MeshId) { b.at(l).visuals[0].pose.t[1] = INF_VALUE; },
       "pose of geom g5 of link \"arm\" is not a finite number"},
      {"geom rotation NaN", [](RobotBuilder& b, LinkId l, JointId, MeshId) { b.at(l).visuals[0].pose.r[3] = NAN_VALUE; },
       "pose of geom g5 of link \"arm\" is not a finite number"},
      {"geom rotation zero", [](RobotBuilder& b, LinkId l, JointId, MeshId) { b.at(l).visuals[0].pose.r = {0, 0, 0, 0}; },
       "pose of geom g5 of link \"arm\" has a rotation quaternion of zero or unusable length"},
      {"collision geom rotation",
       [](RobotBuilder& b, LinkId l, JointId, MeshId m) {
         CollisionPolicy::Meshes own;
         own.list.push_back(Geom{GeomId(40), m, Pose{{0, 0, 0}, {0, 0, 0, 0}}, std::nullopt});
         b.at(l).collision.v = own;
       },
       "pose of collision geom g40 of link \"arm\" has a rotation quaternion of zero or unusable length"},
      {"primitive rotation",
       [](RobotBuilder& b, LinkId l, JointId, MeshId) {
         CollisionPolicy::Primitives p;
         // A valid primitive goes first so that the broken one is the second. The message calls it
         // primitive 2, which shows that the count starts at 1.
         p.list.push_back(Primitive{Primitive::Sphere{{}, 0.1}});
         p.list.push_back(Primitive{Primitive::Box{Pose{{0, 0, 0}, {0, 0, 0, 0}}, {1, 1, 1}}});
         b.at(l).collision.v = p;
       },
       "pose of collision primitive 2 of link \"arm\" has a rotation quaternion of zero or unusable length"},
      {"primitive size",
       [](RobotBuilder& b, LinkId l, JointId, MeshId) {
         CollisionPolicy::Primitives p;
         p.list.push_back(Primitive{Primitive::Capsule{{}, 0.1, NAN_VALUE}});
         b.at(l).collision.v = p;
       },
       "size of collision primitive 1 of link \"arm\" is not a finite number"},
      {"primitive translation",
       [](RobotBuilder& b, LinkId l, JointId, MeshId) {
         CollisionPolicy::Primitives p;
         p.list.push_back(Primitive{Primitive::Cylinder{Pose{{NAN_VALUE, 0, 0}, {0, 0, 0, 1}}, 0.1, 0.2}});
         b.at(l).collision.v = p;
       },
       "pose of collision primitive 1 of link \"arm\" is not a finite number"},
      {"scale that overflows", [](RobotBuilder& b, LinkId, JointId, MeshId m) { b.robot.assets.at(m).scale = INF_VALUE; },
       "mesh /d/arm.stl: a vertex is not a finite number once the asset's scale and fix-up are applied"},
  };
  for (const Case& c : cases) {
    RobotBuilder b;
    JointId j;
    const LinkId l = b.link("arm", b.robot.root, JointKind::Revolute, &j);  // l1, j2
    b.override_mass(l, 1);
    const MeshId m = b.asset("/d/arm.stl");  // m3
    // Uses up id 4, so that the geom gets the 5 that the expected texts name.
    b.take_id();
    ASSERT_EQ(b.visual(l, m), GeomId(5));
    c.breakit(b, l, j, m);
    // Proves that the broken number passes validation. If it did not, the run would end there and
    // the check under test would never be reached.
    ASSERT_TRUE(validate_robot(b.robot).empty()) << c.what;
    // The mesh is baked after `breakit` has run, so an infinite scale reaches the vertices: 0.1
    // times infinity is infinite, and the vertex is what gets reported.
    EXPECT_THAT(resolve(b.robot, {{m, baked_box(b.robot, m)}}).problems(), ElementsAre(c.text)) << c.what;
  }
}

// The same document is resolved for each format. URDF takes all of it, MJCF does not, and `Both`
// has to satisfy the stricter of the two. The name "root" clashes only when a floating base is
// written, so `floating` adds that one problem.
TEST(Resolve, WhatMuJoCoRefusesIsRefusedForMjcfOnly) {
  const std::string world_text =
      "link \"world\": MuJoCo's world body has this name; rename the link (for example to "
      "\"world_link\") to export MJCF";
  const std::string root_text =
      "joint \"root\": the MJCF floating base is a free joint of this name; rename the joint to "
      "export MJCF with a floating base";
  const std::string limits_text =
      "joint \"root\": lower and upper limits are both -0.5; MuJoCo needs lower below upper "
      "(widen the limits or make the joint fixed) to export MJCF";
  struct Case {
    ExportFormat format;
    bool floating;
    std::vector<std::string> expected;
  } cases[] = {
      {ExportFormat::Urdf, false, {}},
      {ExportFormat::Urdf, true, {}},
      {ExportFormat::Mjcf, false, {world_text, limits_text}},
      {ExportFormat::Both, true, {world_text, root_text, limits_text}},
      {ExportFormat::Mjcf, true, {world_text, root_text, limits_text}},
  };
  for (const Case& c : cases) {
    RobotBuilder b;
    b.at(b.robot.root).name = "world";
    b.override_mass(b.robot.root, 1);
    JointId j;
    const LinkId l = b.link("arm", b.robot.root, JointKind::Revolute, &j);
    b.override_mass(l, 1);
    b.joint(j).name = "root";
    // Equal limits are valid in the document and fine for URDF, which is why they get past
    // validation and are refused only here, for MJCF.
    b.joint(j).limits = Limits{-0.5, -0.5, 1, 1};
    // Neither a fixed nor a continuous joint's limits are written as a range.
    JointId fixed, wheel;
    b.link("tool", l, JointKind::Fixed, &fixed);
    b.joint(fixed).limits = Limits{0, 0, 1, 1};
    // A continuous joint moves its link, so the wheel needs a mass; the tool on its fixed joint
    // does not.
    b.override_mass(b.link("wheel", l, JointKind::Continuous, &wheel), 1);
    b.joint(wheel).limits = Limits{0.5, 0.5, 1, 1};
    EXPECT_EQ(resolve(b.robot, {}, with(c.format, c.floating)).problems(), c.expected);
  }
}

TEST(Resolve, MeshSizesMuJoCoCannotReadAreRefusedForMjcf) {
  TriMesh big;  // a tetrahedron's faces over and over
  // Four points that span a solid keep the checks for flat meshes and for too few points quiet, so
  // the number of triangles is the only thing wrong.
  big.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const uint32_t faces[4][3] = {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}};
  // One triangle more than the limit: 50,000 rounds of the four faces and then one face again,
  // 200001 in all.
  for (uint32_t t = 0; t < MJCF_MAX_STL_TRIANGLES + 1; ++t) {
    big.indices.insert(big.indices.end(), std::begin(faces[t % 4]), std::end(faces[t % 4]));
  }
  RobotBuilder b;
  b.override_mass(b.robot.root, 1);
  const MeshId m_big = b.asset("/d/big.stl");
  const MeshId m_empty = b.asset("/d/empty.stl");
  b.visual(b.robot.root, m_big);
  // The big mesh is used twice but must be reported once, as the limit concerns the file and not
  // the geom.
  b.visual(b.robot.root, m_big);
  b.visual(b.robot.root, m_empty);
  const BakedMeshes meshes = {{m_big, share(big)}, {m_empty, share(TriMesh{})}};
  EXPECT_THAT(resolve(b.robot, meshes, with(ExportFormat::Mjcf)).problems(),
              ElementsAre("mesh /d/big.stl: 200001 triangles, more than the 200000 MuJoCo reads from one STL "
                          "file; simplify the mesh to export MJCF",
                          "mesh /d/empty.stl: no triangles; MuJoCo reads STL files of 1 to 200000 triangles"));
  // URDF has no such limit here, and even the mesh without triangles is exported.
  EXPECT_TRUE(resolve(b.robot, meshes, with(ExportFormat::Urdf)).r.ok());

  // Exactly the limit is fine.
  big.indices.resize(3 * MJCF_MAX_STL_TRIANGLES);
  RobotBuilder ok;
  ok.override_mass(ok.robot.root, 1);
  const MeshId m = ok.asset("/d/big.stl");
  ok.visual(ok.robot.root, m);
  EXPECT_TRUE(resolve(ok.robot, {{m, share(big)}}, with(ExportFormat::Both)).r.ok());
}

// The corners of the box lie at ±1, so each scale is also the size of the coordinates. The largest
// 32-bit float is about 3.4e38: 1e39 lies beyond it and 1e37 fits. The smallest above zero is
// about 1.4e-45, so 1e-60 turns every corner into the same point.
TEST(Resolve, ScalesTheStlFilesCannotCarryAreRefused) {
  const std::string huge = plain_number(1e39);
  // The scale 5e-324 is the smallest double above zero. Written out without an exponent it has 323
  // zeros after the point and then a 5.
  const std::string tiny = "0." + std::string(323, '0') + "5";
  const struct {
    double scale;
    std::string text;  // empty: the export goes ahead
  } cases[] = {
      {1e39, "mesh /d/arm.stl: scaled by " + huge +
                 ", a vertex lies beyond the range of the 32-bit floats an STL file holds; give the "
                 "asset a smaller scale"},
      {-1e39, "mesh /d/arm.stl: scaled by -" + huge +
                  ", a vertex lies beyond the range of the 32-bit floats an STL file holds; give the "
                  "asset a smaller scale"},
      {5e-324, "mesh /d/arm.stl: scaled by " + tiny +
                   ", the mesh collapses: no triangle keeps three distinct corners in the 32-bit floats "
                   "an STL file holds; give the asset a larger scale"},
      {1e-60, "mesh /d/arm.stl: scaled by 0." + std::string(59, '0') + "1" +
                  ", the mesh collapses: no triangle keeps three distinct corners in the 32-bit floats "
                  "an STL file holds; give the asset a larger scale"},
      {0.0, "mesh /d/arm.stl: the asset's scale is 0, which shrinks the mesh to one point; give it a "
            "scale that is not 0"},
      {-0.0, "mesh /d/arm.stl: the asset's scale is 0, which shrinks the mesh to one point; give it a "
             "scale that is not 0"},
      // Within what a 32-bit float holds, and mirrored: fine.
      {1e37, ""},
      {-1.0, ""},
      {-0.001, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scale);
    // A moving steel link whose mass and hull come from the mesh: a refused scale is the one
    // problem, not also a mesh that is not closed or has no hull.
    RobotBuilder b;
    const LinkId l = b.link("arm", b.robot.root, JointKind::Revolute);
    b.at(l).material = "steel";
    b.at(l).collision.v = CollisionPolicy::ConvexHull{};
    const MeshId m = b.asset("/d/arm.stl", c.scale);
    b.visual(l, m);
    const BakedMeshes meshes = {{m, baked_box(b.robot, m, 1)}};
    if (c.text.empty()) {
      // (Scaled down far, MJCF refuses the mass MuJoCo would: not the scale's concern here.)
      const Outcome run = resolve(b.robot, meshes, with(ExportFormat::Urdf));
      ASSERT_TRUE(run.r.ok()) << run.problems()[0];
      // A negative scale mirrors the box and so turns its triangles inside out. The mass must
      // still come out positive, which a plain signed volume of the mirrored mesh would not give.
      EXPECT_GT(run.r.value().bodies[1].inertial->mass, 0.0);
      continue;
    }
    // These limits belong to the STL file itself and not to MuJoCo, so both formats refuse the
    // mesh with the same text.
    for (ExportFormat format : {ExportFormat::Mjcf, ExportFormat::Urdf}) {
      EXPECT_THAT(resolve(b.robot, meshes, with(format)).problems(), ElementsAre(c.text));
    }
  }
  // The mass of a mesh refused for its scale is not judged; a given mass still is.
  RobotBuilder b;
  const LinkId l = b.link("arm", b.robot.root, JointKind::Revolute);
  b.override_mass(l, -1);
  const MeshId m = b.asset("/d/arm.stl", 0.0);
  b.visual(l, m);
  // One problem is the scale of 0, the other the mass of -1. The mass was given and does not
  // depend on the mesh, so it is judged all the same.
  EXPECT_EQ(resolve(b.robot, {{m, baked_box(b.robot, m)}}).problems().size(), 2u);
}

// MuJoCo's STL reader refuses a coordinate beyond 2^30 in magnitude; the bound is on the 32-bit
// float the file holds. A 1 m cube scaled by 4e9 has corners at 2e9, by 2e9 at 1e9; scaled by
// 2^31 its corners lie on the bound, and the next float above it is refused.
TEST(Resolve, CoordinatesBeyondMuJoCosBoundAreRefusedForMjcf) {
  // The cube's corners lie at half the scale. Floats from 2^30 upward are 128 apart: a scale of
  // 2^31 + 256 puts a corner at 2^30 + 128 = 1073741952, the next float, which is refused. With
  // 2^31 + 64 the corner is at 2^30 + 32, less than half a step above the bound, and is rounded
  // down onto it. The message gives the magnitude, so -4e9 reads like 4e9.
  const struct {
    double scale;
    const char* coordinate;  // null: the export goes ahead
  } cases[] = {
      {4e9, "2000000000"}, {-4e9, "2000000000"}, {0x1p31 + 256, "1073741952"},
      {2e9, nullptr},      {0x1p31, nullptr},    {0x1p31 + 64, nullptr},  // rounds to the bound
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scale);
    // The mesh is a visual and a hull of one link, and a collision mesh of another: one problem
    // names the mesh and the first link.
    RobotBuilder b;
    const LinkId arm = b.link("arm", b.robot.root, JointKind::Revolute);
    const LinkId tool = b.link("tool", arm, JointKind::Fixed);
    b.override_mass(arm, 1);
    b.at(arm).collision.v = CollisionPolicy::ConvexHull{};
    b.at(tool).collision.v = CollisionPolicy::Meshes{};
    const MeshId m = b.asset("/d/cube.stl", c.scale);
    b.visual(arm, m);
    // The tool has no visual, so the mesh reaches it through its own collision list alone.
    std::get<CollisionPolicy::Meshes>(b.at(tool).collision.v).list.push_back(
        Geom{GeomId{b.take_id()}, m, Pose{}, std::nullopt});
    const BakedMeshes meshes = {{m, baked_box(b.robot, m, 0.5)}};
    for (ExportFormat format : {ExportFormat::Urdf, ExportFormat::Mjcf, ExportFormat::Both}) {
      const Outcome run = resolve(b.robot, meshes, with(format));
      // URDF sets no such bound, so even the cases with a coordinate go ahead there.
      if (!c.coordinate || format == ExportFormat::Urdf) {
        EXPECT_TRUE(run.r.ok()) << run.problems()[0];
      } else {
        EXPECT_THAT(run.problems(), ElementsAre(std::string("link \"arm\": mesh /d/cube.stl: a vertex coordinate of ") +
                                                c.coordinate +
                                                " lies beyond the 1073741824 MuJoCo reads from an STL file; give "
                                                "the asset a smaller scale to export MJCF"));
      }
    }
  }
}

// A baked mesh with a vertex beyond what a 32-bit float holds and another that is not finite is
// refused as not finite, wherever the two lie: the scale is not what broke it.
TEST(Resolve, ANonFiniteVertexOutranksOneBeyondTheStlRange) {
  // A scan that stopped at the first bad vertex would blame the scale in one of the two orders.
  // Both must give the same answer, so the search for values that are not finite has to cover all
  // vertices before the range is judged.
  for (const bool huge_first : {true, false}) {
    SCOPED_TRACE(huge_first);
    RobotBuilder b;
    const LinkId l = b.link("arm", b.robot.root, JointKind::Revolute);
    b.override_mass(l, 1);
    const MeshId m = b.asset("/d/arm.stl");
    b.visual(l, m);
    TriMesh mesh = box_mesh(1, 1, 1);
    mesh.positions[huge_first ? 0 : 5][0] = 1e39;
    mesh.positions[huge_first ? 5 : 0][1] = NAN_VALUE;
    EXPECT_THAT(resolve(b.robot, {{m, share(std::move(mesh))}}).problems(),
                ElementsAre("mesh /d/arm.stl: a vertex is not a finite number once the asset's scale and fix-up "
                            "are applied"));
  }
}

// A size must be above zero, but there is no smallest size: 1e-9 passes. For a box each axis is
// judged by itself, so a single 0 is enough to refuse it. Negative zero is refused like zero and
// appears as -0 in the text. These are finite numbers, unlike the sizes refused further up, and
// get a message of their own.
TEST(Resolve, CollisionPrimitivesNeedPositiveSizes) {
  const struct {
    Primitive p;
    // Null means that the export goes ahead.
    const char* text;
  } cases[] = {
      {Primitive{Primitive::Box{{}, {-1, -1, -1}}},
       "collision primitive 1 of link \"arm\": box size -1 -1 -1 is not positive in every axis"},
      {Primitive{Primitive::Box{{}, {1, 0, 1}}},
       "collision primitive 1 of link \"arm\": box size 1 0 1 is not positive in every axis"},
      {Primitive{Primitive::Sphere{{}, 0}}, "collision primitive 1 of link \"arm\": sphere radius 0 is not positive"},
      {Primitive{Primitive::Cylinder{{}, -0.1, 1}},
       "collision primitive 1 of link \"arm\": cylinder radius -0.1 is not positive"},
      {Primitive{Primitive::Cylinder{{}, 0.1, -0.0}},
       "collision primitive 1 of link \"arm\": cylinder length -0 is not positive"},
      {Primitive{Primitive::Capsule{{}, 0.1, -2}},
       "collision primitive 1 of link \"arm\": capsule length -2 is not positive"},
      {Primitive{Primitive::Box{{}, {1e-9, 1e-9, 1e-9}}}, nullptr},
      {Primitive{Primitive::Capsule{{}, 1e-9, 1e-9}}, nullptr},
  };
  for (const auto& c : cases) {
    RobotBuilder b;
    const LinkId l = b.link("arm", b.robot.root, JointKind::Revolute);
    b.override_mass(l, 1);
    CollisionPolicy::Primitives list;
    list.list.push_back(c.p);
    b.at(l).collision.v = list;
    // Neither format is meant to carry such a shape, so the rule does not depend on the one
    // chosen.
    for (ExportFormat format : {ExportFormat::Mjcf, ExportFormat::Urdf}) {
      const std::vector<std::string> problems = resolve(b.robot, {}, with(format)).problems();
      if (c.text) {
        EXPECT_THAT(problems, ElementsAre(c.text));
      } else {
        EXPECT_TRUE(problems.empty()) << problems[0];
      }
    }
  }
}

// Two lower bounds with different reach. The one on mass applies to bodies that move, so a Fixed
// link may weigh 1e-30. The one on the smallest principal moment applies to a Fixed link as well.
// A value equal to its bound is accepted, as the case with 1e-15 and 1e-14 shows.
TEST(Resolve, InertialsMuJoCoRefusesAreRefusedForMjcfOnly) {
  const std::string mass_text =
      "link \"arm\": mass 0.0000000000000005 is below the 0.000000000000001 MuJoCo takes for a moving "
      "body; give it more mass to export MJCF";
  const std::string moment_text =
      "link \"arm\": its smallest principal moment of inertia 0.000000000000005 is below the "
      "0.00000000000001 MuJoCo takes; give it more inertia to export MJCF";
  const struct {
    JointKind kind;
    double mass;
    // In a diagonal tensor the principal moments are the diagonal entries, so this is the smallest
    // of them. The pattern 1, 2, 2 also keeps to the rule for real bodies that no moment exceeds
    // the sum of the other two.
    double moment;  // of a diagonal tensor (moment, 2 moment, 2 moment)
    std::vector<std::string> problems;
  } cases[] = {
      {JointKind::Revolute, 0.5e-15, 1, {mass_text}},
      {JointKind::Prismatic, 0.5e-15, 5e-15, {mass_text, moment_text}},
      {JointKind::Fixed, 0.5e-15, 5e-15, {moment_text}},
      {JointKind::Revolute, 1e-15, 1e-14, {}},
      {JointKind::Fixed, 1e-30, 1, {}},
  };
  for (const auto& c : cases) {
    RobotBuilder b;
    const LinkId l = b.link("arm", b.robot.root, c.kind);
    InertialSpec::Override o;
    o.mass = c.mass;
    o.inertia = {c.moment, 0, 0, 0, 2 * c.moment, 0, 0, 0, 2 * c.moment};
    b.at(l).inertial.v = o;
    EXPECT_EQ(resolve(b.robot, {}, with(ExportFormat::Mjcf)).problems(), c.problems) << c.mass;
    EXPECT_EQ(resolve(b.robot, {}, with(ExportFormat::Both)).problems(), c.problems) << c.mass;
    EXPECT_TRUE(resolve(b.robot, {}, with(ExportFormat::Urdf)).r.ok());
  }
  // The root moves with a floating base only.
  RobotBuilder b;
  b.override_mass(b.robot.root, 0.5e-15);
  // Renamed so that the text expected for the arm above fits the root as well.
  b.at(b.robot.root).name = "arm";
  // The builder scales the tensor with the mass, which would put the moments near 5e-18 and add a
  // second problem. Unit moments leave the mass as the only one.
  std::get<InertialSpec::Override>(b.at(b.robot.root).inertial.v).inertia = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  EXPECT_TRUE(resolve(b.robot, {}, with(ExportFormat::Mjcf)).r.ok());
  EXPECT_THAT(resolve(b.robot, {}, with(ExportFormat::Mjcf, true)).problems(), ElementsAre(mass_text));
}

// MuJoCo collides with a convex hull it builds itself, so a flat mesh matters only where it is
// used for collision. Too little area or too few points keep the mesh from loading at all and are
// therefore refused on visuals too.
TEST(Resolve, FlatCollisionMeshesAreRefusedForMjcfOnly) {
  const std::string flat_text =
      "mesh /d/flat.stl: all points are coplanar, so MuJoCo cannot build the convex hull it collides "
      "with; give the link primitive collisions or none to export MJCF";
  const std::string collinear_text =
      "mesh /d/flat.stl: all points are collinear, so MuJoCo cannot build the convex hull it collides "
      "with; give the link primitive collisions or none to export MJCF";
  // Four distinct points are enough to pass the check on their number, which leaves the missing
  // area and the missing hull to be reported.
  TriMesh line;  // four distinct points on one line
  line.positions = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
  line.indices = {0, 1, 2, 0, 3, 2};
  // A line has no area: MuJoCo 3 loads no mesh without area, and none of fewer than four points.
  const std::string no_area_text =
      "mesh /d/flat.stl: it has a surface area of 0, below the 0.000000000000001 MuJoCo takes for a "
      "mesh; give the asset a larger scale to export MJCF";
  const std::string few_points_text =
      "mesh /d/flat.stl: it has 3 distinct points, and MuJoCo loads no mesh with fewer than four; use "
      "a mesh with more points, or remove it from the links, to export MJCF";
  // The fourth position repeats the second, so counting positions instead of distinct points would
  // let this mesh through. The result has the one complaint per mesh and is not also called flat.
  TriMesh triangle;  // three distinct points in four positions
  triangle.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}};
  triangle.indices = {0, 1, 2, 0, 2, 3};
  const struct {
    const char* what;
    TriMesh mesh;
    CollisionPolicy policy;
    std::vector<std::string> problems;
  } cases[] = {
      {"flat, same as visual", flat_mesh(), {CollisionPolicy::SameAsVisual{}}, {flat_text, flat_text}},
      {"flat, its own collision list", flat_mesh(), {CollisionPolicy::Meshes{}}, {flat_text}},
      {"flat, visual only", flat_mesh(), {CollisionPolicy::None{}}, {}},
      {"collinear", line, {CollisionPolicy::SameAsVisual{}}, {no_area_text, no_area_text, collinear_text, collinear_text}},
      {"three distinct points", triangle, {CollisionPolicy::SameAsVisual{}}, {few_points_text, few_points_text}},
      {"a box", box_mesh(0.1, 0.1, 0.1), {CollisionPolicy::SameAsVisual{}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Two links on the mesh, and a second flat mesh on one of them: each mesh is named once.
    RobotBuilder b;
    const MeshId m = b.asset("/d/flat.stl");
    // The same path but a second asset, hence a second mesh. This is why the texts appear twice in
    // some cases: once for each mesh, not once for each link.
    const MeshId other = b.asset("/d/flat.stl");
    std::vector<LinkId> links;
    for (const char* name : {"a", "b"}) {
      const LinkId l = links.emplace_back(b.link(name, b.robot.root));
      b.override_mass(l, 1);
      b.visual(l, m);
      b.at(l).collision = c.policy;
      // Succeeds only in the case that brings its own collision list, and puts just `m` on it. The
      // other mesh then remains a visual, so that case expects one problem where the policy that
      // reuses the visuals expects two.
      if (auto* own = std::get_if<CollisionPolicy::Meshes>(&b.at(l).collision.v)) {
        own->list.push_back(Geom{GeomId(b.take_id()), m, {}, std::nullopt});
      }
    }
    b.visual(links[0], other);
    const BakedMeshes meshes = {{m, share(c.mesh)}, {other, share(c.mesh)}};
    EXPECT_EQ(resolve(b.robot, meshes, with(ExportFormat::Mjcf)).problems(), c.problems);
    EXPECT_TRUE(resolve(b.robot, meshes, with(ExportFormat::Urdf)).r.ok());
  }
}

// A chain of `bodies` bodies: the root and bodies − 1 links under fixed joints.
Robot chain_of(size_t bodies) {
  // The root counts as the first body, so link "l1" is the second and "l96" the 97th. Fixed joints
  // spare the links a mass.
  RobotBuilder b;
  LinkId parent = b.robot.root;
  for (size_t i = 1; i < bodies; ++i) parent = b.link("l" + std::to_string(i), parent);
  return b.robot;
}

TEST(Resolve, ChainsDeeperThanMuJoCoNestsAreRefusedForMjcfOnly) {
  // Exactly at the limit, so the deepest body is still accepted.
  EXPECT_TRUE(resolve(chain_of(MJCF_MAX_BODY_DEPTH), {}, with(ExportFormat::Mjcf)).r.ok());
  // One problem, at the first body too deep.
  EXPECT_THAT(resolve(chain_of(MJCF_MAX_BODY_DEPTH + 3), {}, with(ExportFormat::Mjcf)).problems(),
              ElementsAre("link \"l96\": it lies 97 bodies deep, more than the 96 MuJoCo's XML reader "
                          "can nest; make the tree shallower to export MJCF"));
  EXPECT_TRUE(resolve(chain_of(MJCF_MAX_BODY_DEPTH + 3), {}, with(ExportFormat::Urdf)).r.ok());
  // Depth counts along the tree, not in body order: a wide tree is no deeper than its branches.
  RobotBuilder wide;
  // Each branch adds 95 links below the root and is 96 deep, which is allowed. The tree holds 191
  // bodies in all, so a depth taken from the position in the body list would refuse the second
  // branch.
  for (int branch = 0; branch < 2; ++branch) {
    LinkId parent = wide.robot.root;
    for (size_t i = 1; i < MJCF_MAX_BODY_DEPTH; ++i) {
      parent = wide.link("b" + std::to_string(branch) + "_" + std::to_string(i), parent);
    }
  }
  EXPECT_TRUE(resolve(wide.robot, {}, with(ExportFormat::Mjcf)).r.ok());
}

// XML 1.0 leaves out most control characters and U+FFFF even as character references, so escaping
// cannot save such a name. The NUL case gives its length because a string built from the bare
// literal would end at the NUL. The bytes C0 80 are an overlong form of it, which is not UTF-8,
// and get the other message.
TEST(Resolve, NamesXmlCannotCarryAreRefused) {
  RobotBuilder b;
  const struct {
    std::string name;
    std::string problem;
  } cases[] = {
      {"arm\x01", "the robot name holds the character U+0001, which XML files cannot carry; remove it to export"},
      {std::string("arm\0x", 5),
       "the robot name holds the character U+0000, which XML files cannot carry; remove it to export"},
      {"arm\xEF\xBF\xBF", "the robot name holds the character U+FFFF, which XML files cannot carry; remove it to export"},
      {"arm\xC0\x80",
       "the robot name holds bytes that are not UTF-8, which XML files cannot carry; remove them to export"},
  };
  for (const auto& c : cases) {
    b.robot.name = c.name;
    EXPECT_THAT(resolve(b.robot, {}, with(ExportFormat::Urdf)).problems(), ElementsAre(c.problem));
  }
  for (const char* fine : {"a/b", "two\tlines\nof\rname", "gr\xC3\xBCn \x7f"}) {
    b.robot.name = fine;  // "/" becomes "_" in file names; tab, LF, CR are character references
    EXPECT_TRUE(resolve(b.robot).r.ok()) << fine;
  }

  b.robot.name = "arm";
  ExportOptions o = with(ExportFormat::Urdf);
  // The package name is written into the URDF's mesh paths and falls under the same rule. It is
  // reported for the character XML cannot carry, and not a second time as an unsuitable package
  // name.
  o.mesh_paths.v = MeshPathMode::Package{"pkg\x02"};
  EXPECT_THAT(resolve(b.robot, {}, o).problems(),
              ElementsAre("the package name of the URDF mesh paths holds the character U+0002, which XML files "
                          "cannot carry; remove it to export"));
  o.format = ExportFormat::Mjcf;  // MJCF has no package paths
  EXPECT_TRUE(resolve(b.robot, {}, o).r.ok());
}

// A package:// path resolves its first component as a package's name: a path separator, a URI
// delimiter, white space or a folder's name there leaves the meshes unfound.
TEST(Resolve, PackageNamesNoResolverReadsAreRefused) {
  const std::string fix = ", which package:// paths cannot carry; use letters, digits, \"_\", \"-\" and \".\" to "
                          "export";
  const std::string folder = "; type the package's name to export";
  // A name is refused as a folder only when it is exactly "." or ".."; "../up" is refused for its
  // slash instead. White space includes characters beyond ASCII, such as U+00A0 and U+3000, and is
  // named by its code because it is hard to see. Some literals are split in two because a hex
  // escape would otherwise take a following letter such as "b" as one more digit.
  const struct {
    std::string name;
    std::string problem;
  } refused[] = {
      {"", "the package name of the URDF mesh paths is empty" + folder},
      {".", "the package name \".\" of the URDF mesh paths is a folder, not a package" + folder},
      {"..", "the package name \"..\" of the URDF mesh paths is a folder, not a package" + folder},
      {"my pkg", "the package name \"my pkg\" of the URDF mesh paths holds white space (U+0020)" + fix},
      {" ", "the package name \" \" of the URDF mesh paths holds white space (U+0020)" + fix},
      {"a\tb", "the package name \"a\\tb\" of the URDF mesh paths holds white space (U+0009)" + fix},
      {"no\xC2\xA0" "break", "the package name \"no\xC2\xA0" "break\" of the URDF mesh paths holds white space (U+00A0)" + fix},
      {"wide\xE3\x80\x80", "the package name \"wide\xE3\x80\x80\" of the URDF mesh paths holds white space (U+3000)" + fix},
      {"a/b", "the package name \"a/b\" of the URDF mesh paths holds \"/\"" + fix},
      {"../up", "the package name \"../up\" of the URDF mesh paths holds \"/\"" + fix},
      {"a\\b", "the package name \"a\\b\" of the URDF mesh paths holds \"\\\"" + fix},
      {"pkg:name", "the package name \"pkg:name\" of the URDF mesh paths holds \":\"" + fix},
      {"what?", "the package name \"what?\" of the URDF mesh paths holds \"?\"" + fix},
      {"p#1", "the package name \"p#1\" of the URDF mesh paths holds \"#\"" + fix},
      {"100%", "the package name \"100%\" of the URDF mesh paths holds \"%\"" + fix},
  };
  RobotBuilder b;
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    ExportOptions o = with(ExportFormat::Urdf);
    o.mesh_paths.v = MeshPathMode::Package{c.name};
    EXPECT_THAT(resolve(b.robot, {}, o).problems(), ElementsAre(c.problem));
    o.format = ExportFormat::Both;
    EXPECT_THAT(resolve(b.robot, {}, o).problems(), ElementsAre(c.problem));
    // The check adds to the list it is given, so it starts empty here. Called directly it must say
    // the same as the whole run, so that the user reads one text while typing and when exporting.
    std::vector<ResolveError> found;
    check_package_name(o, found);  // the window's check as the name is typed
    EXPECT_THAT(texts(found), ElementsAre(c.problem));
    o.format = ExportFormat::Mjcf;  // MJCF has no package paths
    EXPECT_TRUE(resolve(b.robot, {}, o).r.ok());
    // The unsuitable name is dropped along with the package mode, so relative paths have nothing
    // to complain about.
    o = with(ExportFormat::Urdf);  // nor have the other URDF mesh paths
    o.mesh_paths.v = MeshPathMode::Relative{};
    EXPECT_TRUE(resolve(b.robot, {}, o).r.ok());
  }
  // Dots are fine as part of a longer name, even three of them alone, and letters outside ASCII
  // are accepted although the advice in the message lists plainer characters.
  for (const char* fine : {"my_robot", "pkg-2", "v1.0", "a..b", ".hidden", "...", "gr\xC3\xBCn",
                           "\xE3\x83\xAD\xE3\x83\x9C"}) {
    ExportOptions o = with(ExportFormat::Urdf);
    o.mesh_paths.v = MeshPathMode::Package{fine};
    EXPECT_TRUE(resolve(b.robot, {}, o).r.ok()) << fine;
  }
}

// Lengths are counted in bytes and include the ".tmp" ending, the longest form the name takes
// while a file is being written. Finding this out beforehand avoids an export that breaks off with
// part of its files in place.
TEST(Resolve, FileNamesTooLongForTheFileSystemAreFoundBeforeWriting) {
  RobotBuilder b;
  b.override_mass(b.robot.root, 1);
  // "{name}.xml.tmp" may have 255 bytes, "{name}.urdf.tmp" one more than the name allows.
  b.robot.name = std::string(247, 'r');
  EXPECT_TRUE(resolve(b.robot, {}, with(ExportFormat::Mjcf)).r.ok());
  // The ending ".xml.tmp" has 8 bytes and gives 255, while ".urdf.tmp" has 9 and gives 256. Only
  // the URDF name is reported although both files are asked for.
  EXPECT_THAT(resolve(b.robot, {}, with(ExportFormat::Both)).problems(),
              ElementsAre("the file name \"" + b.robot.name + ".urdf.tmp\" is 256 bytes, more than the 255 a file "
                          "name may have; shorten the robot name"));
  ExportOptions samples = with(ExportFormat::Mjcf);
  samples.fk_samples = true;
  b.robot.name = std::string(243, 'r');  // "{name}.fk.json.tmp": 255 bytes
  EXPECT_TRUE(resolve(b.robot, {}, samples).r.ok());
  b.robot.name += "r";
  EXPECT_THAT(resolve(b.robot, {}, samples).problems(),
              ElementsAre("the file name \"" + b.robot.name + ".fk.json.tmp\" is 256 bytes, more than the 255 a "
                          "file name may have; shorten the robot name"));

  // "meshes/{export name}.stl.tmp": 247 bytes of name fit, 248 do not; a hull adds "_hull".
  b.robot.name = "arm";
  // Mesh files add the 8 bytes of ".stl.tmp", and hulls 5 more for "_hull". So 242 + 5 + 8 = 255
  // just fits and `hull_base` causes no problem, while 247 fits as a mesh but reaches 260 as a
  // hull.
  const std::string fits(247, 'm'), long_name(248, 'm'), hull_base(242, 'h');
  const MeshId m1 = b.asset("/d/" + fits + ".stl"), m2 = b.asset("/d/" + long_name + ".stl"),
               m3 = b.asset("/d/" + hull_base + ".stl");
  for (MeshId m : {m1, m2, m3}) b.visual(b.robot.root, m);
  b.at(b.robot.root).collision.v = CollisionPolicy::ConvexHull{};
  const BakedMeshes meshes{{m1, share(box_mesh(1, 1, 1))}, {m2, share(box_mesh(1, 1, 1))},
                           {m3, share(box_mesh(1, 1, 1))}};
  // The folder "meshes/" is shown in the text but not counted, as the limit holds for each
  // component of a path. The visual's problem comes before those of the hulls.
  EXPECT_THAT(resolve(b.robot, meshes, with(ExportFormat::Urdf)).problems(),
              ElementsAre("mesh /d/" + long_name + ".stl: the file name \"meshes/" + long_name +
                              ".stl.tmp\" is 256 bytes, more than the 255 a file name may have; shorten the "
                              "mesh file's name",
                          "mesh /d/" + fits + ".stl: the file name \"meshes/" + fits +
                              "_hull.stl.tmp\" is 260 bytes, more than the 255 a file name may have; shorten "
                              "the mesh file's name",
                          "mesh /d/" + long_name + ".stl: the file name \"meshes/" + long_name +
                              "_hull.stl.tmp\" is 261 bytes, more than the 255 a file name may have; shorten "
                              "the mesh file's name"));
}

// Problem texts go to windows and terminals, so what they show must be valid UTF-8 on a single
// line. A byte that is not UTF-8 is shown as U+FFFD, while the problem itself keeps the path
// unchanged.
TEST(Resolve, ProblemTextsShowPathsAsUtf8) {
  const ResolveError e{ResolveError::MeshLoad{"/d/x\xFFy.stl", "not loaded", MeshId(3)}};
  EXPECT_EQ(e.to_string(), "mesh /d/x\xEF\xBF\xBDy.stl: not loaded");
  // Control characters of names and paths are shown escaped, never raw.
  const std::pair<ResolveError, std::string> escaped[] = {
      {ResolveError{ResolveError::MeshLoad{"/d/a\nb\x01.stl", "not loaded", MeshId(3)}},
       "mesh /d/a\\nb\\u{1}.stl: not loaded"},
      {ResolveError{ResolveError::Massless{"a\tb", LinkId(1)}},
       "link \"a\\tb\" moves but has no mass (add a mesh, a material, or an override)"},
      {ResolveError{ResolveError::FileNameTooLong{"r\x7f.xml.tmp", std::nullopt, {}}},
       "the file name \"r\\u{7f}.xml.tmp\" is 10 bytes, more than the 255 a file name may have; shorten the "
       "robot name"},
  };
  // The length in the last text is that of the real name: r, the control character and the 8 bytes
  // of ".xml.tmp" make 10, although the escaped form shown is longer.
  for (const auto& [e, text] : escaped) EXPECT_EQ(e.to_string(), text);
  // Equal problems: paths compared by component.
  const ResolveError same{ResolveError::MeshLoad{"/d//x\xFFy.stl", "not loaded", MeshId(3)}};
  // The doubled slash makes the strings differ, but as paths both have the same components.
  EXPECT_EQ(e, same);
  EXPECT_NE(e, (ResolveError{ResolveError::MeshLoad{"/d/x.stl", "not loaded", MeshId(3)}}));
}

// With a scale of 1 and no rotation the mesh must come back exactly equal, without rounding.
TEST(BakeAssetTransform, ScaleThenFixUp) {
  TriMesh mesh;
  mesh.positions = {{1, 0, 0}, {0, 2, 0}, {0, 0, 3}};
  mesh.normals = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  mesh.indices = {0, 1, 2};
  MeshAsset asset;
  EXPECT_EQ(bake_asset_transform(mesh, asset), mesh);

  asset.scale = 0.001;
  TriMesh scaled = bake_asset_transform(mesh, asset);
  EXPECT_EQ(scaled.positions[0], (P3{0.001, 0, 0}));
  EXPECT_EQ(scaled.positions[2], (P3{0, 0, 0.003}));
  // A scale changes positions only. Normals stay as they are, since multiplying them would spoil
  // their unit length.
  EXPECT_EQ(scaled.normals, mesh.normals);

  asset.scale = 2.0;
  asset.fix_up = Quat{0, 0, std::sqrt(0.5), std::sqrt(0.5)};  // a quarter turn about z
  TriMesh turned = bake_asset_transform(mesh, asset);
  // The quarter turn takes (x, y) to (−y, x). The first point is scaled to (2, 0, 0) and lands on
  // (0, 2, 0); the second goes from (0, 4, 0) to (−4, 0, 0). Small tolerances are needed because
  // the root of 0.5 is rounded. The normal along x turns to y but keeps length 1.
  EXPECT_NEAR(turned.positions[0][0], 0, 1e-15);
  EXPECT_NEAR(turned.positions[0][1], 2, 1e-15);
  EXPECT_NEAR(turned.positions[1][0], -4, 1e-15);
  EXPECT_NEAR(turned.normals[0][1], 1, 1e-15);
  EXPECT_EQ(turned.indices, mesh.indices);

  // If a NaN scale were skipped as if it were 1, the mesh would look sound. Carried into the
  // vertices, it is found later as a value that is not finite.
  asset.scale = NAN_VALUE;  // NaN counts as not 1
  asset.fix_up.reset();
  EXPECT_TRUE(std::isnan(bake_asset_transform(mesh, asset).positions[0][0]));
}

class LoadExportMeshes : public ::testing::Test {
 protected:
  testing::TempDir scratch_;
  // Members are initialised in the order they are declared, so `scratch_` has to stay above this
  // line: the path is taken from it.
  const std::filesystem::path dir_ = scratch_.path();
};

// Unlike the tests above, this one starts from a file on disk, and its upper-case extension must
// be recognised too.
TEST_F(LoadExportMeshes, FilesAreReadAndBakedOnTheHeadlessRoad) {
  RobotBuilder b;
  const std::filesystem::path file = dir_ / "Part.STL";
  const std::vector<uint8_t> bytes = write_binary_stl(box_mesh(1, 2, 3));
  // The stream is a temporary that closes at the end of this statement, so the bytes are on disk
  // before the file is loaded.
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  const MeshId m = b.asset(file.string(), 0.001);
  b.robot.assets.at(m).fix_up = Quat{0, 0, std::sqrt(0.5), std::sqrt(0.5)};
  b.visual(b.robot.root, m);
  // A second visual of the same mesh; the file is still loaded into a single entry.
  b.visual(b.robot.root, m);
  b.at(b.robot.root).material = "aluminium";
  const LoadedMeshes loaded = load_export_meshes(b.robot);
  ASSERT_TRUE(loaded.problems.empty()) << loaded.problems[0].to_string();
  ASSERT_EQ(loaded.meshes.size(), 1u);
  const Aabb box = loaded.meshes.at(m)->bounds();  // x and y swap under the quarter turn
  EXPECT_NEAR(box.max[0], 0.002, 1e-12);
  EXPECT_NEAR(box.max[1], 0.001, 1e-12);
  EXPECT_NEAR(box.max[2], 0.003, 1e-12);

  Result<ResolvedModel, std::vector<ResolveError>> r = resolve_from_files(b.robot, ExportOptions{});
  ASSERT_TRUE(r.ok()) << r.error()[0].to_string();
  const ResolvedModel& model = r.value();
  ASSERT_EQ(model.meshes.size(), 1u);
  ASSERT_TRUE(model.bodies[0].inertial);
  // The scaled box measures 0.002 by 0.004 by 0.006, a volume of 4.8e-8, and weighs 1.296e-4 at
  // the 2700 of aluminium. Both visuals count although they lie in the same place, hence the
  // factor 2.
  EXPECT_NEAR(model.bodies[0].inertial->mass, 2 * 2700.0 * (0.002 * 0.004 * 0.006), 1e-12);
}

TEST_F(LoadExportMeshes, UnreadableFilesAreProblemsAndTheRestStillLoad) {
  RobotBuilder b;
  const std::filesystem::path fifo = dir_ / "pipe.stl";
  // Opening a pipe for reading waits until someone writes to it. The loader must find out that it
  // is no regular file before opening it, or this test would hang.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const MeshId missing = b.asset((dir_ / "missing.stl").string());
  const MeshId pipe = b.asset(fifo.string());
  const MeshId dir_mesh = b.asset((dir_ / "sub.stl").string());
  std::filesystem::create_directory(dir_ / "sub.stl");
  for (MeshId m : {missing, pipe, dir_mesh}) b.visual(b.robot.root, m);
  const LoadedMeshes loaded = load_export_meshes(b.robot);
  EXPECT_TRUE(loaded.meshes.empty());
  // Three files fail in three ways: absent, a pipe and a directory. None of them keeps the loader
  // from going on to the next, and the problems follow the order of the mesh ids.
  ASSERT_EQ(loaded.problems.size(), 3u);
  const std::string p = fifo.string();
  EXPECT_EQ(loaded.problems[1].to_string(), "mesh " + p + ": " + p + ": not a regular file");
  const auto* e = std::get_if<ResolveError::MeshLoad>(&loaded.problems[0].v);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->id, missing);
  // The number 2 is ENOENT. It stays recognisable whatever language the system's own message is
  // in.
  EXPECT_THAT(e->message, ::testing::HasSubstr("(os error 2)"));

  // The headless road: every "not loaded" of the walk first, then the load problems.
  Result<ResolvedModel, std::vector<ResolveError>> r = resolve_from_files(b.robot, ExportOptions{});
  ASSERT_FALSE(r.ok());
  // The walk reports each geom as not loaded at 0 to 2 and the root's mass at 3, since its visuals
  // have no material. The reasons why the files could not be read follow at 4 to 6, in the
  // loader's order.
  ASSERT_EQ(r.error().size(), 3u + 1u + 3u);  // three geoms, the root's mass, three files
  EXPECT_EQ(r.error()[0].to_string(), "mesh " + (dir_ / "missing.stl").string() + ": not loaded");
  EXPECT_EQ(r.error()[4], loaded.problems[0]);
  EXPECT_EQ(r.error()[6], loaded.problems[2]);
}

}  // namespace
}  // namespace palvex
