// Path helpers shared by document load and save, URDF import and export: lexical path
// clean-up and the absolute form of a path. Files are read by base/file_bytes.h and written by
// base/atomic_file.h.
#pragma once

#include <filesystem>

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

}  // namespace palvex
