// The Inertial section's logic: the mode switch of the combo box, the density override, the
// symmetric inertia built from its six fields, the read-out's number text and the computed
// values it shows, taken from the mesh cache with each mesh's integrals kept in its cache entry.
#pragma once

#include "app/editor/app.h"
#include "core/command.h"
#include "core/inertial.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace palvex {

// The density a new override starts at when the link has no usable material (kg/m³).
inline constexpr double DEFAULT_OVERRIDE_DENSITY = 1000.0;

// In InertialSpec variant order.
enum class InertialMode { Computed = 0, Override = 1, Hybrid = 2 };

// "Computed", "Override", "Hybrid".
const std::array<const char*, 3>& inertial_mode_combo_items();
InertialMode inertial_mode(const InertialSpec& spec);
// The spec a switch to `mode` starts with: Computed without override; Override with the
// computed values (all zero without them); Hybrid with the computed mass (0 without).
InertialSpec switch_inertial_mode(InertialMode mode, const std::optional<MassProperties>& computed);
// The override a ticked check box starts at: the material's density, else 1000.
double override_density_start(const std::optional<double>& material_density);
// [[xx, xy, xz], [xy, yy, yz], [xz, yz, zz]] row by row.
std::array<double, 9> symmetric_inertia(const std::array<double, 3>& diagonal, const std::array<double, 3>& products);

// A non-zero value of magnitude below 0.001 in scientific notation with three decimals and a
// bare exponent (1.230e-4); anything else as a number field shows it.
std::string readout_number_text(double value);

// What the section shows about the computed values, gathered once per frame.
struct InertialInputs {
  std::optional<MassProperties> computed;
  // Why there are no computed values (none when there are).
  std::optional<InertialError> error;
  // The density of the link's material when the document has that material.
  std::optional<double> material_density;
};

// The mesh's mass properties at `density`, kept in the entry until the density (compared bit
// for bit) or the transformed mesh changes; the same values mass_properties gives.
const MeshMassProperties& cached_mesh_mass(MeshCacheEntry& entry, double density);
// The link's inputs over the meshes in the cache as they are (nothing is loaded or refreshed).
InertialInputs inertial_inputs(App& app, const Link& link);
// The read-out's error line: an open or mis-wound mesh named by its file ("open mesh: part.stl
// is not closed", "part.stl: its triangles do not all face the same way (4 edges are used twice
// in one direction)"; "g" and the geom id when there is no file name), every other error by its
// text.
std::string inertial_error_text(const InertialError& error, const Link& link, const Robot& robot);

// The editor grid of the inertial settings as they were when the frame began; queues SetInertial for each edit.
void inertial_editor(App& app, LinkId link_id, const InertialSpec& spec, const InertialInputs& inputs,
                     std::vector<Command>& commands);
// The grid of mass, centre of mass and principal moments, or the error in the warning colour.
void inertial_readout(App& app, LinkId link_id, const InertialInputs& inputs, const Link& link);

}  // namespace palvex
