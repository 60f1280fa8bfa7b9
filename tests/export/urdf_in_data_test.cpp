// URDF import on real-world files from Debian's dart-doc and morse-simulator-doc packages,
// unpacked by scripts/fetch-urdf-data.sh (a missing file skips the test, or fails it under CI).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "base/file_bytes.h"
#include "export/urdf_in.h"
#include "tests/support/real_data.h"

namespace palvex {
namespace {

namespace fs = std::filesystem;
using E = ImportError;
using W = ImportWarning;

// Namespace-scope constants are built before main runs, when there is no test to skip or fail, so
// the presence of the data is checked inside each test with PALVEX_REQUIRE_URDF_DATA.
const fs::path DART = test::real_data("dart/usr/share/doc/dart/data/urdf");
const fs::path PR2 =
    test::real_data("morse/usr/share/morse/examples/tutorials/ros_navigation/morse_2dnav/pr2.urdf");

// A failed read gives 0, which is also what the import stores for a mesh it could not read.
// Equality with this value alone therefore does not show that a mesh was read; the checks on the
// warnings do that, since an unreadable mesh leaves a not-found warning.
uint64_t file_hash(const fs::path& p) {
  auto h = fnv1a64_file(p);
  return h.ok() ? h.value() : 0;
}

// Names come in the iteration order of Robot::links, so comparing the list with a literal checks
// the order as well as the names.
std::vector<std::string> link_names(const Robot& r) {
  std::vector<std::string> out;
  for (const auto& [id, link] : r.links) out.push_back(link.name);
  return out;
}

template <class V>
size_t count_of(const std::vector<ImportWarning>& ws) {
  return std::count_if(ws.begin(), ws.end(), [](const W& w) { return std::holds_alternative<V>(w.v); });
}

TEST(UrdfImportData, Kr5WithRelativeUpperCaseMeshesAndAWorldRoot) {
  const fs::path urdf = DART / "KR5/KR5 sixx R650.urdf";
  PALVEX_REQUIRE_URDF_DATA(urdf);
  auto r = import_urdf(urdf, {});
  ASSERT_TRUE(r.ok()) << r.error().to_string();
  const Robot& robot = r.value().robot;
  EXPECT_TRUE(r.value().warnings.empty());
  EXPECT_EQ(robot.name, "KR5sixxR650WP_description");
  EXPECT_EQ(link_names(robot), (std::vector<std::string>{"world", "base_link", "shoulder", "bicep", "elbow",
                                                         "forearm", "wrist", "palm"}));
  EXPECT_EQ(robot.links.at(robot.root).name, "world");
  // A tree of eight links has seven joints. The asset count matches the seven links besides world,
  // which carry one visual mesh apiece.
  EXPECT_EQ(robot.joints.size(), 7u);
  ASSERT_EQ(robot.assets.size(), 7u);
  for (const auto& [id, asset] : robot.assets) {
    // The import stores absolute, normalised paths, so the expected directory goes through the
    // same two steps; a relative DART would otherwise not match.
    EXPECT_EQ(asset.path.parent_path(), fs::absolute(DART / "KR5/meshes").lexically_normal());
    EXPECT_EQ(asset.path.extension(), ".STL");
    EXPECT_EQ(asset.content_hash, file_hash(asset.path)) << asset.path;
  }
  for (const auto& [id, link] : robot.links) {
    if (link.name == "world") continue;
    EXPECT_EQ(link.collision, CollisionPolicy{CollisionPolicy::SameAsVisual{}}) << link.name;
    EXPECT_TRUE(std::holds_alternative<InertialSpec::Override>(link.inertial.v)) << link.name;
    ASSERT_EQ(link.visuals.size(), 1u);
    EXPECT_TRUE(link.visuals[0].color.has_value());
  }
}

TEST(UrdfImportData, DrchuboWithPackageReferences) {
  const fs::path urdf = DART / "drchubo/drchubo.urdf";
  PALVEX_REQUIRE_URDF_DATA(urdf);
  auto r = import_urdf(urdf, {});
  ASSERT_TRUE(r.ok()) << r.error().to_string();
  const Robot& robot = r.value().robot;
  EXPECT_TRUE(r.value().warnings.empty());
  EXPECT_EQ(robot.links.size(), 52u);
  EXPECT_EQ(robot.joints.size(), 51u);
  EXPECT_EQ(robot.links.at(robot.root).name, "Body_TSY");
  for (const auto& [id, asset] : robot.assets) {
    EXPECT_EQ(asset.path.parent_path(), fs::absolute(DART / "drchubo/meshes").lexically_normal());
    // Zero marks a mesh that could not be read, so a different value shows that the reference led
    // to a readable file.
    EXPECT_NE(asset.content_hash, 0u);
  }
  for (const auto& [id, joint] : robot.joints) {
    EXPECT_EQ(joint.kind, JointKind::Revolute) << joint.name;
    EXPECT_TRUE(joint.limits.has_value()) << joint.name;
  }
}

TEST(UrdfImportData, RefusesWhatValidationRefuses) {
  // wam names its links "/wam_base", ...; the two dart test robots name joints "0_to_1".
  const std::pair<const char*, const char*> cases[] = {
      {"wam/wam.urdf", "\"/wam_base\""},
      {"test/issue838.urdf", "\"0_to_1\""},
      {"test/joint_properties.urdf", "\"0_to_1\""},
  };
  for (const auto& [file, name] : cases) {
    PALVEX_REQUIRE_URDF_DATA(DART / file);
    auto r = import_urdf(DART / file, {});
    ASSERT_FALSE(r.ok()) << file;
    ASSERT_TRUE(std::holds_alternative<E::Invalid>(r.error().v)) << r.error().to_string();
    // The slash and the leading digit break the rule that a name starts with a letter or an
    // underscore. The test searches for the quoted name alone, so the rest of the message is not
    // pinned here.
    EXPECT_NE(r.error().to_string().find(name), std::string::npos) << r.error().to_string();
  }
}

TEST(UrdfImportData, DartFailureCases) {
  const fs::path test = DART / "test";
  PALVEX_REQUIRE_URDF_DATA(test);
  auto invalid = import_urdf(test / "invalid.urdf", {});
  ASSERT_FALSE(invalid.ok());
  // The error names the path as the caller passed it, not its absolute form.
  EXPECT_EQ(invalid.error(),
            (E{E::Parse{test / "invalid.urdf", "XML error: No document element found at line 2 column 1"}}));
  auto world = import_urdf(test / "testWorld.urdf", {});
  ASSERT_FALSE(world.ok());
  EXPECT_EQ(world.error().to_string(), (test / "testWorld.urdf").string() + ": the top element is <world>, not <robot>");

  // Warnings, unlike the errors above, name meshes by absolute normalised path, so the expected
  // texts are built from dir.
  const fs::path dir = fs::absolute(test).lexically_normal();
  const std::string no_inertial = "link \"base_link\" has no <inertial>; assign a material so one can be computed";
  const std::pair<const char*, std::vector<std::string>> imported[] = {
      // A mesh file that is not a mesh still imports: the import only hashes it.
      {"invalid_mesh.urdf", {no_inertial}},
      {"missing_mesh.urdf",
       {"link \"base_link\": this_file_does_not_exist.stl not found at " + (dir / "this_file_does_not_exist.stl").string(),
        no_inertial}},
      {"missing_package.urdf",
       {"package://missing_package not found; used " + (dir / "foo.stl").string(),
        "link \"base_link\": package://missing_package/foo.stl not found at " + (dir / "foo.stl").string(),
        no_inertial}},
      // Only the first shape of a <geometry> counts.
      {"primitive_geometry.urdf", {"link \"base_link\": a sphere visual was dropped (visuals are meshes)"}},
  };
  for (const auto& [file, warnings] : imported) {
    auto r = import_urdf(test / file, {});
    ASSERT_TRUE(r.ok()) << file << ": " << r.error().to_string();
    std::vector<std::string> got;
    for (const W& w : r.value().warnings) got.push_back(w.to_string());
    // Comparing whole lists also checks the order of the warnings and that there are no others.
    EXPECT_EQ(got, warnings) << file;
  }
  auto mesh = import_urdf(test / "invalid_mesh.urdf", {});
  ASSERT_TRUE(mesh.ok());
  // The warnings expected above for this file have no not-found entry, so this compares two real
  // hashes and not two zeros.
  EXPECT_EQ(mesh.value().robot.assets.begin()->second.content_hash, file_hash(test / "invalid_mesh.stl"));
}

TEST(UrdfImportData, Pr2WithMimicAndPrismaticJointsAndNoMeshes) {
  PALVEX_REQUIRE_URDF_DATA(PR2);
  auto r = import_urdf(PR2, {});
  ASSERT_TRUE(r.ok()) << r.error().to_string();
  const Robot& robot = r.value().robot;
  const auto& ws = r.value().warnings;
  EXPECT_EQ(robot.name, "pr2");
  EXPECT_EQ(robot.links.size(), 88u);
  EXPECT_EQ(robot.joints.size(), 87u);
  EXPECT_EQ(robot.links.at(robot.root).name, "base_footprint");
  EXPECT_EQ(count_of<W::MimicDropped>(ws), 6u);
  EXPECT_EQ(count_of<W::SafetyControllerDropped>(ws), 32u);
  // Every mesh reference names the package pr2_description, which is not shipped.
  size_t references = 0;
  // Counts the mesh references kept in the robot. A link whose collision became SameAsVisual adds
  // its visuals only, although its collision references were looked up and warned about too, so
  // the warnings may outnumber this count and the check below uses EXPECT_GE.
  for (const auto& [id, link] : robot.links) {
    references += link.visuals.size();
    if (const auto* m = std::get_if<CollisionPolicy::Meshes>(&link.collision.v)) references += m->list.size();
  }
  // The two counts agree because a reference here first fails its package lookup and then fails to
  // be read.
  EXPECT_EQ(count_of<W::MeshNotFound>(ws), count_of<W::PackageNotFound>(ws));
  EXPECT_GE(count_of<W::MeshNotFound>(ws), references);
  for (const auto& [id, asset] : robot.assets) EXPECT_EQ(asset.content_hash, 0u);
  size_t prismatic = 0;
  for (const auto& [id, joint] : robot.joints) {
    if (joint.kind == JointKind::Prismatic) {
      ++prismatic;
      EXPECT_TRUE(joint.limits.has_value()) << joint.name;
    }
    if (joint.kind == JointKind::Continuous) {
      EXPECT_FALSE(joint.limits.has_value()) << joint.name;
    }
  }
  EXPECT_EQ(prismatic, 5u);
  // The first warning is the first mesh of the first link with one.
  ASSERT_FALSE(ws.empty());
  // The package lookup comes before the read, so its warning precedes the not-found one.
  EXPECT_TRUE(std::holds_alternative<W::PackageNotFound>(ws[0].v));
  EXPECT_EQ(std::get<W::PackageNotFound>(ws[0].v).package, "pr2_description");
}

}  // namespace
}  // namespace palvex
