// The export window: opening it, refreshing its preview, exporting, and the modal.
#include "app/panels.h"

namespace palvex {

void App::open_export_window() { export_dialog.open = true; }
void App::refresh_export_preview() { export_dialog.stale = false; }
bool App::export_files() { return false; }
void export_window_step(App&) {}

}  // namespace palvex
