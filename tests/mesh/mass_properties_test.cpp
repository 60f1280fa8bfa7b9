#include "mesh/mass_properties.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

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

// The exported inertials print every digit, so the sums must round the same way in every
// build: these are the bits the integrals gave when first written, one term at a time in
// triangle order. A division by the integrals' constants turned into a multiplication by their
// reciprocal, a reordered sum or a fused product changes some of them. An uneven sphere of a
// thousand triangles, and the same far from the origin, where the reference point keeps the
// digits.
TEST(MeshMassProperties, ValuesKeepTheirLastBits) {
  TriMesh ball = TriMesh::uv_sphere(24, 0.37);
  for (P3& p : ball.positions) p = {p[0] * 1.3 + 0.25, p[1] * 0.7 - 2.5, p[2] + 11.125};
  TriMesh far = ball;
  for (P3& p : far.positions) p = {p[0] + 812.0, p[1] - 4096.5, p[2] + 33.3};
  struct Case {
    const char* name;
    const TriMesh& mesh;
    double density;
    std::array<double, 14> bits;  // volume, mass, centre of mass, inertia
  };
  const Case cases[] = {
      {"sphere", ball, 1040.0,
       {0x1.80439ef745914p-3, 0x1.8644ad7322a78p+7, 0x1p-2, -0x1.4p+1, 0x1.64p+3, 0x1.f5cd2ed358e21p+2,
        0x1.00351p-53, -0x1.bfe3ffffffffdp-53, 0x1.00351p-53, 0x1.c36f9610544d8p+3, 0x1.2d93cp-52,
        -0x1.bfe3ffffffffdp-53, 0x1.2d93cp-52, 0x1.6c4e350417585p+3}},
      {"far sphere", far, 2700.0,
       {0x1.80439ef74514dp-3, 0x1.fa992612fd92fp+8, 0x1.962p+9, -0x1.003p+12, 0x1.6366666666666p+5,
        0x1.45b03f9f52c29p+4, 0x1.b06bfffffffffp-60, -0x1.6698p-54, 0x1.b06bfffffffffp-60, 0x1.24ffceef84c77p+5,
        -0x1.05b1c00000001p-55, -0x1.6698p-54, -0x1.05b1c00000001p-55, 0x1.d8e584d19d601p+4}},
  };
  for (const Case& c : cases) {
    const MeshMassProperties mp = mass_properties(c.mesh, c.density);
    std::array<double, 14> got{mp.volume, mp.mass};
    std::copy(mp.center_of_mass.begin(), mp.center_of_mass.end(), got.begin() + 2);
    std::copy(mp.inertia.begin(), mp.inertia.end(), got.begin() + 5);
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(std::bit_cast<uint64_t>(got[i]), std::bit_cast<uint64_t>(c.bits[i]))
          << c.name << " value " << i << ": " << std::hexfloat << got[i] << " instead of " << c.bits[i];
    }
  }
}

// A solid's inertia in closed form, independent of the surface integrals: the tetrahedron's
// covariance about its centroid is m/20 · Σ u uᵀ over its corners u (relative to the centroid),
// and the inertia is tr(C)·1 − C.
struct Solid {
  TriMesh mesh;
  double volume;
  P3 centre;
  std::array<double, 9> inertia;  // at density 1
};

Solid tetrahedron(const std::array<P3, 4>& v) {
  Solid s;
  s.mesh.positions = {v.begin(), v.end()};
  const int faces[4][3] = {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}};
  for (int f = 0; f < 4; ++f) {
    uint32_t i = faces[f][0], j = faces[f][1], k = faces[f][2];
    const uint32_t l = 6 - i - j - k;
    P3 e1, e2, e3;
    for (int a = 0; a < 3; ++a) e1[a] = v[j][a] - v[i][a], e2[a] = v[k][a] - v[i][a], e3[a] = v[l][a] - v[i][a];
    const P3 n{e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    if (n[0] * e3[0] + n[1] * e3[1] + n[2] * e3[2] > 0) std::swap(j, k);  // wind away from the fourth corner
    s.mesh.indices.insert(s.mesh.indices.end(), {i, j, k});
  }
  P3 e[3];
  for (int c = 0; c < 3; ++c)
    for (int a = 0; a < 3; ++a) e[c][a] = v[c + 1][a] - v[0][a];
  s.volume = std::abs(e[0][0] * (e[1][1] * e[2][2] - e[1][2] * e[2][1]) -
                      e[0][1] * (e[1][0] * e[2][2] - e[1][2] * e[2][0]) +
                      e[0][2] * (e[1][0] * e[2][1] - e[1][1] * e[2][0])) / 6;
  for (int a = 0; a < 3; ++a) s.centre[a] = (v[0][a] + v[1][a] + v[2][a] + v[3][a]) / 4;
  double cov[3][3] = {};
  for (const P3& p : v) {
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) cov[a][b] += s.volume / 20 * (p[a] - s.centre[a]) * (p[b] - s.centre[b]);
  }
  const double trace = cov[0][0] + cov[1][1] + cov[2][2];
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) s.inertia[3 * a + b] = (a == b ? trace : 0.0) - cov[a][b];
  return s;
}

// A box of edge `edge` has I = m·edge²/6 about every axis through its centre.
Solid cube(double edge) {
  const double m = edge * edge * edge, d = m * edge * edge / 6;
  return Solid{test::box_mesh({edge, edge, edge}), m, {0, 0, 0}, {d, 0, 0, 0, d, 0, 0, 0, d}};
}

// Far from the origin the sums about it would cancel the part's own digits away (a 0.125 m
// cube 8 km out lost a tenth of its inertia). Offsets of 10² to 10⁵ sizes, along a direction
// that touches every axis, keep the closed-form values.
TEST(MeshMassProperties, PartsFarFromTheOriginKeepTheirPrecision) {
  const Solid solids[] = {
      tetrahedron({P3{0.1, -0.05, 0.02}, P3{0.9, 0.1, -0.1}, P3{0.2, 0.7, 0.15}, P3{0.3, 0.25, 0.8}}),
      cube(0.125),
  };
  const P3 direction{0.8, -0.5, 0.33};
  for (const Solid& solid : solids) {
    const Aabb box = solid.mesh.bounds();
    const double size = std::max({box.max[0] - box.min[0], box.max[1] - box.min[1], box.max[2] - box.min[2]});
    const double largest = std::max({solid.inertia[0], solid.inertia[4], solid.inertia[8]});
    for (const double times : {0.0, 1e2, 1e3, 1e4, 1e5, 65000 / 0.125}) {
      SCOPED_TRACE(testing::Message() << "size " << size << ", offset " << times << " sizes");
      TriMesh moved = solid.mesh;
      P3 offset;
      for (int a = 0; a < 3; ++a) offset[a] = times * size * direction[a];
      for (P3& p : moved.positions)
        for (int a = 0; a < 3; ++a) p[a] += offset[a];
      const MeshMassProperties mp = mass_properties(moved, 1.0);
      EXPECT_NEAR(mp.volume, solid.volume, 1e-9 * solid.volume);
      for (int a = 0; a < 3; ++a) EXPECT_NEAR(mp.center_of_mass[a], solid.centre[a] + offset[a], 1e-9 * size);
      expect_inertia_near(mp.inertia, solid.inertia, 1e-9 * largest);
      EXPECT_TRUE(mp.closed);
    }
  }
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

// A face turned over keeps the mesh closed but subtracts the volume it should add: the count of
// edges used twice in one direction tells it apart. A cavity whose triangles face into it, away
// from the solid, is wound consistently and weighs as the solid does: 1000 − 125 kg.
TEST(MeshMassProperties, TurnedOverTrianglesAreCountedAndAConsistentCavityIsNot) {
  const MeshMassProperties turned = mass_properties(test::turned_over(test::box_mesh(), 0, 2), 1000.0);
  EXPECT_TRUE(turned.closed);
  EXPECT_EQ(turned.same_way_edges, 4u);
  EXPECT_EQ(mass_properties(test::box_mesh(), 1000.0).same_way_edges, 0u);
  EXPECT_EQ(mass_properties(test::reversed(test::box_mesh()), 1000.0).same_way_edges, 0u);

  const MeshMassProperties hollow = mass_properties(test::box_with_cavity(1, 0.5), 1000.0);
  EXPECT_TRUE(hollow.closed);
  EXPECT_EQ(hollow.same_way_edges, 0u);
  EXPECT_FALSE(hollow.inverted);
  EXPECT_NEAR(hollow.volume, 0.875, 1e-15);
  EXPECT_NEAR(hollow.mass, 875.0, 1e-12);
  const double d = 1000.0 / 6 - 125.0 * 0.25 / 6;  // the cube's moment less the cavity's
  expect_inertia_near(hollow.inertia, {d, 0, 0, 0, d, 0, 0, 0, d}, 1e-12);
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
  EXPECT_GT(single.volume, 0.0);  // one triangle with the reference point still spans a volume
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
