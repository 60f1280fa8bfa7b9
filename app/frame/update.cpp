// One frame of the window: frame time, close guard, drops, shortcuts, title, the panels in
// their order, the view's click selection, the modals, quit and the first-frame timing.
//
// Some panels change the document while they are drawn: the menu bar's items, the tree's
// toolbar (add and remove a link) and the view's tools (a finished gizmo drag, Place joint,
// Align) act at once, so whatever is drawn after them in the frame shows the change. The tree's
// rows, the properties panel and the Joints and Materials windows only queue what they ask for,
// and the update carries it out right after the panel; the unsaved-changes prompt and the export
// window run their chosen operation after they have been drawn.
#include "app/editor/app.h"
#include "app/widgets/keys.h"
#include "app/widgets/layout.h"
#include "app/panels/tree.h"
#include "app/frame/menus.h"
#include "app/panels/properties/properties.h"
#include "app/view/viewport_panel.h"
#include "app/panels/joints_window.h"
#include "app/panels/materials_window.h"
#include "app/panels/export_window.h"
#include "app/panels/prompt.h"
#include "app/panels/status_bar.h"

#include "base/number_text.h"
#include "imgui.h"

#include <cstdio>
#include <type_traits>

namespace palvex {

namespace {

double ms_since(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point now) {
  if (now < from) return 0.0;
  return std::chrono::duration<double>(now - from).count() * 1000.0;
}

void drop_overlay() {
  ImDrawList* fg = ImGui::GetForegroundDrawList();
  const ImVec2 size = ImGui::GetIO().DisplaySize;
  fg->AddRectFilled(ImVec2(0, 0), size, IM_COL32(80, 140, 220, 60));
  const char* text = "drop to open";
  ImFont* font = ImGui::GetFont();
  const float font_size = 28.0f;
  const ImVec2 t = font->CalcTextSizeA(font_size, FLT_MAX, 0.0f, text);
  fg->AddText(font, font_size, ImVec2((size.x - t.x) / 2, (size.y - t.y) / 2), IM_COL32(255, 255, 255, 255), text);
}

}  // namespace

void apply_tree_action(App& app, const TreeAction& action) {
  std::visit(
      [&](const auto& a) {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, TreeAction::Select>) {
          app.set_selection(a.selection);
        } else if constexpr (std::is_same_v<T, TreeAction::StartRename>) {
          auto it = app.robot.links.find(a.link);
          if (it != app.robot.links.end()) {
            app.renaming = std::make_pair(a.link, it->second.name);
            app.rename_focus = true;
          }
        } else if constexpr (std::is_same_v<T, TreeAction::HoverJoint>) {
          app.panel_hovered_joint = a.joint;
        } else if constexpr (std::is_same_v<T, TreeAction::RenameEdit>) {
          app.renaming = std::make_pair(a.link, a.text);
        } else if constexpr (std::is_same_v<T, TreeAction::CommitRename>) {
          app.renaming.reset();
          (void)app.apply_command(Command{Command::RenameLink{a.text, a.link}});
        } else if constexpr (std::is_same_v<T, TreeAction::CancelRename>) {
          app.renaming.reset();
        } else if constexpr (std::is_same_v<T, TreeAction::Reparent>) {
          (void)app.apply_command(Command{Command::ReparentLink{a.link, a.onto, true}});
        }
      },
      action.v);
}

void App::update(FrameContext& frame) {
  // 1. Frame time.
  const auto now = std::chrono::steady_clock::now();
  if (last_frame) {
    const float dt = now < *last_frame ? 0.0f : std::chrono::duration<float>(now - *last_frame).count();
    frame_dt = dt > 0 ? std::optional<float>(dt) : std::nullopt;
  }
  last_frame = now;

  // 2. Close guard: a dirty document keeps the window open and asks first.
  if (!quit_requested && frame.close_requested && is_dirty()) {
    frame.cancel_close = true;
    pending = PendingAction{PendingAction::Quit{}};
  }

  // 3. Drop overlay while files hover (where the platform can tell).
  if (frame.files_hovering) drop_overlay();

  // 4. Dropped files.
  if (!frame.dropped_files.empty()) handle_dropped_files(std::move(frame.dropped_files));

  // 5. Keyboard shortcuts.
  keys.begin_frame();
  if (keys.take(KEY_S, true, true)) {
    save_document_as();
  } else if (keys.take(KEY_S, true, false)) {
    save_document();
  }
  if (keys.take(KEY_N, true, false)) request_action(PendingAction{PendingAction::New{}});
  if (keys.take(KEY_O, true, false)) request_action(PendingAction{PendingAction::Open{}});
  if (!KeyPresses::text_field_focused()) {
    if (keys.take(KEY_Z, true, true) || keys.take(KEY_Y, true, false)) {
      redo();
    } else if (keys.take(KEY_Z, true, false)) {
      undo();
    }
    // An open menu takes Escape first: the menu bar closes it.
    if (tool != Tool::Select && !pending && !menu_open() && keys.take(KEY_ESCAPE, false, false)) {
      align_from.reset();
      tool = Tool::Select;
    }
    if (keys.take(KEY_DELETE, false, false)) delete_selection();
    if (keys.take(KEY_F2, false, false) && selection.kind == Selection::Kind::Link) {
      auto it = robot.links.find(LinkId(selection.id));
      if (it != robot.links.end()) {
        renaming = std::make_pair(it->first, it->second.name);
        rename_focus = true;
      }
    }
  }

  // 6. Window title, sent only when it changed.
  const std::string title = window_title();
  if (!last_title || *last_title != title) {
    frame.set_title = title;
    last_title = title;
  }

  // 7. Panels. The status bar is laid out before the view, so it shows what the previous frame
  // left, with the picks that came in since.
  viewport.take_in_picks();
  const float menu_height = menu_bar_panel(*this);
  const StatusBarInfo info = build_status_bar_info(*this);
  const Selection selection_in_tree = selection;
  const std::optional<JointId> glyph_in_tree = hovered_glyph;
  PanelLayout layout = begin_panels(menu_height);
  status_bar_panel(layout, [&] { status_bar_ui(info, fonts); });

  // The side panels give way to the view when the window's width changes.
  const SidePanelWidths panel_widths =
      fit_side_panels(side_panels, ImGui::GetIO().DisplaySize.x,
                      {side_panel_width("tree_panel", [] { return TREE_PANEL_DEFAULT_WIDTH; }),
                       side_panel_width("properties_panel", properties_panel_default_width)});
  keep_side_panel_width("tree_panel", side_panels.wanted.tree);
  keep_side_panel_width("properties_panel", side_panels.wanted.properties);
  std::vector<TreeAction> tree_actions;
  side_panel("tree_panel", PanelSide::Left, panel_widths.tree, layout, [&] { tree_panel_ui(*this, tree_actions); });
  rename_focus = false;
  for (const TreeAction& action : tree_actions) apply_tree_action(*this, action);

  std::vector<Command> property_commands;
  std::optional<LinkId> add_mesh_request;
  side_panel("properties_panel", PanelSide::Right, panel_widths.properties, layout,
             [&] { properties_panel_ui(*this, property_commands, add_mesh_request); });
  for (Command& command : property_commands) (void)apply_command(std::move(command));
  if (add_mesh_request && dialogs) {
    if (auto file = dialogs->open_file({MESHES_FILTER})) {
      if (auto added = add_mesh_to_link(*add_mesh_request, *file); !added) status = added.error();
    }
  }

  central_panel(layout, [&] { viewport_ui(*this, frame); });

  // 8. Click selection from the view: a new selection pick selects its link.
  const auto& picked = viewport.scene.picks.selected;
  if (picked) {
    const std::pair<uint32_t, uint32_t> seen{picked->instance, picked->triangle};
    if (!seen_viewport_selection || *seen_viewport_selection != seen) {
      seen_viewport_selection = seen;
      auto link = instance_link(picked->instance);
      selection = link ? Selection::link(*link) : Selection::none();
    }
  } else if (seen_viewport_selection) {
    seen_viewport_selection.reset();
    selection = Selection::none();
  }

  // 9. The Joints window.
  if (joints_window_open) {
    std::vector<std::pair<JointId, double>> joint_value_changes;
    bool reset_joints_request = false;
    // The room between the menu bar and the status bar, across the whole window.
    const ScreenBox room{0.0f, layout.top, ImGui::GetIO().DisplaySize.x, layout.bottom};
    joints_window(*this, room, joint_value_changes, reset_joints_request);
    // The placement tools work on the zero configuration: posing the robot returns to Select
    // first, committing a drag in progress as it stands.
    if (tool != Tool::Select && (!joint_value_changes.empty() || reset_joints_request)) {
      end_gizmo_drag(std::nullopt);
      set_tool(Tool::Select);
    }
    for (const auto& [joint, value] : joint_value_changes) set_joint_value(joint, value);
    if (reset_joints_request) {
      joint_values.clear();
      rebuild_scene();
    }
  }

  // 10. The Materials window; its colour commit and preview run even in the frame it closes.
  {
    std::vector<Command> material_commands;
    if (materials.open) materials_window(*this, material_commands);
    apply_materials_window(*this, material_commands);
  }

  // 11. The unsaved-changes prompt; its answer runs after it has been drawn.
  if (pending) {
    if (auto action = show_unsaved_changes(*this, keys)) action(*this);
  }

  // 12. The export window.
  if (export_dialog.open) export_window_step(*this);

  // 13. Quit.
  if (quit_requested) frame.close = true;

  // 14. The title, the status bar and the tree's rows were laid out before the parts of the
  // frame that changed them: one more frame shows what they have become.
  if (build_status_bar_info(*this) != info || selection != selection_in_tree || hovered_glyph != glyph_in_tree ||
      window_title() != title) {
    frame.redraw = true;
  }

  // 15. First frame.
  if (!first_frame_ms) {
    first_frame_ms = ms_since(launch, std::chrono::steady_clock::now());
    if (timing) {
      const std::string line = "startup: first frame after " + fixed_number(*first_frame_ms, 0) + " ms\n";
      std::fputs(line.c_str(), stderr);
    }
  }
}

}  // namespace palvex
