// The viewport panel: each frame the joint glyphs, the glyph under the pointer, the snap, the
// overlays, the view itself, the gizmo, the tool strip and the click, in that order.
#include "app/view/viewport_panel.h"

#include "app/view/align.h"
#include "app/view/gizmo.h"
#include "app/view/glyphs.h"
#include "app/view/snapping.h"

#include "imgui.h"
#include "imgui_internal.h"

#include <algorithm>
#include <utility>

namespace palvex {

namespace {

constexpr const char* JOINTS_RESET_TEXT =
    "joint values reset to zero \u2014 placement tools edit the zero configuration";
// The strip sits this far in from the view's top-left corner.
constexpr float TOOL_STRIP_INSET = 8.0f;
// Space between the strip's frame and its buttons (the central panel has no padding of its own
// to take it from).
constexpr float TOOL_STRIP_MARGIN = 4.0f;

bool inside(const viewport::Rect& r, viewport::Vec2f p) {
  return p.x >= r.min.x && p.x <= r.max.x && p.y >= r.min.y && p.y <= r.max.y;
}

// Whether the pointer is on the view itself: the central window is hovered (no window or
// modal over it, not the tool strip) and no widget elsewhere holds the pointer. A press on the
// view makes its own button active, which must not count against it.
bool view_under_pointer() {
  if (!ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem)) return false;
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  return g.ActiveId == 0 || g.ActiveIdWindow == ImGui::GetCurrentWindow();
}

ImVec2 tool_button_size(const char* label) {
  const ImGuiStyle& style = ImGui::GetStyle();
  return ImVec2(ImGui::CalcTextSize(label).x + 2 * style.FramePadding.x, ImGui::GetFrameHeight());
}

// Step 3: the glyph under the pointer, in the tools that select, when the pointer rests on
// the view and not on the tool strip.
std::optional<JointId> pointer_glyph(const App& app, const std::vector<JointGlyph>& glyphs) {
  if (is_placement_tool(app.tool)) return std::nullopt;
  if (app.pending || app.gizmo_captured || !app.view_hovered) return std::nullopt;
  if (!ImGui::IsMousePosValid() || !app.viewport.rect) return std::nullopt;
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  const viewport::Vec2f pointer{mouse.x, mouse.y};
  if (!inside(*app.viewport.rect, pointer)) return std::nullopt;
  if (app.tool_strip_rect && inside(*app.tool_strip_rect, pointer)) return std::nullopt;
  return nearest_glyph_hit(app, glyphs, pointer);
}

}  // namespace

const char* tool_label(Tool tool) {
  switch (tool) {
    case Tool::Select:
      return "Select";
    case Tool::Move:
      return "Move";
    case Tool::Rotate:
      return "Rotate";
    case Tool::PlaceJoint:
      return "Place joint";
    case Tool::Align:
      return "Align";
  }
  return "Select";
}

void App::set_tool(Tool next) {
  align_from.reset();
  // The geometry tools build their poses and commands for the zero configuration.
  const bool posed =
      std::any_of(joint_values.begin(), joint_values.end(), [](const auto& e) { return !(e.second == 0.0); });
  if (next != Tool::Select && posed) {
    joint_values.clear();
    rebuild_scene();
    status = JOINTS_RESET_TEXT;
  }
  tool = next;
}

std::vector<int> tool_strip_lines(std::span<const float> widths, float spacing, float room) {
  std::vector<int> lines;
  int line = 0;
  float x = 0.0f;  // where the line's last button ends
  for (float w : widths) {
    if (!lines.empty() && x + spacing + w > room) ++line, x = 0.0f;
    x += (x > 0.0f ? spacing : 0.0f) + w;
    lines.push_back(line);
  }
  return lines;
}

void tool_selector(Tool tool, std::optional<Tool>& request, std::span<const int> lines) {
  ImGui::PushStyleVar(ImGuiStyleVar_SelectableTextAlign, ImVec2(0.5f, 0.5f));
  for (size_t i = 0; i < std::size(TOOLS); ++i) {
    if (i > 0 && (lines.empty() || lines[i] == lines[i - 1])) ImGui::SameLine();
    const Tool t = TOOLS[i];
    const char* label = tool_label(t);
    if (ImGui::Selectable(label, t == tool, ImGuiSelectableFlags_None, tool_button_size(label))) request = t;
  }
  ImGui::PopStyleVar();
}

void tool_strip(Tool tool, std::optional<Tool>& request, std::span<const int> lines) {
  ImGui::BeginGroup();
  tool_selector(tool, request, lines);
  ImGui::EndGroup();
}

viewport::Rect tool_strip_area(Tool tool, const viewport::Rect& view, std::optional<Tool>& request) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 origin(view.min.x + TOOL_STRIP_INSET, view.min.y + TOOL_STRIP_INSET);
  const ImVec2 room(std::max(view.max.x - origin.x, 1.0f), std::max(view.max.y - origin.y, 1.0f));
  float widths[std::size(TOOLS)];
  for (size_t i = 0; i < std::size(TOOLS); ++i) widths[i] = tool_button_size(tool_label(TOOLS[i])).x;
  const std::vector<int> lines = tool_strip_lines(widths, style.ItemSpacing.x, room.x - 2 * TOOL_STRIP_MARGIN);
  // The widest line, and the lines' height.
  float widest = 0.0f, line_width = 0.0f;
  for (size_t i = 0; i < lines.size(); ++i) {
    line_width = (i > 0 && lines[i] == lines[i - 1]) ? line_width + style.ItemSpacing.x + widths[i] : widths[i];
    widest = std::max(widest, line_width);
  }
  const float line_count = float(lines.back() + 1);
  const ImVec2 content(widest, line_count * ImGui::GetFrameHeight() + (line_count - 1) * style.ItemSpacing.y);
  const ImVec2 size(std::min(content.x + 2 * TOOL_STRIP_MARGIN, room.x),
                    std::min(content.y + 2 * TOOL_STRIP_MARGIN, room.y));

  ImGui::SetCursorScreenPos(origin);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(TOOL_STRIP_MARGIN, TOOL_STRIP_MARGIN));
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, style.FrameRounding);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 1.0f);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, style.Colors[ImGuiCol_WindowBg]);
  ImGui::BeginChild("tool_strip", size, true,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                        ImGuiWindowFlags_AlwaysUseWindowPadding);
  tool_strip(tool, request, lines);
  ImGui::EndChild();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);
  const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
  return viewport::Rect{{min.x, min.y}, {max.x, max.y}};
}

void viewport_ui(App& app, FrameContext& frame) {
  // The view counts as under the pointer only while nothing is drawn over it.
  app.view_hovered = view_under_pointer();

  // 1-4. Glyphs and the one hovered: the tree's hover wins over the pointer's.
  const std::vector<JointGlyph>& glyphs = app.glyph_cache.glyphs(app);
  const std::optional<JointId> panel_joint = std::exchange(app.panel_hovered_joint, std::nullopt);
  app.pointer_glyph.reset();
  if (!panel_joint) app.pointer_glyph = pointer_glyph(app, glyphs);
  app.hovered_glyph = panel_joint ? panel_joint : app.pointer_glyph;

  // 5. Snap.
  if (is_placement_tool(app.tool)) {
    snap_search(app);
  } else {
    app.snap.reset();
  }
  if (!app.snap) app.feature_cache.reset();

  // 6. Overlays.
  // A view that already holds the glyphs' overlays of this making and nothing else keeps them:
  // with many joints, copying them is a good part of a frame.
  const std::vector<viewport::Overlay>& glyph_strokes = app.glyph_cache.overlays(highlighted_glyph(app));
  const bool markers = app.align_from || app.snap;
  if (markers || app.viewport.overlays_version != app.glyph_cache.overlays_made()) {
    // Last frame's list lends its storage.
    std::vector<viewport::Overlay> overlays = std::move(app.viewport.overlays);
    overlays.assign(glyph_strokes.begin(), glyph_strokes.end());
    snap_overlays(app, overlays);
    app.viewport.overlays = std::move(overlays);
    // The list is named by the making it holds alone; with markers it has no name.
    app.viewport.overlays_version = markers ? 0 : app.glyph_cache.overlays_made();
  }

  // 7. The pointer belongs to the gizmo or a glyph; placement tools pick features, not links.
  app.viewport.pointer_taken = app.gizmo_captured || app.pointer_glyph.has_value();
  app.viewport.placement_tool = is_placement_tool(app.tool);

  // 8. The view.
  app.viewport.label_font = app.fonts.small;
  app.viewport.mono_font = app.fonts.mono_small;
  viewport::Rect view;
  if (frame.paint) {
    view = app.viewport.show(*frame.paint, frame.wheel).rect;
  } else {
    const ImVec2 min = ImGui::GetCursorScreenPos(), avail = ImGui::GetContentRegionAvail();
    view = viewport::Rect{{min.x, min.y}, {min.x + avail.x, min.y + avail.y}};
  }

  // 9. Gizmo.
  gizmo_step(app, view);

  // 10. Tool strip; a click on the current tool's button runs the switch again.
  std::optional<Tool> request;
  app.tool_strip_rect = tool_strip_area(app.tool, view, request);
  if (request) app.set_tool(*request);

  // 11. Click.
  if (!app.view_hovered || !viewport::primary_released_as_click()) return;
  if (app.pointer_glyph) {
    app.set_selection(Selection::joint(*app.pointer_glyph));
    return;
  }
  if (!app.snap) return;
  if (app.tool == Tool::PlaceJoint && app.selection.kind == Selection::Kind::Joint) {
    app.place_joint(JointId(app.selection.id), *app.snap);
  } else if (app.tool == Tool::Align && app.selection.kind == Selection::Kind::Link) {
    align_click(app, *app.snap);
  }
}

}  // namespace palvex
