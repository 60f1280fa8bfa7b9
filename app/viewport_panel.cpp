// The viewport panel and its tool strip.
#include "app/panels.h"

namespace palvex {

void App::set_tool(Tool t) {
  align_from.reset();
  tool = t;
}
void viewport_ui(App& app, FrameContext& frame) {
  app.viewport.overlays.clear();
  app.viewport.placement_tool = false;
  app.viewport.pointer_taken = false;
  app.viewport.label_font = app.fonts.small;
  app.viewport.mono_font = app.fonts.mono_small;
  if (frame.paint) app.viewport.show(*frame.paint, frame.wheel);
}

}  // namespace palvex
