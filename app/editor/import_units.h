// The units an imported mesh file may be in, and the one rule that names the unit of a scale:
// the settings, the Import units menu and the status bar all read a scale through it.
#pragma once

#include <array>

namespace palvex {

// One unit of the imported mesh files: its label and the metres one unit stands for.
struct ImportUnit {
  const char* label;
  double metres;
};
inline constexpr std::array<ImportUnit, 4> IMPORT_UNITS{{{"mm", 0.001}, {"cm", 0.01}, {"m", 1.0}, {"in", 0.0254}}};
// A scale is a unit when it lies strictly within this of the unit's metres.
inline constexpr double IMPORT_UNIT_TOLERANCE = 1e-12;

// The unit of IMPORT_UNITS that `scale` is; null when it is none of them.
const ImportUnit* import_unit_of(double scale);

}  // namespace palvex
