// The menu bar's menus as tables of entries: each entry knows its label, when it is enabled or
// checked and what it does, and the menu bar draws them with Dear ImGui. The tables read the App
// at the moment an entry is drawn, so an action shows in the entries drawn after it.
#pragma once

#include "app/editor/app.h"
#include "app/editor/import_units.h"

#include <array>
#include <functional>
#include <vector>

namespace palvex {

struct MenuEntry {
  // Button and Radio close their menu when clicked; Checkbox keeps it open.
  enum class Kind { Button, Separator, Submenu, Radio, Checkbox };
  Kind kind = Kind::Button;
  const char* label = "";
  // Empty: always enabled.
  std::function<bool(const App&)> enabled;
  // Radio and Checkbox: whether the row shows as chosen.
  std::function<bool(const App&)> checked;
  // Button and Radio: run on a click; Checkbox: run with the new value when toggled.
  std::function<void(App&, bool)> act;
  // Submenu: its entries.
  std::function<const std::vector<MenuEntry>&()> submenu;

  bool is_enabled(const App& app) const { return !enabled || enabled(app); }
  bool is_checked(const App& app) const { return checked && checked(app); }
};

// The menus of the bar, left to right, each with its entries top to bottom.
struct Menu {
  const char* label;
  const std::vector<MenuEntry>& entries;
};
const std::vector<MenuEntry>& file_menu();
const std::vector<MenuEntry>& import_units_menu();
const std::vector<MenuEntry>& edit_menu();
const std::vector<MenuEntry>& view_menu();
const std::vector<MenuEntry>& window_menu();
const std::vector<MenuEntry>& debug_menu();
std::vector<Menu> menu_bar_menus();

// Whether a menu of the bar is open (as the last frame left it). Escape closes it, before any
// other use of the key.
bool menu_open();

// The top panel "menu_bar" with the File, Edit, View, Window and Debug menus; returns its
// height in points (the space the other panels start below).
float menu_bar_panel(App& app);

}  // namespace palvex
