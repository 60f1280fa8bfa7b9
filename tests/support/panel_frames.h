// The whole frame of the App with the properties panel's widgets recorded, so that a test can
// click into a field by its widget id, type, and see which commands the update applied.
#pragma once

#include "app/widgets/fonts.h"
#include "app/widgets/item_probe.h"
#include "tests/support/field_input.h"
#include "tests/support/frame_harness.h"

#include "imgui_internal.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace palvex::panel_testing {

// Replaces Dear ImGui's small built-in font with the window's fonts, for the app as well.
inline void use_window_fonts(App& app) {
  ImGuiIO& io = ImGui::GetIO();
  io.Fonts->Clear();
  const FontLoad load = load_fonts_from(io, DEJAVU_FONT_DIR);
  EXPECT_TRUE(load.missing.empty());
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  app.fonts = load.fonts;
}

class PanelFrames {
 public:
  // The properties panel spans x 620 to 1000 of the 1000 × 700 display.
  // With `dejavu` the frames use the window's fonts instead of Dear ImGui's small built-in one.
  explicit PanelFrames(bool dejavu = false, ImVec2 display = ImVec2(1000, 700)) : w(display.x, display.y) {
    field_input::map_keys(w.io());
    if (dejavu) use_window_fonts(app());
    item_probe() = &probe;
    driver.frame = [this] { frame(); };
  }
  ~PanelFrames() { item_probe() = nullptr; }
  PanelFrames(const PanelFrames&) = delete;
  PanelFrames& operator=(const PanelFrames&) = delete;

  App& app() { return *w.app; }

  void frame() {
    probe.items.clear();
    probe.texts.clear();
    w.frame();
  }
  // Selects and runs the frames in which the grids size their columns to the labels.
  void select(Selection s) {
    app().set_selection(s);
    settle();
  }
  void settle() {
    for (int i = 0; i < 3; ++i) frame();
  }

  bool has(const std::string& name) const { return probe.find(name) != nullptr; }
  ImVec2 at(const std::string& name) const {
    const ProbedItem* item = probe.find(name);
    EXPECT_NE(item, nullptr) << name;
    return item ? field_input::centre(item->min, item->max) : ImVec2(0, 0);
  }
  // What the field (by widget id) shows; empty when it is not drawn.
  std::string shown(const std::string& id) const {
    const ProbedItem* item = probe.find(id);
    return item ? item->text : std::string();
  }
  // A place in the properties panel below every row.
  static ImVec2 empty_place() { return ImVec2(990, 690); }

  // The properties panel's scrolled area; null before the first frame.
  static ImGuiWindow* scroll_area() {
    for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
      if (std::string_view(window->Name).starts_with("properties_panel/properties_scroll")) return window;
    }
    return nullptr;
  }
  // How far the panel's rows scroll sideways.
  static float sideways_room() {
    const ImGuiWindow* area = scroll_area();
    return area ? area->ScrollMax.x : 0.0f;
  }
  // Scrolls the panel sideways, as a user would, until the item is inside it.
  void reveal(const std::string& name) {
    const ProbedItem* item = probe.find(name);
    ImGuiWindow* area = scroll_area();
    if (item == nullptr || area == nullptr) return;
    const float past_right = item->max.x - area->InnerClipRect.Max.x;
    const float past_left = area->InnerClipRect.Min.x - item->min.x;
    if (past_right <= 0.0f && past_left <= 0.0f) return;
    ImGui::SetScrollX(area, area->Scroll.x + (past_right > 0.0f ? past_right : -past_left));
    settle();
  }
  // Types `text` into the field with the widget id, scrolled into the panel, and presses Enter.
  void commit(const std::string& id, const char* text) {
    reveal(id);
    driver.replace_text(at(id), text);
    driver.key(KEY_ENTER);
  }
  // Opens the combo showing `closed` and picks the entry `entry`.
  void choose(const std::string& closed, const std::string& entry) {
    driver.click(at(closed));
    settle();  // the popup finds its place below the combo
    driver.click(at(entry));
    settle();
  }
  size_t undo_depth() const { return w.app->history.undo_stack.size(); }

  frame_testing::FrameHarness w;
  ItemProbe probe;
  field_input::Driver driver;
};

}  // namespace palvex::panel_testing
