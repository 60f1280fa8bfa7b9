// The Align tool: two picked features, the second link moved so that they meet.
#pragma once

#include "app/snapping.h"

namespace palvex {

class App;

// A click of the Align tool on a snap with a link selected: the first pick, or the second one
// that aligns.
void align_click(App& app, const Snap& snap);

}  // namespace palvex
