// Where the panels' widgets were drawn, for tests that click into them or check their layout
// without a window. The panels name each widget after drawing it; nothing is kept unless a
// probe is installed, so the window pays one pointer test per widget.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "imgui.h"

namespace palvex {

struct ProbedItem {
  std::string name;  // a field's widget id, or the text of a label or button
  ImVec2 min, max;   // the item's rectangle in screen points
  std::string text;  // what a field shows (its name for the other items)
};

struct ItemProbe {
  std::vector<ProbedItem> items;
  std::vector<std::string> texts;  // every text shown by a recorded label, button or combo entry
  // The last item recorded under the name; null when there is none.
  const ProbedItem* find(std::string_view name) const;
};

// The probe the widgets of this thread record into; null outside tests.
ItemProbe*& item_probe();

// Records the last drawn item (a label, button, combo or combo entry) under the text it shows,
// when a probe is installed.
void probe_item(std::string_view text);
// Records an item whose rectangle Dear ImGui no longer reports (a combo once its popup is open).
void probe_rect(std::string_view text, ImVec2 min, ImVec2 max);
// Records a text field with its widget id and the text it shows this frame.
void probe_field(std::string_view id, std::string_view text);

}  // namespace palvex
