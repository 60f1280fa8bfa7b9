// The sections of the properties panel. Each draws from a working copy of the selected link or
// joint and queues whole-value commands; none changes the document itself.
#pragma once

#include "app/app.h"
#include "core/command.h"

#include <optional>
#include <vector>

namespace palvex {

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

}  // namespace palvex
