// Place joint and Align.
#include "app/app.h"

namespace palvex {

void App::place_joint(JointId, const Snap&) {}

}  // namespace palvex
