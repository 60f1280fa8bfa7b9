// The Inertial section: the mode combo, the rows of the current mode and the read-out of the
// mass properties computed from the visual meshes.
#include "app/panels/properties/inertial_editor.h"

#include "app/widgets/fields.h"
#include "app/widgets/item_probe.h"
#include "app/widgets/layout.h"
#include "app/panels/properties/properties.h"
#include "app/widgets/style.h"
#include "base/check.h"
#include "mesh/topology.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>
#include <type_traits>
#include <utility>

#include "imgui.h"

namespace palvex {

namespace {

// Each frame inertial_section first gathers the computed values from the cached meshes and the
// materials, then hands the same InertialInputs to the editor and the read-out, so both work from
// the same numbers. Edits do not touch the link: they are queued as SetInertial commands that
// carry a complete new spec, with the unedited values copied from the current one. The costly mesh
// results, closure and mass, are kept in the mesh cache entries between frames. Typed text is kept
// in `app.edit_texts` under ids that contain the link id.
constexpr float COMBO_WIDTH = 160.0f;
constexpr const char* DENSITY_UNIT = "kg/m\xc2\xb3";
// The label column of each mode only as wide as that mode's labels: the inertia rows need every
// point.
constexpr std::array<const char*, 2> COMPUTED_LABELS{"mode", "density override"};
// override_rows passes the same strings to grid_label again; changing one copy alone leaves the
// column measured for the wrong text.
constexpr std::array<const char*, 4> OVERRIDE_LABELS{"mode", "mass kg", "CoM m", "inertia kg\xc2\xb7m\xc2\xb2"};
constexpr std::array<const char*, 2> HYBRID_LABELS{"mode", "mass kg"};
constexpr std::array<const char*, 3> DIAGONAL_LABELS{"Ixx", "Iyy", "Izz"};
constexpr std::array<const char*, 3> PRODUCT_LABELS{"Ixy", "Ixz", "Iyz"};

// The check box, the narrowest override field and the unit on one line.
float density_override_row_width() {
  // Follows density_override_row item by item, so an item added there must be added here too, or
  // the reported width becomes too small.
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  return ImGui::GetFrameHeight() + spacing + number_field_width("") + spacing + ImGui::CalcTextSize(DENSITY_UNIT).x;
}

void push_spec(std::vector<Command>& commands, InertialSpec spec, LinkId link) {
  commands.push_back(Command{Command::SetInertial{std::move(spec), link}});
}

// The prefix of every widget id of one link's section, so that typed text belongs to one link.
std::string section_id(const char* part, LinkId link) { return std::string(part) + "_" + link.to_string(); }

// One row of three inertia entries.
std::optional<std::array<double, 3>> inertia_fields(const std::array<const char*, 3>& labels,
                                                    const std::array<double, 3>& values, EditTexts& edit_texts,
                                                    const std::string& row_id) {
  return vec3_fields_row(labels, values, edit_texts, row_id);
}

// The check box, the override's number field and the unit, in one horizontal row.
void density_override_row(App& app, LinkId link_id, const std::string& id,
                          const std::optional<double>& density_override, const InertialInputs& inputs,
                          std::vector<Command>& commands) {
  FlowRow row;
  // A local copy that the check box flips. After a click it holds the new state, while
  // `density_override` still holds the old one, by which the rest of the row is drawn.
  bool ticked = density_override.has_value();
  const bool clicked = ImGui::Checkbox("##density_override", &ticked);
  probe_field(id + "/density_override", density_override ? "ticked" : "");
  if (clicked) {
    InertialSpec::Computed computed;
    // Ticking with a material of 2700 kg/m³ starts the override at 2700, and without a material
    // density at 1000. Unticking leaves the optional empty, which removes the override.
    if (ticked) computed.density_override = override_density_start(inputs.material_density);
    push_spec(commands, InertialSpec{computed}, link_id);
  }
  if (density_override) {
    row.next(number_field_width(number_text(*density_override)));
    if (const std::optional<double> v = number_field(app.edit_texts, id + "/density", *density_override)) {
      // A density of zero or less would make every mass meaningless; the field shows the old one.
      if (*v > 0.0) push_spec(commands, InertialSpec{InertialSpec::Computed{*v}}, link_id);
    }
  }
  row.next(ImGui::CalcTextSize(DENSITY_UNIT).x);
  ImGui::AlignTextToFramePadding();
  text_weak(DENSITY_UNIT);
  probe_item(DENSITY_UNIT);
}

void override_rows(App& app, LinkId link_id, const std::string& id, const InertialSpec::Override& spec,
                   std::vector<Command>& commands) {
  if (const std::optional<double> mass = labelled_number_field(app.edit_texts, id + "/mass", "mass kg", spec.mass)) {
    // Not checked here: the export's plausibility checks refuse a mass of zero or less.
    push_spec(commands, InertialSpec{InertialSpec::Override{*mass, spec.com, spec.inertia}}, link_id);
  }
  grid_label("CoM m");
  if (const auto com = vec3_fields_row(POSITION_LABELS, spec.com, app.edit_texts, id + "/com")) {
    push_spec(commands, InertialSpec{InertialSpec::Override{spec.mass, *com, spec.inertia}}, link_id);
  }
  const std::array<double, 9>& m = spec.inertia;
  // The matrix is stored row by row, so 0, 4 and 8 are Ixx, Iyy and Izz, while 3, 6 and 7 are row
  // 1 column 0 (Ixy), row 2 column 0 (Ixz) and row 2 column 1 (Iyz).
  std::array<double, 3> diagonal{m[0], m[4], m[8]};
  // The products are read below the diagonal; a commit writes both halves.
  std::array<double, 3> products{m[3], m[6], m[7]};
  // Both inertia rows share this flag, so a commit in either gives one command built from both
  // triples. Separate commands would each carry the old values of the other row.
  bool changed = false;
  grid_label("inertia kg\xc2\xb7m\xc2\xb2");
  if (const auto d = inertia_fields(DIAGONAL_LABELS, diagonal, app.edit_texts, id + "/inertia_diagonal")) {
    diagonal = *d;
    changed = true;
  }
  grid_label("");
  if (const auto p = inertia_fields(PRODUCT_LABELS, products, app.edit_texts, id + "/inertia_products")) {
    products = *p;
    changed = true;
  }
  if (changed) {
    push_spec(commands,
              InertialSpec{InertialSpec::Override{spec.mass, spec.com, symmetric_inertia(diagonal, products)}},
              link_id);
  }
}

}  // namespace

// The maximum over all three modes, not just the current one, so switching the mode does not
// change the width asked for.
float inertial_editor_width() {
  const float three = std::max({vec3_row_width(POSITION_LABELS), vec3_row_width(DIAGONAL_LABELS),
                                vec3_row_width(PRODUCT_LABELS)});
  const float combo = combo_width(inertial_mode_combo_items(), COMBO_WIDTH);
  return std::max({grid_row_width(OVERRIDE_LABELS, std::max(combo, three)),
                   grid_row_width(COMPUTED_LABELS, std::max(combo, density_override_row_width())),
                   grid_row_width(HYBRID_LABELS, combo)});
}

const std::array<const char*, 3>& inertial_mode_combo_items() {
  static const std::array<const char*, 3> ITEMS{"Computed", "Override", "Hybrid"};
  return ITEMS;
}

// The cast relies on the enum and the variant's alternatives having the same order. The combo's
// names are indexed by the same number, so all three must be reordered together.
InertialMode inertial_mode(const InertialSpec& spec) { return static_cast<InertialMode>(spec.v.index()); }

InertialSpec switch_inertial_mode(InertialMode mode, const std::optional<MassProperties>& computed) {
  // The new spec starts from the computed values alone; masses or inertia typed in the mode being
  // left are not carried over.
  const MassProperties values = computed.value_or(MassProperties{});
  switch (mode) {
    case InertialMode::Computed:
      return InertialSpec{InertialSpec::Computed{}};
    case InertialMode::Override:
      return InertialSpec{InertialSpec::Override{values.mass, values.com, values.inertia}};
    case InertialMode::Hybrid:
      return InertialSpec{InertialSpec::Hybrid{values.mass}};
  }
  PALVEX_CHECK(false, "an inertial mode outside the three");
  return {};
}

double override_density_start(const std::optional<double>& material_density) {
  return material_density.value_or(DEFAULT_OVERRIDE_DENSITY);
}

std::array<double, 9> symmetric_inertia(const std::array<double, 3>& diagonal, const std::array<double, 3>& products) {
  const auto [xx, yy, zz] = diagonal;
  const auto [xy, xz, yz] = products;
  // Diagonal {1, 2, 3} with products {0.1, 0.2, 0.3} gives {1, 0.1, 0.2, 0.1, 2, 0.3, 0.2, 0.3,
  // 3}. Each product is written on both sides of the diagonal, which keeps the matrix symmetric.
  return {xx, xy, xz, xy, yy, yz, xz, yz, zz};
}

std::string readout_number_text(double value) {
  // The negated comparison also sends NaN to number_text, since comparing NaN with 0.001 is false.
  // Exactly 0.001 stays in plain form.
  if (value == 0.0 || !(std::fabs(value) < 0.001)) return number_text(value);
  char buf[64];
  // For 0.000123 this writes "1.230e-04". The part up to and including the 'e' is kept, then the
  // sign, then "04" shortened to "4", giving "1.230e-4"; at least one exponent digit is kept.
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 3);
  PALVEX_CHECK(ec == std::errc{}, "a number longer than its buffer");
  const std::string_view full(buf, static_cast<size_t>(end - buf));
  const size_t e = full.find('e');
  std::string out(full.substr(0, e + 1));
  // "e-04" becomes "e-4": a sign only when negative, no leading zeros.
  std::string_view exponent = full.substr(e + 1);
  if (exponent.front() == '-') {
    out += '-';
    exponent.remove_prefix(1);
  } else if (exponent.front() == '+') {
    exponent.remove_prefix(1);
  }
  while (exponent.size() > 1 && exponent.front() == '0') exponent.remove_prefix(1);
  out += exponent;
  return out;
}

// The entry must hold a transformed mesh, as it is dereferenced on a cache miss. The returned
// reference points into the entry, so a later call with another density overwrites what it refers
// to.
const MeshMassProperties& cached_mesh_mass(MeshCacheEntry& entry, double density) {
  // Bit for bit: −0 and +0 give masses of different signs, and a NaN density still caches.
  const auto bits = [](double d) { return std::bit_cast<uint64_t>(d); };
  // Only the density is compared, not the mesh, so `mass` and `closed` must be cleared whenever
  // `transformed` is replaced.
  if (entry.mass && bits(entry.mass->density) == bits(density)) return entry.mass->props;
  const TriMesh& mesh = *entry.transformed;
  MeshMassProperties props;
  // Fewer than three indices make no triangle, so no closure is worked out or stored for such a
  // mesh.
  if (mesh.indices.size() < 3) {
    props = mass_properties(mesh, density);
  } else {
    // Closure depends on the mesh and not on the density, so it is kept separately from the mass:
    // trying several densities repeats the integrals but not the welding.
    if (!entry.closed) {
      // The feature tools' topology answers it when they built one; otherwise the weld alone.
      entry.closed = entry.topology ? entry.topology->closure(mesh)
                                    : welded_mesh_closure(mesh, weld_positions(mesh.positions));
    }
    props = mass_properties(mesh, density, *entry.closed);
  }
  entry.mass = MeshCacheEntry::CachedMass{density, props};
  return entry.mass->props;
}

InertialInputs inertial_inputs(App& app, const Link& link) {
  MeshCache& cache = app.mesh_cache;
  // Gives null for a mesh that is not in the cache or whose entry has no transformed mesh.
  const MeshLookup lookup = [&cache](MeshId id) -> const TriMesh* {
    const auto it = cache.find(id);
    return it == cache.end() ? nullptr : it->second.transformed.get();
  };
  const MeshMassFn mass = [&cache](MeshId id, const TriMesh& mesh, double density) {
    const auto it = cache.find(id);
    // The cached result is used just when the mesh passed in is the very object the entry holds.
    // Any other mesh is measured directly, so its values cannot end up in the wrong entry. The
    // match also guarantees the non-null mesh that cached_mesh_mass needs.
    if (it != cache.end() && it->second.transformed.get() == &mesh) return cached_mesh_mass(it->second, density);
    return mass_properties(mesh, density);
  };

  InertialInputs inputs;
  Result<LinkInertial, InertialError> r = link_inertial(link, lookup, app.robot.materials, mass);
  if (!r.ok()) {
    inputs.error = r.error();
  } else if (r.value().computed) {
    inputs.computed = r.value().computed;
  } else {
    // An Override keeps its values when the meshes cannot be measured; the read-out says why.
    Result<MassProperties, InertialError> c = collect_mass_properties(link, lookup, app.robot.materials, mass);
    // This second pass is run for its error alone; its values are not used, and `computed` stays
    // empty.
    if (!c.ok()) inputs.error = c.error();
  }
  if (link.material) {
    // A material id that the robot does not have leaves the density empty, and a newly ticked
    // override then starts at the default. This lookup does not depend on whether the meshes could
    // be measured.
    if (const auto it = app.robot.materials.find(*link.material); it != app.robot.materials.end()) {
      inputs.material_density = it->second.density;
    }
  }
  return inputs;
}

std::string inertial_error_text(const InertialError& error, const Link& link, const Robot& robot) {
  const auto* open = std::get_if<InertialError::OpenMesh>(&error.v);
  const auto* mixed = std::get_if<InertialError::MixedWinding>(&error.v);
  if (!open && !mixed) return error.to_string();
  const GeomId geom = open ? open->geom : mixed->geom;
  std::optional<std::string> name;
  for (const Geom& g : link.visuals) {
    if (g.id != geom) continue;
    if (const auto asset = robot.assets.find(g.mesh); asset != robot.assets.end()) {
      name = plain_file_name(asset->second.path);
    }
    // Stops at the matching geom even when its asset is missing or has no file name; `name` is
    // then empty and the messages below use the geom id.
    break;
  }
  if (open) return "open mesh: " + name.value_or(geom.to_string()) + " is not closed";
  return name.value_or(geom.to_string()) + ": its triangles do not all face the same way (" +
         same_way_edges_text(mixed->edges) + ")";
}

void inertial_editor(App& app, LinkId link_id, const InertialSpec& spec, const InertialInputs& inputs,
                     std::vector<Command>& commands) {
  const std::string id = section_id("inertial", link_id);
  const InertialMode mode = inertial_mode(spec);
  // The call is written out per mode because the label arrays differ in size and so cannot be the
  // result of one conditional expression.
  const bool began = mode == InertialMode::Computed   ? begin_grid(id, COMPUTED_LABELS)
                     : mode == InertialMode::Override ? begin_grid(id, OVERRIDE_LABELS)
                                                      : begin_grid(id, HYBRID_LABELS);
  // Nothing may be drawn and EndTable must not be called when the grid did not begin.
  if (!began) return;
  const auto& names = inertial_mode_combo_items();
  const char* closed = names[static_cast<size_t>(mode)];

  grid_label("mode");
  const float width = combo_width(names, COMBO_WIDTH);
  ImGui::SetNextItemWidth(width);
  // Taken before BeginCombo because an open list makes its popup the current window, so the combo
  // box is no longer the last item. Its rectangle is then rebuilt from this corner, the width and
  // the frame height.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  if (!ImGui::BeginCombo("##mode", closed)) {
    probe_item(closed);
  } else {
    probe_rect(closed, at, ImVec2(at.x + width, at.y + ImGui::GetFrameHeight()));
    for (size_t i = 0; i < names.size(); ++i) {
      const auto item = static_cast<InertialMode>(i);
      // Choosing the current mode again is ignored; otherwise it would replace a typed Override or
      // a density override with fresh starting values.
      if (ImGui::Selectable(names[i], item == mode) && item != mode) {
        push_spec(commands, switch_inertial_mode(item, inputs.computed), link_id);
      }
      probe_item(names[i]);
    }
    ImGui::EndCombo();
  }

  // Draws the rows of the spec as passed in, so a mode picked just above does not change the rows
  // in this call. The last branch takes whatever is neither Computed nor Override, so a new
  // alternative would be drawn as Hybrid unless it gets its own branch.
  std::visit(
      [&](const auto& s) {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, InertialSpec::Computed>) {
          grid_label("density override");
          density_override_row(app, link_id, id, s.density_override, inputs, commands);
        } else if constexpr (std::is_same_v<T, InertialSpec::Override>) {
          override_rows(app, link_id, id, s, commands);
        } else {
          if (const auto m = labelled_number_field(app.edit_texts, id + "/hybrid_mass", "mass kg", s.mass)) {
            // The shape's inertia is scaled by this mass, so it must be positive.
            if (*m > 0.0) push_spec(commands, InertialSpec{InertialSpec::Hybrid{*m}}, link_id);
          }
        }
      },
      spec.v);
  ImGui::EndTable();
}

void inertial_readout(App& app, LinkId link_id, const InertialInputs& inputs, const Link& link) {
  // With neither values nor an error, nothing is drawn.
  if (!inputs.computed) {
    if (inputs.error) {
      const std::string message = inertial_error_text(*inputs.error, link, app.robot);
      // Wrapped: a missing or mis-wound mesh's message is longer than a narrow panel.
      push_wrap_at_row_end();
      text_warning(message);
      ImGui::PopTextWrapPos();
      probe_item(message);
    }
    return;
  }
  if (!begin_grid(section_id("inertial_readout", link_id), {"mass", "CoM", "principal"})) return;
  const MassProperties& mp = *inputs.computed;
  // Each component picks its own format, so one line can mix forms, such as "0.25 1.230e-4 0".
  const auto triple = [](const std::array<double, 3>& v) {
    return readout_number_text(v[0]) + " " + readout_number_text(v[1]) + " " + readout_number_text(v[2]);
  };
  grid_label("mass");
  probed_wrapped_text(readout_number_text(mp.mass) + " kg");
  grid_label("CoM");
  probed_wrapped_text(triple(mp.com) + " m");
  grid_label("principal");
  // The principal moments are the eigenvalues of the inertia matrix, so the products of inertia
  // are accounted for although they are not listed.
  probed_wrapped_text(triple(symmetric_eigenvalues(mp.inertia)) + " kg·m²");
  ImGui::EndTable();
}

void inertial_section(App& app, LinkId link_id, const Link& link, std::vector<Command>& commands) {
  // Gathered before any widget is drawn. Edits made below are only queued, so the read-out in this
  // call still describes the link as it was before them.
  const InertialInputs inputs = inertial_inputs(app, link);
  text_strong(app.fonts, "Inertial");
  probe_item("Inertial");
  inertial_editor(app, link_id, link.inertial, inputs, commands);
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  probed_hint("computed from the meshes");
  inertial_readout(app, link_id, inputs, link);
}

}  // namespace palvex
