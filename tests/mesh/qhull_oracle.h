// An independent convex hull: qhull's (libqhull_r), for checking convex_hull against a program
// that shares none of its code. qhull merges coplanar facets, so its vertices are the extreme
// points, which is what convex_hull's flat-region pass must leave.
#pragma once

#include <optional>
#include <vector>

#include "mesh/tri_mesh.h"

namespace palvex::test {

struct QhullResult {
  std::vector<P3> vertices;  // sorted, −0.0 read as +0.0, each once
  double volume = 0.0;
};

// The hull of the points, or nothing when qhull finds no three-dimensional hull (fewer than
// four points, all on one line or one plane, or a coordinate that is not finite).
std::optional<QhullResult> qhull_hull(const std::vector<P3>& points);

// The sorted distinct positions of a mesh, as qhull_hull gives them.
std::vector<P3> sorted_positions(const std::vector<P3>& positions);

// The enclosed volume of a closed mesh, summed over the tetrahedra its triangles form with its
// first position.
double enclosed_volume(const TriMesh& mesh);

}  // namespace palvex::test
