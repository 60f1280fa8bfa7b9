// The URDF import's own steps, for its tests: the conversion of a parsed URDF, the rotation
// of an rpy and where a mesh reference points. Callers outside the import use urdf_in.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/robot.h"
#include "export/urdf_in.h"
#include "export/urdf_reader.h"
#include "base/result.h"

namespace palvex {

// Converts a parsed URDF; mesh references resolve against `base_dir` (absolute, normalised).
Result<ImportedUrdf, ImportError> convert_urdf(const UrdfRobot& urdf,
                                               const std::filesystem::path& base_dir,
                                               const PackageDirs& packages);
// The same with the id counter starting at `first_id` rather than 1, so that a test can reach
// the end of the counter with a small file.
Result<ImportedUrdf, ImportError> convert_urdf(const UrdfRobot& urdf,
                                               const std::filesystem::path& base_dir,
                                               const PackageDirs& packages, uint32_t first_id);

// Where a mesh reference points. `refused` marks a "package://" reference that names no
// package ("", "." or "..") or climbs out of its package with ".."; such a path is never read.
struct ResolvedMeshUri {
  std::filesystem::path path;
  std::optional<ImportWarning> warning;  // PackageNotFound
  bool refused = false;
};

// Where a mesh filename points: "package://" through the package map, the base directory,
// then "<dir>/<package>" for the base directory and each of its parents (PackageNotFound
// when none exists); "file://" and absolute paths as written; anything else in `base_dir`.
ResolvedMeshUri resolve_mesh_uri(const std::string& filename,
                                 const std::filesystem::path& base_dir,
                                 const PackageDirs& packages);

}  // namespace palvex
