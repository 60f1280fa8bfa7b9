// What the convex hull is made of beyond its one entry: the working face of the literal method
// and the literal method itself, for the hull's own tests.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "base/result.h"
#include "mesh/hull.h"
#include "mesh/tri_mesh.h"

namespace palvex {

// One working face of the hull: its corners (indices into the distinct point list,
// counter-clockwise seen from outside), its plane normal · p = offset, and the points that
// lie above it.
struct HullFace {
  std::vector<uint64_t> outside;  // points assigned to this face, in the order added
  std::array<uint64_t, 3> vertices{};
  P3 normal{0.0, 0.0, 0.0};  // normalize_or_zero((b − a) × (c − a)); zero for a degenerate face
  double offset = 0.0;       // normal · a
  bool alive = true;

  // The face (a, b, c) with an empty outside list; a degenerate face gets the zero normal and
  // offset 0, so no point is ever above it.
  static HullFace make(const std::vector<P3>& points, uint64_t a, uint64_t b, uint64_t c);
  // ((nx·px + ny·py) + nz·pz) − offset; a point is above the face when this exceeds eps.
  double signed_distance(const P3& p) const;
};

// The faces an eye sees are those reached from the first one through faces that see it too:
// on real meshes rounding can leave the eye a hair above a face far from that patch, and
// cutting that face out as well would open the surface.

// Every alive face tested for every eye, horizon edges matched by hash: the literal method,
// quadratic, for checking convex_hull on inputs where both hold a closed surface. Where its
// surface comes apart it stops, once there are more faces than any hull of the points has,
// with "the faces do not close into a hull within rounding"; convex_hull, which falls back to
// this method only after a horizon that meets itself, stops the same way instead of running out
// of memory.
Result<TriMesh, MeshError> convex_hull_exhaustive(const std::vector<P3>& points);

// The hull as convex_hull makes it before the vertices inside flat regions are dropped and the
// rest hulled again: its vertices are the only points that convex_hull may leave outside its
// faces, each within the tolerance of mesh/hull.h.
Result<TriMesh, MeshError> convex_hull_unflattened(const std::vector<P3>& points);

}  // namespace palvex
