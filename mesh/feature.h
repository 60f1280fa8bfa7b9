// The circle a picked triangle belongs to: the rim of a flat circular face or the cross-section
// of a cylindrical surface, found from the smooth region grown around the triangle. The align
// and place-joint tools snap to it. All results are in the mesh's own coordinates.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "mesh/topology.h"
#include "mesh/tri_mesh.h"

namespace palvex {

struct CircleFeature {
  P3 center{0.0, 0.0, 0.0};
  P3 axis{0.0, 0.0, 1.0};  // unit normal of the circle's plane
  double radius = 0.0;
  double residual = 0.0;   // RMS distance of the fitted points from the circle, in its plane
  uint64_t segments = 0;   // separate angular positions of the points; at least 6
};

// The smooth-surface angle the circle search grows its region with: 70 degrees.
inline constexpr double SMOOTH_REGION_ANGLE = 1.2217304763960306;

// Triangles reachable from the seed across edges whose two normals differ by at most `angle`
// radians, each compared with the triangle it is reached from; ascending, each once. Empty when
// the seed is not a triangle of the mesh or has no usable normal.
std::vector<uint32_t> grow_smooth_region(const TriMesh& mesh, const MeshTopology& topology,
                                         uint32_t seed, double angle);

// The map of welded vertex id to position as a plain list (its order carries no meaning).
std::vector<P3> collect_points(const std::unordered_map<uint32_t, P3>& points);

// The circle of the smooth region around `triangle`, or none when the region yields no circle
// (too few points or angular positions, collinear points, a degenerate pick).
std::optional<CircleFeature> circle_feature_at(const TriMesh& mesh, const MeshTopology& topology,
                                               uint32_t triangle);

}  // namespace palvex
