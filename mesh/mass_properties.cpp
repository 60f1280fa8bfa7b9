#include "mesh/mass_properties.h"

#include <algorithm>
#include <cmath>

#include "mesh/topology.h"

namespace palvex {

namespace {

// Second-moment integrand of one origin tetrahedron over axes a and b (a == b gives S_aa).
inline __attribute__((always_inline)) double second_moment(const P3& p0, const P3& p1, const P3& p2, int a, int b) {
  if (a == b) {
    const double squares = (p0[a] * p0[a] + p1[a] * p1[a]) + p2[a] * p2[a];
    const double cross = (p0[a] * p1[a] + p0[a] * p2[a]) + p1[a] * p2[a];
    return squares / 60.0 + 2.0 * cross / 120.0;
  }
  const double same = (p0[a] * p0[b] + p1[a] * p1[b]) + p2[a] * p2[b];
  const double mixed = ((((p0[a] * p1[b] + p0[a] * p2[b]) + p1[a] * p0[b]) + p1[a] * p2[b]) +
                        p2[a] * p0[b]) +
                       p2[a] * p1[b];
  return same / 60.0 + mixed / 120.0;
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
  return mass_properties(mesh, density, welded_mesh_closed(mesh, weld_positions(mesh.positions)));
}

MeshMassProperties mass_properties(const TriMesh& mesh, double density, bool closed) {
  MeshMassProperties out;
  if (mesh.indices.size() < 3) return out;

  // Sums about the reference point: signed volume, first moments, and the second moments
  // S_xx, S_yy, S_zz, S_xy, S_yz, S_xz.
  const size_t tris = mesh.indices.size() / 3;
  const P3 ref = reference_point(mesh, tris);
  double v = 0.0;
  P3 m{0.0, 0.0, 0.0};
  double sxx = 0.0, syy = 0.0, szz = 0.0, sxy = 0.0, syz = 0.0, sxz = 0.0;
  for (size_t t = 0; t < tris; ++t) {
    const auto [q0, q1, q2] = mesh.triangle(t);
    const P3 p0 = minus(q0, ref), p1 = minus(q1, ref), p2 = minus(q2, ref);
    const P3 c{p1[1] * p2[2] - p1[2] * p2[1], p1[2] * p2[0] - p1[0] * p2[2],
               p1[0] * p2[1] - p1[1] * p2[0]};
    const double p = (p0[0] * c[0] + p0[1] * c[1]) + p0[2] * c[2];
    v += p / 6.0;
    for (int a = 0; a < 3; ++a) m[a] += p / 24.0 * ((p0[a] + p1[a]) + p2[a]);
    sxx += p * second_moment(p0, p1, p2, 0, 0);
    syy += p * second_moment(p0, p1, p2, 1, 1);
    szz += p * second_moment(p0, p1, p2, 2, 2);
    sxy += p * second_moment(p0, p1, p2, 0, 1);
    syz += p * second_moment(p0, p1, p2, 1, 2);
    sxz += p * second_moment(p0, p1, p2, 0, 2);
  }

  out.closed = closed;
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
