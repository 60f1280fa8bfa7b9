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
  // offset 0.
  static HullFace make(const std::vector<P3>& points, uint64_t a, uint64_t b, uint64_t c);
  // ((nx·px + ny·py) + nz·pz) − offset, rounded: it chooses a face's eye, the point of its
  // outside list that lies furthest above it, and decides no side.
  double signed_distance(const P3& p) const;
};

// The literal method's way of finding the faces an eye sees: every alive face tested, horizon
// edges matched by hash, for checking convex_hull, which walks over neighbours instead; both
// give the same mesh.
Result<TriMesh, MeshError> convex_hull_exhaustive(const std::vector<P3>& points);

// convex_hull without the pass that drops vertices inside flat regions: the exact hull of the
// points, every point on or behind every face.
Result<TriMesh, MeshError> convex_hull_unflattened(const std::vector<P3>& points);

}  // namespace palvex
