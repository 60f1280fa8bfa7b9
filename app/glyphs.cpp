// Joint glyphs.
#include "app/app.h"

namespace palvex {

std::vector<JointGlyph> App::joint_glyphs() const { return {}; }

}  // namespace palvex
