// Inertia tensors as their readers get them back: the URDF's numbers are palvex's doubles, and
// both MuJoCos load every MJCF file with palvex's moments, thin plates (exactly on the triangle
// inequality's boundary) and slender rods (a small moment that is a difference of entries)
// included, turned into any frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/math.h"
#include "core/inertial.h"
#include "export/export_driver.h"
#include "export/resolve.h"
#include "export/urdf_in.h"
#include "mesh/mass_properties.h"
#include "mesh/stl.h"
#include "tests/export/mujoco_readers.h"
#include "tests/export/resolve_fixtures.h"
#include "tests/export/urdf_numbers.h"
#include "tests/support/file_text.h"
#include "tests/support/mujoco3.h"
#include "tests/support/temp_dir.h"

namespace palvex {
namespace {

using testing::box_mesh;
using testing::RobotBuilder;
using testing::share;

Quat unit(Quat q) { return quat_normalized(q); }

// The frames the tensors are turned into: none, and turns about one axis and about all three.
const Quat TURNS[] = {{0, 0, 0, 1}, unit({0, 0, 0.38268343236509, 0.92387953251129}),
                      unit({0.3, -0.5, 0.2, 0.8}), unit({0.7, 0.1, -0.4, 0.3})};

// R · tensor · Rᵀ, made exactly symmetric from its lower triangle (the entries URDF writes).
std::array<double, 9> turned(const Quat& q, const std::array<double, 9>& tensor) {
  std::array<double, 9> t = mat3_to_rows(rotate_tensor(quat_to_matrix(q), mat3_from_rows(tensor)));
  t[1] = t[3];
  t[2] = t[6];
  t[5] = t[7];
  return t;
}

std::array<double, 3> sorted(std::array<double, 3> m) {
  std::sort(m.begin(), m.end());
  return m;
}

struct Exported {
  ResolvedModel model;
  std::filesystem::path mjcf, urdf;
};

Exported export_both(const Robot& robot, const BakedMeshes& meshes, const std::filesystem::path& out) {
  ExportOptions options;
  options.format = ExportFormat::Both;
  auto resolved = resolve_model(robot, options, lookup_in(meshes));
  if (!resolved.ok()) {
    ADD_FAILURE() << resolved.error()[0].to_string();
    return {};
  }
  auto written = write_export(resolved.value(), options, out);
  if (!written.ok()) {
    ADD_FAILURE() << written.error().to_string();
    return {};
  }
  return {std::move(resolved).value(), written.value().at(0), written.value().at(1)};
}

// Each reader's principal moments of the body against `moments`, to `tolerance` of each.
void expect_moments(const testing::SeenModel& seen, const std::string& body, std::array<double, 3> moments,
                    double tolerance) {
  SCOPED_TRACE(seen.reader);
  ASSERT_TRUE(seen.loaded) << seen.error;
  ASSERT_TRUE(seen.bodies.contains(body));
  const std::array<double, 3> got = sorted(seen.bodies.at(body).inertia);
  moments = sorted(moments);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], moments[k], tolerance * moments[k]) << k;
}

struct Plate {
  std::string what;
  std::array<double, 9> tensor;
};

// Tensors turned into each frame, of mass 0.1. A thin plate, diag(1/120, 1/120, 1/60): in 64 bits
// the two small moments add up to the large one exactly; and once past the boundary by 5e-10 of
// I3, which palvex's own check allows. MuJoCo refuses each in a full form that drops digits, or
// that it diagonalises itself, one time in three. And a solid, diag(2, 3, 4), at 1e-2 and at
// 1e-11, a part of about a millimetre: MuJoCo's own rotations stop at 1e-12 kg·m², and would
// simulate the small one by its diagonal.
TEST(InertiaReaders, TurnedTensorsReadBackExactlyAndLoadInBothMuJoCosWithTheirMoments) {
  testing::TempDir scratch;
  std::vector<Plate> plates;
  for (const Quat& q : TURNS) {
    const std::string turn = " turned by " + std::to_string(plates.size() / 4);
    for (double past : {0.0, 5e-10}) {
      const std::array<double, 9> diag{1.0 / 120, 0, 0, 0, 1.0 / 120, 0, 0, 0, 1.0 / 60 * (1 + past)};
      plates.push_back({"plate past by " + std::to_string(past) + turn, turned(q, diag)});
    }
    for (double size : {1e-2, 1e-11}) {
      const std::array<double, 9> diag{2 * size, 0, 0, 0, 3 * size, 0, 0, 0, 4 * size};
      plates.push_back({"solid of " + std::to_string(size) + turn, turned(q, diag)});
    }
  }
  std::vector<Exported> exports;
  std::vector<testing::Mujoco3Request> requests;
  for (const Plate& plate : plates) {
    SCOPED_TRACE(plate.what);
    RobotBuilder b;
    b.robot.name = "plate" + std::to_string(exports.size());
    const LinkId l = b.link("plate", b.robot.root, JointKind::Revolute);
    InertialSpec::Override o;
    o.mass = 0.1;
    o.com = {0.01, -0.02, 0.03};
    o.inertia = plate.tensor;
    b.at(l).inertial.v = o;
    b.override_mass(b.robot.root, 1);
    exports.push_back(export_both(b.robot, {}, scratch.path() / b.robot.name));
    ASSERT_FALSE(exports.back().mjcf.empty());
    // The URDF carries palvex's doubles.
    EXPECT_EQ(testing::urdf_inertia(testing::file_text(exports.back().urdf), "plate"), plate.tensor);
    testing::expect_full_tensors(testing::seen_by_mujoco2(exports.back().mjcf), exports.back().model);
    expect_moments(testing::seen_by_mujoco2(exports.back().mjcf), "plate", symmetric_eigenvalues(plate.tensor),
                   1e-9);
    requests.push_back({exports.back().mjcf, {}, 0});
  }
  PALVEX_REQUIRE_MUJOCO3();
  const std::vector<testing::Mujoco3Model> answers = testing::mujoco3_load(requests);
  ASSERT_EQ(answers.size(), plates.size());
  for (size_t i = 0; i < answers.size(); ++i) {
    SCOPED_TRACE(plates[i].what);
    const testing::SeenModel seen = testing::seen_by_mujoco3(answers[i]);
    testing::expect_full_tensors(seen, exports[i].model);
    expect_moments(seen, "plate", symmetric_eigenvalues(plates[i].tensor), 1e-9);
  }
}

// A computed aluminium rod of square section, 1 m long, turned in its link: its small moment is a
// difference of tensor entries some 1e8 times larger. What the readers take is what the written
// STL file holds, each moment to 1e-6 of itself.
TEST(InertiaReaders, SlenderRodsKeepTheirSmallMoment) {
  testing::TempDir scratch;
  struct Rod {
    double side;
    Quat turn;
  } rods[] = {{1e-4, TURNS[1]}, {1e-4, TURNS[2]}, {1e-4, TURNS[3]}, {3e-4, TURNS[2]}, {1e-3, TURNS[3]}};
  std::vector<Exported> exports;
  std::vector<std::array<double, 3>> from_stl;
  std::vector<testing::Mujoco3Request> requests;
  for (const Rod& rod : rods) {
    SCOPED_TRACE("side " + std::to_string(rod.side) + ", turn " + std::to_string(exports.size()));
    RobotBuilder b;
    b.robot.name = "rod" + std::to_string(exports.size());
    const LinkId l = b.link("rod", b.robot.root, JointKind::Revolute);
    const MeshId m = b.asset("/meshes/rod.stl");
    b.visual(l, m, Pose{{0.01, 0.02, 0.03}, rod.turn});
    b.at(l).material = "aluminium";
    b.override_mass(b.robot.root, 1);
    BakedMeshes meshes;
    meshes.emplace(m, share(box_mesh(rod.side / 2, rod.side / 2, 0.5)));
    exports.push_back(export_both(b.robot, meshes, scratch.path() / b.robot.name));
    ASSERT_FALSE(exports.back().mjcf.empty());
    auto stl = load_stl_mesh(exports.back().mjcf.parent_path() / "meshes" / "rod.stl");
    ASSERT_TRUE(stl.ok());
    const MeshMassProperties written = mass_properties(stl.value(), 2700.0);
    from_stl.push_back(symmetric_eigenvalues(written.inertia));
    ASSERT_GT(from_stl.back()[0], 0.0);
    const std::array<double, 3> urdf =
        symmetric_eigenvalues(testing::urdf_inertia(testing::file_text(exports.back().urdf), "rod"));
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(urdf[k], from_stl.back()[k], 1e-6 * from_stl.back()[k]) << "URDF " << k;
    expect_moments(testing::seen_by_mujoco2(exports.back().mjcf), "rod", from_stl.back(), 1e-6);
    requests.push_back({exports.back().mjcf, {}, 0});
  }
  PALVEX_REQUIRE_MUJOCO3();
  const std::vector<testing::Mujoco3Model> answers = testing::mujoco3_load(requests);
  ASSERT_EQ(answers.size(), exports.size());
  for (size_t i = 0; i < answers.size(); ++i) {
    SCOPED_TRACE(exports[i].mjcf.string());
    expect_moments(testing::seen_by_mujoco3(answers[i]), "rod", from_stl[i], 1e-6);
  }
}

// A URDF whose plate inertial is turned by its origin's rpy: the import turns the tensor into
// the link frame, and the MJCF exported from it loads with the plate's moments.
TEST(InertiaReaders, ATurnedPlateImportedFromUrdfExportsToAnMjcfBothMuJoCosLoad) {
  testing::TempDir scratch;
  const std::filesystem::path in = scratch.path() / "plate.urdf";
  std::ofstream(in) << R"(<?xml version="1.0"?>
<robot name="plate">
  <link name="base">
    <inertial><mass value="1"/><inertia ixx="0.1" ixy="0" ixz="0" iyy="0.1" iyz="0" izz="0.1"/></inertial>
  </link>
  <link name="plate">
    <inertial>
      <origin xyz="0.01 0.02 0.03" rpy="0.3 -0.7 1.1"/>
      <mass value="0.1"/>
      <inertia ixx="0.008333333333333333" ixy="0" ixz="0" iyy="0.008333333333333333" iyz="0" izz="0.016666666666666666"/>
    </inertial>
  </link>
  <joint name="hinge" type="revolute">
    <parent link="base"/><child link="plate"/><axis xyz="0 0 1"/>
    <limit lower="-1" upper="1" effort="1" velocity="1"/>
  </joint>
</robot>
)";
  auto imported = import_urdf(in, {});
  ASSERT_TRUE(imported.ok()) << imported.error().to_string();
  const Exported e = export_both(imported.value().robot, {}, scratch.path() / "out");
  ASSERT_FALSE(e.mjcf.empty());
  const std::array<double, 3> plate{1.0 / 120, 1.0 / 120, 1.0 / 60};
  expect_moments(testing::seen_by_mujoco2(e.mjcf), "plate", plate, 1e-9);
  PALVEX_REQUIRE_MUJOCO3();
  expect_moments(testing::seen_by_mujoco3(testing::mujoco3_load(e.mjcf)), "plate", plate, 1e-9);
}

}  // namespace
}  // namespace palvex
