#include "mesh/feature.h"

#include <gtest/gtest.h>

#include <cmath>

namespace palvex {
namespace {

constexpr double TWO_PI = 6.283185307179586;

P3 ring_point(int j, int s, double r, double z) {
  const double phi = j * TWO_PI / s;
  return {r * std::cos(phi), r * std::sin(phi), z};
}

// A closed cylinder along z with shared vertices: the two cap centres, the bottom ring, the top
// ring; side triangles first, then the top fan, then the bottom fan. Wound counter-clockwise
// seen from outside.
TriMesh shared_cylinder(int s, double r, double l) {
  TriMesh m;
  m.positions.push_back({0, 0, -l / 2});
  m.positions.push_back({0, 0, l / 2});
  for (int j = 0; j < s; ++j) m.positions.push_back(ring_point(j, s, r, -l / 2));
  for (int j = 0; j < s; ++j) m.positions.push_back(ring_point(j, s, r, l / 2));
  auto b = [&](int j) { return static_cast<uint32_t>(2 + j % s); };
  auto t = [&](int j) { return static_cast<uint32_t>(2 + s + j % s); };
  for (int j = 0; j < s; ++j) {
    m.indices.insert(m.indices.end(), {b(j), b(j + 1), t(j + 1), b(j), t(j + 1), t(j)});
  }
  for (int j = 0; j < s; ++j) m.indices.insert(m.indices.end(), {1u, t(j), t(j + 1)});
  for (int j = 0; j < s; ++j) m.indices.insert(m.indices.end(), {0u, b(j + 1), b(j)});
  return m;
}

// A flat fan of n triangles around a centre vertex in the x-y plane.
TriMesh flat_fan(int n, double r) {
  TriMesh m;
  m.positions.push_back({0, 0, 0});
  for (int j = 0; j < n; ++j) m.positions.push_back(ring_point(j, n, r, 0));
  for (int j = 0; j < n; ++j) {
    m.indices.insert(m.indices.end(), {0u, static_cast<uint32_t>(1 + j),
                                       static_cast<uint32_t>(1 + (j + 1) % n)});
  }
  return m;
}

void expect_p3_near(const P3& a, const P3& b, double tol) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], tol) << "component " << k;
}

TEST(CircleFeature, FlatCapOfACylinder) {
  const int s = 32;
  const TriMesh m = shared_cylinder(s, 0.25, 1.0);
  const MeshTopology topo = MeshTopology::build(m);
  const uint32_t first_top = 2 * s, first_bottom = 3 * s;
  for (uint32_t pick : {first_top, first_top + 7}) {
    const auto c = circle_feature_at(m, topo, pick);
    ASSERT_TRUE(c);
    EXPECT_NEAR(c->radius, 0.25, 1e-12);
    EXPECT_NEAR(c->residual, 0.0, 1e-12);
    EXPECT_EQ(c->segments, 32u);
    expect_p3_near(c->center, {0, 0, 0.5}, 1e-12);
    expect_p3_near(c->axis, {0, 0, 1}, 1e-12);
  }
  const auto bottom = circle_feature_at(m, topo, first_bottom + 3);
  ASSERT_TRUE(bottom);
  expect_p3_near(bottom->axis, {0, 0, -1}, 1e-12);
  expect_p3_near(bottom->center, {0, 0, -0.5}, 1e-12);
}

TEST(CircleFeature, CurvedSideOfACylinderWhateverTheWinding) {
  const int s = 32;
  TriMesh m = shared_cylinder(s, 0.25, 1.0);
  TriMesh reversed = m;
  for (size_t t = 0; t < reversed.triangle_count(); ++t) {
    std::swap(reversed.indices[3 * t + 1], reversed.indices[3 * t + 2]);
  }
  for (const TriMesh* mesh : {&m, &reversed}) {
    const MeshTopology topo = MeshTopology::build(*mesh);
    EXPECT_EQ(grow_smooth_region(*mesh, topo, 5, SMOOTH_REGION_ANGLE).size(), 64u);
    const auto c = circle_feature_at(*mesh, topo, 5);
    ASSERT_TRUE(c);
    EXPECT_NEAR(c->radius, 0.25, 1e-12);
    EXPECT_NEAR(c->residual, 0.0, 1e-12);
    EXPECT_EQ(c->segments, 32u);
    expect_p3_near(c->center, {0, 0, 0}, 1e-12);
    expect_p3_near(c->axis, {0, 0, 1}, 1e-12);
  }
}

TEST(CircleFeature, UnsharedVerticesGiveTheWeldedResult) {
  TriMesh m = shared_cylinder(32, 0.25, 1.0);
  const MeshTopology welded_topo = MeshTopology::build(m);
  const auto welded_side = circle_feature_at(m, welded_topo, 5);
  const auto welded_cap = circle_feature_at(m, welded_topo, 70);
  m.flat_shade();  // every triangle with its own three vertices, as STL files are
  const MeshTopology topo = MeshTopology::build(m);
  const auto side = circle_feature_at(m, topo, 5);
  const auto cap = circle_feature_at(m, topo, 70);
  ASSERT_TRUE(side && cap && welded_side && welded_cap);
  EXPECT_EQ(side->segments, welded_side->segments);
  EXPECT_NEAR(side->radius, welded_side->radius, 1e-12);
  EXPECT_EQ(cap->segments, welded_cap->segments);
  EXPECT_NEAR(cap->radius, welded_cap->radius, 1e-12);
}

TEST(CircleFeature, HoleInAPlate) {
  // An annular plate, inner radius 0.1 (the hole), outer 0.4, from z = 0 to z = 0.05; 24
  // segments. Picking the hole's wall finds the hole.
  const int s = 24;
  const double ri = 0.1, ro = 0.4, h = 0.05;
  TriMesh m;
  for (int j = 0; j < s; ++j) m.positions.push_back(ring_point(j, s, ri, h));  // inner top
  for (int j = 0; j < s; ++j) m.positions.push_back(ring_point(j, s, ro, h));  // outer top
  for (int j = 0; j < s; ++j) m.positions.push_back(ring_point(j, s, ri, 0));  // inner bottom
  for (int j = 0; j < s; ++j) m.positions.push_back(ring_point(j, s, ro, 0));  // outer bottom
  auto at = [&](int ringno, int j) { return static_cast<uint32_t>(ringno * s + j % s); };
  for (int j = 0; j < s; ++j) {  // the hole's wall, facing the axis
    m.indices.insert(m.indices.end(), {at(2, j), at(0, j + 1), at(2, j + 1)});
    m.indices.insert(m.indices.end(), {at(2, j), at(0, j), at(0, j + 1)});
  }
  for (int j = 0; j < s; ++j) {  // the top face
    m.indices.insert(m.indices.end(), {at(0, j), at(1, j), at(1, j + 1)});
    m.indices.insert(m.indices.end(), {at(0, j), at(1, j + 1), at(0, j + 1)});
  }
  const MeshTopology topo = MeshTopology::build(m);
  const auto hole = circle_feature_at(m, topo, 3);
  ASSERT_TRUE(hole);
  EXPECT_NEAR(hole->radius, ri, 1e-12);
  EXPECT_NEAR(hole->residual, 0.0, 1e-12);
  EXPECT_EQ(hole->segments, 24u);
  expect_p3_near(hole->center, {0, 0, h / 2}, 1e-12);
  expect_p3_near(hole->axis, {0, 0, 1}, 1e-12);
}

TEST(CircleFeature, ResidualMeasuresTheSpreadAroundTheCircle) {
  // A flat 12-gon whose rim points alternate between radius 1.01 and 0.99. The algebraic fit
  // gives the root mean square radius, √1.0001, and the points lie 0.00995 and 0.01005 off it.
  const int n = 12;
  TriMesh m;
  m.positions.push_back({0, 0, 0});
  for (int j = 0; j < n; ++j) m.positions.push_back(ring_point(j, n, j % 2 ? 0.99 : 1.01, 0));
  for (int j = 0; j < n; ++j) {
    m.indices.insert(m.indices.end(), {0u, static_cast<uint32_t>(1 + j),
                                       static_cast<uint32_t>(1 + (j + 1) % n)});
  }
  const auto c = circle_feature_at(m, MeshTopology::build(m), 0);
  ASSERT_TRUE(c);
  const double radius = std::sqrt(1.0001);
  EXPECT_NEAR(c->radius, radius, 1e-12);
  const double in = 1.01 - radius, out = 0.99 - radius;
  EXPECT_NEAR(c->residual, std::sqrt((in * in + out * out) / 2), 1e-12);
  EXPECT_EQ(c->segments, 12u);
}

TEST(CircleFeature, RefusesWhatIsNoCircle) {
  const TriMesh box = TriMesh::cube(0.5);
  const TriMesh fan5 = flat_fan(5, 1.0), fan6 = flat_fan(6, 1.0);
  EXPECT_FALSE(circle_feature_at(box, MeshTopology::build(box), 0)) << "a box face has 4 corners";
  EXPECT_FALSE(circle_feature_at(fan5, MeshTopology::build(fan5), 0));
  const auto six = circle_feature_at(fan6, MeshTopology::build(fan6), 0);
  ASSERT_TRUE(six);
  EXPECT_EQ(six->segments, 6u);
  EXPECT_FALSE(circle_feature_at(fan6, MeshTopology::build(fan6), 6)) << "index beyond the mesh";

  TriMesh degenerate = fan6;
  degenerate.positions.push_back({2, 0, 0});
  degenerate.indices.insert(degenerate.indices.end(), {1u, 7u, 1u});
  EXPECT_FALSE(circle_feature_at(degenerate, MeshTopology::build(degenerate), 6))
      << "a zero-area pick";

  // Two triangles at a crease under 70 degrees: a curved region, too few angular positions.
  TriMesh crease;
  crease.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0.3}};
  crease.indices = {0, 1, 2, 2, 1, 3};
  const MeshTopology crease_topo = MeshTopology::build(crease);
  EXPECT_EQ(grow_smooth_region(crease, crease_topo, 0, SMOOTH_REGION_ANGLE).size(), 2u);
  EXPECT_FALSE(circle_feature_at(crease, crease_topo, 0));
}

}  // namespace
}  // namespace palvex
