// The Joints window: sliders in degrees or metres over the joints' limits.
#include "app/panels/joints_window.h"
#include "app/editor/app.h"

#include "app/widgets/fields.h"
#include "app/widgets/item_probe.h"
#include "app/widgets/layout.h"
#include "app/panels/materials_window.h"
#include "app/widgets/style.h"
#include "base/number_text.h"

#include "imgui.h"
#include "imgui_internal.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace palvex {

namespace {

constexpr double UNLIMITED_DEGREES = 180.0;
constexpr double UNLIMITED_METRES = 1.0;
// Dear ImGui's slider refuses (asserts on) a bound beyond half the largest double, where the
// width of its range would overflow; the range stops there.
constexpr double SLIDER_BOUND = DBL_MAX / 2.0;

// The slider's range in shown units: the limits, converted, within what the widget takes.
JointSlider within_slider_bounds(double min, double max, const char* suffix, double to_shown, double to_stored) {
  return {std::clamp(min, -SLIDER_BOUND, SLIDER_BOUND), std::clamp(max, -SLIDER_BOUND, SLIDER_BOUND), suffix, to_shown,
          to_stored};
}

// Dear ImGui takes the slider's text as a printf format; ours is made without the locale, so
// every '%' in it is escaped.
std::string as_format(const std::string& text) {
  std::string format;
  for (char c : text) {
    format += c;
    if (c == '%') format += '%';
  }
  return format;
}

void joint_slider_rows(const std::vector<JointRow>& rows, const JointValues& values,
                       std::vector<std::pair<JointId, double>>& changes) {
  for (const JointRow& row : rows) {
    ImGui::PushID(static_cast<int>(row.id.value));
    grid_label(row.name.c_str());
    const JointSlider slider = joint_slider(row.kind, row.limits);
    const auto it = values.find(row.id);
    double shown = (it != values.end() ? it->second : 0.0) * slider.to_shown;
    const std::string format = as_format(joint_slider_text(slider, shown));
    ImGui::SetNextItemWidth(-FLT_MIN);
    if (ImGui::SliderScalar("##value", ImGuiDataType_Double, &shown, &slider.min, &slider.max, format.c_str(),
                            ImGuiSliderFlags_AlwaysClamp)) {
      changes.emplace_back(row.id, shown * slider.to_stored);
    }
    ImGui::PopID();
  }
}

// The height of one grid row: a slider and the cell padding above and below it.
float row_height() { return ImGui::GetFrameHeight() + 2.0f * ImGui::GetStyle().CellPadding.y; }

// What lies below the grid: the spacing after it, the separator with its spacing and "Reset all".
float footer_height() { return 2.0f * ImGui::GetStyle().ItemSpacing.y + ImGui::GetFrameHeight(); }

// The window's height for `rows` grid rows: the title bar, the padding, the grid and what lies
// below it; a window without rows holds one line of text.
float window_height_for(size_t rows) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const float body = rows == 0 ? ImGui::GetTextLineHeight() : float(rows) * row_height() + footer_height();
  return ImGui::GetFrameHeight() + 2.0f * style.WindowPadding.y + body;
}

void joints_window_ui(const std::vector<JointRow>& rows, const JointValues& values,
                      std::vector<std::pair<JointId, double>>& changes, bool& reset) {
  if (rows.empty()) {
    text_weak(NO_MOVABLE_JOINTS);
    return;
  }
  // The grid takes the window's height but for the footer, and scrolls when the rows need more.
  if (ImGui::BeginTable(JOINT_SLIDERS_TABLE, 2, ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_ScrollY,
                        ImVec2(0.0f, -footer_height()))) {
    ImGui::TableSetupColumn("name", ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableSetupColumn("value", ImGuiTableColumnFlags_WidthStretch);
    joint_slider_rows(rows, values, changes);
    ImGui::EndTable();
  }
  ImGui::Separator();
  if (ImGui::Button(RESET_ALL_LABEL)) reset = true;
  probe_item(RESET_ALL_LABEL);
}

}  // namespace

std::vector<JointRow> joint_rows(const Robot& robot) {
  std::vector<JointRow> rows;
  for (const auto& [id, joint] : robot.joints) {
    if (joint.kind != JointKind::Fixed) rows.push_back({joint.name, id, joint.kind, joint.limits});
  }
  return rows;
}

JointSlider joint_slider(JointKind kind, const std::optional<Limits>& limits) {
  switch (kind) {
    case JointKind::Revolute:
      if (limits) {
        return within_slider_bounds(limits->lower * DEGREES_PER_RADIAN, limits->upper * DEGREES_PER_RADIAN, "\xc2\xb0",
                                    DEGREES_PER_RADIAN, RADIANS_PER_DEGREE);
      }
      [[fallthrough]];
    case JointKind::Continuous:
      return {-UNLIMITED_DEGREES, UNLIMITED_DEGREES, "\xc2\xb0", DEGREES_PER_RADIAN, RADIANS_PER_DEGREE};
    case JointKind::Prismatic:
      if (limits) return within_slider_bounds(limits->lower, limits->upper, " m", 1.0, 1.0);
      return {-UNLIMITED_METRES, UNLIMITED_METRES, " m", 1.0, 1.0};
    case JointKind::Fixed:
      break;
  }
  return {0.0, 0.0, "", 1.0, 1.0};
}

std::string joint_slider_text(const JointSlider& slider, double shown) {
  const double span = std::fabs(slider.max - slider.min);
  int decimals = 3;
  if (std::isfinite(span) && span > 0) decimals = std::clamp(3 - static_cast<int>(std::floor(std::log10(span))), 0, 6);
  std::string text = fixed_number(shown, decimals);
  // A small negative value rounds to "-0.0": shown as zero, without the sign.
  if (!text.empty() && text[0] == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
  return text + slider.suffix;
}

void joints_window(App& app, const ScreenBox& room, std::vector<std::pair<JointId, double>>& joint_value_changes,
                   bool& reset_joints_request) {
  // First placed at the view's top-right corner (the display's before the view has a rectangle),
  // moved down clear of the tool strip and of the Materials window where it would cover them.
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  float right = display.x, top = 0.0f;
  if (app.viewport.rect) {
    right = app.viewport.rect->max.x;
    top = app.viewport.rect->min.y;
  }
  const ImVec2 wanted(right - JOINTS_WINDOW_FROM_RIGHT, top + JOINTS_WINDOW_FROM_TOP);
  std::vector<ScreenBox> keep_clear;
  if (const auto& strip = app.tool_strip_rect) keep_clear.push_back({strip->min.x, strip->min.y, strip->max.x, strip->max.y});
  if (const auto materials = shown_window_box(MATERIALS_WINDOW)) keep_clear.push_back(*materials);
  const ImVec2 first = window_place_clear_of(wanted, wanted.x + JOINTS_WINDOW_WIDTH, keep_clear);
  const std::vector<JointRow> rows = joint_rows(app.robot);

  // The window ends above the status bar: its top stays where a few rows still fit below it,
  // and its height within what is left of the room, never so short that "Reset all" and those
  // rows are hidden. Both follow the main window's size.
  const ImGuiWindow* shown = ImGui::FindWindowByName(JOINTS_WINDOW);
  ImVec2 pos = shown ? shown->Pos : first;
  const size_t kept_rows = std::min<size_t>(rows.size(), JOINTS_WINDOW_MIN_ROWS);
  const float min_height = std::min(window_height_for(kept_rows), room.max_y - room.min_y);
  const float lowest_top = std::max(room.min_y, room.max_y - min_height);
  if (pos.y > lowest_top || pos.y < room.min_y) {
    pos.y = std::clamp(pos.y, room.min_y, lowest_top);
    ImGui::SetNextWindowPos(pos);
  } else {
    ImGui::SetNextWindowPos(first, ImGuiCond_FirstUseEver);
  }
  ImGui::SetNextWindowSize(ImVec2(JOINTS_WINDOW_WIDTH, window_height_for(rows.size())), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSizeConstraints(ImVec2(0.0f, min_height), ImVec2(FLT_MAX, std::max(room.max_y - pos.y, min_height)));
  if (ImGui::Begin(JOINTS_WINDOW, &app.joints_window_open)) {
    joints_window_ui(rows, app.joint_values, joint_value_changes, reset_joints_request);
  }
  ImGui::End();
}

}  // namespace palvex
