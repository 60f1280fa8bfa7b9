// The Collision section.
#include "app/properties.h"

namespace palvex {

void collision_section(App&, LinkId, const Link&, std::vector<Command>&) {}

}  // namespace palvex
