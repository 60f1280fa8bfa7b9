// The panels and windows the frame lays out, each with the per-frame list or request it fills.
// A panel never changes the document while it is drawn: the update carries out what it queued
// right after it, in the order queued. The menu bar is the exception: its items act at once.
#pragma once

#include "app/app.h"
#include "core/command.h"

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace palvex {

// What a row of the tree asks for; the update applies the list in order after the panel.
struct TreeAction {
  struct Select {
    Selection selection;
  };
  struct StartRename {
    LinkId link;
  };
  struct HoverJoint {
    JointId joint;
  };
  struct RenameEdit {
    LinkId link;
    std::string text;
  };
  struct CommitRename {
    LinkId link;
    std::string text;
  };
  struct CancelRename {};
  struct Reparent {
    LinkId link;
    LinkId onto;
  };
  std::variant<Select, StartRename, HoverJoint, RenameEdit, CommitRename, CancelRename, Reparent> v;
};

// The top panel "menu_bar" with the File, Edit, View, Window and Debug menus; returns its
// height in points (the space the other panels start below).
float menu_bar_panel(App& app);

// The content of the "tree_panel" side panel.
void tree_panel_ui(App& app, std::vector<TreeAction>& actions);
// Carries out one tree action (the update, in queue order).
void apply_tree_action(App& app, const TreeAction& action);

// The content of the "properties_panel" side panel.
void properties_panel_ui(App& app, std::vector<Command>& property_commands, std::optional<LinkId>& add_mesh_request);

// The content of the central panel: the 3-D view with its tools.
void viewport_ui(App& app, FrameContext& frame);

// The "Joints" window, drawn while `App.joints_window_open`; fills the two requests.
void joints_window(App& app, std::vector<std::pair<JointId, double>>& joint_value_changes, bool& reset_joints_request);

// The "Materials" window, drawn while the materials window is open; fills `material_commands`.
void materials_window(App& app, std::vector<Command>& material_commands);
// After the Materials window: the colour commit, then the queued commands, then the live
// colour preview.
void apply_materials_window(App& app, std::vector<Command>& material_commands);

// The export modal with what runs around it: the stale refresh, the folder dialog and the
// stored button action (shown while the export window is open).
void export_window_step(App& app);

}  // namespace palvex
