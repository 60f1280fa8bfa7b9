/*
 * Checks the URDF import on small files written for each test: id numbering, collision policies,
 * masses, scales, joints, warnings, refusals and the resolution of mesh names. Helpers build XML
 * snippets and write them to a temporary directory as robot.urdf, and import_urdf turns that file
 * into a robot with warnings, or an error. Mesh files must be in place before the import, which
 * reads them for their hashes. The id limit and the mesh names are tested one level lower, through
 * convert_urdf and resolve_mesh_uri. Expected ids are literal numbers, so a change in the order of
 * taking ids breaks many tests at once.
 */
#include "export/urdf_in.h"
#include "export/urdf_in_internal.h"

#include "base/file_bytes.h"
#include "export/resolve.h"
#include "mesh/stl.h"
#include "base/number_text.h"
#include "tests/support/bytes_read.h"
#include "tests/support/memory_limit.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>

namespace palvex {
namespace {

namespace fs = std::filesystem;
using W = ImportWarning;
using E = ImportError;

using testing::TempDir;

// Writes `bytes` at `rel` inside the directory, making the directories on the way.
fs::path put(const TempDir& dir, const std::string& rel, const std::string& bytes) {
  // The parents are created first because rel may name directories that do not exist yet, such as
  // my_pkg/urdf.
  fs::create_directories((dir.path() / rel).parent_path());
  return dir.write(rel, std::string_view(bytes));
}

// The parts are joined without escaping, so a quote or an ampersand in an argument reaches the
// parser as markup.
std::string robot_xml(const std::string& body, const std::string& name = "r") {
  return "<robot name=\"" + name + "\">" + body + "</robot>";
}

std::string mesh_visual(const std::string& file, const std::string& extra = "") {
  return "<visual>" + extra + "<geometry><mesh filename=\"" + file + "\"/></geometry></visual>";
}

std::string mesh_collision(const std::string& file, const std::string& extra = "") {
  return "<collision>" + extra + "<geometry><mesh filename=\"" + file + "\"/></geometry></collision>";
}

// Imports the text as <dir>/robot.urdf.
Result<ImportedUrdf, ImportError> import_text(const TempDir& dir, const std::string& text,
                                              const PackageDirs& packages = {}) {
  // The text goes to the same robot.urdf on each call, so a loop over cases replaces the file each
  // time while the mesh files beside it stay.
  return import_urdf(put(dir, "robot.urdf", text), packages);
}

// On failure it records the error and returns an empty ImportedUrdf. A later at() on the empty
// robot then throws, which gtest reports as a failure of the test.
ImportedUrdf import_ok(const TempDir& dir, const std::string& text) {
  auto r = import_text(dir, text);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().to_string());
  return r.ok() ? std::move(r.value()) : ImportedUrdf{};
}

std::vector<std::string> texts(const std::vector<ImportWarning>& ws) {
  std::vector<std::string> out;
  for (const auto& w : ws) out.push_back(w.to_string());
  return out;
}

// Numbers print in plain decimals, so 0.0000001 has no exponent and 1.0 appears as 1. A byte that
// is not UTF-8, here FF, becomes the replacement character EF BF BD. Line feeds, tabs and carriage
// returns take their short escapes, and other control characters the form with a hexadecimal code.
TEST(ImportWarning, DisplayTexts) {
  const std::pair<ImportWarning, const char*> cases[] = {
      {W{W::MimicDropped{"j", "k"}}, "joint \"j\": <mimic joint=\"k\"> dropped (no mimic joints yet)"},
      {W{W::SafetyControllerDropped{"j"}}, "joint \"j\": <safety_controller> dropped"},
      {W{W::NonUniformScale{"l", "m.stl", 0.0000001}},
       "link \"l\": m.stl has a non-uniform scale; 0.0000001 used for every axis"},
      {W{W::NonUniformScale{"l", "m.stl", 1.0}},
       "link \"l\": m.stl has a non-uniform scale; 1 used for every axis"},
      {W{W::VisualDropped{"l", "cylinder"}}, "link \"l\": a cylinder visual was dropped (visuals are meshes)"},
      {W{W::CollisionDropped{"l", "box"}},
       "link \"l\": a box collision was dropped beside its collision meshes"},
      {W{W::NoInertial{"l"}}, "link \"l\" has no <inertial>; assign a material so one can be computed"},
      {W{W::PackageNotFound{"p", "/w/a.stl"}}, "package://p not found; used /w/a.stl"},
      {W{W::MeshNotFound{"l", "a.stl", "/w/a.stl"}}, "link \"l\": a.stl not found at /w/a.stl"},
      {W{W::PrimitiveSizeDropped{"l", "box", {1, -0.5, 0}}},
       "link \"l\": a box collision with size 1 -0.5 0 was dropped (its sizes must be positive)"},
      {W{W::PrimitiveSizeDropped{"l", "sphere", {-1}}},
       "link \"l\": a sphere collision with radius -1 was dropped (its sizes must be positive)"},
      {W{W::BadMass{"l", "-1"}}, "link \"l\": <mass> value \"-1\" is not a positive finite number"},
      {W{W::BadMass{"l", "1\n"}}, "link \"l\": <mass> value \"1\\n\" is not a positive finite number"},
      {W{W::MeshNotFound{"l", "a.stl", "/w/\xFF.stl"}}, "link \"l\": a.stl not found at /w/\xEF\xBF\xBD.stl"},
      // Names and paths from the file never put a raw control character into a message.
      {W{W::MeshNotFound{"l\x01", "a\nb.stl", "/w/a\nb.stl"}},
       "link \"l\\u{1}\": a\\nb.stl not found at /w/a\\nb.stl"},
      {W{W::MimicDropped{"j\t", "k\r"}}, "joint \"j\\t\": <mimic joint=\"k\\r\"> dropped (no mimic joints yet)"},
      {W{W::PackageNotFound{"p\x7f", "/w/a.stl"}}, "package://p\\u{7f} not found; used /w/a.stl"},
      {W{W::NonUniformScale{"l", "m\x1b.stl", 2.0}},
       "link \"l\": m\\u{1b}.stl has a non-uniform scale; 2 used for every axis"},
  };
  for (const auto& [w, text] : cases) EXPECT_EQ(w.to_string(), text);
}

// The last case needs the explicit length 7, because the text holds a NUL character in the
// brackets and a string built from the bare literal would end there. In the message it appears as
// a backslash and a zero.
TEST(ImportError, DisplayTexts) {
  const std::pair<ImportError, const char*> cases[] = {
      {E{E::Io{"r.urdf", "No such file or directory (os error 2)"}},
       "r.urdf: No such file or directory (os error 2)"},
      {E{E::Parse{"dir/r.urdf", "a <link> has no name attribute"}},
       "dir/r.urdf: a <link> has no name attribute"},
      {E{E::UnsupportedJoint{"j", "Floating"}}, "joint \"j\": Floating joints are not supported"},
      {E{E::MissingLink{"j", "b"}}, "joint \"j\" refers to missing link \"b\""},
      {E{E::NoRoot{}}, "no root link: every link is a child"},
      {E{E::MultipleRoots{{"a", "b", "c"}}}, "more than one root link: a, b, c"},
      {E{E::IdsExhausted{}}, "more than u32::MAX ids in one document"},
      {E{E::MultipleRoots{{"a\n", "b"}}}, "more than one root link: a\\n, b"},
      {E{E::MissingLink{"j\x02", "b\x03"}}, "joint \"j\\u{2}\" refers to missing link \"b\\u{3}\""},
      {E{E::Parse{"d\n/r.urdf", std::string("bad [\0]", 7)}}, "d\\n/r.urdf: bad [\\0]"},
  };
  for (const auto& [e, text] : cases) EXPECT_EQ(e.to_string(), text);
}

// Links take their ids before their contents, and a mesh comes before the geom that uses it: base
// 1, its mesh 2, its geom 3, arm 4, its mesh 5, its geom 6, then the joint 7. The counter is left
// at the next free id, 8.
TEST(UrdfImport, TakesIdsInFileOrderFromOne) {
  TempDir dir;
  put(dir, "base.stl", "solid base");
  put(dir, "arm.stl", "solid arm");
  const ImportedUrdf r = import_ok(dir, robot_xml(
      "<link name=\"base\">" + mesh_visual("base.stl") + "</link>"
      "<link name=\"arm\">" + mesh_visual("arm.stl") + "</link>"
      "<joint name=\"j\" type=\"fixed\"><parent link=\"base\"/><child link=\"arm\"/></joint>"));
  const Robot& robot = r.robot;
  EXPECT_EQ(robot.name, "r");
  EXPECT_EQ(robot.next_id, 8u);
  EXPECT_EQ(robot.root, LinkId(1));
  EXPECT_EQ(robot.materials, default_materials());
  ASSERT_EQ(robot.links.size(), 2u);
  EXPECT_EQ(robot.links.at(LinkId(1)).name, "base");
  EXPECT_EQ(robot.links.at(LinkId(1)).visuals, (std::vector<Geom>{Geom{GeomId(3), MeshId(2), {}, {}}}));
  EXPECT_EQ(robot.links.at(LinkId(4)).name, "arm");
  EXPECT_EQ(robot.links.at(LinkId(4)).visuals, (std::vector<Geom>{Geom{GeomId(6), MeshId(5), {}, {}}}));
  // The contents are not valid STL. The import hashes the bytes without parsing them, so plain
  // text will do.
  EXPECT_EQ(robot.assets.at(MeshId(2)),
            (MeshAsset{dir.path() / "base.stl", fnv1a64("solid base"), 1.0, std::nullopt}));
  EXPECT_EQ(robot.assets.at(MeshId(5)).content_hash, fnv1a64("solid arm"));
  ASSERT_EQ(robot.joints.size(), 1u);
  const Joint& j = robot.joints.at(JointId(7));
  EXPECT_EQ(j.name, "j");
  EXPECT_EQ(j.parent, LinkId(1));
  EXPECT_EQ(j.child, LinkId(4));
  // The joint has no axis element, and URDF's default axis is x.
  EXPECT_EQ(j.axis, (Vec3{1, 0, 0}));
  EXPECT_EQ(j.limits, std::nullopt);
  EXPECT_EQ(j.dynamics, Dynamics{});
  EXPECT_EQ(texts(r.warnings), (std::vector<std::string>{
                                   "link \"base\" has no <inertial>; assign a material so one can be computed",
                                   "link \"arm\" has no <inertial>; assign a material so one can be computed"}));
  EXPECT_TRUE(robot.frames.empty());
  // Without a collision element the link has no collision at all; the visual mesh does not stand
  // in for it.
  EXPECT_EQ(robot.links.at(LinkId(1)).collision, CollisionPolicy{CollisionPolicy::None{}});
}

TEST(UrdfImport, FailsWhenTheIdCounterRunsOut) {
  // Seven ids: base, its mesh and geom, arm, its mesh and geom, the joint.
  TempDir dir;
  put(dir, "base.stl", "solid base");
  put(dir, "arm.stl", "solid arm");
  // The text is parsed once and converted several times, since ids are taken in the conversion.
  const auto urdf = parse_urdf(robot_xml(
      "<link name=\"base\">" + mesh_visual("base.stl") + "</link>"
      "<link name=\"arm\">" + mesh_visual("arm.stl") + "</link>"
      "<joint name=\"j\" type=\"fixed\"><parent link=\"base\"/><child link=\"arm\"/></joint>"));
  ASSERT_TRUE(urdf.ok());
  // Starting at LAST - 7, the seven ids run up to LAST - 1 and the counter stops at LAST, which
  // still succeeds. Starting at LAST - 6 leaves six ids, used up by the links with their meshes
  // and geoms, so the joint fails. LAST - 3 covers base and its contents only, and LAST - 2 covers
  // base and its mesh but not the geom.
  constexpr uint32_t LAST = UINT32_MAX;  // never handed out
  struct Case {
    uint32_t first_id;
    bool ok;
  };
  // Exactly enough, out at the joint, out at the second link, out at a geom, already out.
  for (const Case c : {Case{LAST - 7, true}, Case{LAST - 6, false}, Case{LAST - 3, false},
                       Case{LAST - 2, false}, Case{LAST, false}}) {
    const auto r = convert_urdf(urdf.value(), dir.path(), {}, c.first_id);
    ASSERT_EQ(r.ok(), c.ok) << c.first_id;
    if (c.ok) {
      EXPECT_EQ(r.value().robot.next_id, LAST);
      EXPECT_EQ(r.value().robot.joints.begin()->first, JointId(LAST - 1));
    } else {
      EXPECT_EQ(r.error(), E{E::IdsExhausted{}}) << c.first_id;
      EXPECT_EQ(r.error().to_string(), "more than u32::MAX ids in one document");
    }
  }
}

TEST(UrdfImport, EmptyRobotNameBecomesRobot) {
  TempDir dir;
  // An absent name and an empty one are treated alike.
  EXPECT_EQ(import_ok(dir, "<robot><link name=\"a\"/></robot>").robot.name, "robot");
  EXPECT_EQ(import_ok(dir, "<robot name=\"\"><link name=\"a\"/></robot>").robot.name, "robot");
}

// A complete inertial, added to links so that the no-inertial warning stays out of tests about
// other things. It is a plain pointer, so a concatenation needs a std::string next to it, which is
// why some tests wrap it in one.
constexpr const char* INERTIAL = "<inertial><mass value=\"1\"/><inertia ixx=\"1\" iyy=\"1\" izz=\"1\"/></inertial>";

// The collision policy of the one link "l" of a URDF body, with the robot for the ids.
struct CollisionCase {
  const char* name;
  std::string link_body;
  CollisionPolicy expected;
  size_t assets;
  uint32_t next_id;
  std::vector<std::string> warnings;
};

// Ids run link 1, mesh 2, visual geom 3, then one geom id for each collision mesh, even when the
// collision turns out equal to the visuals and its geom is not kept. One visual alone therefore
// leaves next_id at 4, and an identical collision mesh moves it to 5. Primitives take no ids, so
// the case with four of them stays at 4.
TEST(UrdfImport, ChoosesTheCollisionPolicy) {
  TempDir dir;
  put(dir, "a.stl", "A");
  put(dir, "b.stl", "B");
  const std::string off = "<origin xyz=\"0 0 1\"/>";
  const Pose up{{0, 0, 1}, {0, 0, 0, 1}};
  // SameAsVisual needs as many collision meshes as visual ones, each matching some visual in mesh
  // and origin. A and A against A and B passes, although B has no partner; a single A against A
  // and B does not, because the counts differ. The scale 1.0000000000000002 is the next double
  // above 1, so it shows that assets are matched by exact scale. Primitives with unusable sizes
  // are removed first, which is why such a primitive gives one warning and not two.
  const CollisionCase cases[] = {
      {"no collision elements", mesh_visual("a.stl"), CollisionPolicy{CollisionPolicy::None{}}, 1, 4, {}},
      {"identical mesh collision skips its geom id", mesh_visual("a.stl") + mesh_collision("a.stl"),
       CollisionPolicy{CollisionPolicy::SameAsVisual{}}, 1, 5, {}},
      {"same file given by another spelling of the path",
       mesh_visual("a.stl") + mesh_collision("./a.stl"), CollisionPolicy{CollisionPolicy::SameAsVisual{}},
       1, 5, {}},
      {"different origin", mesh_visual("a.stl") + mesh_collision("a.stl", off),
       CollisionPolicy{CollisionPolicy::Meshes{{Geom{GeomId(4), MeshId(2), up, {}}}}}, 1, 5, {}},
      {"different scale makes a second asset",
       mesh_visual("a.stl") +
           "<collision><geometry><mesh filename=\"a.stl\" scale=\"1.0000000000000002 1.0000000000000002 "
           "1.0000000000000002\"/></geometry></collision>",
       CollisionPolicy{CollisionPolicy::Meshes{{Geom{GeomId(5), MeshId(4), {}, {}}}}}, 2, 6, {}},
      {"not one-to-one: A and B against A and A",
       mesh_visual("a.stl") + mesh_visual("b.stl") + mesh_collision("a.stl") + mesh_collision("a.stl"),
       CollisionPolicy{CollisionPolicy::SameAsVisual{}}, 2, 8, {}},
      {"fewer collision meshes than visual meshes", mesh_visual("a.stl") + mesh_visual("b.stl") + mesh_collision("a.stl"),
       CollisionPolicy{CollisionPolicy::Meshes{{Geom{GeomId(6), MeshId(2), {}, {}}}}}, 2, 7, {}},
      {"primitives beside a mesh are dropped",
       mesh_visual("a.stl") + "<collision><geometry><box size=\"1 1 1\"/></geometry></collision>" +
           mesh_collision("a.stl") + "<collision><geometry><sphere radius=\"1\"/></geometry></collision>",
       CollisionPolicy{CollisionPolicy::SameAsVisual{}}, 1, 5,
       {"link \"l\": a box collision was dropped beside its collision meshes",
        "link \"l\": a sphere collision was dropped beside its collision meshes"}},
      {"only primitives, in file order with their poses and sizes",
       mesh_visual("a.stl") + "<collision>" + off + "<geometry><box size=\"1 2 3\"/></geometry></collision>" +
           "<collision><geometry><cylinder radius=\"0.5\" length=\"2\"/></geometry></collision>"
           "<collision><geometry><capsule radius=\"0.25\" length=\"1\"/></geometry></collision>"
           "<collision><geometry><sphere radius=\"0.75\"/></geometry></collision>",
       CollisionPolicy{CollisionPolicy::Primitives{{Primitive{Primitive::Box{up, {1, 2, 3}}},
                                                    Primitive{Primitive::Cylinder{{}, 0.5, 2}},
                                                    Primitive{Primitive::Capsule{{}, 0.25, 1}},
                                                    Primitive{Primitive::Sphere{{}, 0.75}}}}},
       1, 4, {}},
      {"primitives of sizes that are not positive are skipped",
       mesh_visual("a.stl") + "<collision><geometry><box size=\"-1 -1 -1\"/></geometry></collision>" +
           "<collision><geometry><sphere radius=\"0.75\"/></geometry></collision>"
           "<collision><geometry><box size=\"1 0 1\"/></geometry></collision>"
           "<collision><geometry><cylinder radius=\"0.5\" length=\"-2\"/></geometry></collision>"
           "<collision><geometry><capsule radius=\"nan\" length=\"1\"/></geometry></collision>"
           "<collision><geometry><sphere radius=\"0\"/></geometry></collision>",
       CollisionPolicy{CollisionPolicy::Primitives{{Primitive{Primitive::Sphere{{}, 0.75}}}}}, 1, 4,
       {"link \"l\": a box collision with size -1 -1 -1 was dropped (its sizes must be positive)",
        "link \"l\": a box collision with size 1 0 1 was dropped (its sizes must be positive)",
        "link \"l\": a cylinder collision with radius 0.5 and length -2 was dropped (its sizes must be positive)",
        "link \"l\": a capsule collision with radius NaN and length 1 was dropped (its sizes must be positive)",
        "link \"l\": a sphere collision with radius 0 was dropped (its sizes must be positive)"}},
      {"a link whose only collision is skipped has none",
       mesh_visual("a.stl") + "<collision><geometry><box size=\"-1 -1 -1\"/></geometry></collision>",
       CollisionPolicy{CollisionPolicy::None{}}, 1, 4,
       {"link \"l\": a box collision with size -1 -1 -1 was dropped (its sizes must be positive)"}},
      {"a skipped primitive beside a mesh is not also dropped beside it",
       mesh_visual("a.stl") + "<collision><geometry><box size=\"0 1 1\"/></geometry></collision>" + mesh_collision("a.stl"),
       CollisionPolicy{CollisionPolicy::SameAsVisual{}}, 1, 5,
       {"link \"l\": a box collision with size 0 1 1 was dropped (its sizes must be positive)"}},
      {"collision meshes without visuals", mesh_collision("a.stl"),
       CollisionPolicy{CollisionPolicy::Meshes{{Geom{GeomId(3), MeshId(2), {}, {}}}}}, 1, 4, {}},
  };
  for (const CollisionCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ImportedUrdf r = import_ok(dir, robot_xml("<link name=\"l\">" + c.link_body + INERTIAL + "</link>"));
    const Link& link = r.robot.links.at(LinkId(1));
    EXPECT_EQ(link.collision, c.expected);
    EXPECT_EQ(r.robot.assets.size(), c.assets);
    EXPECT_EQ(r.robot.next_id, c.next_id);
    EXPECT_EQ(texts(r.warnings), c.warnings);
  }
}

TEST(UrdfImport, DropsPrimitiveVisuals) {
  TempDir dir;
  const ImportedUrdf r = import_ok(dir, robot_xml(
      "<link name=\"l\"><visual><geometry><cylinder radius=\"1\" length=\"2\"/></geometry></visual>"
      "<visual><geometry><box size=\"1 1 1\"/></geometry></visual>"
      "<visual><geometry><capsule radius=\"1\" length=\"2\"/></geometry></visual>"
      "<visual><geometry><sphere radius=\"1\"/></geometry></visual></link>"));
  // No visual geom is kept, so no inertial warning either.
  EXPECT_EQ(texts(r.warnings), (std::vector<std::string>{
                                   "link \"l\": a cylinder visual was dropped (visuals are meshes)",
                                   "link \"l\": a box visual was dropped (visuals are meshes)",
                                   "link \"l\": a capsule visual was dropped (visuals are meshes)",
                                   "link \"l\": a sphere visual was dropped (visuals are meshes)"}));
  EXPECT_TRUE(r.robot.links.at(LinkId(1)).visuals.empty());
  // The link took the one id: dropped primitive visuals use none.
  EXPECT_EQ(r.robot.next_id, 2u);
}

TEST(UrdfImport, KeepsTheVisualColourAsF32) {
  TempDir dir;
  put(dir, "a.stl", "A");
  const ImportedUrdf r = import_ok(dir, robot_xml(
      "<link name=\"l\">" + std::string(INERTIAL) +
      "<visual><geometry><mesh filename=\"a.stl\"/></geometry>"
      "<material name=\"m\"><color rgba=\"0.1 0.2 0.3 1\"/></material></visual>"
      "<visual><geometry><mesh filename=\"a.stl\"/></geometry><material name=\"global\"/></visual></link>"));
  const auto& visuals = r.robot.links.at(LinkId(1)).visuals;
  ASSERT_EQ(visuals.size(), 2u);
  // The colour is stored in single precision, so the expected values are float literals; the
  // double 0.1 is not equal to 0.1f.
  EXPECT_EQ(visuals[0].color, (Rgba{0.1f, 0.2f, 0.3f, 1.0f}));
  // This material has a name but no colour, and the file defines no colour under that name, so the
  // geom is left without one.
  EXPECT_EQ(visuals[1].color, std::nullopt);
}

TEST(UrdfImport, UsesTheLargestScaleComponent) {
  TempDir dir;
  put(dir, "a.stl", "A");
  struct Case {
    const char* scale;
    double used;
    bool warns;
  };
  // An asset has one scale factor for the three axes, so the largest component is taken wherever
  // it stands: both 0.001 0.001 0.002 and 0.002 0.001 0.001 give 0.002. The third row differs by
  // about 1e-16, which counts as rounding and gives no warning. A NaN is passed over when the
  // maximum is taken, leaving 0.5 in the last row.
  const Case cases[] = {
      {"0.001 0.001 0.002", 0.002, true},
      {"0.002 0.001 0.001", 0.002, true},
      {"0.001 0.0010000000000001 0.001", 0.0010000000000001, false},  // within 1e-12
      {"2 2 2", 2.0, false},
      {"nan 0.5 0.25", 0.5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    const ImportedUrdf r = import_ok(dir, robot_xml(
        std::string("<link name=\"l\">") + INERTIAL + "<visual><geometry><mesh filename=\"a.stl\" scale=\"" +
        c.scale + "\"/></geometry></visual></link>"));
    EXPECT_EQ(r.robot.assets.at(MeshId(2)).scale, c.used);
    if (c.warns) {
      EXPECT_EQ(texts(r.warnings), (std::vector<std::string>{"link \"l\": a.stl has a non-uniform scale; " +
                                                             plain_number(c.used) + " used for every axis"}));
    } else {
      EXPECT_TRUE(r.warnings.empty());
    }
  }
}

TEST(UrdfImport, ReusesAnAssetForTheSamePathAndScale) {
  TempDir dir;
  put(dir, "m/a.stl", "A");
  const ImportedUrdf r = import_ok(dir, robot_xml(
      "<link name=\"l\">" + std::string(INERTIAL) + mesh_visual("m/a.stl") +
      "<visual><geometry><mesh filename=\"m//a.stl\" scale=\"1 1 1\"/></geometry></visual>" +
      "<visual><geometry><mesh filename=\"m/a.stl\" scale=\"2 2 2\"/></geometry></visual></link>"
      "<link name=\"k\">" + INERTIAL + mesh_visual("m/./a.stl") + "</link>"
      "<joint name=\"j\" type=\"fixed\"><parent link=\"l\"/><child link=\"k\"/></joint>"));
  // Assets are matched by normalised path and by scale, so m//a.stl and m/./a.stl find the asset
  // of m/a.stl, and scale 2 makes a second one. A reused asset takes no new id: link l is 1, the
  // mesh 2, two geoms 3 and 4, the scaled mesh 5 with geom 6, and link k is 7.
  ASSERT_EQ(r.robot.assets.size(), 2u);
  EXPECT_EQ(r.robot.assets.at(MeshId(2)).path, dir.path() / "m/a.stl");
  EXPECT_EQ(r.robot.assets.at(MeshId(5)).scale, 2.0);
  const auto& l = r.robot.links.at(LinkId(1)).visuals;
  EXPECT_EQ(l[0].mesh, MeshId(2));
  EXPECT_EQ(l[1].mesh, MeshId(2));
  EXPECT_EQ(l[2].mesh, MeshId(5));
  EXPECT_EQ(r.robot.links.at(LinkId(7)).visuals[0].mesh, MeshId(2));
}

// Links that share mesh files: each file is read once however many references name it, and
// every reference still gets its asset, its hash and its own warnings.
TEST(UrdfImport, ReadsEachSharedMeshFileOnce) {
  if (!testing::bytes_read_so_far()) GTEST_SKIP() << "the kernel does not count the bytes read";
  TempDir dir;
  const std::string bytes(256 * 1024, 'x');
  put(dir, "m/a.stl", bytes);
  std::string body;
  for (int i = 0; i < 4; ++i) {
    const std::string name = "l" + std::to_string(i);
    body += "<link name=\"" + name + "\">" + INERTIAL + mesh_visual("m/a.stl") +
            mesh_collision("m/a.stl") + mesh_visual("gone.stl") +
            "<visual><geometry><mesh filename=\"m/a.stl\" scale=\"2 2 2\"/></geometry></visual></link>";
    // The other links hang from l0, since a robot with several roots is refused.
    if (i > 0) {
      body += "<joint name=\"j" + name + "\" type=\"fixed\"><parent link=\"l0\"/><child link=\"" +
              name + "\"/></joint>";
    }
  }
  // The counter is read after the mesh is written and just before the import, so that the
  // difference covers little else.
  const uint64_t before = *testing::bytes_read_so_far();
  const ImportedUrdf r = import_ok(dir, robot_xml(body));
  const uint64_t read = *testing::bytes_read_so_far() - before;
  // The mesh has 256 KiB and is named twelve times, three times in each of four links. One read
  // plus the short URDF stays below the bound of 512 KiB; a second read of the mesh would reach
  // it.
  EXPECT_LT(read, 2 * bytes.size());

  ASSERT_EQ(r.robot.assets.size(), 3u);
  const MeshId at_one = r.robot.links.at(LinkId(1)).visuals[0].mesh;
  const MeshId gone = r.robot.links.at(LinkId(1)).visuals[1].mesh;
  const MeshId at_two = r.robot.links.at(LinkId(1)).visuals[2].mesh;
  EXPECT_EQ(r.robot.assets.at(at_one), (MeshAsset{dir.path() / "m/a.stl", fnv1a64(bytes), 1.0, std::nullopt}));
  EXPECT_EQ(r.robot.assets.at(at_two), (MeshAsset{dir.path() / "m/a.stl", fnv1a64(bytes), 2.0, std::nullopt}));
  EXPECT_EQ(r.robot.assets.at(gone), (MeshAsset{dir.path() / "gone.stl", 0, 1.0, std::nullopt}));
  for (const auto& [id, link] : r.robot.links) {
    SCOPED_TRACE(link.name);
    ASSERT_EQ(link.visuals.size(), 3u);
    EXPECT_EQ(link.visuals[0].mesh, at_one);
    EXPECT_EQ(link.visuals[1].mesh, gone);
    EXPECT_EQ(link.visuals[2].mesh, at_two);
    // One collision mesh stands against three visuals, so the policy is Meshes and not
    // SameAsVisual.
    const auto* meshes = std::get_if<CollisionPolicy::Meshes>(&link.collision.v);
    ASSERT_NE(meshes, nullptr);
    EXPECT_EQ(meshes->list.at(0).mesh, at_one);
  }
  // The file that cannot be found is still reported once per reference, in link order, even though
  // the links share one asset for it.
  std::vector<std::string> expected;
  for (int i = 0; i < 4; ++i) {
    expected.push_back("link \"l" + std::to_string(i) + "\": gone.stl not found at " +
                       (dir.path() / "gone.stl").string());
  }
  EXPECT_EQ(texts(r.warnings), expected);
}

TEST(UrdfImport, KeepsMissingAndUnreadableMeshesWithHashZero) {
  TempDir dir;
  put(dir, "sub/keep.txt", "");
  // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so an import
  // that opened it plainly would hang the test.
  ASSERT_EQ(mkfifo((dir.path() / "fifo.stl").c_str(), 0600), 0);
  struct Case {
    std::string filename;
    fs::path resolved;
  };
  const Case cases[] = {
      {"missing.stl", dir.path() / "missing.stl"},
      {"sub", dir.path() / "sub"},                    // a directory
      {"fifo.stl", dir.path() / "fifo.stl"},          // would block a plain read
      {"/dev/zero", "/dev/zero"},                     // would never end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filename);
    const ImportedUrdf r = import_ok(dir, robot_xml("<link name=\"l\">" + mesh_visual(c.filename) + INERTIAL + "</link>"));
    // The directory, the FIFO and the device do exist, but what cannot be read as a regular file
    // gets the same warning as a missing one.
    EXPECT_EQ(texts(r.warnings), (std::vector<std::string>{"link \"l\": " + c.filename + " not found at " +
                                                           c.resolved.string()}));
    // The visual and its asset stay in the robot with the resolved path; hash 0 marks that no
    // contents were read.
    EXPECT_EQ(r.robot.assets.at(MeshId(2)), (MeshAsset{c.resolved, 0, 1.0, std::nullopt}));
    EXPECT_EQ(r.robot.links.at(LinkId(1)).visuals.size(), 1u);
  }
}

TEST(UrdfImport, ConvertsExplicitInertials) {
  TempDir dir;
  put(dir, "a.stl", "A");
  const char* no_inertial = "link \"l\" has no <inertial>; assign a material so one can be computed";
  const auto bad = [](const std::string& value) {
    return "link \"l\": <mass> value \"" + value + "\" is not a positive finite number";
  };
  // An absent mass and a mass of 0 both count as no inertial. Other unusable values get a warning
  // that quotes the attribute's text as written, so an empty value and a single blank can be told
  // apart. Infinity is refused even beside a complete inertia element.
  const std::pair<std::string, std::string> computed_cases[] = {
      {"", no_inertial},
      {"<inertial><mass value=\"0\"/></inertial>", no_inertial},
      {"<inertial/>", no_inertial},
      {"<inertial><mass value=\"-1\"/></inertial>", bad("-1")},
      {"<inertial><mass value=\"nan\"/></inertial>", bad("nan")},
      {"<inertial><mass value=\"\"/></inertial>", bad("")},
      {"<inertial><mass value=\" \"/></inertial>", bad(" ")},
      {"<inertial><mass value=\"inf\"/><inertia ixx=\"1\" iyy=\"1\" izz=\"1\"/></inertial>", bad("inf")},
  };
  for (const auto& [inertial, warning] : computed_cases) {
    SCOPED_TRACE(inertial);
    const ImportedUrdf r = import_ok(dir, robot_xml("<link name=\"l\">" + mesh_visual("a.stl") + inertial + "</link>"));
    EXPECT_EQ(r.robot.links.at(LinkId(1)).inertial, InertialSpec{InertialSpec::Computed{}});
    EXPECT_EQ(texts(r.warnings), (std::vector<std::string>{warning}));
  }
  // An unusable mass is named also on a link without visuals, where a missing one is not.
  const ImportedUrdf bare = import_ok(dir, robot_xml("<link name=\"l\"><inertial><mass value=\"-1\"/></inertial></link>"));
  EXPECT_EQ(texts(bare.warnings), (std::vector<std::string>{bad("-1")}));

  const ImportedUrdf plain = import_ok(dir, robot_xml(
      "<link name=\"l\"><inertial><origin xyz=\"1 2 3\"/><mass value=\"2\"/>"
      "<inertia ixx=\"1\" ixy=\"0.1\" ixz=\"0.2\" iyy=\"2\" iyz=\"0.3\" izz=\"3\"/></inertial></link>"));
  // The six URDF values fill a symmetric matrix row by row: ixx ixy ixz, ixy iyy iyz, ixz iyz izz.
  // The origin's position becomes the centre of mass.
  EXPECT_EQ(plain.robot.links.at(LinkId(1)).inertial,
            (InertialSpec{InertialSpec::Override{2, {1, 2, 3}, {1, 0.1, 0.2, 0.1, 2, 0.3, 0.2, 0.3, 3}}}));
  EXPECT_TRUE(plain.warnings.empty());

  // Rotated a quarter turn about z, the x and y moments trade places.
  const ImportedUrdf turned = import_ok(dir, robot_xml(
      "<link name=\"l\"><inertial><origin rpy=\"0 0 1.5707963267948966\"/><mass value=\"1\"/>"
      "<inertia ixx=\"1\" iyy=\"2\" izz=\"3\"/></inertial></link>"));
  // An Override has no rotation of its own, so the tensor must be turned into the link's axes
  // before it is stored. With R a quarter turn about z, R diag(1, 2, 3) R^T is diag(2, 1, 3).
  const auto& o = std::get<InertialSpec::Override>(turned.robot.links.at(LinkId(1)).inertial.v);
  const double want[9] = {2, 0, 0, 0, 1, 0, 0, 0, 3};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(o.inertia[i], want[i], 1e-12) << i;
  // Exact equality on purpose: the two halves of the rotated tensor must not drift apart through
  // rounding.
  EXPECT_EQ(o.inertia[1], o.inertia[3]);
}

TEST(UrdfImport, MakesQuaternionsFromRpy) {
  const double h = std::numbers::pi / 2;
  // A quaternion holds the sine and cosine of half the angle, with w last. In the final case both
  // half-angle values are sqrt(0.5), so each component has size 0.5, and the order of the turns
  // shows in the sign of z: roll before pitch gives -0.5, the reverse order would give +0.5.
  const std::pair<Vec3, Quat> cases[] = {
      {{0, 0, 0}, {0, 0, 0, 1}},
      {{h, 0, 0}, {std::sin(h / 2), 0, 0, std::cos(h / 2)}},
      {{0, h, 0}, {0, std::sin(h / 2), 0, std::cos(h / 2)}},
      {{0, 0, h}, {0, 0, std::sin(h / 2), std::cos(h / 2)}},
      // Rz(yaw)·Ry(pitch)·Rx(roll): roll first about the fixed x axis.
      {{h, h, 0}, {0.5, 0.5, -0.5, 0.5}},
  };
  for (const auto& [rpy, want] : cases) {
    const Quat got = rpy_to_quat(rpy);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 1e-15) << rpy[0] << " " << rpy[1] << " " << i;
  }
}

std::string joint_xml(const std::string& name, const std::string& type, const std::string& parent,
                      const std::string& child, const std::string& body = "") {
  return "<joint name=\"" + name + "\" type=\"" + type + "\"><parent link=\"" + parent +
         "\"/><child link=\"" + child + "\"/>" + body + "</joint>";
}

TEST(UrdfImport, ConvertsJoints) {
  TempDir dir;
  // The links a to e take ids 1 to 5, so the joints below are 6 to 9 in file order.
  const std::string links = "<link name=\"a\"/><link name=\"b\"/><link name=\"c\"/><link name=\"d\"/><link name=\"e\"/>";
  const std::string limit = "<limit lower=\"-1\" upper=\"2\" effort=\"3\" velocity=\"4\"/>";
  const ImportedUrdf r = import_ok(dir, robot_xml(
      links +
      joint_xml("rev", "revolute", "a", "b",
                "<origin xyz=\"1 2 3\" rpy=\"0 0 1\"/><axis xyz=\"0 0 2\"/>" + limit +
                    "<dynamics damping=\"0.5\" friction=\"0.25\"/>") +
      joint_xml("cont", "continuous", "b", "c", limit + "<dynamics damping=\"0.1\"/>") +
      joint_xml("pri", "prismatic", "c", "d", "<axis xyz=\"0 1 0\"/>" + limit) +
      joint_xml("fix", "fixed", "d", "e", limit)));
  ASSERT_EQ(r.robot.joints.size(), 4u);
  const Joint& rev = r.robot.joints.at(JointId(6));
  EXPECT_EQ(rev.kind, JointKind::Revolute);
  EXPECT_EQ(rev.origin, (Pose{{1, 2, 3}, rpy_to_quat({0, 0, 1})}));
  EXPECT_EQ(rev.axis, (Vec3{0, 0, 2}));  // as given, not normalised
  EXPECT_EQ(rev.limits, (Limits{-1, 2, 3, 4}));
  EXPECT_EQ(rev.dynamics, (Dynamics{0.5, 0.25, 0}));
  const Joint& cont = r.robot.joints.at(JointId(7));
  EXPECT_EQ(cont.kind, JointKind::Continuous);
  // The file gives this joint a limit element, but a continuous joint has no range, so it is left
  // out. The same holds for the fixed joint below.
  EXPECT_EQ(cont.limits, std::nullopt);
  EXPECT_EQ(cont.dynamics, (Dynamics{0.1, 0, 0}));
  const Joint& pri = r.robot.joints.at(JointId(8));
  EXPECT_EQ(pri.kind, JointKind::Prismatic);
  EXPECT_EQ(pri.limits, (Limits{-1, 2, 3, 4}));
  EXPECT_EQ(r.robot.joints.at(JointId(9)).kind, JointKind::Fixed);
  EXPECT_EQ(r.robot.joints.at(JointId(9)).limits, std::nullopt);
  EXPECT_EQ(r.robot.next_id, 10u);
}

TEST(UrdfImport, GivesMovableJointsWithoutALimitElementUrdfsZeroLimits) {
  TempDir dir;
  const ImportedUrdf r = import_ok(dir, robot_xml(
      "<link name=\"a\"/><link name=\"b\"/><link name=\"c\"/><link name=\"d\"/>" +
      joint_xml("rev", "revolute", "a", "b") + joint_xml("pri", "prismatic", "b", "c") +
      joint_xml("cont", "continuous", "c", "d")));
  // Links take 1 to 4, so the joints start at 5. Lower and upper are both 0, which validation
  // accepts, since it refuses a lower value above the upper one and these are equal.
  EXPECT_EQ(r.robot.joints.at(JointId(5)).limits, (Limits{0, 0, 0, 0}));
  EXPECT_EQ(r.robot.joints.at(JointId(6)).limits, (Limits{0, 0, 0, 0}));
  EXPECT_EQ(r.robot.joints.at(JointId(7)).limits, std::nullopt);
  EXPECT_TRUE(r.warnings.empty());
}

TEST(UrdfImport, OrdersWarningsAsTheStepsMeetThem) {
  TempDir dir;
  put(dir, "a.stl", "A");
  // The warnings follow the conversion and not the text. Visuals come first, then collision
  // meshes, then the primitives dropped beside them, so b.stl is reported before the sphere that
  // precedes it in the file. The inertial check comes next, and joints follow the links, with
  // mimic before safety_controller although the file has them the other way round. Link k has no
  // visuals and so gets no inertial warning.
  const ImportedUrdf r = import_ok(dir, robot_xml(
      "<link name=\"l\">"
      "<visual><geometry><box size=\"1 1 1\"/></geometry></visual>"
      "<visual><geometry><mesh filename=\"package://nopkg/x.stl\" scale=\"1 2 3\"/></geometry></visual>"
      "<collision><geometry><sphere radius=\"1\"/></geometry></collision>"
      "<collision><geometry><mesh filename=\"b.stl\"/></geometry></collision>"
      "</link><link name=\"k\"/>" +
      joint_xml("j", "revolute", "l", "k",
                "<limit effort=\"1\" velocity=\"1\"/><safety_controller k_velocity=\"1\"/><mimic joint=\"i\"/>")));
  const std::string base = dir.path().string();
  EXPECT_EQ(texts(r.warnings),
            (std::vector<std::string>{
                "link \"l\": a box visual was dropped (visuals are meshes)",
                "package://nopkg not found; used " + base + "/x.stl",
                "link \"l\": package://nopkg/x.stl has a non-uniform scale; 3 used for every axis",
                "link \"l\": package://nopkg/x.stl not found at " + base + "/x.stl",
                "link \"l\": b.stl not found at " + base + "/b.stl",
                "link \"l\": a sphere collision was dropped beside its collision meshes",
                "link \"l\" has no <inertial>; assign a material so one can be computed",
                "joint \"j\": <mimic joint=\"i\"> dropped (no mimic joints yet)",
                "joint \"j\": <safety_controller> dropped",
            }));
}

TEST(UrdfImport, RefusesWhatWouldChangeTheRobot) {
  TempDir dir;
  put(dir, "a.stl", "A");
  const std::string ab = "<link name=\"a\">" + mesh_visual("a.stl") + "</link><link name=\"b\"/>";
  // The cases also fix which problem is reported when there are several. The floating joint refers
  // to links that do not exist, yet its type is named first; of two missing links the parent is
  // named. Roots are listed in file order. A robot without links and a cycle of a and b both end
  // up with no root, and so share one message.
  const std::pair<std::string, const char*> cases[] = {
      {ab + joint_xml("ok", "fixed", "a", "b") + joint_xml("f", "floating", "x", "y"),
       "joint \"f\": Floating joints are not supported"},
      {ab + joint_xml("p", "planar", "a", "b"), "joint \"p\": Planar joints are not supported"},
      {ab + joint_xml("s", "spherical", "a", "b"), "joint \"s\": Spherical joints are not supported"},
      {ab + joint_xml("j", "fixed", "x", "y"), "joint \"j\" refers to missing link \"x\""},
      {ab + joint_xml("j", "fixed", "a", "y"), "joint \"j\" refers to missing link \"y\""},
      {ab, "more than one root link: a, b"},
      {"<link name=\"c\"/>" + ab, "more than one root link: c, a, b"},
      {"", "no root link: every link is a child"},
      {ab + joint_xml("j", "fixed", "a", "b") + joint_xml("k", "fixed", "b", "a"),
       "no root link: every link is a child"},
      // A later link of the same name replaces the earlier one in the name map, so both file
      // entries look up the later link: a parent that is no child, found twice.
      {ab + "<link name=\"a\"/>" + joint_xml("j", "fixed", "a", "b"), "more than one root link: a, a"},
      {"<link name=\"a\"/><link name=\"a\"/>", "more than one root link: a, a"},
  };
  for (const auto& [body, text] : cases) {
    SCOPED_TRACE(body);
    auto r = import_text(dir, robot_xml(body));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().to_string(), text);
  }
}

TEST(UrdfImport, ValidatesTheResult) {
  TempDir dir;
  const std::string abc = "<link name=\"a\"/><link name=\"b\"/><link name=\"c\"/>";
  const std::string limit = "<limit lower=\"0\" upper=\"1\" effort=\"1\" velocity=\"1\"/>";
  // The messages name links and joints by id: in the first cases a, b and c are l1, l2 and l3, and
  // the joints follow from j4. With two links called b, the earlier one is l2 and the joint
  // reaches l3, which leaves l2 without a parent. These bodies all have exactly one root, so they
  // pass the root check and fail only in the validation after the conversion.
  const std::pair<std::string, std::string> cases[] = {
      {abc + joint_xml("j", "fixed", "a", "b") + joint_xml("j", "fixed", "a", "c"), "two joints are named \"j\""},  // duplicate joint name
      // The joint sees the later "b" only, so there is one root and the earlier "b" is left over.
      {"<link name=\"a\"/><link name=\"b\"/><link name=\"b\"/>" + joint_xml("j", "fixed", "a", "b"), "link l2 has no parent joint"},
      {abc + joint_xml("j", "fixed", "a", "b") + joint_xml("k", "fixed", "c", "b") +
           joint_xml("m", "fixed", "a", "c"),
       "link l2 has two parent joints, j4 and j5"},  // b reached by two joints
      {"<link name=\"a\"/><link name=\"b c\"/>" + joint_xml("j", "fixed", "a", "b c"), "link name \"b c\" is not a valid identifier (letter or _ first, then letters, digits, _ . -)"},  // invalid name
      {"<link name=\"a\"/><link name=\"b\"/>" +
           joint_xml("j", "revolute", "a", "b", "<limit lower=\"2\" upper=\"1\"/>"),
       "joint j3 limits are unordered: 2 > 1"},  // unordered
      {"<link name=\"a\"/><link name=\"b\"/>" +
           joint_xml("j", "prismatic", "a", "b", "<axis xyz=\"0 0 0\"/>" + limit),
       "joint j3 has a zero axis"},  // zero axis
  };
  for (const auto& [body, text] : cases) {
    SCOPED_TRACE(body);
    auto r = import_text(dir, robot_xml(body));
    ASSERT_FALSE(r.ok());
    ASSERT_TRUE(std::holds_alternative<E::Invalid>(r.error().v)) << r.error().to_string();
    EXPECT_EQ(r.error().to_string(), text);
  }
}

TEST(UrdfImport, RefusesUnreadableAndMalformedFiles) {
  TempDir dir;
  const fs::path missing = dir.path() / "none.urdf";
  auto r = import_urdf(missing, {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().to_string(), missing.string() + ": No such file or directory (os error 2)");

  // The byte E9 is a letter in Latin-1 but an incomplete sequence in UTF-8. The text is refused
  // while it is being read, so the error is Io and not Parse.
  const fs::path latin1 = put(dir, "latin1.urdf", "<robot name=\"\xE9\"/>");
  r = import_urdf(latin1, {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), (E{E::Io{latin1, NOT_UTF8_TEXT}}));
  EXPECT_EQ(r.error().to_string(), latin1.string() + ": stream did not contain valid UTF-8");

  const fs::path bad = put(dir, "bad.urdf", "<robot><link name=\"a\"><visual><origin xyz=\"1\"/>"
                                             "<geometry><sphere radius=\"1\"/></geometry></visual></link></robot>");
  r = import_urdf(bad, {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), (E{E::Parse{bad, "Wrong vector element count, expected 3 found 1 for [1]"}}));

  // A FIFO in place of the URDF must not hang the import.
  const fs::path fifo = dir.path() / "fifo.urdf";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  r = import_urdf(fifo, {});
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(std::holds_alternative<E::Io>(r.error().v));
  // An empty path is an ordinary error as well.
  EXPECT_EQ(import_urdf("", {}).ok(), false);
}

// The layout of the package example: /w/my_pkg/urdf/robot.urdf referring to
// package://my_pkg/meshes/a.stl.
TEST(MeshUri, FindsPackagesUpwardFromTheUrdf) {
  TempDir w;
  const fs::path base = w.path() / "my_pkg/urdf";
  fs::create_directories(base);
  // Nothing has been written yet, so the lookup falls back to the relative part under base and
  // says so in a warning. The steps below add files one at a time, each in a place that is
  // searched earlier than the last, so their order matters.
  auto r = resolve_mesh_uri("package://my_pkg/meshes/a.stl", base, {});
  EXPECT_EQ(r.path, base / "meshes/a.stl");
  EXPECT_EQ(r.warning, (W{W::PackageNotFound{"my_pkg", base / "meshes/a.stl"}}));
  EXPECT_EQ(r.warning->to_string(), "package://my_pkg not found; used " + (base / "meshes/a.stl").string());
  EXPECT_FALSE(r.refused);

  // Going up from base, the directory above my_pkg is the first where my_pkg/meshes/a.stl exists.
  put(w, "my_pkg/meshes/a.stl", "A");  // found as /w + my_pkg + meshes/a.stl
  r = resolve_mesh_uri("package://my_pkg/meshes/a.stl", base, {});
  EXPECT_EQ(r.path, w.path() / "my_pkg/meshes/a.stl");
  EXPECT_EQ(r.warning, std::nullopt);

  put(w, "my_pkg/urdf/my_pkg/meshes/a.stl", "nearer");  // the nearest directory wins
  EXPECT_EQ(resolve_mesh_uri("package://my_pkg/meshes/a.stl", base, {}).path, base / "my_pkg/meshes/a.stl");

  put(w, "my_pkg/urdf/meshes/a.stl", "beside");  // the base directory itself comes first
  EXPECT_EQ(resolve_mesh_uri("package://my_pkg/meshes/a.stl", base, {}).path, base / "meshes/a.stl");

  // The package map wins without looking at the file system.
  r = resolve_mesh_uri("package://my_pkg/meshes/a.stl", base, {{"my_pkg", "/opt/pkgs/mine"}});
  EXPECT_EQ(r.path, fs::path("/opt/pkgs/mine/meshes/a.stl"));
  EXPECT_EQ(r.warning, std::nullopt);

  // Without a relative part the directory is joined with an empty one, as a plain join does:
  // the base directory itself exists, so it is taken (and later fails to read as a mesh).
  for (const char* name : {"package://my_pkg", "package://my_pkg/"}) {
    SCOPED_TRACE(name);
    r = resolve_mesh_uri(name, base, {});
    // Compared as text, because path equality goes by components and would also accept a doubled
    // slash.
    EXPECT_EQ(r.path.native(), base.native() + "/");
    EXPECT_EQ(r.warning, std::nullopt);
    EXPECT_EQ(resolve_mesh_uri(name, base, {{"my_pkg", "/opt/pkgs/mine"}}).path.native(), "/opt/pkgs/mine/");
  }
}

TEST(MeshUri, ResolvesFileAbsoluteAndRelativeNames) {
  // This directory need not exist: the expected paths follow from the names alone.
  const fs::path base = "/w/urdf";
  const std::pair<const char*, fs::path> cases[] = {
      {"file:///abs/a.stl", "/abs/a.stl"},
      {"file://rel/a.stl", "rel/a.stl"},  // relative to the working directory, not the base
      {"/abs/a.stl", "/abs/a.stl"},
      {"meshes/a.stl", "/w/urdf/meshes/a.stl"},
      {"../meshes/a.stl", "/w/urdf/../meshes/a.stl"},  // kept as resolved
  };
  for (const auto& [name, path] : cases) {
    const ResolvedMeshUri r = resolve_mesh_uri(name, base, {});
    EXPECT_EQ(r.path, path) << name;
    EXPECT_EQ(r.warning, std::nullopt) << name;
    EXPECT_FALSE(r.refused) << name;
  }
}

TEST(MeshUri, RefusesPackageReferencesThatLeaveThePackage) {
  TempDir w;
  put(w, "secret.stl", "S");
  const fs::path base = w.path() / "pkg/urdf";
  fs::create_directories(base);
  // The first three have an empty package name, a dot or two dots in its place. The last two climb
  // too far: in pkg/a/../../../secret.stl the first .. undoes a and the second already leaves pkg.
  // The mapping given for pkg makes no exception for them.
  const char* refused[] = {
      "package:///secret.stl", "package://./secret.stl", "package://../secret.stl",
      "package://pkg/../../secret.stl", "package://pkg/a/../../../secret.stl",
  };
  for (const char* name : refused) {
    const ResolvedMeshUri r = resolve_mesh_uri(name, base, {{"pkg", w.path() / "pkg"}});
    EXPECT_TRUE(r.refused) << name;
    EXPECT_EQ(r.warning, std::nullopt) << name;
    // A refused name still yields a path, made from the whole reference with its slashes turned
    // into underscores. It is a single file name directly under base, so the dots in it no longer
    // climb anywhere.
    EXPECT_EQ(r.path.parent_path(), base) << name;
  }
  EXPECT_EQ(resolve_mesh_uri("package://pkg/../../secret.stl", base, {}).path,
            base / "package:__pkg_.._.._secret.stl");
  // Climbing inside the package and a doubled separator are fine.
  EXPECT_FALSE(resolve_mesh_uri("package://pkg/a/../b.stl", base, {}).refused);
  // Joining an absolute path in std::filesystem replaces the left side, so /p joined with
  // /etc/b.stl would give /etc/b.stl. The extra slash therefore has to go before the join.
  const ResolvedMeshUri doubled = resolve_mesh_uri("package://pkg//etc/b.stl", base, {{"pkg", "/p"}});
  EXPECT_FALSE(doubled.refused);
  EXPECT_EQ(doubled.path, fs::path("/p/etc/b.stl"));

  // Imported, a refused reference is a mesh that cannot be found, and its file is never read.
  const fs::path urdf = put(w, "pkg/urdf/r.urdf", robot_xml("<link name=\"l\">" + mesh_visual("package://../secret.stl") + "</link>"));
  auto r = import_urdf(urdf, {});
  ASSERT_TRUE(r.ok()) << r.error().to_string();
  const fs::path inert = base / "package:__.._secret.stl";
  EXPECT_EQ(texts(r.value().warnings),
            (std::vector<std::string>{"link \"l\": package://../secret.stl not found at " + inert.string(),
                                      "link \"l\" has no <inertial>; assign a material so one can be computed"}));
  EXPECT_EQ(r.value().robot.assets.at(MeshId(2)).path, inert);
  EXPECT_EQ(r.value().robot.assets.at(MeshId(2)).content_hash, 0u);
}

TEST(MeshUri, ARefusedReferenceIsNeverReadByTheExport) {
  // The file the reference climbs to exists and is a good mesh: the export must still fail.
  TempDir w;
  const std::vector<uint8_t> cube = write_binary_stl(TriMesh::cube(0.5));
  put(w, "secret.stl", std::string(cube.begin(), cube.end()));
  const fs::path urdf = put(w, "pkg/urdf/r.urdf",
                            robot_xml("<link name=\"l\">" + mesh_visual("package://pkg/../../secret.stl") +
                                      INERTIAL + "</link>"));
  auto imported = import_urdf(urdf, {});
  ASSERT_TRUE(imported.ok()) << imported.error().to_string();
  const fs::path inert = w.path() / "pkg/urdf/package:__pkg_.._.._secret.stl";
  EXPECT_EQ(texts(imported.value().warnings),
            (std::vector<std::string>{"link \"l\": package://pkg/../../secret.stl not found at " + inert.string()}));
  // The resolve step loads meshes from the paths stored in the robot, so it tries the inert name,
  // for which there is no file. Success here would mean that the climbing path had been kept.
  auto resolved = resolve_from_files(imported.value().robot, ExportOptions{});
  ASSERT_FALSE(resolved.ok());
  std::vector<std::string> problems;
  for (const ResolveError& e : resolved.error()) problems.push_back(e.to_string());
  EXPECT_EQ(problems, (std::vector<std::string>{
                          "mesh " + inert.string() + ": not loaded",
                          "mesh " + inert.string() + ": " + inert.string() +
                              ": No such file or directory (os error 2)",
                      }));
}

TEST(UrdfImport, ResolvesMeshesAgainstTheUrdfsAbsoluteDirectory) {
  TempDir dir;
  put(dir, "robots/meshes/a.stl", "A");
  put(dir, "robots/r.urdf", robot_xml("<link name=\"l\">" + mesh_visual("meshes/a.stl") + INERTIAL + "</link>"));
  const fs::path cwd = fs::current_path();
  // The working directory belongs to the whole process. It is put back right after the import and
  // before the first ASSERT, because a failed ASSERT would return from the test and leave the
  // later ones in the wrong directory.
  fs::current_path(dir.path());
  auto r = import_urdf("./robots/../robots/r.urdf", {});
  fs::current_path(cwd);
  ASSERT_TRUE(r.ok()) << r.error().to_string();
  EXPECT_EQ(r.value().robot.assets.at(MeshId(2)).path, dir.path() / "robots/meshes/a.stl");
  EXPECT_EQ(r.value().robot.assets.at(MeshId(2)).content_hash, fnv1a64("A"));
  EXPECT_TRUE(r.value().warnings.empty());
}

TEST(UrdfImport, FindsAPackageBesideTheUrdf) {
  TempDir w;
  put(w, "my_pkg/meshes/a.stl", "A");
  // The same layout as in the lookup test, this time through the full import: the package is found
  // from the URDF's own directory, without a package map.
  const fs::path urdf = put(w, "my_pkg/urdf/robot.urdf", robot_xml(
      "<link name=\"l\">" + mesh_visual("package://my_pkg/meshes/a.stl") + INERTIAL + "</link>"));
  auto r = import_urdf(urdf, {});
  ASSERT_TRUE(r.ok()) << r.error().to_string();
  EXPECT_TRUE(r.value().warnings.empty());
  EXPECT_EQ(r.value().robot.assets.at(MeshId(2)).path, w.path() / "my_pkg/meshes/a.stl");
}

// A URDF file too large to read is refused from its size; one whose parse or conversion runs
// out of memory is an error of the import, never the end of the program.
TEST(UrdfImport, TooLargeOrBeyondMemory) {
  TempDir dir;
  const fs::path huge = dir.path() / "huge.urdf";
  // The size is one byte over the limit, 1073741824 + 1. A sparse file reports that size without
  // filling the disk, and the import must refuse it before reading a gigabyte.
  testing::make_sparse_file(huge, MAX_INPUT_FILE_BYTES + 1, "<robot name=\"r\">");
  const auto r = import_urdf(huge, {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().to_string(), huge.string() + ": file too large (1073741825 bytes; at most 1073741824)");

  if (!testing::ALLOCATION_FAILURE_OBSERVABLE) GTEST_SKIP() << "the sanitizer's allocator ends the process";
  // A name of 24 MB: read in 24 MB, but not parsed into a copy and converted into another.
  const fs::path long_name =
      put(dir, "long.urdf", robot_xml("<link name=\"base\"/>", std::string(size_t{24} << 20, 'n')));
  // The file's text of about 24 MiB fits into the 40 MiB allowed, but a second copy of the name
  // would bring the total to about 48 MiB. The allocation fails during the parse, and the import
  // must turn that into an error that names the file.
  EXPECT_EQ(testing::in_little_memory(size_t{40} << 20, [&] { return import_urdf(long_name, {}).error().to_string(); }),
            long_name.string() + ": out of memory");
}

}  // namespace
}  // namespace palvex
