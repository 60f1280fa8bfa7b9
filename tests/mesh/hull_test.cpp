#include "mesh/hull_internal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>

#include <sys/resource.h>
#include <unistd.h>

#include "mesh/mesh_file.h"
#include "mesh/stl.h"
#include "mesh/topology.h"
#include "tests/mesh/exact_hull_check.h"
#include "tests/mesh/hull_reference.h"
#include "tests/mesh/qhull_oracle.h"
#include "tests/support/real_data.h"

namespace palvex {
namespace {

std::string hull_error(const std::vector<P3>& pts) {
  const auto r = convex_hull(pts);
  if (r.ok()) return "(a hull)";
  return r.error().to_string();
}


const std::vector<P3> CUBE = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0},
                               {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};

TEST(ConvexHull, FailureTexts) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    std::vector<P3> pts;
    const char* text;
  } cases[] = {
      {{}, "no convex hull: fewer than four distinct points"},
      {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, "no convex hull: fewer than four distinct points"},
      {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-0.0, 0, 0}, {0, 1, 0}},
       "no convex hull: fewer than four distinct points"},
      {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {inf, 0, 0}},
       "no convex hull: fewer than four distinct points"},
      {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, std::nan(""), 0}},
       "no convex hull: fewer than four distinct points"},
      {{{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {-3, -3, -3}, {0.5, 0.5, 0.5}},
       "no convex hull: all points are collinear"},
      {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0.3, 0.7, 0}},
       "no convex hull: all points are coplanar"},
      // Exactly in the tilted plane x + y + z = 1, where rounded distances are not all zero.
      {{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0.375, 0.25, 0.375}, {0.625, 0.125, 0.25}, {-3, 2.5, 1.5}},
       "no convex hull: all points are coplanar"},
      // Exactly on one line far from the origin, where the rounded distance from the line is not 0.
      {{{1e15, 3e15, -2e15}, {1e15 + 1, 3e15 + 3, -2e15 - 2}, {1e15 + 7, 3e15 + 21, -2e15 - 14},
        {1e15 - 5, 3e15 - 15, -2e15 + 10}},
       "no convex hull: all points are collinear"},
      // Off the plane by the least amount a double can hold: a solid, however thin.
      {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0.3, 0.7, 5e-324}}, "(a hull)"},
      {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0.3, 0.7, 5e-11}}, "(a hull)"},
  };
  for (const auto& c : cases) EXPECT_EQ(hull_error(c.pts), c.text);
}

std::string text_of(const Result<TriMesh, MeshError>& r) { return r.ok() ? "(a hull)" : r.error().to_string(); }

// Triangles (0, 1, 2), (0, 2, 3), … over the points: every point a corner.
TriMesh fan_of(const std::vector<P3>& pts) {
  TriMesh m;
  m.positions = pts;
  for (uint32_t i = 1; i + 1 < pts.size(); ++i) m.indices.insert(m.indices.end(), {0, i, i + 1});
  return m;
}

// Only the corners of triangles count, and a coordinate that is not finite is never flat.
TEST(StlCornersFlat, TakesTheCornersOfTrianglesOnly) {
  TriMesh square = fan_of({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  EXPECT_TRUE(stl_corners_flat(square));
  square.positions.push_back({0, 0, 1});  // used by no triangle
  EXPECT_TRUE(stl_corners_flat(square));
  square.indices.insert(square.indices.end(), {0, 1, 4});
  EXPECT_FALSE(stl_corners_flat(square));
  EXPECT_FALSE(stl_corners_flat(fan_of({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, std::nan("")}})));
  EXPECT_FALSE(stl_corners_flat(fan_of({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, INFINITY}})));
  EXPECT_TRUE(stl_corners_flat(TriMesh{}));
  // One plane through the first corners, whatever their order: the line of the first two
  // corners holds the third.
  EXPECT_FALSE(stl_corners_flat(fan_of({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {0, 0, 1}})));
  EXPECT_TRUE(stl_corners_flat(fan_of({{0, 0, 0}, {0, 0, 0}, {2, 0, 0}, {3, 0, 0}, {0, 1, 0}, {5, 7, 0}})));
}

// stl_convex_hull decides on the floats an STL file holds, where convex_hull decides on the
// doubles; the flat check of the same points says what stl_convex_hull refuses as flat.
TEST(StlConvexHull, DecidesOnThePointsTheFileHolds) {
  const double hair = 1 + 1e-12;             // no float lies between it and 1
  const double next = std::nextafter(1.0, 2.0);  // rounds to 1.0f
  const struct {
    const char* what;
    std::vector<P3> pts;
    const char* doubles;
    const char* floats;
  } cases[] = {
      {"a square with a point a hair above it",
       {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}, {0.25, 0.5, hair}},
       "(a hull)", "no convex hull: all points are coplanar"},
      {"points in a plane, one a hair off the line of the others",
       {{0, 0, 1}, {1, 0, 1}, {2, 0, 1}, {0.5, 0, hair}},
       "no convex hull: all points are coplanar", "no convex hull: all points are collinear"},
      {"four points of which two round to one float",
       {{0, 0, 0}, {1, 0, 0}, {next, 0, 0}, {0, 1, 0}},
       "no convex hull: all points are coplanar", "no convex hull: fewer than four distinct points"},
      {"a tetrahedron no float holds",
       {{0.1, 0.2, 0.3}, {1.1, 0.2, 0.3}, {0.1, 1.3, 0.3}, {0.1, 0.2, 1.7}}, "(a hull)", "(a hull)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(text_of(convex_hull(c.pts)), c.doubles);
    const auto hull = stl_convex_hull(c.pts);
    EXPECT_EQ(text_of(hull), c.floats);
    const std::optional<MeshError> flat = stl_flat_points(c.pts, weld_positions(c.pts));
    const bool flat_refusal = std::string(c.floats).find("all points are") != std::string::npos;
    EXPECT_EQ(flat ? flat->to_string() : "(a hull)", flat_refusal ? c.floats : "(a hull)");
    // The corners of a fan of triangles over the points lie in one plane exactly where the floats
    // have no hull.
    EXPECT_EQ(stl_corners_flat(fan_of(c.pts)), !hull.ok());
    if (!hull.ok()) continue;
    const std::vector<P3> floats = stl_points(c.pts, weld_positions(c.pts));
    EXPECT_EQ(test::sorted_positions(hull->positions), test::sorted_positions(floats));
    EXPECT_TRUE(test::exact_convex_hull(*hull, floats));
  }
}

// Hulls the points with room for little more than they take, writes the result's text to
// standard error and exits: 0 when convex_hull returned an error, 1 for a hull, 2 when the
// limit could not be set.
[[noreturn]] void hull_with_little_memory(const std::vector<P3>& pts) {
  long pages = 0;
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1) std::_Exit(2);
  std::fclose(statm);
  const rlim_t budget = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (64 << 20);
  const rlimit limit{budget, budget};
  if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(2);
  const auto r = convex_hull(pts);
  std::fputs(r.ok() ? "a hull" : r.error().to_string().c_str(), stderr);
  std::_Exit(r.ok() ? 1 : 0);
}

// Points that need more memory than the process can get are refused like bad input: the
// window that asked for the hull keeps its unsaved work.
TEST(ConvexHullDeathTest, RunningOutOfMemoryIsAnError) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space limit leaves the address sanitizer no room for its shadow memory";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "an address-space limit leaves the address sanitizer no room for its shadow memory";
#endif
#endif
  std::mt19937_64 rng(7);
  std::normal_distribution<double> gauss(0.0, 1.0);
  std::vector<P3> sphere(1'000'000);
  for (P3& p : sphere) {
    p = {gauss(rng), gauss(rng), gauss(rng)};
    const double l = std::sqrt(dot(p, p));
    for (double& x : p) x /= l;
  }
  // The face list of a hull of a million points alone takes some hundred megabytes.
  EXPECT_EXIT(hull_with_little_memory(sphere), testing::ExitedWithCode(0), "^no convex hull: out of memory$");
}

TEST(ConvexHull, TetrahedronFacesOutwards) {
  const std::vector<P3> pts = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const auto r = convex_hull(pts);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->positions.size(), 4u);
  EXPECT_EQ(r->triangle_count(), 4u);
  EXPECT_TRUE(r->normals.empty());
  EXPECT_TRUE(test::exact_convex_hull(*r, pts));
  for (size_t t = 0; t < 4; ++t) {
    const uint32_t* tri = &r->indices[3 * t];
    uint32_t opposite = 0;
    while (opposite == tri[0] || opposite == tri[1] || opposite == tri[2]) ++opposite;
    const auto [a, b, c] = r->triangle(t);
    EXPECT_LT(dot(cross(sub(b, a), sub(c, a)), sub(r->positions[opposite], a)), 0.0);
  }
}

TEST(ConvexHull, CubeWithFaceAndInnerPoints) {
  std::vector<P3> pts = CUBE;
  std::vector<P3> face_points = {{0.5, 0.5, 0}, {0.5, 0.5, 1}, {0, 0.25, 0.75}, {1, 0.6, 0.2},
                                 {0.3, 0, 0.3}, {0.7, 1, 0.9}};
  pts.insert(pts.end(), face_points.begin(), face_points.end());
  pts.push_back({0.5, 0.5, 0.5});
  pts.push_back({0.1, 0.2, 0.3});
  const auto r = convex_hull(pts);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->positions.size(), 8u);
  EXPECT_EQ(r->triangle_count(), 12u);
  EXPECT_EQ(test::sorted_positions(r->positions), test::sorted_positions(CUBE));
  EXPECT_TRUE(test::exact_convex_hull(*r, pts));
}

TEST(ConvexHull, FlatSidePointIsDroppedEvenAsAStartCorner) {
  // The middle of the bottom side is the first point with the least z, so it is a corner of
  // the initial tetrahedron; the rerun removes it.
  std::vector<P3> pts = {{0.5, 0.5, 0}};
  for (const P3& p : CUBE) pts.push_back(p);
  std::reverse(pts.begin() + 1, pts.end());
  const auto r = convex_hull(pts);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(test::sorted_positions(r->positions), test::sorted_positions(CUBE));
  EXPECT_EQ(*r, *test::reference_hull(pts).mesh);
  EXPECT_TRUE(test::exact_convex_hull(*r, pts));
}

TEST(ConvexHull, FirstSignedZeroIsKept) {
  const std::vector<P3> pts = {{-0.0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.0, 0, 0}};
  const auto r = convex_hull(pts);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->positions.size(), 4u);
  const auto zero = std::find_if(r->positions.begin(), r->positions.end(),
                                 [](const P3& p) { return p[0] == 0 && p[1] == 0 && p[2] == 0; });
  ASSERT_NE(zero, r->positions.end());
  EXPECT_TRUE(std::signbit((*zero)[0]));
}

// How convex_hull's vertices stand to the extreme points (qhull's vertices) of a point set.
enum class Extremes {
  Same,
  // Points in the middle of a hull edge stay vertices (only points inside flat regions are
  // dropped); the solid is the same.
  PlusEdgePoints,
  // Extreme points within the tolerance of a nearly flat side may be dropped with it, and
  // points in the middle of an edge may stay.
  WithinTolerance,
};

struct HullCase {
  std::vector<P3> points;
  Extremes extremes = Extremes::Same;
};

// Point sets of many shapes, generic and degenerate, each hulled by convex_hull and by the
// literal reference (the meshes or failure texts must be identical) and by qhull.
std::vector<HullCase> comparison_inputs() {
  std::vector<HullCase> sets;
  std::mt19937_64 rng(12345);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::normal_distribution<double> gauss(0.0, 1.0);
  auto sphere_point = [&](double r) {
    P3 p{gauss(rng), gauss(rng), gauss(rng)};
    const double l = std::sqrt(dot(p, p));
    return P3{r * p[0] / l, r * p[1] / l, r * p[2] / l};
  };
  for (int round = 0; round < 6; ++round) {
    const int n = 20 + round * 150;
    std::vector<P3> box, ball, sphere, grid, flatish, cylinder, dupes;
    for (int i = 0; i < n; ++i) box.push_back({unit(rng), unit(rng), unit(rng)});
    for (int i = 0; i < n; ++i) {
      const P3 p = sphere_point(1.0);
      const double s = std::cbrt((unit(rng) + 1) / 2);
      ball.push_back({p[0] * s, p[1] * s, p[2] * s});
    }
    for (int i = 0; i < n; ++i) sphere.push_back(sphere_point(2.5));
    // Integer lattice points: many coplanar and collinear quadruples, exact ties everywhere.
    for (int i = 0; i < n; ++i) {
      grid.push_back({double(rng() % 4), double(rng() % 4), double(rng() % (2 + round))});
    }
    // A thin slab: nearly coplanar, and corners that flat sides swallow.
    for (int i = 0; i < n; ++i) flatish.push_back({unit(rng), unit(rng), 1e-3 * unit(rng)});
    // Points on circles: big horizons, coplanar rings.
    for (int i = 0; i < n; ++i) {
      const double a = 2 * M_PI * (rng() % 24) / 24.0;
      cylinder.push_back({std::cos(a), std::sin(a), double(rng() % 3)});
    }
    for (int i = 0; i < n; ++i) {
      const P3 p{double(rng() % 3) - 1, double(rng() % 3) - 1, double(rng() % 3) - 1};
      dupes.push_back({p[0] == 0 && (i % 2) ? -0.0 : p[0], p[1], p[2]});
    }
    sets.push_back({box});
    sets.push_back({ball});
    sets.push_back({sphere});
    sets.push_back({grid, Extremes::PlusEdgePoints});
    sets.push_back({flatish, Extremes::WithinTolerance});
    sets.push_back({cylinder, Extremes::PlusEdgePoints});
    sets.push_back({dupes, Extremes::PlusEdgePoints});
  }
  // A sampled cube surface, as a grid mesh of a box would give.
  std::vector<P3> surface;
  for (int f = 0; f < 6; ++f) {
    for (int i = 0; i <= 8; ++i) {
      for (int j = 0; j <= 8; ++j) {
        P3 p;
        p[f / 2] = (f % 2) ? 1.0 : -1.0;
        p[(f / 2 + 1) % 3] = -1.0 + i / 4.0;
        p[(f / 2 + 2) % 3] = -1.0 + j / 4.0;
        surface.push_back(p);
      }
    }
  }
  sets.push_back({surface, Extremes::PlusEdgePoints});
  std::vector<P3> shuffled = surface;
  std::shuffle(shuffled.begin(), shuffled.end(), rng);
  sets.push_back({shuffled, Extremes::PlusEdgePoints});
  // Degenerate runs: collinear, coplanar and a cloud with a far outlier.
  sets.push_back({{{0, 0, 0}, {1, 2, 3}, {2, 4, 6}, {3, 6, 9}, {-1, -2, -3}}});
  std::vector<P3> plane, outlier;
  for (int i = 0; i < 50; ++i) plane.push_back({unit(rng), unit(rng), 0.0});
  for (int i = 0; i < 200; ++i) outlier.push_back({1e-3 * unit(rng), 1e-3 * unit(rng), 1e-3 * unit(rng)});
  outlier.push_back({1e3, 0, 0});
  sets.push_back({plane});
  sets.push_back({outlier});
  return sets;
}

TEST(ConvexHull, SameMeshAsTheLiteralAlgorithm) {
  const auto cases = comparison_inputs();
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::vector<P3>& set = cases[i].points;
    const test::ReferenceHull want = test::reference_hull(set);
    const auto got = convex_hull(set);
    if (!want.mesh) {
      ASSERT_FALSE(got.ok()) << "set " << i;
      EXPECT_EQ(got.error().to_string(), "no convex hull: " + want.error) << "set " << i;
      continue;
    }
    ASSERT_TRUE(got.ok()) << "set " << i << ": " << got.error().to_string();
    EXPECT_EQ(got->positions, want.mesh->positions) << "set " << i;
    EXPECT_EQ(got->indices, want.mesh->indices) << "set " << i;
    const auto exhaustive = convex_hull_exhaustive(set);
    ASSERT_TRUE(exhaustive.ok());
    EXPECT_EQ(*exhaustive, *want.mesh) << "set " << i;
    EXPECT_TRUE(test::exact_convex_hull(*got, set)) << "set " << i;
  }
}

// qhull, which shares no code with convex_hull, finds the extreme points and the volume of
// their hull; where it finds no solid hull, convex_hull fails too. Either way the hull `got`
// (convex_hull of pts) holds every extreme point within its tolerance, and its volume is
// qhull's within 1e-9 of the largest extent cubed.
void expect_as_qhull(const std::vector<P3>& pts, const Result<TriMesh, MeshError>& got, Extremes extremes) {
  const std::optional<test::QhullResult> want = test::qhull_hull(pts);
  if (!want) {
    EXPECT_FALSE(got.ok()) << "qhull finds no hull";
    return;
  }
  ASSERT_TRUE(got.ok()) << got.error().to_string();
  const std::vector<P3> vertices = test::sorted_positions(got->positions);
  const double volume = test::enclosed_volume(*got);
  auto includes = [](const std::vector<P3>& a, const std::vector<P3>& b) {
    return std::includes(a.begin(), a.end(), b.begin(), b.end());
  };
  switch (extremes) {
    case Extremes::Same:
      EXPECT_EQ(vertices, want->vertices);
      break;
    case Extremes::PlusEdgePoints:
      EXPECT_TRUE(includes(vertices, want->vertices));
      break;
    case Extremes::WithinTolerance:
      break;
  }
  EXPECT_TRUE(test::exact_convex_hull(*got, pts));
  const double extent = test::hull_extent(pts);
  EXPECT_NEAR(volume, want->volume, 1e-9 * extent * extent * extent);
}

TEST(ConvexHull, AsQhull) {
  const auto cases = comparison_inputs();
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("set " + std::to_string(i));
    expect_as_qhull(cases[i].points, convex_hull(cases[i].points), cases[i].extremes);
  }
}

// Among many random points in a ball a few extreme ones come to lie near the plane of a face
// whose neighbours are nearly flat with it; the hull keeps them.
TEST(ConvexHull, RandomBallKeepsEveryExtremePoint) {
  std::mt19937_64 rng(1);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::vector<P3> ball;
  while (ball.size() < 300'000) {
    const P3 p{unit(rng), unit(rng), unit(rng)};
    if (dot(p, p) <= 1.0) ball.push_back(p);
  }
  expect_as_qhull(ball, convex_hull(ball), Extremes::Same);
}

// A hull is a closed surface: every edge shared by exactly two triangles, V − E + F = 2.
void expect_closed_hull(const TriMesh& hull) {
  const MeshTopology topo = MeshTopology::build(hull);
  EXPECT_TRUE(topo.closed());
  EXPECT_EQ(topo.welded_count, hull.positions.size());
  EXPECT_EQ(2 * hull.positions.size(), hull.triangle_count() + 4);
}

TriMesh data_mesh(const std::filesystem::path& p) {
  auto r = load_mesh_file(p);
  EXPECT_TRUE(r.ok()) << r.error().to_string();
  return r.ok() ? std::move(r).value() : TriMesh{};
}

TEST(ConvexHull, RealBunnySameAsTheLiteralMethodAndQhull) {
  const auto p = test::real_data("bunny.obj");
  PALVEX_REQUIRE_MESH_DATA(p);
  const TriMesh bunny = data_mesh(p);
  const auto walk = convex_hull(bunny.positions);
  const auto literal = convex_hull_exhaustive(bunny.positions);
  ASSERT_TRUE(walk.ok() && literal.ok());
  EXPECT_EQ(*walk, *literal);
  expect_closed_hull(*walk);
  expect_as_qhull(bunny.positions, walk, Extremes::Same);
}

// Rounded side tests left a face of this STL seen by an eye that the faces around it did not
// see, and testing every face then cut the surface open; decided exactly, the walk and the test
// of every face find the same faces.
TEST(ConvexHull, RealPterosaurSameAsTheLiteralMethodAndQhull) {
  const auto p = test::real_data("Pterosaur_FDM.stl");
  PALVEX_REQUIRE_MESH_DATA(p);
  const TriMesh ptero = data_mesh(p);
  const auto hull = convex_hull(ptero.positions);
  ASSERT_TRUE(hull.ok());
  expect_closed_hull(*hull);
  expect_as_qhull(ptero.positions, hull, Extremes::WithinTolerance);
  const auto literal = convex_hull_exhaustive(ptero.positions);
  ASSERT_TRUE(literal.ok()) << literal.error().to_string();
  EXPECT_EQ(*hull, *literal);
}

TEST(ConvexHull, GeneratedHullsAreClosed) {
  for (const HullCase& c : comparison_inputs()) {
    const auto hull = convex_hull(c.points);
    if (hull.ok()) expect_closed_hull(*hull);
  }
}

// A plate with a plateau raised by 1e-5 over half its width: the chamfers between them slope by
// 2e-5, within the flat test of the plateau, so the plateau's corners look like vertices inside
// a flat region, yet the plate without them leaves them 1e-5 outside, 50,000 times the
// tolerance. Near-flat CAD parts (printer beds, covers) have such bevels all over.
std::vector<P3> bevelled_plate() {
  std::vector<P3> pts;
  for (double x : {-1.0, 1.0}) {
    for (double y : {-1.0, 1.0}) {
      pts.push_back({x, y, 0.0});
      pts.push_back({x, y, 0.1});
      pts.push_back({x / 2, y / 2, 0.1 + 1e-5});
    }
  }
  // Points on the plateau, the chamfers and inside, as a mesh of the plate would have them.
  for (int i = -4; i <= 4; ++i) {
    pts.push_back({i / 8.0, 0.25, 0.1 + 1e-5});
    pts.push_back({0.75, i / 8.0, 0.1 + 0.5e-5});
    pts.push_back({i / 5.0, i / 9.0, 0.05});
  }
  return pts;
}

TEST(ConvexHull, ShallowBevelCornersStay) {
  for (const double turn : {0.0, 0.3}) {
    SCOPED_TRACE("turned by " + std::to_string(turn));
    std::vector<P3> pts = bevelled_plate();
    for (P3& p : pts) p = {std::cos(turn) * p[0] - std::sin(turn) * p[1], std::sin(turn) * p[0] + std::cos(turn) * p[1], p[2]};
    const auto r = convex_hull(pts);
    ASSERT_TRUE(r.ok()) << r.error().to_string();
    EXPECT_TRUE(test::exact_convex_hull(*r, pts));
    expect_closed_hull(*r);
    EXPECT_EQ(*r, *test::reference_hull(pts).mesh);
    // The corners stay; a point on a plateau edge that was put back with them may stay too.
    expect_as_qhull(pts, r, Extremes::PlusEdgePoints);
  }
}

// Corners of a printer bed's flat underside and rim (single-precision coordinates, as an STL
// holds them), where rounded side decisions bent the surface the wrong way by a hair. In the
// first, a step dropped a rim point below its new faces although the faces beside them left it
// 0.2 outside; in the second, an eye a hair above the underside made a new face that folded back
// over it.
TEST(ConvexHull, RoundingLosesNoPointAndFoldsNoFace) {
  const std::vector<std::vector<std::array<float, 3>>> sets = {
      {{159.698456f, 106.710167f, -5.44722939f}, {159.330139f, 107.500069f, -5.44722939f},
       {158.213928f, 108.830292f, -5.44722939f}, {155.624878f, 105.840652f, -5.44722939f},
       {-153.937561f, -0.204612732f, -5.44722748f}, {155.062439f, -0.204612732f, -5.44722748f},
       {-160.0f, 9.15525889e-05f, -2.0472281f}, {160.0f, 9.15525889e-05f, -2.0472281f},
       {-76.7414932f, -52.9741135f, -5.44722652f}},
      {{155.0f, -109.999886f, -4.04722595f}, {-160.0f, 105.000069f, -4.04722977f},
       {154.499969f, -102.749901f, -5.44722605f}, {-159.698456f, 106.710167f, -5.44722939f},
       {-158.830231f, 108.214012f, -5.44722939f}, {-155.624878f, 105.840652f, -5.44722939f},
       {-158.213943f, 108.830292f, -5.44722939f}, {-156.710114f, -109.698341f, -5.44722557f}},
  };
  for (size_t i = 0; i < sets.size(); ++i) {
    SCOPED_TRACE("set " + std::to_string(i));
    std::vector<P3> pts;
    for (const auto& p : sets[i]) pts.push_back({p[0], p[1], p[2]});
    const auto hull = convex_hull(pts);
    ASSERT_TRUE(hull.ok()) << hull.error().to_string();
    expect_closed_hull(*hull);
    EXPECT_TRUE(test::exact_convex_hull(*hull, pts));
    expect_as_qhull(pts, hull, Extremes::WithinTolerance);
    EXPECT_EQ(*hull, *test::reference_hull(pts).mesh);
    EXPECT_EQ(*hull, *convex_hull_exhaustive(pts));
  }
}

// Printer beds of the cura package: large flat plates with bevels, fillets and holes, whose
// hulls lost corners by up to some tenths of a millimetre. On the first, rounding also made a
// run lose points and fold a face of the flat underside back over its neighbour.
TEST(ConvexHull, RealNearFlatCadMeshesAsQhull) {
  for (const char* name : {"uni_300_platform.stl", "uni_200_platform.stl", "predator_platform.stl",
                           "liquid_platform.stl", "voron0_120_bed.stl", "artillery_genius.stl",
                           "wanhao_110_110_platform.obj"}) {
    SCOPED_TRACE(name);
    const auto p = test::real_data(std::string("cura/") + name);
    PALVEX_REQUIRE_MESH_DATA(p);
    const TriMesh mesh = data_mesh(p);
    const auto hull = convex_hull(mesh.positions);
    ASSERT_TRUE(hull.ok()) << hull.error().to_string();
    expect_closed_hull(*hull);
    EXPECT_TRUE(test::exact_convex_hull(*hull, mesh.positions));
    expect_as_qhull(mesh.positions, hull, Extremes::WithinTolerance);
  }
}

}  // namespace
}  // namespace palvex
