/*
 * Turns the application's state into the window title and a one-row status bar.
 * build_status_bar_info takes a snapshot of the App, status_bar_items makes styled texts of it,
 * fit_status_items cuts those to the room available, and status_bar_ui draws them with the frame
 * time at the right end. The fitting gets its text widths through a callback, so it needs no ImGui
 * context itself. The frame time must be measured before the items are fitted, because its width
 * comes off their room.
 */
#include "app/panels/status_bar.h"

#include "app/editor/import_units.h"
#include "app/widgets/style.h"
#include "base/number_text.h"
#include "base/text.h"

#include "imgui.h"
#include "imgui_internal.h"

#include <charconv>

namespace palvex {

namespace {

std::string decimal(uint64_t v) {
  char buf[24];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  (void)ec;  // twenty digits always fit
  // std::to_chars writes no terminating zero, so the string is built from the range it filled.
  return std::string(buf, end);
}

std::string bare_pick_label(uint32_t instance, uint32_t triangle) {
  return "i" + decimal(instance) + "/t" + decimal(triangle);
}

constexpr const char* ELLIPSIS = "\u2026";

// Takes the item spacing twice plus the line itself; the gap computed in status_bar_ui has to
// match this, or the fitted items would miss their room.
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
  // Widened first so that the arithmetic runs in double; 0.004 s gives "4.00 ms (250 fps)".
  const double s = seconds;
  return fixed_number(s * 1000.0, 2) + " ms (" + fixed_number(1.0 / s, 0) + " fps)";
}

std::string window_title_text(const std::string& display_name, bool dirty) {
  return display_name + (dirty ? "*" : "") + " \u2014 palvex";
}

std::string App::window_title() const { return window_title_text(document_display_name(), is_dirty()); }

// Falls back to the bare form, such as "i3/t12", when the instance belongs to no link or its link
// is not in the document.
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
    // A glyph whose joint is not in the document leaves hover unset, so the viewport pick below
    // still gets its turn.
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

// Hover and selection keep their place with a weak dash when empty, whereas the status message is
// left out. It comes last, so it is the first to be cut when room runs short.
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

std::string clip_with_ellipsis(std::string_view text, float room, const TextWidth& width_of) {
  if (width_of(text) <= room) return std::string(text);
  // Where each character ends; a byte that starts no valid character stands alone.
  std::vector<size_t> ends;
  for (size_t i = 0; i < text.size();) {
    const std::optional<Utf8Char> c = utf8_char_at(text, i);
    // Stepping one byte over invalid input keeps the loop moving to the end of the text.
    i += c ? c->length : 1;
    ends.push_back(i);
  }
  const std::string_view ellipsis = ELLIPSIS;
  const auto fits = [&](size_t length) {
    std::string candidate(text.substr(0, length));
    candidate += ellipsis;
    return width_of(candidate) <= room;
  };
  // Also covers a negative room, and establishes that a prefix of length zero fits, which the
  // search starts from.
  if (!fits(0)) return {};
  // The widths grow with the prefix: the longest prefix that fits, by halving.
  size_t lo = 0, hi = ends.size();  // ends[lo - 1] fits (or lo is 0), ends[hi - 1] does not
  // The full text is already too wide, so hi starts as a length that fails. With five characters
  // and "…" each 1 wide and room 4, mid is 2 (fits), 3 (fits), then 4 (does not), leaving three
  // characters and "…".
  while (hi - lo > 1) {
    const size_t mid = (lo + hi) / 2;
    if (fits(ends[mid - 1])) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  std::string clipped(text.substr(0, lo == 0 ? 0 : ends[lo - 1]));
  clipped += ellipsis;
  return clipped;
}

std::vector<StatusItem> fit_status_items(std::vector<StatusItem> items, float room, float gap, const TextWidth& width_of) {
  float x = 0.0f;
  for (size_t i = 0; i < items.size(); ++i) {
    // x is the end of the last item kept. With room 100, gap 10 and widths 40, 30 and 50, the
    // items start at 0, 50 and 90, and the third is cut to 10.
    const float start = i == 0 ? x : x + gap;
    const float width = width_of(items[i].text);
    if (start + width <= room) {
      x = start + width;
      continue;
    }
    items[i].text = clip_with_ellipsis(items[i].text, room - start, width_of);
    // An empty result drops item i as well; otherwise the cut item is the last one.
    items.resize(items[i].text.empty() ? i : i + 1);
    break;
  }
  return items;
}

void status_bar_ui(const StatusBarInfo& info, const Fonts& fonts) {
  const ImGuiStyle& style = ImGui::GetStyle();
  ImGui::AlignTextToFramePadding();
  const float row_x = ImGui::GetCursorPosX();
  float items_end = ImGui::GetWindowContentRegionMax().x;
  std::string label;
  float label_width = 0.0f;
  if (info.frame_time) {
    label = frame_time_label(*info.frame_time);
    // The readout is measured in the mono font it is drawn with, and the font is popped before the
    // items are measured in the bar's own.
    ImGui::PushFont(fonts.mono);
    label_width = ImGui::CalcTextSize(label.c_str()).x;
    ImGui::PopFont();
    items_end -= label_width + style.ItemSpacing.x;
  }
  // A separator is a line of one point with the item spacing on either side.
  const float gap = 2.0f * style.ItemSpacing.x + 1.0f;
  const TextWidth width_of = [](std::string_view text) {
    // Both ends are passed because a string_view need not end in a zero.
    return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x;
  };
  bool first = true;
  for (const StatusItem& item : fit_status_items(status_bar_items(info), items_end - row_x, gap, width_of)) {
    if (!first) separator();
    first = false;
    if (item.style == StatusStyle::Weak) {
      text_weak(item.text);
    } else {
      ImGui::TextUnformatted(item.text.c_str());
    }
  }
  if (!info.frame_time) return;
  ImGui::PushFont(fonts.mono);
  // With no item drawn there is no row to continue, and SameLine would attach the readout to
  // whatever came before the bar.
  if (!first) ImGui::SameLine();
  // Flush with the right edge, unless the bar is too narrow even for the readout alone.
  const float right_x = ImGui::GetWindowContentRegionMax().x - label_width;
  // Only ever moves the cursor to the right, so the readout cannot be drawn back over the items.
  if (ImGui::GetCursorPosX() < right_x) ImGui::SetCursorPosX(right_x);
  ImGui::TextUnformatted(label.c_str());
  ImGui::PopFont();
}

}  // namespace palvex
