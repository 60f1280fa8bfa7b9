#include "mesh/topology.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "tests/mesh/mesh_fixtures.h"

namespace palvex {
namespace {

using Nbrs = std::array<std::optional<uint32_t>, 3>;
constexpr std::optional<uint32_t> NO_NEIGHBOUR = std::nullopt;

// Two positions whose hashes agree in every bit the weld table keeps of them, and land in the
// same slot of a small table: they stay two ids, found again as such.
TEST(WeldPositions, PositionsWhoseHashesAgreeStayApart) {
  const P3 a{86152, 0, 0}, b{410002, 0, 0};
  const WeldedPositions w = weld_positions({a, b, a, b, P3{-0.0, 0, 0}, P3{0, 0, 0}});
  EXPECT_EQ(w.ids, (std::vector<uint32_t>{0, 1, 0, 1, 2, 2}));
  EXPECT_EQ(w.first, (std::vector<uint32_t>{0, 1, 4}));
}

// keep_distinct_positions keeps, in order, exactly the points that weld_positions names first:
// the first of each position, its sign of zero and NaN pattern included.
TEST(WeldPositions, KeepingDistinctPositionsInPlaceKeepsTheFirstOfEach) {
  const P3 a{86152, 0, 0}, b{410002, 0, 0};
  const P3 nan{std::nan("1"), 0, 0};
  std::vector<std::vector<P3>> cases = {
      {},
      {a},
      {a, b, a, b, P3{-0.0, 0, 0}, P3{0, 0, 0}},
      {nan, nan, P3{std::nan("2"), 0, 0}, a, a},
  };
  // Many points, most of them distinct, with repeats far apart and near.
  std::vector<P3> many;
  for (int i = 0; i < 5000; ++i) many.push_back({double(i % 1777), double(i % 3), 0.25 * (i % 7)});
  cases.push_back(many);
  for (const std::vector<P3>& pts : cases) {
    SCOPED_TRACE(pts.size());
    std::vector<P3> want;
    for (uint32_t i : weld_positions(pts).first) want.push_back(pts[i]);
    std::vector<P3> kept = pts;
    keep_distinct_positions(kept);
    ASSERT_EQ(kept.size(), want.size());
    for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(std::memcmp(&kept[i], &want[i], sizeof(P3)), 0) << i;
  }
}

TEST(MeshTopology, SingleTriangleHasNoNeighbours) {
  TriMesh m;
  m.push_triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  const MeshTopology topo = MeshTopology::build(m);
  EXPECT_EQ(topo.weld, (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_EQ(topo.welded_count, 3u);
  ASSERT_EQ(topo.neighbors.size(), 1u);
  EXPECT_EQ(topo.neighbors[0], (Nbrs{NO_NEIGHBOUR, NO_NEIGHBOUR, NO_NEIGHBOUR}));
  EXPECT_FALSE(topo.closed());
}

TEST(MeshTopology, EmptyAndTooShortMeshesGetNoNeighbours) {
  TriMesh m;
  m.positions = {{0, 0, 0}, {-0.0, 0, 0}};
  m.indices = {0, 1};
  const MeshTopology topo = MeshTopology::build(m);
  EXPECT_EQ(topo.weld, (std::vector<uint32_t>{0, 0}));
  EXPECT_EQ(topo.welded_count, 1u);
  EXPECT_TRUE(topo.neighbors.empty());
  EXPECT_FALSE(topo.closed());
}

TEST(MeshTopology, ClosedTetrahedronLinksEveryEdgeBothWays) {
  const TriMesh m = test::corner_tetrahedron(1, 2, 3);
  const MeshTopology topo = MeshTopology::build(m);
  EXPECT_TRUE(topo.closed());
  // Faces (0,2,1), (0,1,3), (0,3,2), (1,2,3): edge k runs from corner k to corner k + 1.
  EXPECT_EQ(topo.neighbors[0], (Nbrs{2, 3, 1}));
  EXPECT_EQ(topo.neighbors[1], (Nbrs{0, 3, 2}));
  EXPECT_EQ(topo.neighbors[2], (Nbrs{1, 3, 0}));
  EXPECT_EQ(topo.neighbors[3], (Nbrs{0, 2, 1}));
}

TEST(MeshTopology, UnweldedMeshLinksLikeTheWeldedOne) {
  TriMesh welded = test::box_mesh();
  TriMesh loose = welded;
  loose.flat_shade();  // three vertices per triangle, as a loaded STL has
  // Positions that differ only in the sign of a zero weld together.
  TriMesh signed_zero = test::box_mesh({1, 1, 1}, {0.5, 0.5, 0.5});
  signed_zero.flat_shade();
  for (size_t i = 0; i < signed_zero.positions.size(); i += 2) {
    for (double& x : signed_zero.positions[i]) x = (x == 0.0) ? -0.0 : x;
  }
  const MeshTopology a = MeshTopology::build(welded);
  const MeshTopology b = MeshTopology::build(loose);
  const MeshTopology c = MeshTopology::build(signed_zero);
  EXPECT_EQ(b.welded_count, 8u);
  EXPECT_EQ(c.welded_count, 8u);
  EXPECT_EQ(a.neighbors, b.neighbors);
  EXPECT_EQ(a.neighbors, c.neighbors);
  EXPECT_TRUE(b.closed());
  // Welded ids follow the first occurrence in the vertex list.
  EXPECT_EQ(b.weld[0], 0u);
  EXPECT_EQ(b.weld[1], 1u);
  EXPECT_EQ(b.weld[2], 2u);
  EXPECT_EQ(b.weld[3], 0u);
}

TEST(MeshTopology, OpenBoxHasBorderEdges) {
  TriMesh m = test::box_mesh();
  m.indices.resize(m.indices.size() - 3);
  const MeshTopology topo = MeshTopology::build(m);
  EXPECT_FALSE(topo.closed());
  int missing = 0;
  for (const Nbrs& n : topo.neighbors) {
    for (const auto& e : n) missing += !e;
  }
  EXPECT_EQ(missing, 3);
}

TEST(MeshTopology, EdgeOfThreeTrianglesLinksNone) {
  TriMesh m;
  m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}};
  m.indices = {0, 1, 2, 1, 0, 3, 0, 1, 4};
  const MeshTopology topo = MeshTopology::build(m);
  for (const Nbrs& n : topo.neighbors) EXPECT_EQ(n[0], NO_NEIGHBOUR);
  // Two triangles sharing only the edge (0, 1) with opposite directions link across it.
  m.indices.resize(6);
  const MeshTopology two = MeshTopology::build(m);
  EXPECT_EQ(two.neighbors[0], (Nbrs{1, NO_NEIGHBOUR, NO_NEIGHBOUR}));
  EXPECT_EQ(two.neighbors[1], (Nbrs{0, NO_NEIGHBOUR, NO_NEIGHBOUR}));
}

// A triangle with a repeated corner has no area: it links nothing, and its edges do not count
// against the proper triangles that share them, so it cannot open a closed surface.
TEST(MeshTopology, TriangleWithWeldedCornersLinksNothing) {
  TriMesh alone;
  alone.positions = {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}};
  alone.indices = {0, 1, 2};
  const MeshTopology one = MeshTopology::build(alone);
  EXPECT_EQ(one.welded_count, 2u);
  EXPECT_EQ(one.neighbors[0], (Nbrs{NO_NEIGHBOUR, NO_NEIGHBOUR, NO_NEIGHBOUR}));
  EXPECT_EQ(one.degenerate, (std::vector<bool>{true}));
  EXPECT_FALSE(one.closed());

  // The tetrahedron with two such triangles on its edge 0-1, as separate vertices (loaded
  // from STL) and as shared ones: the same links as the tetrahedron alone, and still closed.
  const TriMesh tetra = test::corner_tetrahedron(1, 2, 3);
  const MeshTopology plain = MeshTopology::build(tetra);
  TriMesh shared = tetra;
  shared.indices.insert(shared.indices.end(), {0, 1, 0, 1, 1, 0});
  TriMesh loose = tetra;
  loose.push_triangle(tetra.positions[1], tetra.positions[0], tetra.positions[0]);
  for (const TriMesh& m : {shared, loose}) {
    const MeshTopology topo = MeshTopology::build(m);
    EXPECT_TRUE(topo.closed());
    ASSERT_GE(topo.neighbors.size(), 5u);
    for (size_t t = 0; t < 4; ++t) EXPECT_EQ(topo.neighbors[t], plain.neighbors[t]) << t;
    for (size_t t = 4; t < topo.neighbors.size(); ++t) {
      EXPECT_EQ(topo.neighbors[t], (Nbrs{NO_NEIGHBOUR, NO_NEIGHBOUR, NO_NEIGHBOUR})) << t;
      EXPECT_TRUE(topo.degenerate[t]);
    }
    EXPECT_FALSE(topo.degenerate[0]);
  }
  // A mesh of such triangles alone bounds nothing.
  TriMesh only;
  only.positions = tetra.positions;
  only.indices = {0, 1, 0, 1, 0, 1};
  EXPECT_FALSE(MeshTopology::build(only).closed());
}

using test::box_mesh;
using test::corner_tetrahedron;
using test::reversed;
using test::turned_over;

// The closed test without neighbour lists agrees with the neighbour lists on every kind of edge,
// and the two count alike the edges of a closed mesh that are used twice in one direction.
TEST(MeshTopology, WeldedClosedTestAgreesWithTheNeighbours) {
  TriMesh open_box = box_mesh();
  open_box.indices.resize(open_box.indices.size() - 3);
  TriMesh unwelded = box_mesh();
  unwelded.flat_shade();
  TriMesh three_on_an_edge = corner_tetrahedron(1, 2, 3);
  three_on_an_edge.indices.insert(three_on_an_edge.indices.end(), {0, 1, 2});
  TriMesh collapsed;  // each pair of its edges links, but one edge has welded ends
  collapsed.positions = {{0, 0, 0}, {1, 0, 0}, {-0.0, 0, 0}};
  collapsed.indices = {0, 1, 2};
  TriMesh unwelded_turned = turned_over(box_mesh(), 0, 2);
  unwelded_turned.flat_shade();
  TriMesh open_turned = turned_over(open_box, 0, 2);
  struct Case {
    const char* name;
    TriMesh mesh;
    bool closed;
    uint64_t same_way = 0;
  } cases[] = {
      {"tetrahedron", corner_tetrahedron(1, 2, 3), true},
      {"box", box_mesh(), true},
      {"unwelded box", unwelded, true},
      {"reversed box", reversed(box_mesh()), true},
      {"box around an inward-facing cavity", test::box_with_cavity(1, 0.5), true},
      {"box with one face turned over", turned_over(box_mesh(), 0, 2), true, 4},
      {"unwelded box with one face turned over", unwelded_turned, true, 4},
      {"box with one triangle turned over", turned_over(box_mesh(), 5, 1), true, 3},
      {"reversed box with one face turned back", turned_over(reversed(box_mesh()), 10, 2), true, 4},
      {"open box", open_box, false},
      {"open box with one face turned over", open_turned, false},
      {"edge of three triangles", three_on_an_edge, false},
      {"welded corners", collapsed, false},
      {"empty", TriMesh{}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MeshTopology topo = MeshTopology::build(c.mesh);
    EXPECT_EQ(topo.closed(), c.closed);
    for (const MeshClosure& got : {topo.closure(c.mesh), welded_mesh_closure(c.mesh, weld_positions(c.mesh.positions))}) {
      EXPECT_EQ(got.closed, c.closed);
      EXPECT_EQ(got.same_way_edges, c.same_way);
    }
  }
}

}  // namespace
}  // namespace palvex
