// The properties panel and the link's name and material rows.
#include "app/panels/properties/properties.h"

#include "app/widgets/fields.h"
#include "app/widgets/item_probe.h"
#include "app/widgets/layout.h"
#include "app/widgets/style.h"

#include "imgui.h"
#include "imgui_internal.h"

#include <algorithm>

namespace palvex {

namespace {

constexpr float NAME_FIELD_WIDTH = 160.0f;
constexpr float SECTION_SPACE = 8.0f;
// Below this the measured rows count as within the visible width: sums of text widths round.
constexpr float ROUNDING_SLACK = 0.5f;
constexpr const char* NO_MATERIAL_TEXT = "(none)";
constexpr std::array<const char*, 6> LINK_GRID_LABELS{"name",  "material", "position", "rotation \xc2\xb0",
                                                      "scale", "fix-up \xc2\xb0"};

void joint_section(App& app, JointId joint_id, std::vector<Command>& commands) {
  const auto it = app.robot.joints.find(joint_id);
  if (it == app.robot.joints.end()) return;
  Joint copy = it->second;
  joint_fields_ui(app, joint_id, copy, commands);
  // Every field but the name edits the copy; one command carries all of this frame's edits.
  if (!(copy == it->second)) commands.push_back(Command{Command::SetJoint{std::move(copy), joint_id}});
}

void link_section(App& app, LinkId link_id, std::vector<Command>& commands, std::optional<LinkId>& add_mesh_request) {
  const auto it = app.robot.links.find(link_id);
  if (it == app.robot.links.end()) return;
  // The sections draw from a copy: the document may only change after the panel.
  const Link link = it->second;
  const std::string grid_id = "link " + link_id.to_string();
  if (begin_link_grid(grid_id)) {
    link_fields_ui(app, link_id, link, grid_id, commands);
    ImGui::EndTable();
  }
  ImGui::Dummy(ImVec2(0, SECTION_SPACE));
  meshes_section(app, link_id, link, commands, add_mesh_request);
  ImGui::Dummy(ImVec2(0, SECTION_SPACE));
  inertial_section(app, link_id, link, commands);
  ImGui::Dummy(ImVec2(0, SECTION_SPACE));
  collision_section(app, link_id, link, commands);
}

}  // namespace

void properties_panel_ui(App& app, std::vector<Command>& property_commands, std::optional<LinkId>& add_mesh_request) {
  heading(app.fonts, "Properties");
  probe_item("Properties");
  ImGui::Separator();
  // The rows lay themselves out within the panel's visible width, going onto further lines where
  // they must; what is wider still (one field with its label in a narrowed panel) scrolls
  // sideways. The grids fill the width they are given and report what stands in them only as
  // the width they would like; that width, measured the frame before when it passed the visible
  // width, becomes the child's scrolled width.
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID widest_key = ImGui::GetID("properties_widest_row");
  const float widest = storage->GetFloat(widest_key, 0.0f);
  if (widest > 0.0f) ImGui::SetNextWindowContentSize(ImVec2(widest, 0.0f));
  ImGui::BeginChild("properties_scroll", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar);
  properties_ui(app, property_commands, add_mesh_request);
  const ImGuiWindow* scroll = ImGui::GetCurrentWindow();
  const float measured = std::max(scroll->DC.CursorMaxPos.x, scroll->DC.IdealMaxPos.x) - scroll->DC.CursorStartPos.x;
  const float visible = visible_content_end() - scroll->DC.CursorStartPos.x;
  ImGui::EndChild();
  storage->SetFloat(widest_key, measured > visible + ROUNDING_SLACK ? measured : 0.0f);
}

float properties_panel_default_width() {
  const float widest = std::max({link_grid_width(), joint_fields_width(), inertial_editor_width(), primitive_editor_width()});
  return side_panel_default_width(widest, PROPERTIES_PANEL_DEFAULT_WIDTH, TREE_PANEL_DEFAULT_WIDTH);
}

float link_grid_width() {
  return grid_row_width(LINK_GRID_LABELS, std::max({NAME_FIELD_WIDTH, pose_editor_width(), vec3_row_width(ROTATION_LABELS)}));
}

void properties_ui(App& app, std::vector<Command>& commands, std::optional<LinkId>& add_mesh_request) {
  switch (app.selection.kind) {
    case Selection::Kind::None:
      probed_hint("Nothing selected");
      break;
    case Selection::Kind::Joint: joint_section(app, JointId{app.selection.id}, commands); break;
    case Selection::Kind::Link: link_section(app, LinkId{app.selection.id}, commands, add_mesh_request); break;
  }
}

void link_fields_ui(App& app, LinkId link_id, const Link& link, const std::string& grid_id,
                    std::vector<Command>& commands) {
  grid_label("name");
  if (auto name = committed_text_edit(app.edit_texts, grid_id + "/name", link.name, NAME_FIELD_WIDTH))
    commands.push_back(Command{Command::RenameLink{std::move(*name), link_id}});

  grid_label("material");
  std::optional<std::string> choice = link.material;
  const std::string closed = link.material.value_or(NO_MATERIAL_TEXT);
  const std::vector<std::optional<std::string>> items = material_combo_items(app.robot);
  // The closed text is one of the entries, or a name the document lacks (refused on export).
  std::vector<const char*> texts{closed.c_str()};
  for (const auto& item : items) texts.push_back(item ? item->c_str() : NO_MATERIAL_TEXT);
  const float width = combo_width(texts, NAME_FIELD_WIDTH);
  ImGui::SetNextItemWidth(width);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  if (!ImGui::BeginCombo("##material", closed.c_str())) {
    probe_item(closed);
  } else {
    probe_rect(closed, at, ImVec2(at.x + width, at.y + ImGui::GetFrameHeight()));
    int index = 0;
    for (const auto& item : items) {
      ImGui::PushID(index++);
      const char* text = item ? item->c_str() : NO_MATERIAL_TEXT;
      if (ImGui::Selectable(text, item == link.material)) choice = item;
      probe_item(text);
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  if (choice != link.material) commands.push_back(Command{Command::SetLinkMaterial{std::move(choice), link_id}});
}

bool begin_link_grid(const std::string& id) {
  return begin_grid(id, LINK_GRID_LABELS);
}

std::vector<std::optional<std::string>> material_combo_items(const Robot& robot) {
  std::vector<std::optional<std::string>> items{std::nullopt};
  for (const auto& [name, material] : robot.materials) items.emplace_back(name);
  return items;
}

}  // namespace palvex
