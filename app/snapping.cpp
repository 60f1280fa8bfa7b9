// Feature snapping.
#include "app/app.h"

namespace palvex {

std::optional<CircleFeature> App::features_at_pick(MeshId, uint32_t, uint32_t) { return std::nullopt; }

}  // namespace palvex
