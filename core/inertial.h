// Mass properties of links: computed from the visual meshes at a density, given outright,
// or a given mass spread over the computed shape; plausibility checks; principal moments.
#pragma once

#include <array>

#include "core/robot.h"

namespace palvex {

// Mass (kg), centre of mass in the link frame (m), inertia about the centre of mass in the
// link's axes (kg·m², row-major, products of inertia negated: an off-diagonal is −Σ m a b).
struct MassProperties {
  double mass = 0.0;
  Vec3 com{0.0, 0.0, 0.0};
  std::array<double, 9> inertia{};
  bool operator==(const MassProperties&) const = default;
};

}  // namespace palvex
