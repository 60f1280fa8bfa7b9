/*
 * Appends the names, texts and rectangles of drawn widgets to a probe that its installer owns;
 * without one on the thread, recording does nothing.
 */
#include "app/widgets/item_probe.h"

namespace palvex {

// The result points into `items`, so recording another item can leave it dangling.
const ProbedItem* ItemProbe::find(std::string_view name) const {
  for (auto it = items.rbegin(); it != items.rend(); ++it)
    if (it->name == name) return &*it;
  return nullptr;
}

// A reference, so that assigning to the call installs a probe, or null removes it before it dies.
ItemProbe*& item_probe() {
  thread_local ItemProbe* probe = nullptr;
  return probe;
}

void probe_item(std::string_view text) {
  ItemProbe* probe = item_probe();
  if (!probe) return;
  probe->items.push_back(
      ProbedItem{std::string(text), ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), std::string(text)});
  probe->texts.emplace_back(text);
}

void probe_rect(std::string_view text, ImVec2 min, ImVec2 max) {
  ItemProbe* probe = item_probe();
  if (!probe) return;
  probe->items.push_back(ProbedItem{std::string(text), min, max, std::string(text)});
  probe->texts.emplace_back(text);
}

// Call before drawing another item, whose rectangle would be read instead; `texts` stays
// unchanged.
void probe_field(std::string_view id, std::string_view text) {
  if (ItemProbe* probe = item_probe())
    probe->items.push_back(
        ProbedItem{std::string(id), ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), std::string(text)});
}

}  // namespace palvex
