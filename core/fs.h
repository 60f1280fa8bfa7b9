// File-system helpers shared by document load and save, URDF import and export:
// lexical path clean-up, the absolute form of a path, reading a regular file whole, and the
// FNV-1a 64 content hash of bytes or of a file. Files are written by base/atomic_file.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "mesh/file_io.h"  // path_display, os_error_text
#include "base/os_error.h"
#include "base/result.h"

namespace palvex {

// The path with "." dropped and ".." resolved against the preceding name, lexically
// (symbolic links are not followed): /a/b/../c/./d → /a/c/d, a/../../b → ../b,
// /../x → /x, ./x/ → x, //a//b → /a/b, a/.. → the empty path.
std::filesystem::path normalize_path(const std::filesystem::path& p);

// The lexical absolute form: a path starting with "/" unchanged, any other appended to the
// working directory (a leading "./" dropped). Not normalised. Fails for the empty path
// ("cannot make an empty path absolute") and when the working directory is unknown.
Result<std::filesystem::path, OsError> absolute_path(const std::filesystem::path& p);

// All bytes of a regular file. Anything else (a FIFO, a device such as /dev/zero, a
// socket) is refused at once with "not a regular file", without reading or blocking.
Result<std::string, OsError> read_regular_file(const std::filesystem::path& p);

// FNV-1a 64, fed in pieces: the same value as hashing all bytes at once.
class Fnv1a64 {
 public:
  static constexpr uint64_t OFFSET_BASIS = 14695981039346656037ull;
  static constexpr uint64_t PRIME = 1099511628211ull;
  void update(std::string_view bytes) {
    for (unsigned char b : bytes) h_ = (h_ ^ b) * PRIME;
  }
  uint64_t value() const { return h_; }

 private:
  uint64_t h_ = OFFSET_BASIS;
};

// FNV-1a 64 of `bytes`.
uint64_t fnv1a64(std::string_view bytes);
// FNV-1a 64 of a regular file's bytes, read in pieces (memory stays small whatever the
// file's size); other kinds of file are refused as by read_regular_file.
Result<uint64_t, OsError> fnv1a64_file(const std::filesystem::path& p);

}  // namespace palvex
