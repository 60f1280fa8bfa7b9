#include "app/panels/status_bar.h"

#include "app/editor/import_units.h"
#include "app/widgets/style.h"
#include "base/number_text.h"

#include "imgui.h"
#include "imgui_internal.h"

#include <charconv>

namespace palvex {

namespace {

std::string decimal(uint64_t v) {
  char buf[24];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  (void)ec;  // twenty digits always fit
  return std::string(buf, end);
}

std::string bare_pick_label(uint32_t instance, uint32_t triangle) {
  return "i" + decimal(instance) + "/t" + decimal(triangle);
}

void separator() {
  ImGui::SameLine();
  ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
  ImGui::SameLine();
}

}  // namespace

std::string import_unit_text(double scale) {
  if (const ImportUnit* unit = import_unit_of(scale)) return unit->label;
  return "\u00d7" + plain_number(scale);
}

std::string frame_time_label(float seconds) {
  const double s = seconds;
  return fixed_number(s * 1000.0, 2) + " ms (" + fixed_number(1.0 / s, 0) + " fps)";
}

std::string window_title_text(const std::string& display_name, bool dirty) {
  return display_name + (dirty ? "*" : "") + " \u2014 palvex";
}

std::string App::window_title() const { return window_title_text(document_display_name(), is_dirty()); }

std::string App::pick_label(uint32_t instance, uint32_t triangle) const {
  std::string bare = bare_pick_label(instance, triangle);
  if (const std::optional<LinkId> link = instance_link(instance)) {
    if (const auto it = robot.links.find(*link); it != robot.links.end()) return it->second.name + " (" + bare + ")";
  }
  return bare;
}

StatusBarInfo build_status_bar_info(const App& app) {
  StatusBarInfo info;
  if (app.show_frame_time) info.frame_time = app.frame_dt;
  info.document = app.document_display_name() + (app.is_dirty() ? "*" : "");
  info.import_unit = import_unit_text(app.import_scale);
  const viewport::PickState& picks = app.viewport.scene.picks;
  if (app.hovered_glyph) {
    if (const auto it = app.robot.joints.find(*app.hovered_glyph); it != app.robot.joints.end()) {
      info.hover = it->second.name + " (joint)";
    }
  }
  if (!info.hover && picks.hovered) info.hover = app.pick_label(picks.hovered->instance, picks.hovered->triangle);
  if (picks.selected) info.selected = app.pick_label(picks.selected->instance, picks.selected->triangle);
  info.instances = app.viewport.scene.instances.size();
  info.status = app.status;
  return info;
}

std::vector<StatusItem> status_bar_items(const StatusBarInfo& info) {
  std::vector<StatusItem> items;
  items.push_back({"palvex", StatusStyle::Plain});
  items.push_back({info.document, StatusStyle::Plain});
  items.push_back({"import: " + info.import_unit, StatusStyle::Plain});
  if (info.hover) {
    items.push_back({"hover: " + *info.hover, StatusStyle::Plain});
  } else {
    items.push_back({"hover: \u2014", StatusStyle::Weak});
  }
  if (info.selected) {
    items.push_back({"selected: " + *info.selected, StatusStyle::Plain});
  } else {
    items.push_back({"selected: \u2014", StatusStyle::Weak});
  }
  items.push_back({decimal(info.instances) + " instances", StatusStyle::Plain});
  if (info.status) items.push_back({*info.status, StatusStyle::Plain});
  return items;
}

void status_bar_ui(const StatusBarInfo& info, const Fonts& fonts) {
  ImGui::AlignTextToFramePadding();
  bool first = true;
  for (const StatusItem& item : status_bar_items(info)) {
    if (!first) separator();
    first = false;
    if (item.style == StatusStyle::Weak) {
      text_weak(item.text);
    } else {
      ImGui::TextUnformatted(item.text.c_str());
    }
  }
  if (!info.frame_time) return;
  const std::string label = frame_time_label(*info.frame_time);
  ImGui::PushFont(fonts.mono);
  const float width = ImGui::CalcTextSize(label.c_str()).x;
  ImGui::SameLine();
  // Flush with the right edge, unless the row has already run past it.
  const float right_x = ImGui::GetWindowContentRegionMax().x - width;
  if (ImGui::GetCursorPosX() < right_x) ImGui::SetCursorPosX(right_x);
  ImGui::TextUnformatted(label.c_str());
  ImGui::PopFont();
}

}  // namespace palvex
