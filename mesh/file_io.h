// Reading input files whole, handing a file read for its hash on to its decode, and the
// huge-page hint for the large buffers of loading and welding.
// Everything here is independent of the process locale.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "base/text.h"
#include "mesh/tri_mesh.h"

namespace palvex {

// An allocator whose resize leaves new bytes uninitialised, so a buffer about to be filled
// by read() is not cleared first.
template <typename T>
struct UninitAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UninitAllocator<U>;
  };
  UninitAllocator() = default;
  template <typename U>
  UninitAllocator(const UninitAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

using ByteBuffer = std::vector<uint8_t, UninitAllocator<uint8_t>>;

// Asks for transparent huge pages under a large fresh buffer before it is first written: one
// fault per 2 MiB instead of per 4 KiB, where page faults are most of the cost of filling it.
// A hint only, touching nothing; ignored where the kernel does not offer it.
void advise_huge_pages(const void* data, size_t bytes);

// The size of a transparent huge page on x86-64.
inline constexpr size_t HUGE_PAGE_BYTES = size_t{2} << 20;

// Room for n elements in an empty vector, under huge pages where it is large.
template <typename Vector>
void reserve_on_huge_pages(Vector& v, size_t n) {
  v.reserve(n);
  advise_huge_pages(v.data(), n * sizeof(typename Vector::value_type));
}

// What tells one version of a file from another: device, inode, size and the modification
// and status-change times (rewriting or replacing the file changes at least one).
struct FileIdentity {
  uint64_t device = 0, inode = 0, size = 0;
  int64_t mtime_ns = 0, ctime_ns = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of an open file; false when fstat fails.
bool file_identity(int fd, FileIdentity* out);

// False for a file changed within the last second, whose content keep_read_input does not keep.
bool settled(const FileIdentity& identity);

// A file's content as a mesh loader takes it: its bytes, or the mesh already decoded from them
// (by the content hash, which decodes a plain binary STL file in the same pass).
using MeshInput = std::variant<ByteBuffer, TriMesh>;

// Hands the content of a file, read whole for its content hash, to the next read of the same
// path while the file keeps its identity, so that hashing and decoding a mesh read it once.
// Taken once; the oldest are dropped beyond KEPT_BYTES_LIMIT in all. A file changed within the
// last second is not kept (its identity could hide a further change).
void keep_read_input(const std::filesystem::path& path, const FileIdentity& identity, MeshInput input);

// The most bytes keep_read_input holds at a time.
inline constexpr size_t KEPT_BYTES_LIMIT = size_t{1} << 30;

// The largest file any reader of palvex takes whole (meshes, documents, URDF files). A larger
// file is refused before its buffer is allocated: one that size cannot be a mesh the editor
// could show (the triangle cap is far below it), and sizing a buffer from it would only fail.
inline constexpr uint64_t MAX_INPUT_FILE_BYTES = uint64_t{1} << 30;

// "file too large (N bytes; at most 1073741824)".
std::string file_too_large_text(uint64_t size);

// What a reader or decoder reports, after the path, when an allocation failed.
inline constexpr const char* OUT_OF_MEMORY_TEXT = "out of memory";

// The whole content of a regular file, for the mesh loaders. A FIFO, a device or a socket is
// refused at once with "not a regular file", without reading or waiting; a directory gives
// "Is a directory (os error 21)" and other failures os_error_text. Reads until the end even
// when the file changed size since it was opened. A file over MAX_INPUT_FILE_BYTES gives
// file_too_large_text, a failed allocation OUT_OF_MEMORY_TEXT. Bytes kept by keep_read_input for this path
// and the file's present identity are taken instead of reading.
Result<ByteBuffer, std::string> read_mesh_bytes(const std::filesystem::path& path);

// read_mesh_bytes, or the mesh kept decoded for this path and the file's present identity.
Result<MeshInput, std::string> read_mesh_input(const std::filesystem::path& path);

}  // namespace palvex
