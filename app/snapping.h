// Feature snapping of the Place joint and Align tools: the feature under the pointer
// (a triangle corner, a box corner or face centre, a rim circle or a surface point).
#pragma once

#include "viewport/overlay.h"

#include <vector>

namespace palvex {

struct Snap {};
struct FeatureCacheEntry {};

class App;

// The snap under the pointer for Place joint and Align: sets App.snap.
void snap_search(App& app);
// The marker of the first Align pick, then that of the snap, appended to `out`.
void snap_overlays(const App& app, std::vector<viewport::Overlay>& out);

}  // namespace palvex
