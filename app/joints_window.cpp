// The Joints window.
#include "app/panels.h"

namespace palvex {

void joints_window(App&, std::vector<std::pair<JointId, double>>&, bool&) {}

}  // namespace palvex
