// Welded topology of a triangle mesh: which vertices share a position and which triangle
// lies across each triangle edge. Positions are compared by their exact bit patterns with
// −0.0 read as +0.0, never within a distance. Used by the mesh mass properties (to tell
// whether a mesh is closed), by the circle feature (to walk across edges) and, through
// weld_positions, by the convex hull to find distinct points.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "mesh/tri_mesh.h"

namespace palvex {

// Position keys of a point list: ids[i] is the welded id of points[i]; ids count from 0 in the
// order in which positions first occur, and first[id] is the index of that first occurrence.
struct WeldedPositions {
  std::vector<uint32_t> ids;
  std::vector<uint32_t> first;
};

// Welds a point list by exact bit pattern (−0.0 as +0.0; NaN patterns compare as bits).
// Runs in expected linear time; no hash order reaches the result. At most 2^32 − 1 points.
WeldedPositions weld_positions(const std::vector<P3>& points);

// Drops every point equal to an earlier one (as weld_positions compares them), in place: the
// first of each position stays, in order. Made for lists whose points are mostly distinct.
void keep_distinct_positions(std::vector<P3>& points);

// How the proper triangles of a mesh (three distinct welded corners) close up.
struct MeshClosure {
  // Every welded edge of the proper triangles belongs to exactly two of their edges, and there
  // is at least one proper triangle.
  bool closed = false;
  // Of a closed mesh, the welded edges whose two triangle edges run the same way: across each,
  // one triangle is turned over against its neighbour, so the triangles do not all face the
  // same way and the signed volume they enclose means nothing. 0 for a mesh that is not closed.
  uint64_t same_way_edges = 0;
  bool operator==(const MeshClosure&) const = default;
};

struct MeshTopology {
  // One per vertex: the welded id of its position (see weld_positions).
  std::vector<uint32_t> weld;
  // One per triangle: entry k is the triangle across the edge from corner k to corner k + 1
  // (corner 2 to corner 0 for k = 2), present only when that welded edge belongs to exactly
  // two edges of proper triangles. A degenerate triangle has no neighbours and is no one's.
  std::vector<std::array<std::optional<uint32_t>, 3>> neighbors;
  // The number of distinct welded ids.
  uint64_t welded_count = 0;
  // One per triangle: true when its corners weld to fewer than three distinct ids. Such a
  // triangle has no area and bounds no volume; exporters leave them in closed meshes.
  std::vector<bool> degenerate;

  // Welds the mesh's vertices and links its triangles. The mesh must satisfy the index
  // invariants of TriMesh::validate (a broken one stops the process); a mesh with fewer than
  // three indices gets no neighbour entries.
  static MeshTopology build(const TriMesh& mesh);
  // The same from the weld of the mesh's positions (weld_positions), made once for several
  // users of the welded mesh.
  static MeshTopology build(const TriMesh& mesh, WeldedPositions weld);

  // True when every proper triangle has all three neighbours (false for a mesh without one).
  bool closed() const;
  // The closure of `mesh`, which this topology was built from, from its weld.
  MeshClosure closure(const TriMesh& mesh) const;
};

// The closure of the mesh whose positions gave `welded`, without building the neighbour lists;
// its closed is MeshTopology::build(mesh, welded).closed().
MeshClosure welded_mesh_closure(const TriMesh& mesh, const WeldedPositions& welded);

}  // namespace palvex
