// The Inertial section.
#include "app/properties.h"

namespace palvex {

void inertial_section(App&, LinkId, const Link&, std::vector<Command>&) {}

}  // namespace palvex
