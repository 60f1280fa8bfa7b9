// The sample arm's document text for the generated meshes; used by the example generator.
#pragma once

#include <array>
#include <string>

namespace palvex {

// The .palvex text of the five-link sample arm whose meshes are base, shoulder, upper and fore
// (file bytes in that order), as the document writer writes it.
std::string example_arm_document(const std::array<std::string, 4>& meshes);

}  // namespace palvex
