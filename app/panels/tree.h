// The tree panel's pieces that other code and the tests name: the drag payload type of a link
// row, the toolbar's texts and the colours of the rows.
#pragma once

#include "app/editor/app.h"

#include "imgui.h"

#include <string>
#include <variant>
#include <vector>

namespace palvex {

// Dear ImGui drag-and-drop payload type of a dragged link row; the data is the LinkId's number.
inline constexpr const char* LINK_PAYLOAD_TYPE = "palvex.link";

inline constexpr const char* TREE_HEADING = "Links";
inline constexpr const char* ADD_LINK_LABEL = "+ Link";
inline constexpr const char* ADD_LINK_HINT = "Add an empty link under the selection";
inline constexpr const char* REMOVE_LINK_LABEL = "\xe2\x88\x92 Remove";  // − Remove
inline constexpr const char* REMOVE_LINK_HINT = "Remove the selected link and its subtree (Delete)";
// The middle dot between a joint's name and its kind in the row's joint label.
inline constexpr const char* JOINT_LABEL_SEPARATOR = " \xc2\xb7 ";
inline constexpr float RENAME_FIELD_WIDTH = 120.0f;
// Height of the blank strip below the last row (a place to drop nothing onto).
inline constexpr float TREE_BOTTOM_STRIP = 16.0f;

// The rows' fills under the pointer, while pressed and behind the rename field: the toolkit's
// selection blue, less opaque than its defaults so that white text keeps a contrast of 4.5:1.
inline const ImVec4 TREE_HOVERED_FILL{0.26f, 0.59f, 0.98f, 0.45f};
inline const ImVec4 TREE_PRESSED_FILL{0.26f, 0.59f, 0.98f, 0.50f};
inline const ImVec4 TREE_EDITING_FILL{0.26f, 0.59f, 0.98f, 0.55f};
// A joint label on a selected, hovered or pressed fill: the weak grey would not read there.
inline const ImVec4 TREE_WEAK_ON_FILL{0.8f, 0.8f, 0.8f, 1.0f};

// "{name} · {kind}" with the kind in lower case: "elbow · revolute".
std::string joint_label(const Joint& joint);

// What "+ Link" does: a link named "link" (made unique) under the selected link, the child of a
// selected joint, or the root; selects it and opens its row in rename mode with the focus.
void add_link_under_selection(App& app);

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

// The content of the "tree_panel" side panel.
void tree_panel_ui(App& app, std::vector<TreeAction>& actions);
// Carries out one tree action (the update, in queue order).
void apply_tree_action(App& app, const TreeAction& action);

}  // namespace palvex
