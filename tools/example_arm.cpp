#include "tools/example_arm.h"

namespace palvex {

std::string example_arm_document(const std::array<std::string, 4>&) { return "{}\n"; }

}  // namespace palvex
