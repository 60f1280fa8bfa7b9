// The Materials window and what the update does after it: the colour commit, the queued
// commands and the live colour preview on the view's instances.
#include "app/panels/materials_window.h"
#include "app/editor/app.h"

#include "app/widgets/fields.h"
#include "app/panels/joints_window.h"
#include "app/widgets/keys.h"
#include "app/widgets/layout.h"
#include "app/widgets/style.h"
#include "base/number_text.h"

#include "imgui.h"
#include "imgui_stdlib.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <map>

namespace palvex {

namespace {

// No hover tooltip: Dear ImGui's colour tooltip writes the components with printf formats, and
// the window's number texts never go through printf.
constexpr ImGuiColorEditFlags COLOR_BUTTON_FLAGS = ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel |
                                                   ImGuiColorEditFlags_NoTooltip | ImGuiColorEditFlags_AlphaBar |
                                                   ImGuiColorEditFlags_AlphaPreviewHalf;

void density_field(const std::string& name, const Material& material, MaterialsWindow& window,
                   std::vector<Command>& commands) {
  auto& texts = window.density_texts;
  const auto entry = texts.find(name);
  std::string text = entry != texts.end() ? entry->second : density_text(material.density);
  ImGui::SetNextItemWidth(DENSITY_FIELD_WIDTH);
  if (ImGui::InputText("##density", &text)) texts[name] = text;
  if (!ImGui::IsItemDeactivated()) return;
  if (const auto typed = texts.find(name); typed != texts.end()) {
    text = std::move(typed->second);
    texts.erase(typed);
  }
  // Escape takes the focus away too: the typed text is dropped then.
  if (ImGui::IsKeyPressed(KEY_ESCAPE, false)) return;
  if (auto command = density_command(name, material, text)) commands.push_back(std::move(*command));
}

void color_button(const std::string& name, const Material& material, MaterialsWindow& window) {
  // Dear ImGui's colour editor works on straight (not premultiplied) alpha, as stored.
  Rgba shown = window.pending_color && window.pending_color->first == name ? window.pending_color->second
                                                                           : material.color;
  if (ImGui::ColorEdit4("##colour", shown.data(), COLOR_BUTTON_FLAGS)) window.pending_color = std::make_pair(name, shown);
}

void material_rows(const std::map<std::string, Material>& materials, MaterialsWindow& window,
                   std::vector<Command>& commands, const Fonts& fonts) {
  ImGui::TableNextRow();
  for (const char* header : {"name", DENSITY_HEADER, "colour", ""}) {
    ImGui::TableNextColumn();
    text_strong(fonts, header);
  }
  for (const auto& [name, material] : materials) {
    ImGui::PushID(name.c_str());
    grid_label(name.c_str());
    density_field(name, material, window, commands);
    ImGui::TableNextColumn();
    color_button(name, material, window);
    ImGui::TableNextColumn();
    if (ImGui::SmallButton("Remove")) commands.push_back(Command{Command::RemoveMaterial{name}});
    ImGui::PopID();
  }
}

void new_material_row(std::string& new_name, std::vector<Command>& commands) {
  ImGui::SetNextItemWidth(NEW_MATERIAL_FIELD_WIDTH);
  ImGui::InputTextWithHint("##new_material", NEW_MATERIAL_HINT, &new_name);
  ImGui::SameLine();
  if (ImGui::Button("Add")) {
    if (auto command = add_material_command(new_name)) commands.push_back(std::move(*command));
  }
}

void materials_window_ui(const std::map<std::string, Material>& materials, MaterialsWindow& window,
                         std::vector<Command>& commands, const Fonts& fonts) {
  if (ImGui::BeginTable(MATERIALS_TABLE, 4, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
    material_rows(materials, window, commands, fonts);
    ImGui::EndTable();
  }
  ImGui::Separator();
  new_material_row(window.new_name, commands);
}

}  // namespace

std::string density_text(double density) { return plain_number(density); }

std::optional<Command> density_command(const std::string& name, const Material& material, std::string_view text) {
  const std::optional<double> value = read_decimal(text);
  if (!value) return std::nullopt;
  if (!std::isnan(*value) && *value == material.density) return std::nullopt;
  return Command{Command::SetMaterial{name, Material{*value, material.color}}};
}

std::optional<Command> add_material_command(std::string& new_name) {
  const std::string name(trim_space(new_name));
  if (name.empty()) return std::nullopt;
  new_name.clear();
  return Command{Command::SetMaterial{name, Material{NEW_MATERIAL_DENSITY, NEW_MATERIAL_COLOR}}};
}

std::optional<Command> color_commit_command(const Robot& robot, const std::pair<std::string, Rgba>& edit) {
  const auto it = robot.materials.find(edit.first);
  if (it == robot.materials.end() || it->second.color == edit.second) return std::nullopt;
  return Command{Command::SetMaterial{edit.first, Material{it->second.density, edit.second}}};
}

void materials_window(App& app, std::vector<Command>& material_commands) {
  // First placed near the view's top-left corner (the display's before the view has a
  // rectangle), below the tool strip, and below the Joints window when that is shown: this
  // window's width is not known before it is drawn, so it may reach the view's right edge.
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  viewport::Rect view{{0.0f, 0.0f}, {display.x, display.y}};
  if (app.viewport.rect) view = *app.viewport.rect;
  const ImVec2 wanted(view.min.x + MATERIALS_WINDOW_OFFSET, view.min.y + MATERIALS_WINDOW_OFFSET);
  std::vector<ScreenBox> keep_clear;
  if (const auto& strip = app.tool_strip_rect) keep_clear.push_back({strip->min.x, strip->min.y, strip->max.x, strip->max.y});
  if (const auto joints = shown_window_box(JOINTS_WINDOW)) keep_clear.push_back(*joints);
  const ImVec2 place = window_place_clear_of(wanted, view.max.x, keep_clear);
  ImGui::SetNextWindowPos(place, ImGuiCond_FirstUseEver);
  // The window follows its table, every row and the add row in view, down to the bottom of the
  // view; a longer table scrolls.
  const auto shown = shown_window_box(MATERIALS_WINDOW);
  const float window_top = shown ? shown->min_y : place.y;
  const float max_height = std::max(view.max.y - window_top - WINDOW_GAP, ImGui::GetFrameHeightWithSpacing() * 4.0f);
  ImGui::SetNextWindowSizeConstraints(ImVec2(0.0f, 0.0f), ImVec2(FLT_MAX, max_height));
  if (ImGui::Begin(MATERIALS_WINDOW, &app.materials.open, ImGuiWindowFlags_AlwaysAutoResize)) {
    materials_window_ui(app.robot.materials, app.materials, material_commands, app.fonts);
  }
  ImGui::End();
}

void apply_materials_window(App& app, std::vector<Command>& material_commands) {
  // The edit as it stood before the commit: the preview below shows it in this frame too.
  const std::optional<std::pair<std::string, Rgba>> preview = app.materials.pending_color;
  if (app.materials.pending_color && !ImGui::IsAnyMouseDown()) {
    const auto edit = std::move(*app.materials.pending_color);
    app.materials.pending_color.reset();
    if (auto command = color_commit_command(app.robot, edit)) material_commands.push_back(std::move(*command));
  }
  for (Command& command : material_commands) (void)app.apply_command(std::move(command));
  if (!preview) return;

  // Instances of geoms without a colour of their own on links of the edited material; the
  // next scene rebuild writes the document's colours back.
  for (const auto& [key, instance] : app.visual_instances) {
    const auto link = app.robot.links.find(key.first);
    if (link == app.robot.links.end() || link->second.material != preview->first) continue;
    for (const Geom& geom : link->second.visuals) {
      if (geom.id != key.second) continue;
      if (!geom.color) {
        if (viewport::SceneInstance* scene_instance = app.viewport.scene.find(instance)) {
          scene_instance->color = preview->second;
        }
      }
      break;
    }
  }
}

}  // namespace palvex
