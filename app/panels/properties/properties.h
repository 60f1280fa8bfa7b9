// The sections of the properties panel. Each draws from a working copy of the selected link or
// joint and queues whole-value commands; none changes the document itself.
#pragma once

#include "app/editor/app.h"
#include "core/command.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace palvex {

// The body inside the panel's scroll area: what the selection shows.
void properties_ui(App& app, std::vector<Command>& commands, std::optional<LinkId>& add_mesh_request);
// The rows "name" and "material" of a link, in the link's grid `grid_id`.
void link_fields_ui(App& app, LinkId link_id, const Link& link, const std::string& grid_id,
                    std::vector<Command>& commands);
// Starts one of the link's grids (its name and material, or a geom's rows); all of them share
// one label width so that their columns line up. End it with ImGui::EndTable when true.
bool begin_link_grid(const std::string& id);
// The material combo's entries: none ("(none)") first, then every material name in map order.
std::vector<std::optional<std::string>> material_combo_items(const Robot& robot);

// The kind combo's entries: the four kinds in declaration order.
std::array<JointKind, 4> joint_kind_combo_items();
// The limits a Revolute (±π) or Prismatic (±1 m) joint gets when it has none; effort and
// velocity 0. Other kinds have no default.
std::optional<Limits> default_limits(JointKind kind);
// A kind chosen for the joint: limits of its own stay, a Revolute or Prismatic joint without
// limits gets the defaults.
void switch_joint_kind(Joint& joint, JointKind kind);
// A typed axis at unit length, or zero (which validation refuses for a moving joint) when its
// length is zero or not finite.
Vec3 normalised_axis(const Vec3& axis);

// The Meshes section: the header with "Add mesh to this link…" and one editor per visual geom.
void meshes_section(App& app, LinkId link_id, const Link& link, std::vector<Command>& commands,
                    std::optional<LinkId>& add_mesh_request);
// The joint's grid rows, drawn on `copy`; a committed name is queued as RenameJoint here, the
// other edits stay in `copy` for the caller's SetJoint.
void joint_fields_ui(App& app, JointId joint_id, Joint& copy, std::vector<Command>& commands);
// The Inertial section: the title, the editor grid and the read-out of the computed values.
void inertial_section(App& app, LinkId link_id, const Link& link, std::vector<Command>& commands);
// The Collision section: the title, the policy row and the primitives with their editors.
void collision_section(App& app, LinkId link_id, const Link& link, std::vector<Command>& commands);

// The content of the "properties_panel" side panel.
void properties_panel_ui(App& app, std::vector<Command>& property_commands, std::optional<LinkId>& add_mesh_request);
// The panel's width when first shown: its widest row whole while the numbers are no wider than
// six decimals under ten, at least PROPERTIES_PANEL_DEFAULT_WIDTH, and leaving the view its share
// of the display. Rows with longer numbers, or in a narrower panel, put fields on further lines.
float properties_panel_default_width();
// What the widest row of the link's grids (name, material, a geom's pose and fix-up), of the
// joint's grid, of the Inertial editor and of a primitive's grid needs on one line.
float link_grid_width();
float joint_fields_width();
float inertial_editor_width();
float primitive_editor_width();

}  // namespace palvex
