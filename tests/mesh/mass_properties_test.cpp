#include "mesh/mass_properties.h"

#include <gtest/gtest.h>

#include "tests/mesh/mesh_fixtures.h"

namespace palvex {
namespace {

void expect_inertia_near(const std::array<double, 9>& got, const std::array<double, 9>& want,
                         double tol) {
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(got[i], want[i], tol) << "entry " << i;
}

TEST(MeshMassProperties, UnitCube) {
  const MeshMassProperties mp = mass_properties(test::box_mesh(), 1000.0);
  EXPECT_DOUBLE_EQ(mp.volume, 1.0);
  EXPECT_DOUBLE_EQ(mp.mass, 1000.0);
  for (double c : mp.center_of_mass) EXPECT_NEAR(c, 0.0, 1e-15);
  const double d = 1000.0 / 6.0;
  expect_inertia_near(mp.inertia, {d, 0, 0, 0, d, 0, 0, 0, d}, 1e-12);
  EXPECT_TRUE(mp.closed);
  EXPECT_FALSE(mp.inverted);
}

// Corner tetrahedron with legs a = 1, b = 2, c = 3 at density 1000: volume abc/6 = 1, centre
// (a, b, c)/4; about the centre Ixx = ρ abc (b² + c²)/160 and Ixy = +ρ a²b²c/480 (the product
// ∫ (x − cx)(y − cy) dm is negative here, so its negation is positive). Every product differs,
// so a wrong sign or a swapped entry fails.
TEST(MeshMassProperties, TetrahedronWorkedValues) {
  const TriMesh m = test::corner_tetrahedron(1, 2, 3);
  const MeshMassProperties mp = mass_properties(m, 1000.0);
  EXPECT_NEAR(mp.volume, 1.0, 1e-15);
  EXPECT_NEAR(mp.mass, 1000.0, 1e-12);
  EXPECT_NEAR(mp.center_of_mass[0], 0.25, 1e-15);
  EXPECT_NEAR(mp.center_of_mass[1], 0.5, 1e-15);
  EXPECT_NEAR(mp.center_of_mass[2], 0.75, 1e-15);
  const double xx = 487.5, yy = 375.0, zz = 187.5, xy = 25.0, xz = 37.5, yz = 75.0;
  expect_inertia_near(mp.inertia, {xx, xy, xz, xy, yy, yz, xz, yz, zz}, 1e-10);
  EXPECT_TRUE(mp.closed);
  EXPECT_FALSE(mp.inverted);
}

TEST(MeshMassProperties, ReversedWindingGivesTheSameValuesInverted) {
  for (const TriMesh& m : {test::box_mesh({1, 2, 3}, {0.5, -1, 2}), test::corner_tetrahedron(1, 2, 3)}) {
    const MeshMassProperties ccw = mass_properties(m, 7.0);
    const MeshMassProperties cw = mass_properties(test::reversed(m), 7.0);
    EXPECT_TRUE(cw.inverted);
    EXPECT_TRUE(cw.closed);
    EXPECT_NEAR(cw.volume, ccw.volume, 1e-14);
    EXPECT_NEAR(cw.mass, ccw.mass, 1e-12);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(cw.center_of_mass[i], ccw.center_of_mass[i], 1e-14);
    expect_inertia_near(cw.inertia, ccw.inertia, 1e-12);
  }
}

TEST(MeshMassProperties, MovedCubeKeepsItsInertia) {
  const MeshMassProperties mp = mass_properties(test::box_mesh({1, 1, 1}, {1, 2, 3}), 1000.0);
  EXPECT_NEAR(mp.volume, 1.0, 1e-13);
  EXPECT_NEAR(mp.mass, 1000.0, 1e-10);
  EXPECT_NEAR(mp.center_of_mass[0], 1.0, 1e-13);
  EXPECT_NEAR(mp.center_of_mass[1], 2.0, 1e-13);
  EXPECT_NEAR(mp.center_of_mass[2], 3.0, 1e-13);
  const double d = 1000.0 / 6.0;
  expect_inertia_near(mp.inertia, {d, 0, 0, 0, d, 0, 0, 0, d}, 1e-9);
}

// Exporters leave zero-area triangles with a repeated corner in closed meshes; they bound no
// volume and must not make the solid open.
TEST(MeshMassProperties, TriangleWithARepeatedCornerKeepsTheSolidClosed) {
  const TriMesh tetra = test::corner_tetrahedron(1, 2, 3);
  TriMesh m = tetra;
  m.push_triangle(tetra.positions[1], tetra.positions[2], tetra.positions[1]);
  const MeshMassProperties want = mass_properties(tetra, 1000.0);
  const MeshMassProperties got = mass_properties(m, 1000.0);
  EXPECT_TRUE(got.closed);
  EXPECT_NEAR(got.volume, 1.0, 1e-15);
  for (int a = 0; a < 3; ++a) EXPECT_NEAR(got.center_of_mass[a], want.center_of_mass[a], 1e-15);
  expect_inertia_near(got.inertia, want.inertia, 1e-12);
  EXPECT_NEAR(got.inertia[0], 487.5, 1e-10);
}

TEST(MeshMassProperties, OpenMeshIsStillIntegrated) {
  TriMesh m = test::box_mesh();
  m.indices.resize(m.indices.size() - 3);
  const MeshMassProperties mp = mass_properties(m, 1000.0);
  EXPECT_FALSE(mp.closed);
  EXPECT_FALSE(mp.inverted);
  EXPECT_GT(mp.volume, 0.0);
  EXPECT_NE(mp.inertia[0], 0.0);
}

TEST(MeshMassProperties, NoVolumeGivesZeroCentreAndInertia) {
  TriMesh one;
  one.push_triangle({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
  const MeshMassProperties single = mass_properties(one, 1000.0);
  EXPECT_GT(single.volume, 0.0);  // 1/6: one triangle with the origin still spans a volume
  // A flat closed surface: two triangles back to back.
  TriMesh flat;
  flat.positions = {{1, 1, 0}, {2, 1, 0}, {1, 2, 0}};
  flat.indices = {0, 1, 2, 0, 2, 1};
  const MeshMassProperties mp = mass_properties(flat, 1000.0);
  EXPECT_TRUE(mp.closed);
  EXPECT_EQ(mp.volume, 0.0);
  EXPECT_EQ(mp.mass, 0.0);
  EXPECT_EQ(mp.center_of_mass, (P3{0, 0, 0}));
  EXPECT_EQ(mp.inertia, (std::array<double, 9>{}));
  // Fewer than three indices: everything zero, neither closed nor inverted.
  TriMesh two;
  two.positions = {{1, 1, 1}};
  two.indices = {0, 0};
  EXPECT_EQ(mass_properties(two, 1000.0), MeshMassProperties{});
  EXPECT_EQ(mass_properties(TriMesh{}, 1000.0), MeshMassProperties{});
}

}  // namespace
}  // namespace palvex
