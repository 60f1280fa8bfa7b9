/*
 * Works out a link's mass, centre and inertia by integrating the meshes of its visual geoms at one
 * density and joining the parts, and judges whether given values are usable. The path runs through
 * link_density, geom_mass_properties for each geom and MassProperties::combine; link_inertial then
 * chooses between computed and given figures. The first failure travels back as an InertialError,
 * except that an Override link drops it. The checks stand apart: link_inertial calls neither
 * check_inertial_spec nor check_inertial, so a caller that wants them runs them itself.
 */
#include "core/inertial.h"

#include <algorithm>
#include <cmath>

#include "core/fk.h"
#include "mesh/mass_properties.h"
#include "base/number_text.h"
#include "base/text.h"
#include "base/total_order.h"

namespace palvex {

namespace {

constexpr double SMALLEST_NORMAL = 0x1p-1022;

std::string moments_text(const std::array<double, 3>& m) {
  return fixed_number(m[0], 3) + ", " + fixed_number(m[1], 3) + ", " + fixed_number(m[2], 3);
}

// One geom's mesh integrated at density d and moved into the link frame: the centre by the
// pose as given (an unnormalised quaternion scales it), the inertia by the unit rotation.
Result<MassProperties, InertialError> geom_mass_properties(const Geom& g, const MeshLookup& meshes,
                                                           double d, const MeshMassFn& mass) {
  // An empty lookup counts as a mesh that is not loaded; calling it would throw
  // std::bad_function_call.
  const TriMesh* mesh = meshes ? meshes(g.mesh) : nullptr;
  if (mesh == nullptr) return err(InertialError{InertialError::MeshNotLoaded{g.id, g.mesh}});
  const MeshMassProperties m = mass ? mass(g.mesh, *mesh, d) : mass_properties(*mesh, d);
  // Closedness is tested before winding, so an open mesh that also has mixed winding is reported
  // as OpenMesh.
  if (!m.closed) return err(InertialError{InertialError::OpenMesh{g.id}});
  // A turned-over part subtracts its volume where it should add it: the mass would be wrong
  // with nothing to show it.
  if (m.same_way_edges != 0) return err(InertialError{InertialError::MixedWinding{g.id, g.mesh, m.same_way_edges}});
  const Mat3 r = quat_to_matrix(quat_normalized(g.pose.r));
  MassProperties part;
  part.mass = m.mass;
  part.com = g.pose.transform_point(m.center_of_mass);
  part.inertia = mat3_to_rows(rotate_tensor(r, mat3_from_rows(m.inertia)));
  return part;
}

}  // namespace

std::string same_way_edges_text(uint64_t edges) {
  return std::to_string(edges) + (edges == 1 ? " edge is" : " edges are") + " used twice in one direction";
}

std::string InertialError::to_string() const {
  // std::visit needs a call operator for every alternative of the variant, so an alternative added
  // without a text here does not compile.
  struct Visitor {
    std::string operator()(const NoMaterial&) const { return "no material and no density override"; }
    std::string operator()(const UnknownMaterial& e) const {
      return "unknown material " + quoted_text(e.name);
    }
    std::string operator()(const MeshNotLoaded& e) const {
      return "geom " + e.geom.to_string() + ": mesh " + e.mesh.to_string() + " is not loaded";
    }
    std::string operator()(const OpenMesh& e) const {
      return "geom " + e.geom.to_string() +
             ": the mesh is not closed, so its mass properties are meaningless";
    }
    std::string operator()(const NoVolume&) const {
      return "the geoms enclose no volume to scale to the mass";
    }
    std::string operator()(const NonPositiveMass& e) const {
      return "mass " + plain_number(e.mass) + " is not positive";
    }
    std::string operator()(const NonFinite&) const { return "the inertial has a non-finite value"; }
    std::string operator()(const NotSymmetric&) const { return "the inertia tensor is not symmetric"; }
    std::string operator()(const NotPositiveDefinite& e) const {
      return "the inertia tensor is not positive-definite (principal moments " +
             moments_text(e.moments) + ")";
    }
    std::string operator()(const TriangleInequality& e) const {
      return "the principal moments " + moments_text(e.moments) +
             " violate the triangle inequality (I1 + I2 \u2265 I3)";
    }
    std::string operator()(const MixedWinding& e) const {
      return "geom " + e.geom.to_string() + ": the triangles of mesh " + e.mesh.to_string() +
             " do not all face the same way (" + same_way_edges_text(e.edges) +
             "), so its mass properties are meaningless";
    }
    std::string operator()(const BadDensity& e) const {
      return "density override " + plain_number(e.density) + " is not a positive finite number";
    }
  };
  return std::visit(Visitor{}, v);
}

MassProperties MassProperties::combine(const std::vector<MassProperties>& parts) {
  double total = 0.0;
  for (const MassProperties& p : parts) total += p.mass;
  // Also keeps the division by total away from zero. NaN compares false and runs on, so a bad part
  // shows in the result instead of turning into zeros.
  if (total <= 0.0) return MassProperties{};
  Vec3 c{0.0, 0.0, 0.0};
  for (const MassProperties& p : parts) {
    for (int k = 0; k < 3; ++k) c[k] += p.mass * p.com[k];
  }
  for (double& x : c) x /= total;
  std::array<double, 9> inertia{};
  for (const MassProperties& p : parts) {
    // Parallel-axis shift from the part's own centre to the common one. Two 1 kg parts at x = 0
    // and x = 2 give c = 1 and dx = -1 and 1, so each adds 1 to the yy and zz moments and nothing
    // to xx.
    const double dx = p.com[0] - c[0], dy = p.com[1] - c[1], dz = p.com[2] - c[2];
    const double m = p.mass;
    const std::array<double, 9> shift{m * (dy * dy + dz * dz), -(m * dx * dy), -(m * dx * dz),
                                      -(m * dx * dy),          m * (dx * dx + dz * dz), -(m * dy * dz),
                                      -(m * dx * dz),          -(m * dy * dz), m * (dx * dx + dy * dy)};
    for (int e = 0; e < 9; ++e) inertia[e] += p.inertia[e] + shift[e];
  }
  return MassProperties{total, c, inertia};
}

MeshLookup mesh_lookup(const std::map<MeshId, std::shared_ptr<const TriMesh>>& meshes) {
  return [&meshes](MeshId id) -> const TriMesh* {
    const auto it = meshes.find(id);
    return it == meshes.end() ? nullptr : it->second.get();
  };
}

Result<double, InertialError> link_density(const Link& link,
                                           const std::map<std::string, Material>& materials) {
  if (const auto* computed = std::get_if<InertialSpec::Computed>(&link.inertial.v)) {
    // Returned before the material is looked at, so a Computed link with an override needs no
    // material. A link with another kind of spec goes straight to the material.
    if (computed->density_override) return *computed->density_override;
  }
  if (!link.material) return err(InertialError{InertialError::NoMaterial{}});
  const auto it = materials.find(*link.material);
  if (it == materials.end()) return err(InertialError{InertialError::UnknownMaterial{*link.material}});
  return it->second.density;
}

std::optional<InertialError> check_inertial_spec(const InertialSpec& spec) {
  return std::visit(
      [](const auto& s) -> std::optional<InertialError> {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, InertialSpec::Computed>) {
          const std::optional<double>& d = s.density_override;
          if (d && !(std::isfinite(*d) && *d > 0.0)) return InertialError{InertialError::BadDensity{*d}};
        } else if (!(s.mass >= 0.0)) {
          // The condition is a negated >=, because NaN fails every comparison and so lands here as
          // well; +inf passes.
          return InertialError{InertialError::NonPositiveMass{s.mass}};
        }
        return std::nullopt;
      },
      spec.v);
}

Result<MassProperties, InertialError> collect_mass_properties(
    const Link& link, const MeshLookup& meshes, const std::map<std::string, Material>& materials) {
  return collect_mass_properties(link, meshes, materials, MeshMassFn{});
}

Result<MassProperties, InertialError> collect_mass_properties(
    const Link& link, const MeshLookup& meshes, const std::map<std::string, Material>& materials,
    const MeshMassFn& mass) {
  // One density serves all the geoms, and finding it first means that no mesh is looked up for a
  // link that has none.
  Result<double, InertialError> density = link_density(link, materials);
  if (!density.ok()) return err(std::move(density).error());
  std::vector<MassProperties> parts;
  parts.reserve(link.visuals.size());
  for (const Geom& g : link.visuals) {
    Result<MassProperties, InertialError> part = geom_mass_properties(g, meshes, density.value(), mass);
    if (!part.ok()) return err(std::move(part).error());
    parts.push_back(part.value());
  }
  return MassProperties::combine(parts);
}

Result<MassProperties, InertialError> collect_mass_properties_export(
    const Link& link, const std::map<MeshId, std::shared_ptr<const TriMesh>>& meshes,
    const std::map<std::string, Material>& materials) {
  return collect_mass_properties(link, mesh_lookup(meshes), materials);
}

Result<LinkInertial, InertialError> link_inertial(const Link& link, const MeshLookup& meshes,
                                                  const std::map<std::string, Material>& materials) {
  return link_inertial(link, meshes, materials, MeshMassFn{});
}

Result<LinkInertial, InertialError> link_inertial(const Link& link, const MeshLookup& meshes,
                                                  const std::map<std::string, Material>& materials,
                                                  const MeshMassFn& mass) {
  // Run for an Override link too, whose result still carries the computed values when there are
  // any; that is why the error is not returned until the Override case is done.
  Result<MassProperties, InertialError> r = collect_mass_properties(link, meshes, materials, mass);
  if (const auto* given = std::get_if<InertialSpec::Override>(&link.inertial.v)) {
    LinkInertial out;
    if (r.ok()) out.computed = r.value();
    out.effective = MassProperties{given->mass, given->com, given->inertia};
    return out;
  }
  if (!r.ok()) return err(std::move(r).error());
  const MassProperties& computed = r.value();
  LinkInertial out{computed, computed};
  if (const auto* hybrid = std::get_if<InertialSpec::Hybrid>(&link.inertial.v)) {
    // Guards the division below: a link without visuals computes to mass 0 and has no shape to
    // scale.
    if (computed.mass <= 0.0) return err(InertialError{InertialError::NoVolume{}});
    // For one shape the inertia grows in proportion to the mass: 2 kg computed and 3 kg given make
    // the scale 1.5. The centre does not depend on it and stays as computed.
    const double scale = hybrid->mass / computed.mass;
    out.effective.mass = hybrid->mass;
    for (double& e : out.effective.inertia) e *= scale;
  }
  return out;
}

namespace {

// Cyclic Jacobi rotations until the off-diagonals are negligible; returns the diagonal left.
// With `axes`, the rotations are gathered into it (the identity at the start), so that
// m = axes · diag(result) · axesᵀ. Gathering them changes none of the values.
std::array<double, 3> jacobi(const std::array<double, 9>& m, Mat3* axes) {
  double a[3][3] = {{m[0], m[1], m[2]}, {m[3], m[4], m[5]}, {m[6], m[7], m[8]}};
  if (axes) *axes = Mat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  // The cap ends the loop for input that never meets the stop test, such as a NaN off-diagonal.
  for (int sweep = 0; sweep < 50; ++sweep) {
    const double off = std::abs(a[0][1]) + std::abs(a[0][2]) + std::abs(a[1][2]);
    const double diag = std::abs(a[0][0]) + std::abs(a[1][1]) + std::abs(a[2][2]);
    // std::fmax takes the smallest normal when diag is NaN; a NaN off never stops the loop.
    if (std::fmax(diag, SMALLEST_NORMAL) * 1e-15 >= off) break;
    static constexpr int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (const auto& pq : pairs) {
      const int p = pq[0], q = pq[1];
      // A zero element needs no rotation, and it would be the divisor of theta.
      if (a[p][q] == 0.0) continue;
      // Picks the rotation that zeroes a[p][q]. t is the tangent of its angle, the smaller root of
      // t² + 2·theta·t - 1 = 0, so the turn is at most 45 degrees. With both diagonals 2 and the
      // off-diagonal 1, theta = 0, t = 1, c = s = 1/√2, and the diagonal becomes 1 and 3. The
      // signbit test gives sigma a value for theta = 0 too, where a sign of 0 would mean no
      // rotation.
      const double theta = (a[q][q] - a[p][p]) / (2.0 * a[p][q]);
      const double sigma = std::signbit(theta) ? -1.0 : 1.0;
      const double t = sigma / (std::abs(theta) + std::sqrt(theta * theta + 1.0));
      const double c = 1.0 / std::sqrt(t * t + 1.0);
      const double s = t * c;
      // Columns first, then rows: the second loop works on what the first left, which together
      // gives Jᵀ·a·J. Both old values are read before either is overwritten.
      for (int k = 0; k < 3; ++k) {
        const double kp = a[k][p], kq = a[k][q];
        a[k][p] = c * kp - s * kq;
        a[k][q] = s * kp + c * kq;
      }
      for (int k = 0; k < 3; ++k) {
        const double pk = a[p][k], qk = a[q][k];
        a[p][k] = c * pk - s * qk;
        a[q][k] = s * pk + c * qk;
      }
      // Set to exactly zero because rounding can leave a remnant, which the stop test would count
      // and the next sweep would rotate again.
      a[p][q] = 0.0;
      a[q][p] = 0.0;
      if (axes) {
        // Only the columns are combined here, so that column k of axes stays the direction
        // belonging to diagonal element k.
        for (auto& row : *axes) {
          const double vp = row[p], vq = row[q];
          row[p] = c * vp - s * vq;
          row[q] = s * vp + c * vq;
        }
      }
    }
  }
  return {a[0][0], a[1][1], a[2][2]};
}

}  // namespace

std::array<double, 3> symmetric_eigenvalues(const std::array<double, 9>& m) {
  std::array<double, 3> out = jacobi(m, nullptr);
  // std::sort needs a strict weak ordering, which plain < does not give once a NaN is among the
  // values; the total order does.
  std::sort(out.begin(), out.end(), total_less);
  return out;
}

PrincipalAxes principal_axes(const std::array<double, 9>& m) {
  PrincipalAxes out;
  // Left unsorted on purpose of the pairing: moments[k] belongs to column k of axes, and sorting
  // the moments alone would break that.
  out.moments = jacobi(m, &out.axes);
  return out;
}

// Each stage relies on the one before: symmetry is compared on finite numbers, eigenvalues are
// taken of a symmetric tensor, and the triangle test expects positive moments. Hence the early
// returns. A bad mass alone does not end the walk, so it can be reported together with a bad
// tensor.
std::vector<InertialError> check_inertial(const MassProperties& mp) {
  std::vector<InertialError> found;
  // An infinite mass is positive: what is wrong with it is that it is not finite.
  const bool infinite_mass = std::isinf(mp.mass) && mp.mass > 0.0;
  // Catches zero, negative values, -inf and NaN; +inf is left to the finiteness test.
  if (!(mp.mass > 0.0 && std::isfinite(mp.mass)) && !infinite_mass) {
    found.push_back(InertialError{InertialError::NonPositiveMass{mp.mass}});
  }
  const auto finite = [](double x) { return std::isfinite(x); };
  if (infinite_mass || !std::all_of(mp.com.begin(), mp.com.end(), finite) ||
      !std::all_of(mp.inertia.begin(), mp.inertia.end(), finite)) {
    found.push_back(InertialError{InertialError::NonFinite{}});
    return found;
  }
  const std::array<double, 9>& i = mp.inertia;
  double largest = 0.0;
  for (double e : i) largest = std::max(largest, std::abs(e));
  // Relative to the largest element: with 2 as the largest, differences up to 2e-9 pass. The lower
  // bound keeps the tolerance above zero for an all-zero tensor, whose zero moments then fail as
  // not positive-definite.
  const double tol = 1e-9 * std::max(largest, SMALLEST_NORMAL);
  if (std::abs(i[1] - i[3]) > tol || std::abs(i[2] - i[6]) > tol || std::abs(i[5] - i[7]) > tol) {
    found.push_back(InertialError{InertialError::NotSymmetric{}});
    return found;
  }
  const std::array<double, 3> l = symmetric_eigenvalues(i);
  if (l[0] <= tol || l[1] <= tol || l[2] <= tol) {
    found.push_back(InertialError{InertialError::NotPositiveDefinite{l}});
    return found;
  }
  // The moments are ascending and positive here, so the first comparison decides. Moments 1, 1, 2,
  // those of a flat disc, sit on the limit and pass; 1, 1, 3 fail because 3 exceeds 2.
  if (l[2] - tol > l[0] + l[1] || l[0] - tol > l[1] + l[2] || l[1] - tol > l[0] + l[2]) {
    found.push_back(InertialError{InertialError::TriangleInequality{l}});
  }
  return found;
}

}  // namespace palvex
