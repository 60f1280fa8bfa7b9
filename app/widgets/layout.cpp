#include "app/widgets/layout.h"

#include "imgui.h"
#include "imgui_internal.h"

#include <algorithm>
#include <cmath>

namespace palvex {

namespace {

constexpr ImGuiWindowFlags PANEL_FLAGS = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus;

}  // namespace

PanelLayout begin_panels(float top) {
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  return PanelLayout{top, display.y, 0.0f, display.x};
}

void status_bar_panel(PanelLayout& layout, const std::function<void()>& content) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const float height = ImGui::GetFrameHeight() + 2 * style.WindowPadding.y;
  const float width = layout.right - layout.left;
  ImGui::SetNextWindowPos(ImVec2(layout.left, layout.bottom - height));
  ImGui::SetNextWindowSize(ImVec2(width, height));
  if (ImGui::Begin("status_bar", nullptr,
                   PANEL_FLAGS | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoScrollbar |
                       ImGuiWindowFlags_NoSavedSettings)) {
    content();
  }
  ImGui::End();
  layout.bottom -= height;
}

float side_panel_width(const char* id, float (*default_width)()) {
  if (const ImGuiWindow* existing = ImGui::FindWindowByName(id)) return existing->Size.x;
  if (const ImGuiWindowSettings* kept = ImGui::FindWindowSettings(ImHashStr(id)); kept && kept->Size.x > 0) {
    return float(kept->Size.x);
  }
  return default_width();
}

void keep_side_panel_width(const char* id, float width) {
  // An entry whose window saves nothing is left alone when Dear ImGui saves its windows, and
  // written out as it stands.
  ImGuiWindowSettings* kept = ImGui::FindWindowSettings(ImHashStr(id));
  if (!kept) kept = ImGui::CreateNewWindowSettings(id);
  const auto whole = short(std::lround(width));
  if (kept->Size.x == whole) return;
  kept->Size.x = whole;
  ImGui::MarkIniSettingsDirty();
}

void side_panel(const char* id, PanelSide side, float width, PanelLayout& layout,
                const std::function<void()>& content) {
  const float height = std::max(layout.bottom - layout.top, 1.0f);
  const float room = layout.right - layout.left;
  const float widest = std::max(SIDE_PANEL_MIN_WIDTH, room - SIDE_PANEL_MIN_WIDTH);
  width = std::clamp(width, SIDE_PANEL_MIN_WIDTH, widest);
  const float x = side == PanelSide::Left ? layout.left : layout.right - width;
  ImGui::SetNextWindowPos(ImVec2(x, layout.top));
  // Only a width other than the window's own is set: the user's drag of the inner edge, which
  // Dear ImGui applies within the window, goes on undisturbed.
  const ImGuiWindow* existing = ImGui::FindWindowByName(id);
  if (!existing || existing->Size.x != width) ImGui::SetNextWindowSize(ImVec2(width, height));
  ImGui::SetNextWindowSizeConstraints(ImVec2(SIDE_PANEL_MIN_WIDTH, height), ImVec2(widest, height));
  if (ImGui::Begin(id, nullptr, PANEL_FLAGS | ImGuiWindowFlags_NoSavedSettings)) content();
  const float drawn = ImGui::GetWindowWidth();
  ImGui::End();
  if (side == PanelSide::Left) {
    layout.left += drawn;
  } else {
    layout.right -= drawn;
  }
}

SidePanelWidths side_panels_giving_way(SidePanelWidths wanted, float window_width) {
  // Half a point of slack: the panels' default widths are worked out from the same share.
  const float most = window_width * (1.0f - VIEW_SHARE_KEPT);
  const auto fits = [&](const SidePanelWidths& w) { return w.tree + w.properties <= most + 0.5f; };
  if (fits(wanted)) return wanted;
  SidePanelWidths w = wanted;
  w.properties = std::floor(std::max(std::min(wanted.properties, PROPERTIES_PANEL_DEFAULT_WIDTH), most - w.tree));
  if (fits(w)) return w;
  const float scale = most / (w.tree + w.properties);
  w = {w.tree * scale, w.properties * scale};
  // One panel at its minimum leaves the rest of the room to the other.
  if (w.tree < SIDE_PANEL_MIN_WIDTH) {
    w = {SIDE_PANEL_MIN_WIDTH, most - SIDE_PANEL_MIN_WIDTH};
  } else if (w.properties < SIDE_PANEL_MIN_WIDTH) {
    w = {most - SIDE_PANEL_MIN_WIDTH, SIDE_PANEL_MIN_WIDTH};
  }
  return {std::floor(std::max(w.tree, SIDE_PANEL_MIN_WIDTH)), std::floor(std::max(w.properties, SIDE_PANEL_MIN_WIDTH))};
}

SidePanelWidths fit_side_panels(SidePanelFit& fit, float window_width, SidePanelWidths shown) {
  // Dear ImGui keeps window sizes in whole points.
  const auto dragged = [](float now, float given) { return std::abs(now - given) > 0.5f; };
  if (!fit.window_width || dragged(shown.tree, fit.given.tree)) fit.wanted.tree = shown.tree;
  if (!fit.window_width || dragged(shown.properties, fit.given.properties)) fit.wanted.properties = shown.properties;
  if (fit.window_width != window_width) {
    fit.window_width = window_width;
    fit.given = side_panels_giving_way(fit.wanted, window_width);
  } else {
    fit.given = shown;
  }
  return fit.given;
}

void central_panel(const PanelLayout& layout, const std::function<void()>& content) {
  ImGui::SetNextWindowPos(ImVec2(layout.left, layout.top));
  ImGui::SetNextWindowSize(ImVec2(std::max(layout.right - layout.left, 1.0f), std::max(layout.bottom - layout.top, 1.0f)));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  if (ImGui::Begin("central_panel", nullptr,
                   PANEL_FLAGS | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoScrollbar |
                       ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoSavedSettings)) {
    content();
  }
  ImGui::End();
  ImGui::PopStyleVar(2);
}

float side_panel_default_width(float row_width, float floor, float others) {
  const ImGuiStyle& style = ImGui::GetStyle();
  // Whole points: a width cut to the point below would make the widest row wrap.
  const float wanted = std::ceil(row_width + 2 * style.WindowPadding.x + style.ScrollbarSize);
  const float most = ImGui::GetIO().DisplaySize.x * (1.0f - VIEW_SHARE_KEPT) - others;
  return std::max(floor, std::min(wanted, most));
}

float visible_content_end() {
  const ImGuiWindow* window = ImGui::GetCurrentWindow();
  return window->InnerRect.Max.x - window->WindowPadding.x - window->Scroll.x;
}

float row_right_end() { return std::min(ImGui::GetContentRegionMaxAbs().x, visible_content_end()); }

float widest_text(std::span<const char* const> texts) {
  float widest = 0.0f;
  for (const char* text : texts) widest = std::max(widest, ImGui::CalcTextSize(text).x);
  return widest;
}

float button_width(const char* label) { return ImGui::CalcTextSize(label).x + 2 * ImGui::GetStyle().FramePadding.x; }

float combo_width(std::span<const char* const> texts, float least) {
  // The arrow button is square, as high as the frame.
  return std::max(least, widest_text(texts) + 2 * ImGui::GetStyle().FramePadding.x + ImGui::GetFrameHeight());
}

void push_wrap_at_row_end() {
  const ImGuiWindow* window = ImGui::GetCurrentWindow();
  // Dear ImGui takes the wrap position in the window's scrolled local space, where 0 and less
  // would mean the window's end or no wrapping.
  ImGui::PushTextWrapPos(std::max(row_right_end() - window->Pos.x + window->Scroll.x, 1.0f));
}

FlowRow::FlowRow() : start_x_(ImGui::GetCursorScreenPos().x) {}

bool FlowRow::fits(float width) const {
  // Where ImGui::SameLine would put the item: one spacing after the last one.
  const float at = ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x;
  return at + width <= row_right_end();
}

void FlowRow::new_line() { ImGui::SetCursorScreenPos(ImVec2(start_x_, ImGui::GetCursorScreenPos().y)); }

void FlowRow::next(float width) {
  if (fits(width)) {
    ImGui::SameLine();
  } else {
    new_line();
  }
}

void FlowRow::next_at_end(float width) {
  float from = start_x_;
  if (fits(width)) {
    ImGui::SameLine();
    from = ImGui::GetCursorScreenPos().x;
  } else {
    new_line();
  }
  const float x = std::max(from, row_right_end() - width);
  ImGui::SetCursorScreenPos(ImVec2(x, ImGui::GetCursorScreenPos().y));
}

ImVec2 window_place_clear_of(ImVec2 wanted, float right, const std::vector<ScreenBox>& keep_clear) {
  ImVec2 place = wanted;
  // Each move goes down past one box, which can bring the window into the columns of a box
  // below it: as many rounds as there are boxes settle it.
  for (size_t round = 0; round < keep_clear.size(); ++round) {
    bool moved = false;
    for (const ScreenBox& box : keep_clear) {
      const bool same_columns = place.x < box.max_x && box.min_x < right;
      if (same_columns && place.y < box.max_y + WINDOW_GAP) {
        place.y = box.max_y + WINDOW_GAP;
        moved = true;
      }
    }
    if (!moved) break;
  }
  return place;
}

std::optional<ScreenBox> shown_window_box(const char* name) {
  const ImGuiWindow* window = ImGui::FindWindowByName(name);
  if (window == nullptr || !(window->Active || window->WasActive)) return std::nullopt;
  return ScreenBox{window->Pos.x, window->Pos.y, window->Pos.x + window->Size.x, window->Pos.y + window->Size.y};
}

}  // namespace palvex
