// Convex hull of a point set as a triangle mesh: QuickHull with outside sets, every side of a
// face decided exactly (mesh/predicates.h), followed by a pass that drops vertices lying inside
// flat regions of the hull and hulls the remaining vertices again until none is left. Every
// input point lies on or behind the plane of every face, but for vertices that the flat pass
// let go, which lie above a face by at most 1e-10 of the largest bounding-box extent. Every face
// has positive area, and the faces make one closed surface that faces outward. The output is a
// pure function of the input points and their order (vertices numbered by first use, triangles
// in the order the faces were made), so exports stay byte-stable.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/result.h"
#include "mesh/topology.h"
#include "mesh/tri_mesh.h"

namespace palvex {

// The hull of the points, a mesh whose positions are the hull's vertices (bit-exact copies of
// input points), with no normals and triangles wound counter-clockwise seen from outside.
// Points equal by bit pattern (−0.0 as +0.0) count once, the first occurrence kept. Fails with
// MeshError::NoConvexHull and "fewer than four distinct points" (also for non-finite or NaN
// coordinates, or no extent), "all points are collinear" or "all points are coplanar" (all of
// them exactly on one line or in one plane), or "out of memory" when the points need more
// memory than the process can get.
Result<TriMesh, MeshError> convex_hull(const std::vector<P3>& points);

// The same for points already welded: `welded` is weld_positions(points), made once for the
// hull and the mesh's other welded uses.
Result<TriMesh, MeshError> convex_hull(const std::vector<P3>& points, const WeldedPositions& welded);

// The hull that an export writes for a mesh with these positions: convex_hull of the points as
// its binary STL file holds them (stl_points, mesh/stl.h), so that every corner of the hull is
// bit for bit a corner of the written mesh and the hull is convex, closed and holds every corner
// on the very numbers a reader of the files gets. A mesh flat as written fails as flat, even
// where its doubles were not. `welded` is weld_positions(positions), when the caller has it.
Result<TriMesh, MeshError> stl_convex_hull(const std::vector<P3>& positions);
Result<TriMesh, MeshError> stl_convex_hull(const std::vector<P3>& positions, const WeldedPositions& welded);

// The start checks of convex_hull alone, linear in the points: its "all points are collinear" or
// "all points are coplanar" error when at least four distinct points lie exactly on one line or
// in one plane; nothing for fewer distinct points or points that span space; "out of memory" as
// convex_hull gives it. `welded` is weld_positions(points).
std::optional<MeshError> flat_points(const std::vector<P3>& points, const WeldedPositions& welded);
// The same on the points of stl_convex_hull: what a reader of the STL file finds flat.
std::optional<MeshError> stl_flat_points(const std::vector<P3>& positions, const WeldedPositions& welded);

// Whether every corner of the mesh's triangles, as its binary STL file holds them, lies exactly
// in one plane (on one line, or fewer than four distinct corners, included); false for a mesh
// with a coordinate that is not finite. One pass over the corners, which stops at the first one
// off the plane of the first three that span one: a solid is answered within its first faces.
bool stl_corners_flat(const TriMesh& mesh);

}  // namespace palvex
