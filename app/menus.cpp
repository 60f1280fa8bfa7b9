// The menu bar and its menus.
#include "app/panels.h"

namespace palvex {

float menu_bar_panel(App&) { return 0.0f; }

}  // namespace palvex
