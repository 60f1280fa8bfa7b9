/*
 * Pins the solid generators, the cylinder fit and the ray test to values that can be worked out by
 * hand. The cube and the meshes of the count table go through expect_flat_outward, which checks
 * their layout and the direction of their normals. Finer meshes then go through MeshTopology and
 * mass_properties, which must find them closed, wound outwards and near the analytic solids. The
 * fit and ray tests feed small point sets and single triangles, and share no state with the mesh
 * tests.
 */
#include "mesh/primitives.h"

#include "mesh/mass_properties.h"
#include "mesh/topology.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace palvex {
namespace {

// Every generated triangle owns its three vertices, carries its unit face normal, and that
// normal points away from the origin (degenerate triangles excepted).
void expect_flat_outward(const TriMesh& m) {
  // These asserts guard the indexing below: with indices[i] == i no vertex is shared, so normals[3
  // * t] belongs to triangle t alone. A failed ASSERT leaves this helper but not the test that
  // called it.
  ASSERT_EQ(m.positions.size(), m.indices.size());
  ASSERT_EQ(m.normals.size(), m.positions.size());
  for (size_t i = 0; i < m.indices.size(); ++i) ASSERT_EQ(m.indices[i], i);
  for (size_t t = 0; t < m.triangle_count(); ++t) {
    const auto [a, b, c] = m.triangle(t);
    const P3 n = m.normals[3 * t];
    if (dot(n, n) == 0.0) continue;
    EXPECT_NEAR(dot(n, n), 1.0, 1e-12);
    const P3 centroid{(a[0] + b[0] + c[0]) / 3, (a[1] + b[1] + c[1]) / 3, (a[2] + b[2] + c[2]) / 3};
    // The sign test relies on the solids being convex around the origin: the origin then lies on
    // the inner side of every face plane, so an outward normal has a positive product with any
    // point of its face.
    EXPECT_GT(dot(n, centroid), 0.0) << "triangle " << t;
  }
}

TEST(Primitives, CubeLayout) {
  const TriMesh m = TriMesh::cube(0.5);
  EXPECT_EQ(m.positions.size(), 36u);
  const auto first = m.triangle(0);
  EXPECT_EQ(first[0], (P3{0.5, -0.5, -0.5}));
  EXPECT_EQ(first[1], (P3{0.5, 0.5, -0.5}));
  EXPECT_EQ(first[2], (P3{0.5, 0.5, 0.5}));
  EXPECT_EQ(m.normals[0], (P3{1, 0, 0}));
  EXPECT_EQ(m.normals[35], (P3{0, 0, -1}));
  expect_flat_outward(m);
}

// The counts fit 2n(n/2 - 1) for spheres, with n raised to at least 4 and n/2 rounded down: 5
// gives 10 and 24 gives 528. A capsule has one more band of 2n, so 24 gives 576, and a cylinder
// has 4n.
TEST(Primitives, TriangleCounts) {
  struct Case {
    const char* what;
    TriMesh mesh;
    size_t triangles;
  } cases[] = {
      {"sphere 0", TriMesh::uv_sphere(0, 1.0), 8},
      {"sphere 3", TriMesh::uv_sphere(3, 1.0), 8},
      {"sphere 4", TriMesh::uv_sphere(4, 1.0), 8},
      {"sphere 5", TriMesh::uv_sphere(5, 1.0), 10},
      {"sphere 24", TriMesh::uv_sphere(24, 1.0), 528},
      {"capsule 4", TriMesh::capsule(4, 1.0, 2.0), 16},
      {"capsule 24", TriMesh::capsule(24, 1.0, 2.0), 576},
      {"cylinder 3", TriMesh::cylinder(3, 1.0, 2.0), 12},
      {"cylinder 32", TriMesh::cylinder(32, 1.0, 2.0), 128},
      {"cylinder 0", TriMesh::cylinder(0, 1.0, 2.0), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.mesh.triangle_count(), c.triangles);
    expect_flat_outward(c.mesh);
  }
}

TEST(Primitives, SphereVerticesOnTheSphere) {
  for (unsigned n : {0u, 4u, 24u}) {
    const TriMesh m = TriMesh::uv_sphere(n, 2.5);
    for (const P3& p : m.positions) EXPECT_NEAR(std::sqrt(dot(p, p)), 2.5, 1e-12);
  }
  EXPECT_EQ(TriMesh::uv_sphere(24, 1.0).positions[0], (P3{0, 0, 1}));
}

TEST(Primitives, CapsuleExtentAndPoles) {
  const TriMesh m = TriMesh::capsule(24, 1.0, 2.0);
  for (const P3& p : m.positions) {
    EXPECT_GE(p[2], -2.0);
    EXPECT_LE(p[2], 2.0);
  }
  EXPECT_EQ(m.positions.front(), (P3{0, 0, 2}));
  // Three from the end is the first corner of the last triangle, here the lower pole. The poles
  // lie at l/2 + r = 1 + 1 = 2 from the centre.
  EXPECT_EQ(m.positions[m.positions.size() - 3], (P3{0, 0, -2}));
  // Four segments: one ring per half-sphere, of radius r, at heights ±e.
  const TriMesh four = TriMesh::capsule(4, 1.0, 2.0);
  const auto side = four.triangle(4);  // first band triangle after the 4-triangle top fan
  EXPECT_NEAR(side[0][2], -1.0, 1e-15);
  EXPECT_NEAR(side[2][2], 1.0, 1e-15);
}

TEST(Primitives, ClosedAndMatchingTheAnalyticSolids) {
  constexpr double PI = 3.141592653589793;
  const double r = 0.3, l = 0.8;
  const double sphere_v = 4.0 / 3.0 * PI * r * r * r, cyl_v = PI * r * r * l;
  struct Case {
    const char* what;
    TriMesh mesh;
    // Rotational symmetry about z lets ixx serve for iyy too. For the capsule, each half-sphere's
    // centroid lies 3r/8 beyond its flat face, and the parallel axis theorem gives 0.4r² + l²/4 +
    // 3lr/8 = 0.036 + 0.16 + 0.09 = 0.286 per unit mass.
    double volume, ixx, izz;  // inertia per unit density about the centre
  } cases[] = {
      {"cube", TriMesh::cube(0.5), 1.0, 1.0 / 6.0, 1.0 / 6.0},
      {"sphere", TriMesh::uv_sphere(256, r), sphere_v, 0.4 * sphere_v * r * r,
       0.4 * sphere_v * r * r},
      {"cylinder", TriMesh::cylinder(256, r, l), cyl_v, cyl_v * (3 * r * r + l * l) / 12,
       cyl_v * r * r / 2},
      {"capsule", TriMesh::capsule(256, r, l), cyl_v + sphere_v,
       cyl_v * (l * l / 12 + r * r / 4) + sphere_v * (0.4 * r * r + l * l / 4 + 3 * l * r / 8),
       cyl_v * r * r / 2 + sphere_v * 0.4 * r * r},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Triangles share no indices, so closed() has to pair edges by corner position; a seam whose
    // two sides disagreed would leave the mesh open.
    EXPECT_TRUE(MeshTopology::build(c.mesh).closed());
    const MeshMassProperties mp = mass_properties(c.mesh, 1.0);
    EXPECT_FALSE(mp.inverted);
    // An inscribed n-gon falls short of its circle by about (2π/n)²/6: 0.01% at 256 segments, well
    // within the 0.5% allowed, but 1.1% at 24, which would fail.
    EXPECT_NEAR(mp.volume, c.volume, 0.005 * c.volume);
    EXPECT_NEAR(mp.inertia[0], c.ixx, 0.005 * c.ixx);
    EXPECT_NEAR(mp.inertia[4], c.ixx, 0.005 * c.ixx);
    EXPECT_NEAR(mp.inertia[8], c.izz, 0.005 * c.izz);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(mp.center_of_mass[k], 0.0, 1e-12);
  }
  for (unsigned n : {3u, 4u, 24u}) {
    EXPECT_TRUE(MeshTopology::build(TriMesh::cylinder(n, 1, 1)).closed()) << n;
    EXPECT_TRUE(MeshTopology::build(TriMesh::capsule(n, 1, 1)).closed()) << n;
    EXPECT_TRUE(MeshTopology::build(TriMesh::uv_sphere(n, 1)).closed()) << n;
  }
}

TEST(FitCylinder, BoundingBoxAxisAndRadius) {
  EXPECT_FALSE(fit_cylinder({}).has_value());

  const P3 one[] = {{1, 2, 3}};
  const auto single = fit_cylinder(one);
  ASSERT_TRUE(single);
  EXPECT_EQ(*single, (CylinderFit{{1, 2, 3}, {0, 0, 1}, 0.0, 0.0}));

  std::vector<P3> box, cube;
  for (int i = 0; i < 8; ++i) {
    box.push_back({(i & 1) ? 1.0 : -1.0, (i & 2) ? 0.5 : -0.5, (i & 4) ? 0.5 : -0.5});
    cube.push_back({(i & 1) ? 1.0 : -1.0, (i & 2) ? 1.0 : -1.0, (i & 4) ? 1.0 : -1.0});
  }
  const auto b = fit_cylinder(box);
  EXPECT_EQ(b->axis, (P3{1, 0, 0}));
  EXPECT_EQ(b->length, 2.0);
  EXPECT_NEAR(b->radius, std::sqrt(0.5), 1e-15);
  // Equal extents go to z, as the single point's three zero extents do above.
  EXPECT_EQ(fit_cylinder(cube)->axis, (P3{0, 0, 1}));
}

TEST(FitCylinder, SampledCylinderAlongXWithOffset) {
  // A cylinder of radius 0.3 and length 2 along x, centred at (1, -2, 0.5), sampled on its
  // surface: the fit recovers it to rounding.
  std::vector<P3> pts;
  // With 64 samples a ring reaches both extremes in y and in z, so the middle of the bounding box
  // falls on the true axis.
  for (int i = 0; i <= 10; ++i) {
    for (int j = 0; j < 64; ++j) {
      const double phi = j * 6.283185307179586 / 64;
      pts.push_back({0.2 * i, -2.0 + 0.3 * std::cos(phi), 0.5 + 0.3 * std::sin(phi)});
    }
  }
  // A point on the axis must not change the fit, since the radius is the largest distance and not
  // a mean.
  pts.push_back({1.0, -2.0, 0.5});
  const auto fit = fit_cylinder(pts);
  ASSERT_TRUE(fit);
  EXPECT_EQ(fit->axis, (P3{1, 0, 0}));
  EXPECT_NEAR(fit->center[0], 1.0, 1e-9);
  EXPECT_NEAR(fit->center[1], -2.0, 1e-9);
  EXPECT_NEAR(fit->center[2], 0.5, 1e-9);
  EXPECT_NEAR(fit->radius, 0.3, 1e-9);
  EXPECT_NEAR(fit->length, 2.0, 1e-9);
}

// The NaN must stay out of the box as well as the maximum: in the centre's y it would turn every
// distance into NaN.
TEST(FitCylinder, NanDistancesAreSkipped) {
  const P3 pts[] = {{0, 0, 0}, {0, 0, 1}, {0.5, 0, 0.5}, {0, std::nan(""), 0.5}};
  const auto fit = fit_cylinder(pts);
  ASSERT_TRUE(fit);
  EXPECT_EQ(fit->radius, 0.25);  // the box is x 0..0.5, so the centre sits at x 0.25
}

// The border belongs to the triangle and a hit at distance zero counts, yet a miss by 1e-9 is
// still a miss, so no tolerance that wide may be added.
TEST(RayHitsTriangle, HitsAndMisses) {
  const P3 a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0};
  struct Case {
    const char* what;
    Ray ray;
    bool hit;
  } cases[] = {
      {"straight down", {{0.25, 0.25, 1}, {0, 0, -1}}, true},
      {"pointing away", {{0.25, 0.25, 1}, {0, 0, 1}}, false},
      {"outside the hypotenuse", {{1, 1, 1}, {0, 0, -1}}, false},
      {"parallel to the plane", {{0.25, 0.25, 1}, {1, 0, 0}}, false},
      {"through an edge", {{0.5, 0, 1}, {0, 0, -1}}, true},
      {"through a corner", {{0, 0, 1}, {0, 0, -1}}, true},
      {"through the hypotenuse", {{0.5, 0.5, 1}, {0, 0, -1}}, true},
      {"just outside an edge", {{0.5, -1e-9, 1}, {0, 0, -1}}, false},
      {"starting on the triangle", {{0.25, 0.25, 0}, {0, 0, 1}}, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(ray_hits_triangle(k.ray, a, b, c).has_value(), k.hit);
    EXPECT_EQ(ray_hits_triangle(k.ray, a, c, b).has_value(), k.hit);  // both sides count
  }
  const auto t = ray_hits_triangle({{0.25, 0.25, 2}, {0, 0, -0.5}}, a, b, c);
  ASSERT_TRUE(t);
  EXPECT_DOUBLE_EQ(*t, 4.0);  // the direction need not be unit length
  // This ray passes through the corner a, which would be a hit on a proper triangle; having no
  // area is what rules it out.
  EXPECT_FALSE(ray_hits_triangle({{0, 0, 1}, {0, 0, -1}}, a, b, b));  // degenerate
}

}  // namespace
}  // namespace palvex
