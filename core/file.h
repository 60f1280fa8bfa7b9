// The .palvex document file: its exact JSON text (FileV1::serialize), the two reading
// passes over a file's bytes (read_header, read_document), and load and save.
//
// load_document reads, version-checks, resolves mesh paths against the document's
// directory, validates and checks each mesh file against its stored hash (MeshIssue
// warnings). save_document_file validates, drops unused mesh assets, writes mesh paths
// relative to the document and replaces the target through "{name}.palvex.tmp", fsync and
// a rename, so a failed save never damages the existing file. A document that is a symbolic
// link keeps the link: the file it points to is replaced.
//
// The path helpers (normalize_path, FNV-1a 64, reading a regular file) are in core/fs.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/fs.h"
#include "core/json.h"
#include "core/robot.h"
#include "core/validate.h"
#include "base/result.h"

namespace palvex {

// The only schema version this build reads and writes.
inline constexpr uint32_t SCHEMA_VERSION = 1;
// Why a mesh path cannot be written: the file holds text, and the path's bytes are not UTF-8.
inline constexpr const char* PATH_NOT_UTF8 = "path contains invalid UTF-8 characters";

// The record of a document file.
struct FileV1 {
  uint32_t schema_version = SCHEMA_VERSION;
  Robot robot;
  bool operator==(const FileV1&) const = default;

  // Writes the top object, from "{" to "}" (no final line break), in the document layout.
  // A NaN or infinity is written as null; when `first_non_finite` is given it receives the
  // field of the first one ("robot.assets.m1.scale"). Fails for a mesh path that is not
  // valid UTF-8 ("path contains invalid UTF-8 characters") and for any other text that is
  // not ("robot.name contains invalid UTF-8 characters"); `out` then holds a partial text.
  Result<Unit, JsonError> serialize(JsonWriter& out, std::string* first_non_finite = nullptr) const;
};

// The header pass: only "schema_version" of the top object (other keys skipped, however
// deep), then only white space. Every syntax error of the text is found here.
Result<uint32_t, JsonError> read_header(std::string_view bytes);

// The document pass: the whole FileV1 by the reading rules (keys in any order, array forms,
// optional keys, integers for floats); the first refusal ends it with its position.
Result<FileV1, JsonError> read_document(std::string_view bytes);

// The error of load and save. Each kind holds the document path exactly as the caller gave it.
struct FileError {
  struct Io {
    std::filesystem::path path;
    OsError error;
    bool operator==(const Io&) const = default;
  };
  struct Json {
    std::filesystem::path path;
    JsonError error;
    bool operator==(const Json&) const = default;
  };
  struct TooNew {
    std::filesystem::path path;
    uint32_t found = 0;
    bool operator==(const TooNew&) const = default;
  };
  struct Invalid {
    std::filesystem::path path;
    ValidationIssue issue;
    bool operator==(const Invalid&) const = default;
  };
  std::variant<Io, Json, TooNew, Invalid> v;
  bool operator==(const FileError&) const = default;

  static FileError io(const std::filesystem::path& path, OsError error);
  // "{path}: {error}"; for TooNew "{path}: schema version {found} is newer than the 1
  // this build reads".
  std::string to_string() const;
};

// A warning about one mesh asset of a loaded document.
struct MeshIssue {
  struct Unreadable {
    MeshId mesh;
    std::filesystem::path path;  // as resolved by the load (absolute, normalised)
    std::string error;           // the display text of the system error
    bool operator==(const Unreadable&) const = default;
  };
  struct Changed {
    MeshId mesh;
    std::filesystem::path path;
    bool operator==(const Changed&) const = default;
  };
  std::variant<Unreadable, Changed> v;
  bool operator==(const MeshIssue&) const = default;
  // "mesh m3 (/p/base.stl) cannot be read: {error}" or
  // "mesh m3 (/p/base.stl) has changed since the document was saved".
  std::string to_string() const;
};

struct LoadedDocument {
  Robot robot;                     // mesh paths absolute and normalised; all else as read
  std::vector<MeshIssue> issues;   // ascending mesh id; empty when every mesh is as saved
};

// Reads the document at `path`; see the file comment for the steps.
Result<LoadedDocument, FileError> load_document(const std::filesystem::path& path);

// Writes `robot` to `path`. The robot is never changed. Refuses a robot that does not
// validate, and one holding a NaN or an infinity (which the format cannot hold), before
// anything is written.
Result<Unit, FileError> save_document_file(const Robot& robot, const std::filesystem::path& path);

// The temporary file of a save: the target with its extension replaced by "palvex.tmp"
// ("arm.palvex" and "arm" → "arm.palvex.tmp").
std::filesystem::path temp_path_for(const std::filesystem::path& target);

// `target` relative to the directory `dir` (both absolute and normalised), with ".." for
// each step up: /home/u/parts/base.stl from /home/u/robots gives ../parts/base.stl.
std::filesystem::path relative_to(const std::filesystem::path& target, const std::filesystem::path& dir);

}  // namespace palvex
