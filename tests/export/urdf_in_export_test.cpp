// URDF import against the export: a document exported as URDF imports back with the same
// tree, joints, mass properties and mesh files; the real-world URDF files that import either
// export (check_urdf and MuJoCo read the results) or are refused with exactly their problems.
#include <gtest/gtest.h>
#include <mujoco/mujoco.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include "core/fk.h"
#include "base/file_bytes.h"
#include "export/export_driver.h"
#include "export/resolve.h"
#include "export/urdf_in.h"
#include "mesh/stl.h"
#include "tests/core/test_robots.h"
#include "tests/export/mujoco_readers.h"
#include "tests/support/temp_dir.h"
#include "tests/support/real_data.h"

namespace palvex {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Absolute tolerance for values that pass through a rotation or other arithmetic on the way;
// values written and read back unchanged are compared exactly.
constexpr double TOL = 1e-9;

// Scales a quaternion (x, y, z, w) to length 1. The input must not be all zero, which would divide
// by zero. For {0, 0.5, 0, 0.8} the length is sqrt(0.89), about 0.943, and the result about {0,
// 0.53, 0, 0.848}.
Quat unit(Quat q) {
  const double s = 1.0 / std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  return {q[0] * s, q[1] * s, q[2] * s, q[3] * s};
}

void expect_near(const Vec3& a, const Vec3& b, const std::string& what) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], TOL) << what << " [" << i << "]";
}

// Rotations compared as matrices, so that q and -q agree.
void expect_near(const Pose& a, const Pose& b, const std::string& what) {
  expect_near(a.t, b.t, what + " translation");
  // Both sides are brought to unit length first, so quaternions that differ only in length compare
  // as the same rotation.
  const Mat3 ma = quat_to_matrix(unit(a.r));
  const Mat3 mb = quat_to_matrix(unit(b.r));
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(ma[r][c], mb[r][c], TOL) << what << " rotation";
}

// A document of every joint kind with rotated origins, non-unit axes, dynamics, each kind of
// inertial and of collision, and its meshes written as STL files beside it.
struct Document {
  // The assets of robot hold paths into this directory, so the Document has to live until the
  // export has read its meshes.
  TempDir dir;
  Robot robot;

  Document() {
    robot.name = "round_trip";
    robot.materials = default_materials();
    // One counter serves meshes, links, geoms and joints, so an id value is used once in the whole
    // document.
    robot.next_id = 1;
  }

  // Writes a cube to an STL file called after name and registers it under a new id with the hash
  // of the written file. Names must differ between calls, or a later mesh would overwrite the file
  // of an earlier one and leave its hash stale.
  MeshId mesh(const std::string& name, double half, double scale = 1.0) {
    const fs::path p = dir.write(name + ".stl", write_binary_stl(TriMesh::cube(half)));
    const MeshId id(*robot.alloc_id());
    robot.assets.emplace(id, MeshAsset{p, fnv1a64_file(p).value(), scale, std::nullopt});
    return id;
  }

  // Takes the link's id first and then one for its geom. The material gives the resolve step a
  // density for links whose mass properties must be computed; without one it reports a problem, as
  // the tests of broken meshes below show.
  LinkId link(const std::string& name, MeshId m, const Pose& pose) {
    const LinkId id(*robot.alloc_id());
    Link l;
    l.name = name;
    l.visuals.push_back(Geom{GeomId(*robot.alloc_id()), m, pose, std::nullopt});
    l.collision.v = CollisionPolicy::SameAsVisual{};
    l.material = "aluminium";
    robot.links.emplace(id, std::move(l));
    return id;
  }

  // Returns a reference to the stored joint so that the caller can add limits and dynamics. In
  // build each reference is finished with before the next joint is added.
  Joint& joint(const std::string& name, JointKind kind, LinkId parent, LinkId child, const Pose& origin,
               const Vec3& axis) {
    const JointId id(*robot.alloc_id());
    return robot.joints.emplace(id, test::make_joint(name, kind, parent, child, origin, axis)).first->second;
  }
};

// The links form one chain, base, upper, fore, slide, tool, joined in turn by a revolute, a
// continuous, a prismatic and a fixed joint.
void build(Document& d) {
  const MeshId big = d.mesh("big", 0.1);
  // The round trip expects scale 1 on the imported assets, so the export cannot pass the factor
  // 0.5 on through the URDF's scale attribute.
  const MeshId small = d.mesh("small", 0.05, 0.5);
  const LinkId base = d.link("base", big, Pose{{0.01, 0.02, 0.03}, unit({0.1, 0.2, 0.3, 0.9})});
  d.robot.root = base;
  // The nine inertia values form a symmetric matrix: entries 1 and 3, 2 and 6, and 5 and 7 agree.
  // The resolve step refuses given moments that violate the triangle inequality; here the two
  // smaller diagonal ones, 0.02 and 0.025, add up to 0.045, well above 0.03.
  d.robot.links.at(base).inertial.v =
      InertialSpec::Override{2.0, {0.01, -0.02, 0.03}, {0.02, 0.001, -0.002, 0.001, 0.03, 0.0005, -0.002, 0.0005, 0.025}};

  const LinkId upper = d.link("upper", small, Pose{{0, 0, 0.05}, {0, 0, 0, 1}});
  const Pose tilted{{0.01, 0.02, 0.05}, unit({0.3, 0, 0.1, 0.9})};
  d.robot.links.at(upper).collision.v = CollisionPolicy::Primitives{
      {Primitive{Primitive::Box{tilted, {0.2, 0.1, 0.05}}}, Primitive{Primitive::Cylinder{tilted, 0.05, 0.2}},
       Primitive{Primitive::Sphere{tilted, 0.07}}}};
  // The axis has length 3, so the expected unit axis after the round trip is (1/3, 2/3, 2/3).
  Joint& shoulder = d.joint("shoulder", JointKind::Revolute, base, upper,
                            Pose{{0, 0, 0.1}, unit({0.1, -0.2, 0.3, 0.9})}, {1, 2, 2});
  shoulder.limits = Limits{-2, 1.5, 10, 2};
  // URDF's dynamics element has damping and friction only. The third value does not survive the
  // trip, and the test compares the first two.
  shoulder.dynamics = Dynamics{0.1, 0.05, 0.01};

  const LinkId fore = d.link("fore", big, Pose{{0.1, 0, 0}, unit({0, 0.5, 0, 0.8})});
  d.robot.links.at(fore).inertial.v = InertialSpec::Hybrid{0.75};
  Joint& elbow = d.joint("elbow", JointKind::Continuous, upper, fore, Pose{{0.05, 0, 0.2}, unit({0, 0.5, 0, 0.8})},
                         {0, 3, 0});
  elbow.dynamics = Dynamics{0.2, 0, 0};

  const LinkId slide = d.link("slide", small, Pose{});
  Joint& slider = d.joint("slider", JointKind::Prismatic, fore, slide, Pose{{0, 0.1, 0.15}, unit({0.6, 0, 0, 0.8})},
                          {0.3, 0, -0.4});
  slider.limits = Limits{0, 0.2, 50, 0.5};

  const LinkId tool = d.link("tool", big, Pose{{0, 0, 0.02}, {0, 0, 0, 1}});
  d.robot.links.at(tool).visuals.push_back(Geom{GeomId(*d.robot.alloc_id()), small, Pose{{0, 0, 0.1}, {0, 0, 0, 1}},
                                                std::nullopt});
  d.joint("mount", JointKind::Fixed, slide, tool, Pose{{0.02, -0.03, 0.1}, unit({0.2, 0.3, -0.1, 0.7})}, {0, 0, 1});
}

// The import hands out ids anew, so links are matched by name. The pointer refers into r and is
// null when no link has the name.
const Link* link_named(const Robot& r, const std::string& name) {
  for (const auto& [id, l] : r.links)
    if (l.name == name) return &l;
  return nullptr;
}

std::string link_name(const Robot& r, LinkId id) { return r.links.at(id).name; }

// Runs the document through validation, resolve, export and import. Mass properties and visuals
// are compared with the resolved bodies, which are the export's input, while joints are compared
// with the original document.
TEST(UrdfRoundTrip, ExportedUrdfImportsBackTheSameRobot) {
  Document d;
  build(d);
  // An invalid document would fail later for reasons unrelated to the round trip. The streamed
  // dereference of the optional runs only when the assertion fails, when there is an issue to
  // print.
  ASSERT_EQ(first_issue(d.robot), std::nullopt) << first_issue(d.robot)->to_string();
  ExportOptions options;
  options.format = ExportFormat::Urdf;
  auto resolved = resolve_from_files(d.robot, options);
  ASSERT_TRUE(resolved.ok()) << resolved.error().front().to_string();
  TempDir out;
  auto written = write_export(resolved.value(), options, out.path());
  ASSERT_TRUE(written.ok()) << written.error().to_string();
  const fs::path urdf = out.path() / "round_trip.urdf";
  ASSERT_EQ(written.value().front(), urdf);

  auto back = import_urdf(urdf, {});
  ASSERT_TRUE(back.ok()) << back.error().to_string();
  const Robot& r = back.value().robot;
  EXPECT_EQ(r.name, "round_trip");
  EXPECT_EQ(link_name(r, r.root), "base");

  // Links: names, mass properties as Override, visual meshes and their files.
  ASSERT_EQ(r.links.size(), d.robot.links.size());
  for (const ResolvedBody& body : resolved.value().bodies) {
    SCOPED_TRACE(body.name);
    const Link* link = link_named(r, body.name);
    ASSERT_NE(link, nullptr);
    ASSERT_TRUE(body.inertial.has_value());
    // URDF holds plain numbers, so a mass that was computed or set by Hybrid also returns as an
    // Override.
    const auto* o = std::get_if<InertialSpec::Override>(&link->inertial.v);
    ASSERT_NE(o, nullptr);
    EXPECT_NEAR(o->mass, body.inertial->mass, TOL);
    expect_near(o->com, body.inertial->com, "com");
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(o->inertia[i], body.inertial->inertia[i], TOL) << "inertia " << i;

    ASSERT_EQ(link->visuals.size(), body.visuals.size());
    for (size_t i = 0; i < body.visuals.size(); ++i) {
      const auto& exported = std::get<ResolvedGeom::Mesh>(body.visuals[i].v);
      const MeshAsset& asset = r.assets.at(link->visuals[i].mesh);
      EXPECT_EQ(asset.path, out.path() / "meshes" / (exported.name + ".stl"));
      // The hash is that of the exported file, not of the source mesh in the Document.
      EXPECT_EQ(asset.content_hash, fnv1a64_file(asset.path).value());
      EXPECT_EQ(asset.scale, 1.0);
      expect_near(link->visuals[i].pose, exported.pose, "visual pose");
    }
  }
  const Link* upper = link_named(r, "upper");
  ASSERT_NE(upper, nullptr);
  const auto* prims = std::get_if<CollisionPolicy::Primitives>(&upper->collision.v);
  ASSERT_NE(prims, nullptr);
  ASSERT_EQ(prims->list.size(), 3u);
  // The sizes get no tolerance: they must come back as the same doubles. The pose needs one,
  // because its rotation is turned into roll, pitch and yaw and back.
  EXPECT_EQ(std::get<Primitive::Box>(prims->list[0].v).size, (Vec3{0.2, 0.1, 0.05}));
  EXPECT_EQ(std::get<Primitive::Cylinder>(prims->list[1].v).radius, 0.05);
  EXPECT_EQ(std::get<Primitive::Sphere>(prims->list[2].v).radius, 0.07);
  expect_near(prims->list[2].pose(), Pose{{0.01, 0.02, 0.05}, unit({0.3, 0, 0.1, 0.9})}, "sphere pose");
  // URDF has no notation for this policy, so the import has to recognise the collision geometry as
  // equal to the visuals and restore it.
  EXPECT_EQ(link_named(r, "base")->collision, CollisionPolicy{CollisionPolicy::SameAsVisual{}});

  // Joints: names, kinds, parents and children, origins, unit axes, limits and dynamics.
  ASSERT_EQ(r.joints.size(), d.robot.joints.size());
  for (const auto& [id, original] : d.robot.joints) {
    SCOPED_TRACE(original.name);
    const Joint* j = nullptr;
    for (const auto& [jid, candidate] : r.joints)
      if (candidate.name == original.name) j = &candidate;
    ASSERT_NE(j, nullptr);
    EXPECT_EQ(j->kind, original.kind);
    EXPECT_EQ(link_name(r, j->parent), link_name(d.robot, original.parent));
    EXPECT_EQ(link_name(r, j->child), link_name(d.robot, original.child));
    expect_near(j->origin, original.origin, "origin");
    // A fixed joint does not move, so its axis is not compared. The import keeps an axis as given,
    // so the unit length has to come from the export.
    if (original.kind != JointKind::Fixed) expect_near(j->axis, joint_unit_axis(original.axis), "axis");
    if (original.kind == JointKind::Revolute || original.kind == JointKind::Prismatic) {
      ASSERT_TRUE(j->limits.has_value());
      EXPECT_EQ(*j->limits, *original.limits);
    }
    EXPECT_NEAR(j->dynamics.damping, original.dynamics.damping, TOL);
    EXPECT_NEAR(j->dynamics.friction, original.dynamics.friction, TOL);
  }
  // The one thing URDF cannot carry that the import warns about: nothing, for this robot.
  EXPECT_TRUE(back.value().warnings.empty());
}

const fs::path DATA = PALVEX_TEST_DATA_DIR;
const fs::path DART = DATA / "dart/usr/share/doc/dart/data/urdf";
const fs::path PR2 = DATA / "morse/usr/share/morse/examples/tutorials/ros_navigation/morse_2dnav/pr2.urdf";

// ASSERT cannot be used in a function that returns a value, so a failed import is recorded with
// EXPECT and an empty Robot returned.
Robot import_real(const fs::path& urdf) {
  auto r = import_urdf(urdf, {});
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().to_string());
  return r.ok() ? std::move(r.value().robot) : Robot{};
}

// Exports in one format into `out` and has the format's real reader load the file.
void export_and_read(const Robot& robot, ExportFormat format, const fs::path& out) {
  ExportOptions options;
  options.format = format;
  auto resolved = resolve_from_files(robot, options);
  // A failed ASSERT here leaves this function only; the calling test goes on with its next step.
  ASSERT_TRUE(resolved.ok()) << resolved.error().front().to_string();
  auto written = write_export(resolved.value(), options, out);
  ASSERT_TRUE(written.ok()) << written.error().to_string();
  const fs::path model = written.value().front();
  if (format == ExportFormat::Urdf) {
    // The quotes keep a path with spaces together as one shell argument; the path itself must not
    // contain a single quote.
    const int status = std::system((std::string(PALVEX_CHECK_URDF) + " '" + model.string() + "' > /dev/null 2>&1").c_str());
    // The exit status has a meaning only if the process ended by exiting and not by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "check_urdf refuses " << model;
  } else {
    // Both MuJoCos build every body, with the mass palvex decided.
    const auto expect_bodies = [&](const testing::SeenModel& seen) {
      SCOPED_TRACE(seen.reader);
      ASSERT_TRUE(seen.loaded) << seen.error;
      // MuJoCo adds its own world body, hence the one extra.
      EXPECT_EQ(seen.bodies.size(), resolved.value().bodies.size() + 1);
      for (const ResolvedBody& body : resolved.value().bodies) {
        ASSERT_TRUE(seen.bodies.contains(body.name)) << body.name;
        const double mass = body.inertial ? body.inertial->mass : 0.0;
        // The tolerance is absolute up to a mass of 1 and relative above it: a mass of 50 may
        // differ by 5e-8.
        EXPECT_NEAR(seen.bodies.at(body.name).mass, mass, 1e-9 * std::max(1.0, mass)) << body.name;
      }
    };
    expect_bodies(testing::seen_by_mujoco2(model));
    if (testing::mujoco3_runs_here()) expect_bodies(testing::seen_by_mujoco3(testing::mujoco3_load(model)));
  }
}

std::vector<std::string> problem_texts(const Robot& robot, ExportFormat format) {
  ExportOptions options;
  options.format = format;
  auto resolved = resolve_from_files(robot, options);
  std::vector<std::string> out;
  if (!resolved.ok()) {
    for (const ResolveError& e : resolved.error()) out.push_back(e.to_string());
  }
  return out;
}

TEST(UrdfImportExport, RealFilesThatExport) {
  struct Case {
    fs::path urdf;
    bool mjcf;  // false: MJCF is refused for the root link "world" alone
  };
  const Case cases[] = {
      {DART / "KR5/KR5 sixx R650.urdf", false},
      {DART / "KR5/ground.urdf", false},
      {DART / "drchubo/drchubo.urdf", true},
      {DART / "test/primitive_geometry.urdf", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.urdf.string());
    PALVEX_REQUIRE_URDF_DATA(c.urdf);
    const Robot robot = import_real(c.urdf);
    TempDir out;
    export_and_read(robot, ExportFormat::Urdf, out.path());
    if (c.mjcf) {
      export_and_read(robot, ExportFormat::Mjcf, out.path());
    } else {
      EXPECT_EQ(problem_texts(robot, ExportFormat::Mjcf),
                (std::vector<std::string>{"link \"world\": MuJoCo's world body has this name; rename the link "
                                          "(for example to \"world_link\") to export MJCF"}));
    }
  }
}

TEST(UrdfImportExport, DartFilesWithBrokenMeshesAreRefusedWithTheirProblems) {
  const fs::path test = DART / "test";
  PALVEX_REQUIRE_URDF_DATA(test);
  const std::string dir = test.string() + "/";
  const std::pair<const char*, std::string> cases[] = {
      {"missing_mesh.urdf", dir + "this_file_does_not_exist.stl: No such file or directory (os error 2)"},
      {"missing_package.urdf", dir + "foo.stl: No such file or directory (os error 2)"},
  };
  for (const auto& [file, load_error] : cases) {
    const Robot robot = import_real(test / file);
    const fs::path mesh = robot.assets.begin()->second.path;
    for (const ExportFormat format : {ExportFormat::Urdf, ExportFormat::Mjcf}) {
      // The resolve step's problems (the mesh not loaded, so no computed inertial), then the
      // load problem.
      EXPECT_EQ(problem_texts(robot, format),
                (std::vector<std::string>{"mesh " + mesh.string() + ": not loaded",
                                          "link \"base_link\": no material and no density override",
                                          "mesh " + mesh.string() + ": " + load_error}))
          << file;
    }
  }
  // A file that is not a mesh: the import only hashed it; the export's loader refuses it.
  const Robot robot = import_real(test / "invalid_mesh.urdf");
  const std::vector<std::string> problems = problem_texts(robot, ExportFormat::Urdf);
  ASSERT_EQ(problems.size(), 3u);
  EXPECT_EQ(problems[0], "mesh " + dir + "invalid_mesh.stl: not loaded");
  // Searching with rfind at position 0 tests for a prefix. The path occurs twice, once from the
  // problem's own text and once from the loader's message, whose remainder is left open.
  EXPECT_EQ(problems[2].rfind("mesh " + dir + "invalid_mesh.stl: " + dir + "invalid_mesh.stl: ", 0), 0u) << problems[2];
}

TEST(UrdfImportExport, Pr2IsRefusedForItsMeshesAndItsOwnInertials) {
  PALVEX_REQUIRE_URDF_DATA(PR2);
  const Robot robot = import_real(PR2);
  // A set iterates in ascending id order, so it can be compared below with the load problems as a
  // list: one for each used mesh, in id order, and none for a mesh outside the set.
  const std::set<MeshId> used = robot.used_mesh_ids();
  for (const ExportFormat format : {ExportFormat::Urdf, ExportFormat::Mjcf}) {
    ExportOptions options;
    options.format = format;
    auto resolved = resolve_from_files(robot, options);
    ASSERT_FALSE(resolved.ok());
    std::vector<std::string> inertial, massless;
    std::vector<MeshId> loads;
    for (const ResolveError& e : resolved.error()) {
      if (const auto* i = std::get_if<ResolveError::Inertial>(&e.v)) {
        inertial.push_back(i->link);
        EXPECT_NE(e.to_string().find("violate the triangle inequality"), std::string::npos) << e.to_string();
      } else if (const auto* m = std::get_if<ResolveError::Massless>(&e.v)) {
        massless.push_back(m->link);
      } else if (const auto* l = std::get_if<ResolveError::MeshLoad>(&e.v)) {
        if (l->message == "not loaded") continue;
        // The meshes are not shipped; the COLLADA ones would be refused for their format anyway.
        loads.push_back(l->id);
        const std::string tail = l->path.extension() == ".dae"
                                     ? "unsupported format \".dae\" (STL and OBJ are supported)"
                                     : "No such file or directory (os error 2)";
        EXPECT_TRUE(l->message.ends_with(tail)) << l->message;
      } else {
        ADD_FAILURE() << "unexpected problem: " << e.to_string();
      }
    }
    // The PR2's own data: two boxes whose moments violate the triangle inequality, and two
    // moving frames without mass.
    EXPECT_EQ(inertial, (std::vector<std::string>{"sensor_mount_link", "double_stereo_link"}));
    EXPECT_EQ(massless, (std::vector<std::string>{"r_gripper_l_finger_tip_frame", "l_gripper_l_finger_tip_frame"}));
    EXPECT_EQ(loads, std::vector<MeshId>(used.begin(), used.end()));
  }
}

}  // namespace
}  // namespace palvex
