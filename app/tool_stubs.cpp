// Stand-ins for the gizmo, snapping and Align steps until their modules land.
#include "app/align.h"
#include "app/app.h"
#include "app/gizmo.h"
#include "app/snapping.h"

namespace palvex {

void gizmo_step(App& app, const viewport::Rect&) {
  app.end_gizmo_drag(std::nullopt);
  app.gizmo_captured = false;
}
void snap_search(App& app) { app.snap.reset(); }
void snap_overlays(const App&, std::vector<viewport::Overlay>&) {}
void align_click(App&, const Snap&) {}

}  // namespace palvex
