// The editor's panels as Dear ImGui windows: the status bar along the bottom, the tree on the
// left and the properties on the right (both resizable by their inner edge, with a default and
// a minimum width), and the central panel that holds the view in the space left over; and rows
// laid out to the panel's visible edge, their items going onto further lines when it is near.
#pragma once

#include "imgui.h"

#include <functional>
#include <optional>
#include <span>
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
// The width the side panel `id` has now: as last drawn (or dragged), else as the layout memory
// keeps it from an earlier run, else `default_width()`, which is thus asked only before the
// frame that first shows the panel.
float side_panel_width(const char* id, float (*default_width)());
// Keeps `width` in the layout memory as the width the side panel `id` opens with in the next
// run: the width it had before it gave way to the view, not the one the window's last size left
// it (the panel's window keeps no size of its own there).
void keep_side_panel_width(const char* id, float width);
// A side panel with its id, `width` wide (at least the minimum width), resizable at its inner
// edge.
void side_panel(const char* id, PanelSide side, float width, PanelLayout& layout,
                const std::function<void()>& content);
// The central panel, filling what is left, without padding.
void central_panel(const PanelLayout& layout, const std::function<void()>& content);

// The share of the display's width that a side panel's default width leaves to the view.
inline constexpr float VIEW_SHARE_KEPT = 0.4f;

// The widths of the tree panel and the properties panel, in points.
struct SidePanelWidths {
  float tree = 0, properties = 0;
  bool operator==(const SidePanelWidths&) const = default;
};

// The side panels' widths in a window `window_width` points wide, from the widths they had
// before they gave way (`wanted`): those widths while the view keeps VIEW_SHARE_KEPT of the
// window beside them; else the properties panel narrows first, down to
// PROPERTIES_PANEL_DEFAULT_WIDTH (no further than it was), then both narrow in proportion to the
// widths they have then, neither below SIDE_PANEL_MIN_WIDTH: where even that leaves the view
// less than its share, it gets what is left. A width that narrowed is in whole points.
SidePanelWidths side_panels_giving_way(SidePanelWidths wanted, float window_width);

// What the side panels keep between frames to give way to the view when the window's width
// changes, and to come back when it grows again.
struct SidePanelFit {
  std::optional<float> window_width;  // the width they were fitted to last; none before the first frame
  SidePanelWidths wanted;             // as first shown, or as the user last dragged them
  SidePanelWidths given;              // what they were given for the frame before
};

// The side panels' widths for this frame, from those they have (`shown`). A shown width other
// than the one given was dragged: it is the wanted width from then on, and it stays as dragged
// while the window's width stays; a new window width (and the first frame) fits the wanted widths
// to it by side_panels_giving_way.
SidePanelWidths fit_side_panels(SidePanelFit& fit, float window_width, SidePanelWidths shown);

// The default width of a side panel whose widest row is `row_width` points: the row whole between
// the panel's paddings beside a vertical scroll bar, but never narrower than `floor`, and wider
// than `floor` only as far as the view keeps VIEW_SHARE_KEPT of the display beside this panel and
// the `others` points of the panels across from it.
float side_panel_default_width(float row_width, float floor, float others);

// The right end, in screen points, of what the current window shows of its content as it stands
// unscrolled: moved with the content, so that scrolling sideways changes no line.
float visible_content_end();
// The right end, in screen points, of the line being laid out: the end of the content region (of
// the table column, in a table), but never past visible_content_end(). A window widened to
// scroll sideways for one overlong item thus lays out its other rows within what it shows.
float row_right_end();

// The width of the widest of `texts` in the current font.
float widest_text(std::span<const char* const> texts);
// The width of a button that shows `label`.
float button_width(const char* label);
// The width of a combo box whose closed text is one of `texts`: the widest whole beside the
// arrow button, and at least `least` points.
float combo_width(std::span<const char* const> texts, float least);

// Wraps the texts that follow at row_right_end(), between words; undo with ImGui::PopTextWrapPos.
void push_wrap_at_row_end();

// A row whose items go onto further lines when a line is full, instead of past the window's
// visible edge. Make it just before the row's first item; before each further item, or group of
// items that stays together (a label and its field), give its width: it goes after what stands
// on the line when it fits there, else at the start of a new line, under the row's first item.
// An item wider than a whole line stands alone on its line and reaches past the edge (the window
// scrolls sideways then).
class FlowRow {
 public:
  FlowRow();
  void next(float width);
  // An item that ends the row: right-aligned on the line when it fits after what stands there,
  // else right-aligned on a new line.
  void next_at_end(float width);

 private:
  bool fits(float width) const;
  void new_line();
  float start_x_;
};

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
