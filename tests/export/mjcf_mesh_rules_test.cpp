// The mesh rules of MuJoCo 3, which researchers run: it loads no mesh asset with fewer than four
// distinct points or with too little surface area, whatever its geoms do, and refuses one whose
// volume is too small unless it is marked as a shell. palvex refuses the first two for MJCF and
// marks the third; every file it writes loads in MuJoCo 3, and a file that marks no shell loads
// in MuJoCo 2.2.2 as well. On small fixtures, and on the mesh set of a printer program.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "export/export_driver.h"
#include "export/resolve.h"
#include "mesh/stl.h"
#include "tests/export/mujoco_readers.h"
#include "tests/export/resolve_fixtures.h"
#include "tests/mesh/cura_meshes.h"
#include "tests/support/file_text.h"
#include "tests/support/mujoco3.h"
#include "tests/support/real_data.h"
#include "tests/support/temp_dir.h"

namespace palvex {
namespace {

using testing::box_mesh;
using testing::RobotBuilder;
using testing::scaled;
using testing::share;
using testing::TempDir;
using ::testing::HasSubstr;

constexpr const char* SHELL_MARK = " inertia=\"shell\"";

using OneMesh = testing::OneMeshArm;

OneMesh one_mesh(TriMesh mesh, CollisionPolicy policy) {
  OneMesh d = testing::one_mesh_arm(std::move(mesh), policy, 0.25);
  d.robot.name = "one";
  return d;
}

ExportOptions mjcf_options() {
  ExportOptions o;
  o.format = ExportFormat::Mjcf;
  return o;
}

// Two unit squares crossed along the z axis, both planes holding it: the centre of the triangles
// lies in both planes, so every triangle's tetrahedron with it is flat.
TriMesh crossed_blades() {
  TriMesh m;
  m.positions = {{-1, 0, 0}, {1, 0, 0}, {1, 0, 1}, {-1, 0, 1}, {0, -1, 0}, {0, 1, 0}, {0, 1, 1}, {0, -1, 1}};
  m.indices = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
  return m;
}

// The file with the shell marks taken out: what palvex wrote before it marked shells.
std::filesystem::path unmarked_copy(const std::filesystem::path& mjcf) {
  std::string text = testing::file_text(mjcf);
  for (size_t at; (at = text.find(SHELL_MARK)) != std::string::npos;) text.erase(at, std::string(SHELL_MARK).size());
  const std::filesystem::path copy = mjcf.parent_path() / ("unmarked_" + mjcf.filename().string());
  std::ofstream(copy, std::ios::binary) << text;
  return copy;
}

TEST(MjcfMeshRules, MeshesOfFewerThanFourDistinctPointsAreRefusedWithTheirCount) {
  TriMesh triangle;
  triangle.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  triangle.indices = {0, 1, 2};
  TriMesh sliver;  // two distinct corners, one of them twice
  sliver.positions = {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}};
  sliver.indices = {0, 1, 2};
  // Corners that differ as doubles but not as the floats of the STL file.
  TriMesh close = triangle;
  close.positions.push_back({1 + 0x1p-40, 0, 0});
  close.indices.insert(close.indices.end(), {0, 3, 2});
  const std::string three =
      "mesh /meshes/arm.stl: it has 3 distinct points, and MuJoCo loads no mesh with fewer than four; use a "
      "mesh with more points, or remove it from the links, to export MJCF";
  const struct {
    const char* what;
    TriMesh mesh;
    CollisionPolicy policy;
    std::string text;
  } cases[] = {
      {"one triangle as a visual", triangle, {CollisionPolicy::None{}}, three},
      {"one triangle as its own collision", triangle, {CollisionPolicy::SameAsVisual{}}, three},
      {"three points as floats", close, {CollisionPolicy::None{}}, three},
      {"two distinct points", sliver, {CollisionPolicy::None{}},
       "mesh /meshes/arm.stl: it has 2 distinct points, and MuJoCo loads no mesh with fewer than four; use a "
       "mesh with more points, or remove it from the links, to export MJCF"},
  };
  TempDir dir;
  std::vector<testing::Mujoco3Request> requests;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const OneMesh d = one_mesh(c.mesh, c.policy);
    const auto refused = resolve_model(d.robot, mjcf_options(), lookup_in(d.meshes));
    ASSERT_FALSE(refused.ok());
    ASSERT_EQ(refused.error().size(), 1u);
    EXPECT_EQ(refused.error()[0].to_string(), c.text);
    ExportOptions both = mjcf_options();
    both.format = ExportFormat::Both;
    EXPECT_FALSE(resolve_model(d.robot, both, lookup_in(d.meshes)).ok());
    // The file palvex would write without the check is what MuJoCo 3 refuses.
    requests.push_back({testing::mjcf_file(d.robot, d.meshes, dir / std::to_string(requests.size())), {}, 0});
  }
  PALVEX_REQUIRE_MUJOCO3();
  const std::vector<testing::Mujoco3Model> answers = testing::mujoco3_load(requests);
  ASSERT_EQ(answers.size(), requests.size());
  for (size_t i = 0; i < answers.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_FALSE(answers[i].loaded);
    EXPECT_THAT(answers[i].error, HasSubstr("at least 4 vertices required"));
  }
}

TEST(MjcfMeshRules, MeshesTooThinForMuJoCo3AreMarkedAsShellsAndLoad) {
  const struct {
    const char* what;
    TriMesh mesh;
    CollisionPolicy policy;
    std::set<std::string> shells;  // the meshes marked
    bool unmarked_loads;           // MuJoCo 3 loads the file without the marks
  } cases[] = {
      {"flat square", testing::flat_mesh(), {CollisionPolicy::None{}}, {"arm"}, false},
      {"flat square in metres from millimetres", scaled(testing::flat_mesh(), 0.001), {CollisionPolicy::None{}},
       {"arm"}, false},
      // Closed cubes: MuJoCo 3 refuses a volume below 1e-15 unmarked; palvex marks below 1e-12.
      {"8 µm cube", box_mesh(4e-6, 4e-6, 4e-6), {CollisionPolicy::None{}}, {"arm"}, false},
      {"50 µm cube, inside the margin", box_mesh(25e-6, 25e-6, 25e-6), {CollisionPolicy::None{}}, {"arm"}, true},
      {"1 mm cube", box_mesh(0.5e-3, 0.5e-3, 0.5e-3), {CollisionPolicy::None{}}, {}, true},
      {"1 mm cube as its own collision", box_mesh(0.5e-3, 0.5e-3, 0.5e-3), {CollisionPolicy::SameAsVisual{}}, {},
       true},
      {"crossed blades", crossed_blades(), {CollisionPolicy::None{}}, {"arm"}, false},
      {"crossed blades as their own collision", crossed_blades(), {CollisionPolicy::SameAsVisual{}}, {"arm"},
       false},
      // 1 mm square and 0.5 nm thick: the plate and its hull, both too thin.
      {"thin plate with its hull", box_mesh(0.5e-3, 0.5e-3, 0.25e-9), {CollisionPolicy::ConvexHull{}},
       {"arm", "arm_hull"}, false},
  };
  TempDir dir;
  std::vector<testing::Mujoco3Request> requests;
  std::vector<std::filesystem::path> files;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const OneMesh d = one_mesh(c.mesh, c.policy);
    auto model = resolve_model(d.robot, mjcf_options(), lookup_in(d.meshes));
    ASSERT_TRUE(model.ok()) << model.error()[0].to_string();
    EXPECT_EQ(model.value().mjcf_shells, c.shells);
    auto written = write_export(model.value(), mjcf_options(), dir / std::to_string(files.size()));
    ASSERT_TRUE(written.ok()) << written.error().to_string();
    const std::filesystem::path file = written.value().at(0);
    const std::string text = testing::file_text(file);
    for (const std::string& name : c.shells) {
      EXPECT_THAT(text, HasSubstr("<mesh name=\"" + name + "\" file=\"" + name + ".stl\" inertia=\"shell\"/>"));
    }
    const std::string old_error = testing::mujoco2_error(file);
    if (c.shells.empty()) {
      EXPECT_EQ(text.find(SHELL_MARK), std::string::npos);
      EXPECT_EQ(old_error, "");
    } else {
      EXPECT_THAT(old_error, HasSubstr("unrecognized attribute: 'inertia'"));
    }
    files.push_back(file);
    requests.push_back({file, {}, 200});
    requests.push_back({unmarked_copy(file), {}, 0});
  }
  PALVEX_REQUIRE_MUJOCO3();
  const std::vector<testing::Mujoco3Model> answers = testing::mujoco3_load(requests);
  ASSERT_EQ(answers.size(), requests.size());
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    const testing::Mujoco3Model& marked = answers[2 * i];
    ASSERT_TRUE(marked.loaded) << marked.error;
    ASSERT_TRUE(marked.body("arm"));
    EXPECT_EQ(marked.body("arm")->mass, 0.25);  // the mark changes no mass
    EXPECT_EQ(marked.warnings, 0);
    EXPECT_TRUE(marked.finite);
    const testing::Mujoco3Model& unmarked = answers[2 * i + 1];
    EXPECT_EQ(unmarked.loaded, cases[i].unmarked_loads) << unmarked.error;
    if (!cases[i].unmarked_loads) {
      EXPECT_THAT(unmarked.error, HasSubstr("mesh volume is too small"));
    }
  }
}

// The volume that decides the mark is the one MuJoCo 3 computes: scaled to just below and just
// above MuJoCo's least volume by palvex's measure, each mesh is refused and loaded unmarked. On
// an open mesh and a closed one wound both ways, where other measures (the signed volume, or the
// tetrahedra about another centre) put the limit elsewhere.
TEST(MjcfMeshRules, TheVolumeIsTheOneMuJoCo3Measures) {
  TriMesh tent;  // a pyramid without its base
  tent.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5, 0.5, 1}};
  tent.indices = {0, 1, 4, 1, 2, 4, 2, 3, 4, 3, 0, 4};
  TriMesh turned = box_mesh(0.5, 1, 2);  // a box with one face turned inward
  std::swap(turned.indices[1], turned.indices[2]);
  std::swap(turned.indices[4], turned.indices[5]);
  const struct {
    const char* what;
    TriMesh mesh;
  } shapes[] = {{"open pyramid", tent}, {"box with a face turned inward", turned}};
  TempDir dir;
  std::vector<testing::Mujoco3Request> requests;
  for (const auto& shape : shapes) {
    const double unit_volume = stl_surface(shape.mesh, MJCF_MIN_MESH_AREA).volume;
    for (const double factor : {0.97, 1.03}) {
      const double side = std::cbrt(MJCF_MIN_MESH_AREA * factor / unit_volume);
      const OneMesh d = one_mesh(scaled(shape.mesh, side), {CollisionPolicy::None{}});
      const bool checked = false;  // unmarked
      requests.push_back({testing::mjcf_file(d.robot, d.meshes, dir / std::to_string(requests.size()), checked), {}, 0});
    }
  }
  PALVEX_REQUIRE_MUJOCO3();
  const std::vector<testing::Mujoco3Model> answers = testing::mujoco3_load(requests);
  ASSERT_EQ(answers.size(), 4u);
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(shapes[i].what);
    EXPECT_FALSE(answers[2 * i].loaded);
    EXPECT_THAT(answers[2 * i].error, HasSubstr("mesh volume is too small"));
    EXPECT_TRUE(answers[2 * i + 1].loaded) << answers[2 * i + 1].error;
  }
}

// The real meshes of the test data: every cura mesh (printer beds and a nozzle) and every
// surface of OpenFOAM's examples (CFD geometry with flat patches, baffles and blades).
struct RealSet {
  const char* name;
  const char* stamp;  // written by the fetch script once the whole set is there
  std::vector<std::filesystem::path> (*files)();
};

std::vector<std::filesystem::path> cura_files() {
  std::vector<std::filesystem::path> out;
  for (const char* name : test::CURA_MESHES) out.push_back(test::real_data(std::string("cura/") + name));
  return out;
}

std::vector<std::filesystem::path> openfoam_files() {
  std::vector<std::filesystem::path> out;
  for (const auto& e : std::filesystem::directory_iterator(test::real_data("openfoam"))) {
    if (e.is_regular_file() && !e.path().filename().string().starts_with(".")) out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

const RealSet REAL_SETS[] = {{"Cura", "cura/.every-mesh-of-cura_4.13", cura_files},
                             {"OpenFoam", "openfoam/.every-surface-of-openfoam-examples_1912", openfoam_files}};

// Each real mesh on one link with its mass given, with each collision policy that builds on the
// visual, as the file's own units and scaled by 0.001: every MJCF export that palvex writes loads
// in MuJoCo 3, and each that marks no shell in MuJoCo 2.2.2 too. Where palvex refuses MJCF alone,
// MuJoCo 3 refuses the file palvex would have written without its MJCF checks.
class RealMeshesMjcf : public ::testing::TestWithParam<std::tuple<int, int, double>> {};

TEST_P(RealMeshesMjcf, EveryExportLoadsInMuJoCo3AndEveryRefusalIsMuJoCo3s) {
  const auto [set_index, policy_index, scale] = GetParam();
  const RealSet& set = REAL_SETS[set_index];
  const CollisionPolicy policies[] = {{CollisionPolicy::None{}}, {CollisionPolicy::SameAsVisual{}},
                                      {CollisionPolicy::ConvexHull{}}};
  PALVEX_REQUIRE_MESH_DATA(test::real_data(set.stamp));
  TempDir dir;
  std::vector<testing::Mujoco3Request> requests;
  std::vector<std::pair<std::string, bool>> files;  // the mesh, and whether palvex wrote the file
  size_t shells = 0;
  for (const std::filesystem::path& path : set.files()) {
    const std::string name = path.filename().string();
    SCOPED_TRACE(name);
    RobotBuilder b;
    b.robot.name = "part";
    const LinkId l = b.link("arm", b.robot.root, JointKind::Revolute);
    b.override_mass(l, 2);
    const MeshId m = b.asset(path.string(), scale);
    b.visual(l, m);
    b.at(l).collision = policies[policy_index];
    auto model = resolve_from_files(b.robot, mjcf_options());
    const bool written_by_palvex = model.ok();
    if (!model.ok()) {
      // Refused for MJCF only: the same model goes to URDF, and its MJCF file to MuJoCo 3. A mesh
      // too large for MuJoCo 2.2.2's STL reader is left out: MuJoCo 3 reads larger ones.
      const std::vector<ResolveError> problems = model.error();
      ExportOptions urdf;
      urdf.format = ExportFormat::Urdf;
      model = resolve_from_files(b.robot, urdf);
      if (!model.ok() || std::any_of(problems.begin(), problems.end(), [](const ResolveError& e) {
            return std::holds_alternative<ResolveError::MjcfMeshSize>(e.v);
          })) {
        continue;
      }
    }
    auto written = write_export(model.value(), mjcf_options(), dir / test::test_name_of(name));
    ASSERT_TRUE(written.ok()) << written.error().to_string();
    const std::filesystem::path file = written.value().at(0);
    if (written_by_palvex && model.value().mjcf_shells.empty()) {
      EXPECT_EQ(testing::mujoco2_error(file), "");
    }
    shells += !model.value().mjcf_shells.empty();
    requests.push_back({file, {}, 0});
    files.emplace_back(name, written_by_palvex);
  }
  PALVEX_REQUIRE_MUJOCO3();
  const std::vector<testing::Mujoco3Model> answers = testing::mujoco3_load(requests);
  ASSERT_EQ(answers.size(), requests.size());
  size_t refused = 0;
  for (size_t i = 0; i < answers.size(); ++i) {
    SCOPED_TRACE(files[i].first);
    if (files[i].second) {
      ASSERT_TRUE(answers[i].loaded) << answers[i].error;
      ASSERT_TRUE(answers[i].body("arm"));
      EXPECT_EQ(answers[i].body("arm")->mass, 2);
    } else {
      ++refused;
      EXPECT_FALSE(answers[i].loaded) << "palvex refuses a file that MuJoCo 3 loads";
    }
  }
  std::cout << answers.size() - refused << " written, " << shells << " of them marking a shell; " << refused
            << " refused for MJCF alone, as MuJoCo 3 refuses them\n";
}

std::string real_mjcf_name(const ::testing::TestParamInfo<std::tuple<int, int, double>>& info) {
  static const char* const policies[] = {"Visual", "SameAsVisual", "ConvexHull"};
  return std::string(REAL_SETS[std::get<0>(info.param)].name) + "_" + policies[std::get<1>(info.param)] +
         (std::get<2>(info.param) == 1.0 ? "_as_is" : "_by_0_001");
}

INSTANTIATE_TEST_SUITE_P(RealMeshes, RealMeshesMjcf,
                         ::testing::Combine(::testing::Values(0, 1), ::testing::Values(0, 1, 2),
                                            ::testing::Values(1.0, 0.001)),
                         real_mjcf_name);

}  // namespace
}  // namespace palvex
