// libFuzzer target: any bytes through the STL decoder, and every decoded mesh back through
// the writer and the decoder again (which must give the same triangle count).
#include <cstdint>
#include <cstdlib>

#include "mesh/stl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto mesh = palvex::parse_stl({data, size}, "fuzz.stl");
  if (!mesh.ok()) return 0;
  const auto bytes = palvex::write_binary_stl(mesh.value());
  auto again = palvex::parse_stl(bytes, "fuzz.stl");
  if (!again.ok() || again->triangle_count() != mesh->triangle_count()) std::abort();
  return 0;
}
