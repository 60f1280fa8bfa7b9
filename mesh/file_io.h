// The mesh loaders' reading of input files: a file read whole, or the content kept for it
// when it was read for its content hash (base/file_bytes.h hands such files on here).
// Everything here is independent of the process locale.
#pragma once

#include <filesystem>
#include <string>
#include <variant>

#include "base/file_bytes.h"
#include "base/result.h"
#include "mesh/tri_mesh.h"

namespace palvex {

// A file's content as a mesh loader takes it: its bytes, or the mesh already decoded from them
// (by the content hash, which decodes a plain binary STL file in the same pass).
using MeshInput = std::variant<ByteBuffer, TriMesh>;

// The whole content of a regular file, for the mesh loaders. A FIFO, a device or a socket is
// refused at once with "not a regular file", without reading or waiting; a directory gives
// "Is a directory (os error 21)" and other failures os_error_text. Reads until the end even
// when the file changed size since it was opened. A file over MAX_INPUT_FILE_BYTES gives
// file_too_large_text, a failed allocation OUT_OF_MEMORY_TEXT. Bytes kept from the content hash of this
// path (see fnv1a64_file) for the file's present identity are taken instead of reading.
Result<ByteBuffer, std::string> read_mesh_bytes(const std::filesystem::path& path);

// read_mesh_bytes, or the mesh kept decoded for this path and the file's present identity.
Result<MeshInput, std::string> read_mesh_input(const std::filesystem::path& path);

}  // namespace palvex
