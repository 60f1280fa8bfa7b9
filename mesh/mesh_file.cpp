#include "mesh/mesh_file.h"

#include <new>
#include <string_view>

#include "base/file_bytes.h"
#include "base/path.h"
#include "base/text.h"
#include "mesh/obj.h"
#include "mesh/stl.h"

namespace palvex {

Result<TriMesh, MeshError> load_mesh_file(const std::filesystem::path& path) {
  const std::optional<std::string> ext = lowercase_extension(path);
  // A file within the read limit can still decode to more than memory holds: the failed
  // allocation is the loader's error like any other, never the end of the program.
  try {
    if (ext == "stl") return load_stl_mesh(path);
    if (ext == "obj") return load_obj_mesh(path);
  } catch (const std::bad_alloc&) {
    return err(MeshError{MeshError::Io{path_display(path), OUT_OF_MEMORY_TEXT}});
  }
  return err(MeshError{MeshError::UnsupportedFormat{path_display(path), ext.value_or("")}});
}

}  // namespace palvex
