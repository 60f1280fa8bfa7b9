/*
 * Scans the unit table for a scale; NaN fails every comparison and gives null.
 */
#include "app/editor/import_units.h"

#include <cmath>

namespace palvex {

const ImportUnit* import_unit_of(double scale) {
  for (const ImportUnit& unit : IMPORT_UNITS) {
    if (std::abs(scale - unit.metres) < IMPORT_UNIT_TOLERANCE) return &unit;
  }
  return nullptr;
}

}  // namespace palvex
