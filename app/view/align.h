// The Align tool: a first pick on the selected link, a second pick anywhere, and one command
// that moves the link rigidly (through its parent joint's origin) so that the first feature
// lands on the second. The Place joint click is App::place_joint (align.cpp).
#pragma once

#include "app/view/snapping.h"
#include "core/robot.h"
#include "viewport/overlay.h"

#include <vector>

namespace palvex {

class App;

inline constexpr viewport::Rgb8 ALIGN_FROM_COLOR{236, 122, 236};

// The rigid world transform that brings feature `a` onto feature `b`. Two circles become
// concentric and coplanar by the smallest turn (axes pointing apart count as the same axis, so
// it never exceeds a quarter turn); the turn about the common axis is kept. Without two circles,
// the translation from a's point to b's.
Pose align_transform(const Snap& a, const Snap& b);

// The Align click with the Align tool and snap `snap`: the first pick (kept in App.align_from
// when it lies on the selected link) or the second, which sends the command. Nothing happens
// unless a link is selected.
void align_click(App& app, const Snap& snap);

// The marker of the first Align pick: its dot, its "align from …" label and, for a circle, its rim.
void align_marker_overlays(const Snap& from, std::vector<viewport::Overlay>& out);

}  // namespace palvex
