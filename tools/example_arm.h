// The sample arm of the built-in example: its robot and its document text. Used by the
// example generator at build time.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/robot.h"
#include "base/result.h"

namespace palvex {

// The five-link sample arm whose four meshes (base, shoulder, upper, fore, in millimetres,
// beside the document) have these FNV-1a 64 content hashes.
Robot example_arm_robot(const std::array<uint64_t, 4>& mesh_hashes);

// The .palvex text of the sample arm for the mesh files' bytes, as the document writer writes
// it for a document beside them (mesh paths are the bare file names), or the writer's refusal.
Result<std::string, std::string> example_arm_document(const std::array<std::string, 4>& meshes);

}  // namespace palvex
