// Joint glyphs: each joint drawn in the view as its axis with a mark of its motion, hoverable
// and selectable with the pointer.
#pragma once

#include "core/ids.h"

namespace palvex {

struct JointGlyph {
  JointId joint;
};

}  // namespace palvex
