// The Materials window.
#include "app/panels.h"

namespace palvex {

void materials_window(App&, std::vector<Command>&) {}
// Runs the commands in queue order and discards each result, so a returned failure does not stop
// the next.
void apply_materials_window(App& app, std::vector<Command>& material_commands) {
  for (auto& c : material_commands) (void)app.apply_command(std::move(c));
}

}  // namespace palvex
