// The properties panel and the link's name and material rows.
#include "app/panels.h"
#include "app/properties.h"

namespace palvex {

void properties_panel_ui(App&, std::vector<Command>&, std::optional<LinkId>&) {}

}  // namespace palvex
