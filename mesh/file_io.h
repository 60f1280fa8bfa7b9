// Reading input files whole.
// Everything here is independent of the process locale.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/text.h"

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

// Asks the kernel to map the whole pages of a fresh, untouched buffer in one call instead of
// one fault per page, a large part of filling a big buffer. A hint only: ignored by kernels
// without the request.
void prefault_pages(const void* data, size_t bytes);

// The whole content of a regular file, for the mesh loaders. A FIFO, a device or a socket is
// refused at once with "not a regular file", without reading or waiting; a directory gives
// "Is a directory (os error 21)" and other failures os_error_text. Reads until the end even
// when the file changed size since it was opened.
Result<ByteBuffer, std::string> read_mesh_bytes(const std::filesystem::path& path);

}  // namespace palvex
