// 3-D annotations that the editing tools draw over the view: segments, polylines, arcs, dots and
// labels at world points, and the maths that turns them into screen strokes.
#pragma once

#include "base/math.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace palvex::viewport {

using ScreenPoint = std::array<float, 2>;  // points, Dear ImGui's coordinates
using Rgb8 = std::array<uint8_t, 3>;       // opaque colour

namespace overlay {
struct Segment {
  Rgb8 color{};
  float width = 1;
  Vec3 a{}, b{};
};
struct Polyline {
  Rgb8 color{};
  float width = 1;
  std::vector<Vec3> points;
};
struct Arc {
  Rgb8 color{};
  float width = 1;
  Vec3 centre{}, axis{}, start{};
  double radius = 0;
  double sweep = 0;  // radians, right-handed about the axis
};
struct Dot {
  float radius = 1;
  Rgb8 color{};
  Vec3 point{};
};
// Text in the proportional font of size 12, its bottom-left corner at the projected point plus
// the offset.
struct Label {
  Rgb8 color{};
  Vec3 point{};
  ScreenPoint offset{};
  std::string text;
};
}  // namespace overlay

using Overlay = std::variant<overlay::Segment, overlay::Polyline, overlay::Arc, overlay::Dot, overlay::Label>;

// Points of an arc: n + 1 points from the start direction through the sweep, n = ceil(|sweep| /
// (π/32)) and at least 1. A zero-length axis or start vector counts as the zero vector.
std::vector<Vec3> arc_points(const Vec3& centre, const Vec3& axis, const Vec3& start, double radius, double sweep);
// The same points written into `out` (cleared first), whose storage a caller drawing many arcs
// keeps from one to the next.
void arc_points(const Vec3& centre, const Vec3& axis, const Vec3& start, double radius, double sweep,
                std::vector<Vec3>& out);

// Where a world point lands on the screen, or none when it does not project.
using Projector = std::function<std::optional<ScreenPoint>(const Vec3&)>;

// The pieces of a polyline to stroke: consecutive projecting points form a run; a point that does
// not project ends it; runs shorter than two points are dropped.
std::vector<std::vector<ScreenPoint>> polyline_runs(const std::vector<Vec3>& points, const Projector& project);

// The runs of `polyline_runs` one after another in `points`, and where each ends (one past its
// last point) in `ends`. A caller that strokes many polylines keeps one of these for all of them,
// so that no run costs an allocation.
struct PolylineRuns {
  std::vector<ScreenPoint> points;
  std::vector<size_t> ends;
};

// Fills `out` (cleared first) with the runs of `points`; `project` maps a world point to an
// optional ScreenPoint as a Projector does, called once per point in order.
template <typename Project>
void polyline_runs(std::span<const Vec3> points, const Project& project, PolylineRuns& out) {
  out.points.clear();
  out.ends.clear();
  size_t run_start = 0;
  auto flush = [&] {
    if (out.points.size() - run_start >= 2) {
      out.ends.push_back(out.points.size());
    } else {
      out.points.resize(run_start);
    }
    run_start = out.points.size();
  };
  for (const Vec3& p : points) {
    if (const std::optional<ScreenPoint> s = project(p)) {
      out.points.push_back(*s);
    } else {
      flush();
    }
  }
  flush();
}

}  // namespace palvex::viewport
