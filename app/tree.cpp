// The tree of links.
#include "app/panels.h"

namespace palvex {

void tree_panel_ui(App&, std::vector<TreeAction>&) {}

}  // namespace palvex
