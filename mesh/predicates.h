// Side-of-plane and on-a-line tests decided exactly on double coordinates, as if computed with
// unlimited precision. Each test first evaluates its determinant in floating point and accepts
// the sign when it exceeds a proven bound on that evaluation's rounding; only the few inputs
// within the bound are computed again exactly, as sums of non-overlapping doubles
// (expansions), or as GMP rationals where the coordinates' exponents lie so far apart that
// doubles could underflow or overflow. The convex hull makes every decision about its faces
// through these tests, so its faces cannot disagree with one another about a point.
#pragma once

#include "mesh/tri_mesh.h"

namespace palvex {

// The sign (+1, 0 or −1) of ((b − a) × (c − a)) · (d − a): positive when d lies strictly on
// the side of the plane through a, b and c that the right-hand normal points to, 0 when the four
// points lie exactly in one plane. The coordinates must be finite.
int orient3d(const P3& a, const P3& b, const P3& c, const P3& d);

// Whether a, b and c lie exactly on one line: (b − a) × (c − a) is exactly zero. Finite input.
bool collinear(const P3& a, const P3& b, const P3& c);

// Whether d lies on or below the plane through a, b and c, or above it by a Euclidean distance
// of at most `limit` (≥ 0), decided exactly; a, b and c must not lie on one line. Finite input.
bool within_above(const P3& a, const P3& b, const P3& c, const P3& d, double limit);

namespace predicates_detail {

// The determinant of orient3d evaluated once in plain floating point, whose sign can be wrong.
double orient3d_rounded(const P3& a, const P3& b, const P3& c, const P3& d);
// The sign of orient3d without the floating-point filter: by expansions where the coordinates
// allow it, else by rationals. `rational` forces the rationals.
int orient3d_exact(const P3& a, const P3& b, const P3& c, const P3& d, bool rational = false);

}  // namespace predicates_detail

}  // namespace palvex
