// The tree panel's pieces that other code and the tests name: the drag payload type of a link
// row, the toolbar's texts and the colour of a joint label whose glyph the view highlights.
#pragma once

#include "app/app.h"

#include "imgui.h"

#include <string>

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

// "{name} · {kind}" with the kind in lower case: "elbow · revolute".
std::string joint_label(const Joint& joint);

// What "+ Link" does: a link named "link" (made unique) under the selected link, the child of a
// selected joint, or the root; selects it and opens its row in rename mode with the focus.
void add_link_under_selection(App& app);

}  // namespace palvex
