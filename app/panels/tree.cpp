// The tree of links: one row per link from the root down, siblings in the order of their parent
// joints' ids. Rows select links and joints, rename a link in place and hang a link under another
// by drag and drop; all of that is queued as tree actions for the update to apply. The toolbar
// above the rows adds and removes links at once, before the rows are laid out.
//
// Rows outside the scroll area's visible part are laid out as empty space of the row's height:
// a document of thousands of links costs little more per frame than the rows on screen.
#include "app/panels/tree.h"

#include "app/view/glyphs.h"

#include "app/widgets/keys.h"
#include "app/widgets/layout.h"
#include "app/widgets/style.h"

#include "imgui.h"
#include "imgui_internal.h"
#include "imgui_stdlib.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace palvex {

namespace {

constexpr int KEY_KP_ENTER = 335;  // GLFW code of the keypad's Enter

// What every row of one frame shares.
struct TreeFrame {
  App& app;
  const LinkTree& tree;
  std::vector<TreeAction>& actions;
  float indent = 0;      // width of the collapse toggle and of a leaf's leading space
  float row_height = 0;  // height of a row that is not being renamed
  size_t max_depth = 0;  // a guard against joint loops, which validation already rules out
  bool dragging = false;
  bool dragging_link = false;
  std::optional<LinkId> dragged;
};

template <typename T>
void emit(TreeFrame& f, T action) {
  f.actions.emplace_back().v.template emplace<T>(std::move(action));
}

bool enter_pressed() { return ImGui::IsKeyPressed(KEY_ENTER, false) || ImGui::IsKeyPressed(KEY_KP_ENTER, false); }

// The link's name as a selectable (select, double-click rename, drag source), or its rename field.
void link_part(TreeFrame& f, LinkId link, const Link& data, std::optional<JointId> parent_joint) {
  App& app = f.app;
  if (app.renaming && app.renaming->first == link) {
    std::string text = app.renaming->second;
    ImGui::SetNextItemWidth(RENAME_FIELD_WIDTH);
    if (app.rename_focus) ImGui::SetKeyboardFocusHere();
    // The name starts selected: typing replaces it, as a rename usually does.
    const bool changed = ImGui::InputText("##rename", &text, ImGuiInputTextFlags_AutoSelectAll);
    const bool lost_focus = ImGui::IsItemDeactivated();
    // From the frame's input as a whole, not only from keys that reached the field.
    if (ImGui::IsKeyPressed(KEY_ESCAPE, false)) {
      emit(f, TreeAction::CancelRename{});
    } else if (enter_pressed() || lost_focus) {
      emit(f, TreeAction::CommitRename{link, text});
    } else if (changed) {
      emit(f, TreeAction::RenameEdit{link, text});
    }
    return;
  }

  const std::string label = data.name + "###name";
  const bool selected = app.selection == Selection::link(link);
  const float width = ImGui::CalcTextSize(data.name.c_str()).x;
  const bool clicked = ImGui::Selectable(label.c_str(), selected, ImGuiSelectableFlags_AllowDoubleClick,
                                         ImVec2(width, 0));
  // Hover first: the drag preview's tooltip window ends with another last item.
  const bool hovered = ImGui::IsItemHovered();
  if (ImGui::BeginDragDropSource()) {
    const uint32_t value = link.value;
    ImGui::SetDragDropPayload(LINK_PAYLOAD_TYPE, &value, sizeof value);
    ImGui::TextUnformatted(data.name.c_str());
    ImGui::EndDragDropSource();
  }
  if (parent_joint && hovered) emit(f, TreeAction::HoverJoint{*parent_joint});
  if (clicked && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
    emit(f, TreeAction::StartRename{link});
  } else if (clicked) {
    emit(f, TreeAction::Select{Selection::link(link)});
  }
}

// "{joint} · {kind}" in small weak text, strong in the highlight colour while the view
// highlights the joint's glyph (and the joint is not selected). The text is drawn after its
// selectable, in a colour that reads on the background the selectable drew for its state.
void joint_part(TreeFrame& f, JointId id, const Joint& joint) {
  App& app = f.app;
  const bool selected = app.selection == Selection::joint(id);
  const bool highlighted = !selected && app.hovered_glyph == id;
  const std::string text = joint_label(joint);
  ImGui::SameLine();
  ImGui::PushFont(highlighted ? app.fonts.small_strong : app.fonts.small);
  const float width = ImGui::CalcTextSize(text.c_str()).x;
  // Where the selectable puts its own text.
  ImVec2 at = ImGui::GetCursorScreenPos();
  at.y += ImGui::GetCurrentWindow()->DC.CurrLineTextBaseOffset;
  const bool clicked = ImGui::Selectable("###joint", selected, 0, ImVec2(width, 0));
  const bool on_fill = selected || ImGui::IsItemHovered() || ImGui::IsItemActive();
  // The same colour as the highlighted glyph in the view, so the two read as one joint.
  const ImVec4 glyph_highlight{GLYPH_HIGHLIGHT_COLOR[0] / 255.0f, GLYPH_HIGHLIGHT_COLOR[1] / 255.0f,
                               GLYPH_HIGHLIGHT_COLOR[2] / 255.0f, 1.0f};
  const ImVec4 colour = highlighted ? glyph_highlight
                        : on_fill   ? TREE_WEAK_ON_FILL
                                    : ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled);
  ImGui::GetWindowDrawList()->AddText(ImGui::GetFont(), ImGui::GetFontSize(), at, ImGui::GetColorU32(colour),
                                      text.c_str());
  ImGui::PopFont();
  if (ImGui::IsItemHovered()) emit(f, TreeAction::HoverJoint{id});
  if (clicked) emit(f, TreeAction::Select{Selection::joint(id)});
}

// Behind the row while something is dragged: the drop zone's frame, bright under the pointer
// for a link, faded for a payload that no row takes.
void row_background(const TreeFrame& f, ImDrawList* draw, const ImRect& rect) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const bool hovered = ImGui::IsMouseHoveringRect(rect.Min, rect.Max);
  if (f.dragging_link && hovered) {
    draw->AddRectFilled(rect.Min, rect.Max, ImGui::GetColorU32(ImGuiCol_FrameBgActive), style.FrameRounding);
    draw->AddRect(rect.Min, rect.Max, ImGui::GetColorU32(ImGuiCol_DragDropTarget), style.FrameRounding);
  } else {
    const float alpha = f.dragging_link ? 1.0f : style.DisabledAlpha;
    draw->AddRectFilled(rect.Min, rect.Max, ImGui::GetColorU32(ImGuiCol_FrameBg, alpha), style.FrameRounding);
  }
}

void tree_row_ui(TreeFrame& f, LinkId link) {
  const Link& data = f.app.robot.links.at(link);
  const std::optional<JointId> parent_joint = f.tree.parent_joint(link);
  const Joint* joint = nullptr;
  if (parent_joint) {
    const auto it = f.app.robot.joints.find(*parent_joint);
    if (it != f.app.robot.joints.end()) joint = &it->second;
  }

  ImDrawList* draw = ImGui::GetWindowDrawList();
  // Only a drag paints a background; the split puts it behind the row's content.
  if (f.dragging) {
    draw->ChannelsSplit(2);
    draw->ChannelsSetCurrent(1);
  }
  ImGui::BeginGroup();
  link_part(f, link, data, parent_joint);
  if (joint) joint_part(f, *parent_joint, *joint);
  ImGui::EndGroup();
  if (f.dragging) {
    draw->ChannelsSetCurrent(0);
    row_background(f, draw, ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
    draw->ChannelsMerge();
  }

  // The group is the drop zone. Dear ImGui refuses the dragged row as its own target, so a link
  // released on its own row is consumed without an action.
  if (f.dragging && ImGui::BeginDragDropTarget()) {
    if (const ImGuiPayload* payload =
            ImGui::AcceptDragDropPayload(LINK_PAYLOAD_TYPE, ImGuiDragDropFlags_AcceptNoDrawDefaultRect)) {
      uint32_t dragged = 0;
      if (payload->DataSize == sizeof dragged) std::memcpy(&dragged, payload->Data, sizeof dragged);
      if (dragged != link.value) emit(f, TreeAction::Reparent{LinkId(dragged), link});
    }
    ImGui::EndDragDropTarget();
  }
}

// A row that is off screen: only its height, unless it holds a rename field or the drag source,
// which must keep being drawn.
bool row_clipped(const TreeFrame& f, LinkId link) {
  if (f.app.renaming && f.app.renaming->first == link) return false;
  if (f.dragged == link) return false;
  return !ImGui::IsRectVisible(ImVec2(std::max(ImGui::GetContentRegionAvail().x, 1.0f), f.row_height));
}

void tree_leaf_row(TreeFrame& f, LinkId link) {
  ImGui::Dummy(ImVec2(f.indent, f.row_height));
  ImGui::SameLine(0.0f, 0.0f);
  tree_row_ui(f, link);
}

// A node whose children the walk is drawing: the rest of its children and where the first
// child's row began, the top of the guide line.
struct OpenNode {
  std::span<const ChildJoint> children;
  size_t next = 0;
  ImVec2 top;
};

// One node's row inside the node's own id scope. An open node with children stays open: its
// scope and the children's indent last until close_node; otherwise both end here.
void open_node(TreeFrame& f, LinkId link, std::vector<OpenNode>& open_nodes) {
  if (open_nodes.size() > f.max_depth) return;
  const std::span<const ChildJoint> children = f.tree.children(link);
  ImGui::PushID("tree_row");
  ImGui::PushID(static_cast<int>(link.value));
  const ImGuiID id = ImGui::GetCurrentWindow()->IDStack.back();

  bool open = false;
  if (children.empty()) {
    if (row_clipped(f, link)) {
      ImGui::Dummy(ImVec2(f.indent, f.row_height));
    } else {
      tree_leaf_row(f, link);
    }
  } else {
    ImGuiStorage* storage = ImGui::GetStateStorage();
    open = storage->GetInt(id, 1) != 0;
    if (row_clipped(f, link)) {
      ImGui::Dummy(ImVec2(f.indent, f.row_height));
    } else {
      const ImVec2 pos = ImGui::GetCursorScreenPos();
      if (ImGui::InvisibleButton("##toggle", ImVec2(f.indent, f.row_height))) {
        open = !open;
        storage->SetInt(id, open ? 1 : 0);
      }
      const float font = ImGui::GetFontSize();
      const ImU32 colour = ImGui::GetColorU32(ImGui::IsItemHovered() ? ImGuiCol_Text : ImGuiCol_TextDisabled);
      ImGui::RenderArrow(ImGui::GetWindowDrawList(), ImVec2(pos.x + (f.indent - font) * 0.5f, pos.y), colour,
                         open ? ImGuiDir_Down : ImGuiDir_Right, 0.8f);
      ImGui::SameLine(0.0f, 0.0f);
      tree_row_ui(f, link);
    }
  }
  if (open) {
    ImGui::Indent(f.indent);
    open_nodes.push_back(OpenNode{children, 0, ImGui::GetCursorScreenPos()});
    return;
  }
  ImGui::PopID();
  ImGui::PopID();
}

// The end of an open node's body: the indent and id scope close, and the guide line below the
// toggle runs down to the last child's row.
void close_node(TreeFrame& f, const OpenNode& node) {
  ImGui::Unindent(f.indent);
  const ImVec2 top = node.top;
  const float x = std::round(top.x - f.indent * 0.5f);
  const float bottom = ImGui::GetCursorScreenPos().y - ImGui::GetStyle().ItemSpacing.y - f.row_height * 0.5f;
  if (bottom > top.y && ImGui::IsRectVisible(ImVec2(x, top.y), ImVec2(x + 1, bottom))) {
    ImGui::GetWindowDrawList()->AddLine(ImVec2(x, top.y), ImVec2(x, bottom), ImGui::GetColorU32(ImGuiCol_Separator));
  }
  ImGui::PopID();
  ImGui::PopID();
}

// The whole tree from the root, depth first with children in order. The walk keeps its open
// nodes on a list of its own rather than on the call stack, so that no depth of chain can
// exhaust the stack.
void tree_walk(TreeFrame& f, LinkId root) {
  std::vector<OpenNode> open_nodes;
  open_node(f, root, open_nodes);
  while (!open_nodes.empty()) {
    OpenNode& node = open_nodes.back();
    if (node.next < node.children.size()) {
      const LinkId child = node.children[node.next++].child;
      open_node(f, child, open_nodes);  // may grow the list: `node` is not used after this
    } else {
      close_node(f, node);
      open_nodes.pop_back();
    }
  }
}

void tree_root_row(TreeFrame& f) {
  if (f.app.robot.links.count(f.app.robot.root)) tree_walk(f, f.app.robot.root);
  ImGui::Dummy(ImVec2(std::max(ImGui::GetContentRegionAvail().x, 1.0f), TREE_BOTTOM_STRIP));
}

void button_hint(const char* hint) {
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hint);
}

void tree_toolbar(App& app) {
  if (ImGui::Button(ADD_LINK_LABEL)) add_link_under_selection(app);
  button_hint(ADD_LINK_HINT);
  ImGui::SameLine();
  if (ImGui::Button(REMOVE_LINK_LABEL)) app.delete_selection();
  button_hint(REMOVE_LINK_HINT);
}

// "Links" at the left, the toolbar at the right edge; in a panel narrowed below the two, the
// toolbar goes onto a line of its own rather than past the edge.
void tree_header(App& app) {
  const ImGuiStyle& style = ImGui::GetStyle();
  FlowRow row;
  ImGui::AlignTextToFramePadding();
  text_strong(app.fonts, TREE_HEADING);
  row.next_at_end(button_width(ADD_LINK_LABEL) + style.ItemSpacing.x + button_width(REMOVE_LINK_LABEL));
  tree_toolbar(app);
}

}  // namespace

std::string joint_label(const Joint& joint) {
  std::string kind = to_string(joint.kind);
  std::transform(kind.begin(), kind.end(), kind.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
  return joint.name + JOINT_LABEL_SEPARATOR + kind;
}

void add_link_under_selection(App& app) {
  LinkId parent = app.robot.root;
  if (app.selection.kind == Selection::Kind::Link && app.robot.links.count(LinkId(app.selection.id))) {
    parent = LinkId(app.selection.id);
  } else if (app.selection.kind == Selection::Kind::Joint) {
    const auto it = app.robot.joints.find(JointId(app.selection.id));
    if (it != app.robot.joints.end()) parent = it->second.child;
  }
  Link link;
  link.name = "link";
  link.collision = CollisionPolicy{CollisionPolicy::SameAsVisual{}};
  link.inertial = InertialSpec{InertialSpec::Computed{}};
  auto added = app.add_link(std::move(link), parent);
  if (!added) return;  // the refusal is in the status line already
  const LinkId id = added.value();
  app.set_selection(Selection::link(id));
  app.renaming = std::make_pair(id, app.robot.links.at(id).name);
  app.rename_focus = true;
}

void tree_panel_ui(App& app, std::vector<TreeAction>& actions) {
  tree_header(app);
  ImGui::Separator();
  // The toolbar may have changed the document: the rows follow what it is now.
  const LinkTree tree(app.robot);
  TreeFrame f{.app = app, .tree = tree, .actions = actions, .dragged = std::nullopt};
  f.indent = std::round(ImGui::GetStyle().IndentSpacing * 32.0f) / 32.0f;
  f.row_height = ImGui::GetTextLineHeight();
  f.max_depth = app.robot.links.size();
  if (const ImGuiPayload* payload = ImGui::GetDragDropPayload()) {
    f.dragging = true;
    f.dragging_link = payload->IsDataType(LINK_PAYLOAD_TYPE);
    if (f.dragging_link && payload->DataSize == sizeof(uint32_t)) {
      uint32_t value = 0;
      std::memcpy(&value, payload->Data, sizeof value);
      f.dragged = LinkId(value);
    }
  }
  // Deep rows are wider than the panel: the rows scroll sideways rather than being cut.
  if (ImGui::BeginChild("tree_scroll", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar)) {
    // Fills dark enough for the row texts to read on them (the default hover and press
    // fills are too light for white text).
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, TREE_HOVERED_FILL);
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, TREE_PRESSED_FILL);
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, TREE_EDITING_FILL);
    tree_root_row(f);
    ImGui::PopStyleColor(3);
  }
  ImGui::EndChild();
}

}  // namespace palvex
