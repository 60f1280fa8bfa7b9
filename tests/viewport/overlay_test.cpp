#include "viewport/overlay.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace palvex::viewport {
namespace {

TEST(ArcPoints, OneSegmentPerFiveAndAHalfDegrees) {
  auto half = arc_points({1, 2, 3}, {0, 0, 2}, {3, 0, 0}, 0.5, std::numbers::pi);
  ASSERT_EQ(half.size(), 33u);
  EXPECT_NEAR(half.front()[0], 1.5, 1e-12);
  EXPECT_NEAR(half.back()[0], 0.5, 1e-12);
  EXPECT_NEAR(half.back()[1], 2.0, 1e-12);
  // Right-handed about +z: a quarter turn from +x lands on +y.
  EXPECT_NEAR(half[16][1], 2.5, 1e-12);
  auto none = arc_points({0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 1, 0);
  ASSERT_EQ(none.size(), 2u);
  EXPECT_EQ(none[0], none[1]);
  // A degenerate start vector collapses the arc onto its centre instead of producing NaN.
  for (const auto& p : arc_points({1, 1, 1}, {0, 0, 1}, {0, 0, 0}, 2, 1)) EXPECT_EQ(p, (Vec3{1, 1, 1}));
  EXPECT_EQ(arc_points({0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 1, std::nan("")).size(), 2u);
}

TEST(PolylineRuns, PointsThatDoNotProjectSplitTheLine) {
  // Points with z < 0 lie behind the camera in this stand-in projection.
  Projector project = [](const Vec3& p) -> std::optional<ScreenPoint> {
    if (p[2] < 0) return std::nullopt;
    return ScreenPoint{float(p[0]), float(p[1])};
  };
  EXPECT_TRUE(polyline_runs({}, project).empty());
  EXPECT_TRUE(polyline_runs({{0, 0, 1}, {1, 0, -1}}, project).empty());                // segment, one end behind
  EXPECT_TRUE(polyline_runs({{0, 0, 1}, {1, 0, -1}, {2, 0, 1}}, project).empty());     // two runs of one point
  auto runs = polyline_runs({{0, 0, 1}, {1, 0, 1}, {2, 0, -1}, {3, 0, 1}, {4, 0, 1}, {5, 0, 1}}, project);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].size(), 2u);
  EXPECT_EQ(runs[1].size(), 3u);
  EXPECT_EQ(runs[1][0], (ScreenPoint{3, 0}));
}

}  // namespace
}  // namespace palvex::viewport
