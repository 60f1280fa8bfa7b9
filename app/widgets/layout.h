// The editor's panels as Dear ImGui windows: the status bar along the bottom, the tree on the
// left and the properties on the right (both resizable by their inner edge, with a default and
// a minimum width), and the central panel that holds the view in the space left over.
#pragma once

#include "imgui.h"

#include <functional>
#include <optional>
#include <vector>

namespace palvex {

inline constexpr float TREE_PANEL_DEFAULT_WIDTH = 240.0f;
inline constexpr float PROPERTIES_PANEL_DEFAULT_WIDTH = 380.0f;
inline constexpr float SIDE_PANEL_MIN_WIDTH = 96.0f;

enum class PanelSide { Left, Right };

// The space the panels drawn so far leave, in points.
struct PanelLayout {
  float top = 0, bottom = 0, left = 0, right = 0;  // bottom and right: display coordinates
};

// Starts the frame's layout over the whole display below `top` (the menu bar's height).
PanelLayout begin_panels(float top = 0.0f);
// The bottom panel "status_bar", one row high.
void status_bar_panel(PanelLayout& layout, const std::function<void()>& content);
// A side panel with its id, default and minimum width, resizable at its inner edge.
void side_panel(const char* id, PanelSide side, PanelLayout& layout, const std::function<void()>& content);
// The central panel, filling what is left, without padding.
void central_panel(const PanelLayout& layout, const std::function<void()>& content);

// Room kept between a floating window and what it opens beside.
inline constexpr float WINDOW_GAP = 8.0f;

// A rectangle on screen, in points.
struct ScreenBox {
  float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
};

// Where a floating window opens first: its top-left corner at `wanted`, moved down below every
// box in `keep_clear` that shares any of the columns from `wanted`'s x to `right` (the window's
// right edge, or as far as it may reach), the window growing downwards from there.
ImVec2 window_place_clear_of(ImVec2 wanted, float right, const std::vector<ScreenBox>& keep_clear);

// The box of the floating window `name` when it is shown (this frame or the last), else none.
std::optional<ScreenBox> shown_window_box(const char* name);

}  // namespace palvex
