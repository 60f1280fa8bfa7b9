// The editor's panels as Dear ImGui windows: the status bar along the bottom, the tree on the
// left and the properties on the right (both resizable by their inner edge, with a default and
// a minimum width), and the central panel that holds the view in the space left over.
#pragma once

#include <functional>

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

}  // namespace palvex
