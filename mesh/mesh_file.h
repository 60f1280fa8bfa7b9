// Mesh file loading: the one entry that reads a mesh file, choosing the loader by extension.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"
#include "mesh/tri_mesh.h"

namespace palvex {

// The extension of the path's last plain name, ASCII letters lower-cased: "a.b.STL" gives
// "stl", "mesh." gives "", and "mesh", ".stl", "..", "/" and a non-UTF-8 extension give none.
std::optional<std::string> mesh_file_extension(const std::filesystem::path& path);

// Loads "stl" files as STL and "obj" files as OBJ (extension compared lower-cased), returning
// the validated mesh or the loader's error unchanged. Any other extension, or none, gives
// UnsupportedFormat (with the lower-cased extension, or "") without opening the file. Only
// regular files are read.
Result<TriMesh, MeshError> load_mesh_file(const std::filesystem::path& path);

}  // namespace palvex
