#include "mesh/mesh_file.h"

#include <string_view>

#include "base/path.h"
#include "mesh/file_io.h"
#include "mesh/obj.h"
#include "mesh/stl.h"

namespace palvex {

Result<TriMesh, MeshError> load_mesh_file(const std::filesystem::path& path) {
  const std::optional<std::string> ext = lowercase_extension(path);
  if (ext == "stl") return load_stl_mesh(path);
  if (ext == "obj") return load_obj_mesh(path);
  return err(MeshError{MeshError::UnsupportedFormat{path_display(path), ext.value_or("")}});
}

}  // namespace palvex
