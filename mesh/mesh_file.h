// Mesh file loading: the one entry that reads a mesh file, choosing the loader by extension.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"
#include "mesh/tri_mesh.h"

namespace palvex {

// Loads "stl" files as STL and "obj" files as OBJ (extension compared lower-cased), returning
// the validated mesh or the loader's error unchanged. Any other extension, or none, gives
// UnsupportedFormat (with the lower-cased extension, or "") without opening the file. Only
// regular files are read. A file too large to read whole, or one whose reading or decoding
// runs out of memory, gives Io with the reader's text.
Result<TriMesh, MeshError> load_mesh_file(const std::filesystem::path& path);

}  // namespace palvex
