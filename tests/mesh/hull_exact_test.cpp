// convex_hull judged by the exact check: every point on or behind every face, every face of
// positive area, a closed surface facing outwards. On the whole mesh set of a printer program's
// package, and on small fixtures cut from its meshes or made where rounded side decisions go
// wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "mesh/hull_internal.h"
#include "mesh/mesh_file.h"
#include "tests/mesh/cura_meshes.h"
#include "tests/mesh/exact_hull_check.h"
#include "tests/mesh/qhull_oracle.h"
#include "tests/support/real_data.h"

namespace palvex {
namespace {

void expect_exact_hull(const std::vector<P3>& pts) {
  const auto hull = convex_hull(pts);
  ASSERT_TRUE(hull.ok()) << hull.error().to_string();
  EXPECT_TRUE(test::exact_convex_hull(*hull, pts));
}

std::vector<P3> from_floats(const std::vector<std::array<float, 3>>& floats) {
  std::vector<P3> pts;
  for (const auto& p : floats) pts.push_back({p[0], p[1], p[2]});
  return pts;
}

class CuraMesh : public ::testing::TestWithParam<const char*> {};

// Each hull passes the exact check and holds qhull's volume within 1e-9 of the extent cubed;
// where qhull finds no solid hull, convex_hull fails too.
TEST_P(CuraMesh, HullIsExactAndAsQhull) {
  const auto path = test::real_data(std::string("cura/") + GetParam());
  PALVEX_REQUIRE_MESH_DATA(path);
  const auto mesh = load_mesh_file(path);
  ASSERT_TRUE(mesh.ok()) << mesh.error().to_string();
  const std::vector<P3>& pts = mesh->positions;
  const auto hull = convex_hull(pts);
  const std::optional<test::QhullResult> want = test::qhull_hull(pts);
  if (!want) {
    EXPECT_FALSE(hull.ok()) << "qhull finds no hull";
    return;
  }
  ASSERT_TRUE(hull.ok()) << hull.error().to_string();
  EXPECT_TRUE(test::exact_convex_hull(*hull, pts));
  const double extent = test::hull_extent(pts);
  EXPECT_NEAR(test::enclosed_volume(*hull), want->volume, 1e-9 * extent * extent * extent);
}

INSTANTIATE_TEST_SUITE_P(Cura, CuraMesh, ::testing::ValuesIn(test::CURA_MESHES),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return test::test_name_of(info.param);
                         });

// Points of zav_big.stl (single precision, as the STL holds them) around a side of the hull in
// the plane y = 242.998: rounding turns its face inwards, so that most of the points lie in
// front of it by up to the whole extent.
TEST(ConvexHullExact, FaceOfZavBigFacesOutwards) {
  expect_exact_hull(from_floats({
      {72.498f, -146.43726f, -18.578365f},
      {71.11956f, 242.99802f, -51.42875f},
      {70.82942f, 242.99802f, -51.46813f},
      {-70.72848f, 242.99803f, -51.477615f},
      {-130.52188f, 234.97702f, -18.48228f},
      {134.998f, 242.99802f, -18.484282f},
      {124.88701f, 242.99802f, -18.484282f},
      {164.09622f, 148.43898f, -18.484282f},
      {164.25702f, 165.82658f, -18.484282f},
  }));
}

// Points of ultimaker2go_platform.obj: three nearly collinear corners make a sliver whose plane,
// tilted off the side it belongs to, leaves a point in front of it.
TEST(ConvexHullExact, SliverOfUltimaker2GoLeavesNoPointOutside) {
  expect_exact_hull({
      {-54.263, -64.214, 0.488},
      {-54.276, -64.221, 0.454},
      {-54.288, -64.228, 0.42},
      {35.767, -64.197, 0.553},
      {35.737, -64.214, 0.488},
      {35.724, -64.221, 0.454},
      {35.712, -64.228, 0.42},
  });
}

// A box whose six sides each hold a grid of points exactly in their planes, with points inside.
// Turned by an integer matrix that is six times a rotation, scaled by a power of two and moved
// by a binary fraction, every coordinate stays exact, so the grids stay exactly flat while no
// side is parallel to an axis. Far from the origin, the rounding of a plane's offset outgrows
// the hull's tolerance of the box's size.
struct GriddedBox {
  const char* name;
  bool turned;
  P3 at;
};

std::vector<P3> gridded_box(const GriddedBox& box) {
  constexpr int HX = 8, HY = 6, HZ = 4;
  const int turn[3][3] = {{4, 2, 4}, {2, 4, -4}, {-4, 4, 2}};  // of the quaternion (2, 1, 1, 0)
  std::vector<P3> pts;
  for (int i = -HX; i <= HX; ++i) {
    for (int j = -HY; j <= HY; ++j) {
      for (int k = -HZ; k <= HZ; ++k) {
        const bool side = std::abs(i) == HX || std::abs(j) == HY || std::abs(k) == HZ;
        if (!side && (i + 2 * j + 3 * k) % 5 != 0) continue;
        const int q[3] = {i, j, k};
        P3 p;
        for (int r = 0; r < 3; ++r) {
          const int v = box.turned ? turn[r][0] * q[0] + turn[r][1] * q[1] + turn[r][2] * q[2] : 6 * q[r];
          p[r] = 0.125 * v + box.at[r];
        }
        pts.push_back(p);
      }
    }
  }
  return pts;
}

TEST(ConvexHullExact, BoxWithExactlyFlatGriddedSides) {
  const GriddedBox boxes[] = {
      {"along the axes", false, {0.5, -0.25, 1.0}},
      {"turned", true, {0.5, -0.25, 1.0}},
      {"turned, 2^25 from the origin", true, {0x1p25 + 0.5, -0x1p24, 0x1p23 - 0.25}},
      {"turned, 2^30 from the origin", true, {0x1p30 + 0.5, -0x1p29, 0x1p28 - 0.25}},
  };
  for (const GriddedBox& box : boxes) {
    SCOPED_TRACE(box.name);
    expect_exact_hull(gridded_box(box));
  }
}

// A flat grid in a tilted plane, each point moved by up to four units in the last place above or
// below it, over a few corners far below: the top of the hull is made of points within rounding
// of one plane, where the side of a plane must be decided exactly.
std::vector<P3> grid_within_ulps_of_a_plane() {
  std::vector<P3> pts;
  for (int i = -20; i <= 20; ++i) {
    for (int j = -20; j <= 20; ++j) {
      const double x = 0.75 * i, y = 0.75 * j;
      double z = 0.5 * x + 0.25 * y + 1000.0;  // exact
      const int ulps = static_cast<int>((i * 7 + j * 13 + i * j) % 9 + 9) % 9 - 4;
      for (int u = 0; u < std::abs(ulps); ++u) z = std::nextafter(z, ulps > 0 ? 2000.0 : 0.0);
      pts.push_back({x, y, z});
    }
  }
  for (const double x : {-15.0, 15.0}) {
    for (const double y : {-15.0, 15.0}) pts.push_back({x, y, 900.0});
  }
  return pts;
}

TEST(ConvexHullExact, GridWithinUlpsOfAPlane) { expect_exact_hull(grid_within_ulps_of_a_plane()); }

}  // namespace
}  // namespace palvex
