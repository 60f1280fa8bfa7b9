// The Materials window's state between frames: the name typed for a new material, the density
// texts being typed, and a colour being dragged.
#pragma once

#include "core/robot.h"

#include <optional>
#include <string>
#include <utility>

namespace palvex {

struct MaterialsWindow {
  std::string new_name;
  // A colour being dragged in the table: the material's name and the edited colour.
  std::optional<std::pair<std::string, Rgba>> pending_color;
  bool open = false;
};

}  // namespace palvex
