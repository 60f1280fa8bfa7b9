// The built-in example's files, generated at build time (tools/example_gen.cpp) and compiled
// into the program as constant data.
#pragma once

#include <span>
#include <string_view>

namespace palvex {

struct ExampleFile {
  std::string_view name;   // file name inside the example directory
  std::string_view bytes;  // the whole file
};

// "arm.palvex" first, then its four meshes, in the order they are unpacked.
std::span<const ExampleFile> example_files();

}  // namespace palvex
