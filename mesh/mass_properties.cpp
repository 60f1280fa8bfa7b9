#include "mesh/mass_properties.h"

#include <algorithm>
#include <cmath>

#include "mesh/topology.h"

namespace palvex {

namespace {

// Two doubles operated on lane by lane: each lane rounds exactly as the same scalar expression
// would, so the sums keep their bits while the divisions, the slowest part of a triangle's
// terms, go two at a time.
typedef double Pair __attribute__((vector_size(16)));

// The second-moment integrands of one origin tetrahedron, as pairs (S_xx, S_yy), (S_zz, S_xy)
// and (S_yz, S_xz). A diagonal one is squares / 60 + 2 · cross / 120 of its axis, a mixed one
// same / 60 + mixed / 120 of its two axes.
struct SecondMoments {
  Pair xx_yy, zz_xy, yz_xz;
};

inline __attribute__((always_inline)) SecondMoments second_moments(const P3& p0, const P3& p1, const P3& p2) {
  const Pair x0{p0[0], p0[1]}, x1{p1[0], p1[1]}, x2{p2[0], p2[1]};  // the x and y axes
  const Pair squares_xy = (x0 * x0 + x1 * x1) + x2 * x2;
  const Pair cross_xy = (x0 * x1 + x0 * x2) + x1 * x2;
  // Lanes (z, x) times (z, y): the squares of z beside the same-corner products of x and y.
  const Pair u0{p0[2], p0[0]}, u1{p1[2], p1[0]}, u2{p2[2], p2[0]};
  const Pair v0{p0[2], p0[1]}, v1{p1[2], p1[1]}, v2{p2[2], p2[1]};
  const Pair same_zz_xy = (u0 * v0 + u1 * v1) + u2 * v2;
  const double cross_z = (p0[2] * p1[2] + p0[2] * p2[2]) + p1[2] * p2[2];
  const double mixed_xy = ((((p0[0] * p1[1] + p0[0] * p2[1]) + p1[0] * p0[1]) + p1[0] * p2[1]) + p2[0] * p0[1]) +
                          p2[0] * p1[1];
  // Lanes (y, x) times (z, z): the axis pairs yz and xz.
  const Pair a0{p0[1], p0[0]}, a1{p1[1], p1[0]}, a2{p2[1], p2[0]};
  const Pair b0{p0[2], p0[2]}, b1{p1[2], p1[2]}, b2{p2[2], p2[2]};
  const Pair same_yz_xz = (a0 * b0 + a1 * b1) + a2 * b2;
  const Pair mixed_yz_xz = ((((a0 * b1 + a0 * b2) + a1 * b0) + a1 * b2) + a2 * b0) + a2 * b1;
  return {squares_xy / 60.0 + 2.0 * cross_xy / 120.0,
          same_zz_xy / 60.0 + Pair{2.0 * cross_z, mixed_xy} / 120.0,
          same_yz_xz / 60.0 + mixed_yz_xz / 120.0};
}

// The centre of the box around the triangles' corners, or the origin when that is not finite.
// The sums are taken about it: about the origin, a part far from it loses the digits of its
// size to those of its distance (the second moments cancel against m·c² at the end).
P3 reference_point(const TriMesh& mesh, size_t tris) {
  P3 lo = mesh.triangle(0)[0], hi = lo;
  for (size_t t = 0; t < tris; ++t) {
    for (const P3& p : mesh.triangle(t)) {
      for (int a = 0; a < 3; ++a) {
        lo[a] = std::min(lo[a], p[a]);
        hi[a] = std::max(hi[a], p[a]);
      }
    }
  }
  P3 r;
  for (int a = 0; a < 3; ++a) {
    r[a] = lo[a] + (hi[a] - lo[a]) / 2;
    if (!std::isfinite(r[a])) return P3{0.0, 0.0, 0.0};
  }
  return r;
}

P3 minus(const P3& a, const P3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

}  // namespace

MeshMassProperties mass_properties(const TriMesh& mesh, double density) {
  if (mesh.indices.size() < 3) return MeshMassProperties{};
  return mass_properties(mesh, density, welded_mesh_closure(mesh, weld_positions(mesh.positions)));
}

MeshMassProperties mass_properties(const TriMesh& mesh, double density, const MeshClosure& closure) {
  MeshMassProperties out;
  if (mesh.indices.size() < 3) return out;

  // Sums about the reference point: signed volume, first moments, and the second moments
  // S_xx, S_yy, S_zz, S_xy, S_yz, S_xz.
  const size_t tris = mesh.indices.size() / 3;
  const P3 ref = reference_point(mesh, tris);
  double v = 0.0;
  P3 m{0.0, 0.0, 0.0};
  Pair xx_yy{0.0, 0.0}, zz_xy{0.0, 0.0}, yz_xz{0.0, 0.0};
  for (size_t t = 0; t < tris; ++t) {
    const auto [q0, q1, q2] = mesh.triangle(t);
    const P3 p0 = minus(q0, ref), p1 = minus(q1, ref), p2 = minus(q2, ref);
    const P3 c{p1[1] * p2[2] - p1[2] * p2[1], p1[2] * p2[0] - p1[0] * p2[2],
               p1[0] * p2[1] - p1[1] * p2[0]};
    const double p = (p0[0] * c[0] + p0[1] * c[1]) + p0[2] * c[2];
    const Pair shares = Pair{p, p} / Pair{6.0, 24.0};  // the volume's and the first moments'
    v += shares[0];
    for (int a = 0; a < 3; ++a) m[a] += shares[1] * ((p0[a] + p1[a]) + p2[a]);
    const SecondMoments s = second_moments(p0, p1, p2);
    xx_yy += p * s.xx_yy;
    zz_xy += p * s.zz_xy;
    yz_xz += p * s.yz_xz;
  }
  const double sxx = xx_yy[0], syy = xx_yy[1], szz = zz_xy[0], sxy = zz_xy[1], syz = yz_xz[0], sxz = yz_xz[1];

  out.closed = closure.closed;
  out.same_way_edges = closure.same_way_edges;
  const double s = v < 0.0 ? -1.0 : 1.0;
  out.inverted = v < 0.0;
  out.volume = s * v;
  out.mass = density * out.volume;
  // Also false for a NaN volume, which then runs through the formulas below.
  if (out.volume <= 0x1p-52) return out;

  // c is the centre relative to the reference point; the inertia about it does not depend on
  // where the sums were taken.
  const P3 c{s * m[0] / out.volume, s * m[1] / out.volume, s * m[2] / out.volume};
  out.center_of_mass = {ref[0] + c[0], ref[1] + c[1], ref[2] + c[2]};
  const double k = s * density;
  const double mass = out.mass;
  const double ixx = k * (syy + szz) - mass * (c[1] * c[1] + c[2] * c[2]);
  const double iyy = k * (sxx + szz) - mass * (c[0] * c[0] + c[2] * c[2]);
  const double izz = k * (sxx + syy) - mass * (c[0] * c[0] + c[1] * c[1]);
  const double ixy = mass * c[0] * c[1] - k * sxy;
  const double ixz = mass * c[2] * c[0] - k * sxz;
  const double iyz = mass * c[1] * c[2] - k * syz;
  out.inertia = {ixx, ixy, ixz, ixy, iyy, iyz, ixz, iyz, izz};
  return out;
}

}  // namespace palvex
