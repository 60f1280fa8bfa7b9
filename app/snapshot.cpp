// The debug-state snapshot.
#include "app/app.h"

namespace palvex {

std::string App::debug_snapshot_json() const { return "{}"; }

}  // namespace palvex
