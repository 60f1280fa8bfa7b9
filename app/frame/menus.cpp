// The menu bar and its menus. Every item acts in the frame of its click, inside the panel, so
// the panels drawn after it in the same frame already show the effect.
#include "app/frame/menus.h"

#include "app/frame/snapshot.h"
#include "app/widgets/keys.h"

#include "imgui.h"
#include "imgui_internal.h"

#include <cmath>
#include <string_view>

namespace palvex {

namespace {

using Kind = MenuEntry::Kind;

// Wraps an operation that needs only the app into the two-argument form all entries share; the
// bool matters to checkboxes alone and is dropped here.
MenuEntry button(const char* label, std::function<void(App&)> run, std::function<bool(const App&)> enabled = {}) {
  MenuEntry e;
  e.kind = Kind::Button;
  e.label = label;
  e.enabled = std::move(enabled);
  e.act = [run = std::move(run)](App& app, bool) { run(app); };
  return e;
}

MenuEntry separator() {
  MenuEntry e;
  e.kind = Kind::Separator;
  return e;
}

// The entry stores no state of its own: `value` reads the app whenever the row is drawn, and `set`
// receives the state the click asks for.
MenuEntry checkbox(const char* label, std::function<bool(const App&)> value, std::function<void(App&, bool)> set) {
  MenuEntry e;
  e.kind = Kind::Checkbox;
  e.label = label;
  e.checked = std::move(value);
  e.act = std::move(set);
  return e;
}

// Does nothing without a dialog provider or when the dialog returns no file.
void import_urdf(App& app) {
  if (!app.dialogs) return;
  // Routed by its extension like a dropped file, so a dirty document asks first.
  if (auto file = app.dialogs->open_file({URDF_FILTER})) app.handle_dropped_files({*file});
}

std::vector<MenuEntry> make_file_menu() {
  MenuEntry units;
  units.kind = Kind::Submenu;
  units.label = "Import units";
  // Stored as a function, not as a list, so draw_entries fetches the rows only while the submenu
  // is open.
  units.submenu = import_units_menu;
  return {
      button("New", [](App& app) { app.request_action(PendingAction{PendingAction::New{}}); }),
      button("Open…", [](App& app) { app.request_action(PendingAction{PendingAction::Open{}}); }),
      separator(),
      button("Save", [](App& app) { (void)app.save_document(); }),
      button("Save As…", [](App& app) { (void)app.save_document_as(); }),
      separator(),
      button("Import URDF…", import_urdf),
      button("Export…", [](App& app) { app.open_export_window(); }),
      separator(),
      std::move(units),
      separator(),
      button("Quit", [](App& app) { app.request_action(PendingAction{PendingAction::Quit{}}); }),
  };
}

std::vector<MenuEntry> make_import_units_menu() {
  std::vector<MenuEntry> rows;
  // The loop variable must stay a reference: the `checked` lambda below keeps it and compares
  // addresses, so a per-iteration copy would dangle and never match.
  for (const ImportUnit& unit : IMPORT_UNITS) {
    MenuEntry e;
    e.kind = Kind::Radio;
    e.label = unit.label;
    const double metres = unit.metres;
    e.checked = [&unit](const App& app) { return import_unit_of(app.import_scale) == &unit; };
    // Only meshes added from now on take the new unit; those in the document keep theirs.
    e.act = [metres](App& app, bool) {
      // A scale that is zero, negative, infinite or not a number is ignored and the current one
      // stays.
      if (std::isfinite(metres) && metres > 0.0) app.import_scale = metres;
    };
    rows.push_back(std::move(e));
  }
  return rows;
}

// The conditions are asked again each time the menu is drawn, so Undo greys out as soon as its
// stack is empty, and Delete while nothing is selected.
std::vector<MenuEntry> make_edit_menu() {
  return {
      button("Undo", [](App& app) { app.undo(); }, [](const App& app) { return !app.history.undo_stack.empty(); }),
      button("Redo", [](App& app) { app.redo(); }, [](const App& app) { return !app.history.redo_stack.empty(); }),
      separator(),
      button("Delete", [](App& app) { app.delete_selection(); },
             [](const App& app) { return app.selection.kind != Selection::Kind::None; }),
  };
}

std::vector<MenuEntry> make_view_menu() {
  return {checkbox("Collision geometry", [](const App& app) { return app.show_collision; },
                   [](App& app, bool on) {
                     // Setting the value it already has returns early, which spares a scene
                     // rebuild; on a real change the flag is stored before the rebuild starts.
                     if (on == app.show_collision) return;
                     app.show_collision = on;
                     app.rebuild_scene();
                   })};
}

// Both check marks read and write the windows' own open flags, so there is no second copy to keep
// in step.
std::vector<MenuEntry> make_window_menu() {
  return {
      checkbox("Joints", [](const App& app) { return app.joints_window_open; },
               [](App& app, bool on) { app.joints_window_open = on; }),
      checkbox("Materials", [](const App& app) { return app.materials.open; },
               [](App& app, bool on) { app.materials.open = on; }),
  };
}

std::vector<MenuEntry> make_debug_menu() {
  return {
      button("Copy state (JSON)", copy_debug_state),
      button("Save state (JSON)…", save_debug_state),
  };
}

// Draws one level of a menu and calls itself for submenus. Each entry's enabled state is asked
// just before it is drawn, so an action run by an earlier row already counts for the rows below
// it.
void draw_entries(App& app, const std::vector<MenuEntry>& entries) {
  for (const MenuEntry& e : entries) {
    const bool enabled = e.is_enabled(app);
    switch (e.kind) {
      case Kind::Separator:
        ImGui::Separator();
        break;
      case Kind::Button:
        // A menu item closes its menu when clicked.
        if (ImGui::MenuItem(e.label, nullptr, false, enabled)) e.act(app, true);
        break;
      case Kind::Submenu:
        // EndMenu belongs only to a BeginMenu that returned true; calling it for a closed submenu
        // would unbalance Dear ImGui's stack.
        if (ImGui::BeginMenu(e.label, enabled)) {
          draw_entries(app, e.submenu());
          ImGui::EndMenu();
        }
        break;
      case Kind::Radio:
        // Radio buttons and checkboxes take no enabled argument as MenuItem does, so the disabled
        // state is put around them.
        ImGui::BeginDisabled(!enabled);
        if (ImGui::RadioButton(e.label, e.is_checked(app))) {
          e.act(app, true);
          // Unlike a menu item, a radio button leaves its menu open when clicked, so the menu is
          // closed by hand.
          ImGui::CloseCurrentPopup();
        }
        ImGui::EndDisabled();
        break;
      case Kind::Checkbox: {
        bool value = e.is_checked(app);
        ImGui::BeginDisabled(!enabled);
        // Dear ImGui flips the local `value` on a click, so a checked row passes false to `act`.
        // The menu stays open, which allows several boxes to be changed in one visit.
        if (ImGui::Checkbox(e.label, &value)) e.act(app, value);
        ImGui::EndDisabled();
        break;
      }
    }
  }
}

void menu_bar_ui(App& app) {
  for (const Menu& menu : menu_bar_menus()) {
    if (ImGui::BeginMenu(menu.label)) {
      draw_entries(app, menu.entries);
      // Dear ImGui closes a menu on Escape only under its keyboard navigation, which the window
      // leaves off. A menu left open would take the next click on a title for itself: the
      // pointer on the way there opens that title's menu, and the click closes it again.
      if (app.keys.take(KEY_ESCAPE, false, false)) ImGui::CloseCurrentPopup();
      ImGui::EndMenu();
    }
  }
}

}  // namespace

// Built on the first call and kept for the rest of the run, so the returned reference stays valid.
// The entries hold no App; they receive it when drawn or clicked, which is why one list can be
// shared. The other menus below work the same way.
const std::vector<MenuEntry>& file_menu() {
  static const std::vector<MenuEntry> entries = make_file_menu();
  return entries;
}
const std::vector<MenuEntry>& import_units_menu() {
  static const std::vector<MenuEntry> entries = make_import_units_menu();
  return entries;
}
const std::vector<MenuEntry>& edit_menu() {
  static const std::vector<MenuEntry> entries = make_edit_menu();
  return entries;
}
const std::vector<MenuEntry>& view_menu() {
  static const std::vector<MenuEntry> entries = make_view_menu();
  return entries;
}
const std::vector<MenuEntry>& window_menu() {
  static const std::vector<MenuEntry> entries = make_window_menu();
  return entries;
}
const std::vector<MenuEntry>& debug_menu() {
  static const std::vector<MenuEntry> entries = make_debug_menu();
  return entries;
}

// The order here is the order of the titles on the bar, from left to right.
std::vector<Menu> menu_bar_menus() {
  return {{"File", file_menu()}, {"Edit", edit_menu()}, {"View", view_menu()}, {"Window", window_menu()},
          {"Debug", debug_menu()}};
}

bool menu_open() {
  for (const ImGuiPopupData& popup : GImGui->OpenPopupStack) {
    // A popup can be on the stack before it has a window, hence the null check. The ChildMenu flag
    // tells menus from other popups such as modals and combo lists, which do not count here.
    if (popup.Window && (popup.Window->Flags & ImGuiWindowFlags_ChildMenu)) return true;
  }
  return false;
}

float menu_bar_panel(App& app) {
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  // Exactly the bar's height: no padding, border or minimum window size around it.
  const float height = ImGui::GetFrameHeight();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(display.x, height));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  const bool shown = ImGui::Begin("menu_bar", nullptr,
                                  ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                                      ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoScrollbar |
                                      ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoSavedSettings |
                                      ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_MenuBar);
  // Popped right after Begin, which has already applied them to the bar, so the menus opened
  // inside keep the normal window style. The count must match the four pushes above.
  ImGui::PopStyleVar(4);
  if (shown && ImGui::BeginMenuBar()) {
    menu_bar_ui(app);
    ImGui::EndMenuBar();
  }
  // End is due even when Begin returned false, unlike EndMenuBar and EndMenu, which are called
  // only after a successful begin.
  ImGui::End();
  return height;
}

}  // namespace palvex
