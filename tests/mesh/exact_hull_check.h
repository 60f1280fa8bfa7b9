// An exact check that a mesh is the convex hull of a point set, with arithmetic of its own (GMP
// rationals behind a floating-point filter), so that it shares no rounding with the hull it
// judges. Coordinates are read as the exact rationals their doubles denote.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "mesh/tri_mesh.h"

namespace palvex::test {

// Passes when `hull` is a closed convex surface holding every point:
// - every triangle has positive area: (b − a) × (c − a) is not exactly zero;
// - the positions are distinct finite points, each used by a triangle; every edge joins exactly
//   two triangles wound opposite ways; V − E + F = 2; and the surface faces outwards (its
//   enclosed volume is exactly positive);
// - every point lies on or behind the plane of every triangle: ((b − a) × (c − a)) · (p − a) ≤ 0
//   exactly. A point equal to one of `may_lie_outside` may instead lie in front of a plane by a
//   Euclidean distance of at most `tolerance`, also decided exactly.
// Points equal in value (−0.0 as +0.0) are judged once. A failure names the point, the triangle
// and how far in front of it the point lies, with the count and the worst of all such points.
::testing::AssertionResult exact_hull(const TriMesh& hull, const std::vector<P3>& points,
                                      const std::vector<P3>& may_lie_outside = {}, double tolerance = 0.0);

// The largest extent of the points' bounding box, as the hull works it out for its tolerance.
double hull_extent(const std::vector<P3>& points);

// `hull`, convex_hull of `points`, judged by exact_hull: the hull before its flat-vertex pass
// must hold every point exactly, and `hull` must hold every point within the flat pass's
// tolerance of 1e-10 of the extent. A vertex that the pass lets go lies within the tolerance
// outside, and so may the points beside it on the faces it took along; nothing the first hull
// holds can lie further out, since the points within the tolerance of a convex hull make a
// convex set.
::testing::AssertionResult exact_convex_hull(const TriMesh& hull, const std::vector<P3>& points);

}  // namespace palvex::test
