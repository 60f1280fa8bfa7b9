// libFuzzer target: any bytes through the OBJ reader and loader; a loaded mesh must hold the
// mesh invariants.
#include <cstdint>
#include <cstdlib>

#include "mesh/obj.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto mesh = palvex::parse_obj({data, size}, "fuzz.obj");
  if (!mesh.ok()) return 0;
  if (mesh->indices.size() % 3 != 0 || mesh->normals.size() != mesh->positions.size()) std::abort();
  for (uint32_t i : mesh->indices) {
    if (i >= mesh->positions.size()) std::abort();
  }
  return 0;
}
