// Reading input files: a regular file whole under the read limit, the FNV-1a 64 content hash
// of bytes or of a file, the identity that tells one version of a file from another, and the
// hand-off of a file read whole for its hash to whoever decodes it next.
// Everything here is independent of the process locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/os_error.h"
#include "base/result.h"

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

// What tells one version of a file from another: device, inode, size and the modification
// and status-change times (rewriting or replacing the file changes at least one).
struct FileIdentity {
  uint64_t device = 0, inode = 0, size = 0;
  int64_t mtime_ns = 0, ctime_ns = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of an open file; false when fstat fails.
bool file_identity(int fd, FileIdentity* out);

// False for a file changed within the last second, whose content is not kept for a later read.
bool settled(const FileIdentity& identity);

// The most bytes kept at a time for the reads that follow a hash; a larger file is hashed in
// pieces.
inline constexpr size_t KEPT_BYTES_LIMIT = size_t{1} << 30;

// The largest file any reader of palvex takes whole (meshes, documents, URDF files). A larger
// file is refused before its buffer is allocated: one that size cannot be a mesh the editor
// could show (the triangle cap is far below it), and sizing a buffer from it would only fail.
inline constexpr uint64_t MAX_INPUT_FILE_BYTES = uint64_t{1} << 30;

// "file too large (N bytes; at most 1073741824)".
std::string file_too_large_text(uint64_t size);

// What a reader or decoder reports, after the path, when an allocation failed.
inline constexpr const char* OUT_OF_MEMORY_TEXT = "out of memory";

// All bytes of a regular file. Anything else (a FIFO, a device such as /dev/zero, a
// socket) is refused at once with "not a regular file", without reading or blocking.
Result<std::string, OsError> read_regular_file(const std::filesystem::path& p);

// FNV-1a 64, fed in pieces: the same value as hashing all bytes at once.
class Fnv1a64 {
 public:
  static constexpr uint64_t OFFSET_BASIS = 14695981039346656037ull;
  static constexpr uint64_t PRIME = 1099511628211ull;
  // PRIME · PRIME_INVERSE = 1 modulo 2^64 (PRIME is odd): each step h → (h ^ b) · PRIME is
  // undone by h → h · PRIME_INVERSE ^ b, so a hash can be walked back from its end.
  static constexpr uint64_t PRIME_INVERSE = [] {
    uint64_t x = PRIME;  // right in the lowest 3 bits; each Newton step doubles that
    for (int i = 0; i < 5; ++i) x *= 2 - PRIME * x;
    return x;
  }();
  void update(std::string_view bytes) {
    for (unsigned char b : bytes) h_ = (h_ ^ b) * PRIME;
  }
  uint64_t value() const { return h_; }

 private:
  uint64_t h_ = OFFSET_BASIS;
};

// FNV-1a 64 of `bytes`.
uint64_t fnv1a64(std::string_view bytes);
// FNV-1a 64 of a regular file's bytes; other kinds of file are refused as by
// read_regular_file. A file of at most KEPT_BYTES_LIMIT bytes is read whole, and when it kept
// its identity while read and is settled, its bytes go to the keeper of hashed files, which
// gives their hash; any other file, or one whose buffer cannot be had, is read in pieces
// (memory stays small whatever the file's size).
Result<uint64_t, OsError> fnv1a64_file(const std::filesystem::path& p);
// Whether fnv1a64_file(p) would give `expected`, with the same reads, refusals and hand-offs.
// The reader of hashed files may check a file against it without hashing it.
Result<bool, OsError> fnv1a64_file_is(const std::filesystem::path& p, uint64_t expected);

// Takes the bytes of a file that fnv1a64_file read whole, with the file's path and identity,
// and returns their FNV-1a 64. It may keep them, or what it decodes from them, for the next
// read of the same file, so that hashing a file and decoding it read it once.
using HashedFileKeeper = uint64_t (*)(const std::filesystem::path& path, const FileIdentity& identity,
                                      ByteBuffer bytes);

// Takes an open regular file of at most KEPT_BYTES_LIMIT bytes that fnv1a64_file is to hash,
// with its path and identity, before anything is read from it. For a file it decodes as it
// reads, it reads the file from its start to its end itself and gives the FNV-1a 64 of every
// byte read (or the read's error), and may keep what it decoded for the next read as the keeper
// of hashed files does. With `expected` (from fnv1a64_file_is) it may instead check the file
// against that hash: what it gives is then `expected` exactly when the file has that hash.
// Nothing for any other file, having moved nothing of the file's offset; fnv1a64_file then
// reads it as without one.
using HashedFileReader = std::optional<Result<uint64_t, OsError>> (*)(const std::filesystem::path& path,
                                                                      const FileIdentity& identity, int fd,
                                                                      const uint64_t* expected);

// Sets the reader and the keeper of hashed files. The mesh reader sets its own as the program
// starts; with none set, fnv1a64_file hashes the bytes and drops them.
void set_hashed_file_hooks(HashedFileReader reader, HashedFileKeeper keeper);

}  // namespace palvex
