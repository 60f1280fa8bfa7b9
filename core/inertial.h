// Mass properties of links: computed from the visual meshes at a density, given outright,
// or a given mass spread over the computed shape; plausibility checks; principal moments.
// Meshes come from the caller through a MeshLookup, already baked with their asset's scale
// and fix-up, so the application's mesh cache and the headless export share this code.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/robot.h"
#include "base/result.h"
#include "mesh/mass_properties.h"
#include "mesh/tri_mesh.h"

namespace palvex {

// Mass (kg), centre of mass in the link frame (m), inertia about the centre of mass in the
// link's axes (kg·m², row-major, products of inertia negated: an off-diagonal is −Σ m a b).
struct MassProperties {
  double mass = 0.0;
  Vec3 com{0.0, 0.0, 0.0};
  std::array<double, 9> inertia{};
  bool operator==(const MassProperties&) const = default;

  // The parts (all in one frame) as one body, by the parallel-axis theorem. A total mass of
  // zero or less, the empty list included, gives all zeros; a NaN total runs on as NaN.
  static MassProperties combine(const std::vector<MassProperties>& parts);
};

// The result of link_inertial.
struct LinkInertial {
  std::optional<MassProperties> computed;  // from the visual geoms, when that succeeded
  MassProperties effective;                // what the display and the export use
  bool operator==(const LinkInertial&) const = default;
};

// Why mass properties cannot be given, or why given ones are implausible.
struct InertialError {
  struct NoMaterial {
    bool operator==(const NoMaterial&) const = default;
  };
  struct UnknownMaterial {
    std::string name;
    bool operator==(const UnknownMaterial&) const = default;
  };
  struct MeshNotLoaded {
    GeomId geom;
    MeshId mesh;
    bool operator==(const MeshNotLoaded&) const = default;
  };
  struct OpenMesh {
    GeomId geom;
    bool operator==(const OpenMesh&) const = default;
  };
  struct NoVolume {
    bool operator==(const NoVolume&) const = default;
  };
  struct NonPositiveMass {
    double mass = 0.0;
    bool operator==(const NonPositiveMass&) const = default;
  };
  struct NonFinite {
    bool operator==(const NonFinite&) const = default;
  };
  struct NotSymmetric {
    bool operator==(const NotSymmetric&) const = default;
  };
  struct NotPositiveDefinite {
    std::array<double, 3> moments{};  // principal moments, ascending
    bool operator==(const NotPositiveDefinite&) const = default;
  };
  struct TriangleInequality {
    std::array<double, 3> moments{};  // principal moments, ascending
    bool operator==(const TriangleInequality&) const = default;
  };
  // A density override that is not a positive finite number (kg/m³).
  struct BadDensity {
    double density = 0.0;
    bool operator==(const BadDensity&) const = default;
  };
  // A closed mesh some of whose triangles face the other way: `edges` welded edges are each
  // used twice in the same direction, and the signed volume it encloses is not the solid's.
  struct MixedWinding {
    GeomId geom;
    MeshId mesh;
    uint64_t edges = 0;
    bool operator==(const MixedWinding&) const = default;
  };
  std::variant<NoMaterial, UnknownMaterial, MeshNotLoaded, OpenMesh, NoVolume, NonPositiveMass,
               NonFinite, NotSymmetric, NotPositiveDefinite, TriangleInequality, BadDensity,
               MixedWinding>
      v;
  bool operator==(const InertialError&) const = default;
  // The display text, without a trailing full stop ("geom g4: mesh m3 is not loaded").
  std::string to_string() const;
};

// The count of a MixedWinding as the texts give it: "4 edges are used twice in one direction".
std::string same_way_edges_text(uint64_t edges);

// Given a mesh id, the loaded mesh (baked with its asset's scale and fix-up, in the geom's
// mesh frame), or nullptr when that mesh is not loaded.
using MeshLookup = std::function<const TriMesh*(MeshId)>;

// The mass properties of one geom's mesh at a density (kg/m³). Empty: mass_properties, which
// welds the mesh afresh; a caller that has welded the mesh already passes one that reuses it.
using MeshMassFn = std::function<MeshMassProperties(MeshId, const TriMesh&, double density)>;

// A lookup answered from a map of shared meshes (the headless export's loaded meshes). The map
// must outlive the lookup.
MeshLookup mesh_lookup(const std::map<MeshId, std::shared_ptr<const TriMesh>>& meshes);

// kg/m³: a Computed link's density override whatever its value, else its material's density.
Result<double, InertialError> link_density(const Link& link,
                                           const std::map<std::string, Material>& materials);

// The combined mass properties of the link's visual geoms, in the link frame. The density is
// found first (so a link without material fails even with no visuals); the first geom that
// fails (mesh not loaded, mesh not closed, triangles not all facing the same way) ends the
// walk. No visuals gives all zeros.
Result<MassProperties, InertialError> collect_mass_properties(
    const Link& link, const MeshLookup& meshes, const std::map<std::string, Material>& materials);
Result<MassProperties, InertialError> collect_mass_properties(
    const Link& link, const MeshLookup& meshes, const std::map<std::string, Material>& materials,
    const MeshMassFn& mass);

// collect_mass_properties over the export's loaded meshes.
Result<MassProperties, InertialError> collect_mass_properties_export(
    const Link& link, const std::map<MeshId, std::shared_ptr<const TriMesh>>& meshes,
    const std::map<std::string, Material>& materials);

// The link's mass properties by its InertialSpec: Computed takes the computed values; Override
// the given ones (never fails; computed present when it succeeded); Hybrid the given mass with
// the computed centre and the computed inertia scaled by given / computed mass (NoVolume when
// the computed mass is not positive). The given values are not checked here.
Result<LinkInertial, InertialError> link_inertial(const Link& link, const MeshLookup& meshes,
                                                  const std::map<std::string, Material>& materials);
// The same with each mesh's mass properties taken from `mass`.
Result<LinkInertial, InertialError> link_inertial(const Link& link, const MeshLookup& meshes,
                                                  const std::map<std::string, Material>& materials,
                                                  const MeshMassFn& mass);

// The given values of a spec that no export can take: NonPositiveMass for an Override or
// Hybrid mass that is negative or NaN (zero is no finding: such a link is massless), BadDensity
// for a density override that is not a positive finite number. Nothing when they are usable.
std::optional<InertialError> check_inertial_spec(const InertialSpec& spec);

// The physical plausibility findings, empty when plausible: NonPositiveMass first when present
// (a mass of +inf is NonFinite instead), then at most one of NonFinite, NotSymmetric,
// NotPositiveDefinite, TriangleInequality.
std::vector<InertialError> check_inertial(const MassProperties& mp);

// Eigenvalues of a symmetric 3×3 matrix (row-major) by cyclic Jacobi rotations, ascending in
// the IEEE total order (−0.0 before +0.0). Only the upper triangle's off-diagonals are tested.
std::array<double, 3> symmetric_eigenvalues(const std::array<double, 9>& m);

// The principal frame of an inertia tensor, from the same rotations as symmetric_eigenvalues:
// m = axes · diag(moments) · axesᵀ, the moments (unsorted) being exactly those values. `axes`
// holds the principal directions as its columns and is a proper rotation.
struct PrincipalAxes {
  std::array<double, 3> moments{};
  Mat3 axes{};
};
PrincipalAxes principal_axes(const std::array<double, 9>& m);

}  // namespace palvex
