// Mass properties of the solid a closed triangle mesh bounds: volume, mass, centre of mass and
// inertia about the centre of mass at a given density, by the divergence theorem over the
// tetrahedra each triangle forms with a point at the centre of the mesh's bounding box (which
// keeps the digits of a part far from the origin). The link mass properties build on it.
#pragma once

#include <array>

#include "mesh/topology.h"
#include "mesh/tri_mesh.h"

namespace palvex {

struct MeshMassProperties {
  double volume = 0.0;  // absolute enclosed volume (m³ for a mesh in metres)
  double mass = 0.0;    // density × volume
  P3 center_of_mass{0.0, 0.0, 0.0};
  // About the centre of mass, row-major (xx, xy, xz, yx, yy, yz, zx, zy, zz), symmetric; the
  // off-diagonal values are the negated products of inertia (Ixy = −∫ (x − cx)(y − cy) dm).
  std::array<double, 9> inertia{};
  // Every triangle with three distinct corners has all three neighbours in its MeshTopology.
  bool closed = false;
  // Of a closed mesh, the welded edges used twice in the same direction (MeshClosure): when
  // not 0, some triangles face the other way and the values below mean nothing.
  uint64_t same_way_edges = 0;
  bool inverted = false;  // signed volume negative: triangles wind clockwise seen from outside
  bool operator==(const MeshMassProperties&) const = default;
};

// Integrates the mesh at `density` (kg/m³). Never fails: a mesh with fewer than three indices
// gives all zeros with closed and inverted false; a volume of at most 2^-52 gives a zero centre
// and inertia. Reversing every triangle gives the same values with inverted set. Builds the
// mesh's topology afresh on each call. The mesh must satisfy TriMesh's index invariants. The
// values of an open mesh depend on the point the sums are taken about and mean little.
MeshMassProperties mass_properties(const TriMesh& mesh, double density);
// The same with the closed test answered by the caller (the mesh's MeshClosure, from a weld or
// topology made once for several users).
MeshMassProperties mass_properties(const TriMesh& mesh, double density, const MeshClosure& closure);

}  // namespace palvex
