// The Meshes section: one editor per visual geom.
#include "app/properties.h"

namespace palvex {

void meshes_section(App&, LinkId, const Link&, std::vector<Command>&, std::optional<LinkId>&) {}

}  // namespace palvex
