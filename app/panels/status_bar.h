// The window title and the status bar: which document is open and whether it has unsaved
// changes, the import unit, what the pointer is over, what is selected, how many instances the
// viewport draws, the last status message and the frame time.
#pragma once

#include "app/editor/app.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace palvex {

// The status bar's view of one frame.
struct StatusBarInfo {
  std::optional<float> frame_time;  // seconds; none when the frame time is not shown
  std::string document;             // display name, with "*" when dirty
  std::string import_unit;
  std::optional<std::string> hover;
  std::optional<std::string> selected;
  std::size_t instances = 0;
  std::optional<std::string> status;
  bool operator==(const StatusBarInfo&) const = default;
};

// "mm", "cm", "m" or "in" for a scale strictly within 1e-12 of 0.001, 0.01, 1 or 0.0254
// (`import_unit_of`), else "×" and the shortest decimal of the scale.
std::string import_unit_text(double scale);

// "{:.2} ms ({:.0} fps)" of a frame time in seconds, e.g. "20.00 ms (50 fps)".
std::string frame_time_label(float seconds);

// "{name}{*} — palvex".
std::string window_title_text(const std::string& display_name, bool dirty);

// The bar's content from the application's state: hover and selection from the viewport's picks
// (a hovered joint glyph wins over the hover pick), the rest from the App.
StatusBarInfo build_status_bar_info(const App& app);

// The bar's items left to right, without the frame time that sits at its right end; separators
// go between neighbours.
enum class StatusStyle { Plain, Weak };
struct StatusItem {
  std::string text;
  StatusStyle style = StatusStyle::Plain;
  bool operator==(const StatusItem&) const = default;
};
std::vector<StatusItem> status_bar_items(const StatusBarInfo& info);

// The width of a text in points, as the bar's font draws it.
using TextWidth = std::function<float(std::string_view)>;

// `text` when it is at most `room` wide, else its longest prefix of whole characters followed
// by "…" that is; empty when not even "…" fits.
std::string clip_with_ellipsis(std::string_view text, float room, const TextWidth& width_of);

// The items as they fit into `room` points, each but the first after a separator `gap` wide:
// whole while they fit, the first that does not cut with "…" (clip_with_ellipsis), and none
// after it. An item of which not even "…" fits is left out with its separator.
std::vector<StatusItem> fit_status_items(std::vector<StatusItem> items, float room, float gap, const TextWidth& width_of);

// Lays out the bar as one row in the current window (the "status_bar" panel). The items end
// before the frame time, or before the bar's right end without it: a long status message is cut
// with "…" rather than drawn under the readout.
void status_bar_ui(const StatusBarInfo& info, const Fonts& fonts);

}  // namespace palvex
