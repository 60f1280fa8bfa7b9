// URDF import: a URDF file becomes a new, validated Robot document with the warnings for
// everything it dropped or guessed, or an error whose text the user sees. Links keep their
// mesh visuals, collision geometry as a CollisionPolicy and explicit inertials; fixed,
// revolute, continuous and prismatic joints keep their limits and dynamics. Ids come from a
// counter starting at 1, in file order (each link, then its meshes and geoms), joints last.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/robot.h"
#include "core/validate.h"
#include "export/urdf_reader.h"
#include "base/result.h"

namespace palvex {

// Package name to the directory that "package://name/..." references resolve into.
using PackageDirs = std::map<std::string, std::filesystem::path>;

// One thing the import dropped or guessed.
struct ImportWarning {
  struct MimicDropped {
    std::string joint;
    std::string mimicked;
    bool operator==(const MimicDropped&) const = default;
  };
  struct SafetyControllerDropped {
    std::string joint;
    bool operator==(const SafetyControllerDropped&) const = default;
  };
  struct NonUniformScale {
    std::string link;
    std::string filename;  // as written in the file
    double used = 1.0;
    bool operator==(const NonUniformScale&) const = default;
  };
  struct VisualDropped {
    std::string link;
    std::string kind;  // "box", "cylinder", "capsule" or "sphere"
    bool operator==(const VisualDropped&) const = default;
  };
  struct CollisionDropped {
    std::string link;
    std::string kind;
    bool operator==(const CollisionDropped&) const = default;
  };
  struct NoInertial {
    std::string link;
    bool operator==(const NoInertial&) const = default;
  };
  struct PackageNotFound {
    std::string package;
    std::filesystem::path used;
    bool operator==(const PackageNotFound&) const = default;
  };
  struct MeshNotFound {
    std::string link;
    std::string filename;  // as written in the file
    std::filesystem::path path;
    bool operator==(const MeshNotFound&) const = default;
  };
  std::variant<MimicDropped, SafetyControllerDropped, NonUniformScale, VisualDropped,
               CollisionDropped, NoInertial, PackageNotFound, MeshNotFound>
      v;
  bool operator==(const ImportWarning&) const = default;
  // e.g. "link \"arm\": meshes/a.stl not found at /w/meshes/a.stl"
  std::string to_string() const;
};

// Why nothing was imported.
struct ImportError {
  struct Io {
    std::filesystem::path path;  // as given
    std::string message;
    bool operator==(const Io&) const = default;
  };
  struct Parse {
    std::filesystem::path path;  // as given
    std::string message;         // the URDF reader's text
    bool operator==(const Parse&) const = default;
  };
  struct UnsupportedJoint {
    std::string joint;
    std::string type;  // "Floating", "Planar" or "Spherical"
    bool operator==(const UnsupportedJoint&) const = default;
  };
  struct MissingLink {
    std::string joint;
    std::string link;
    bool operator==(const MissingLink&) const = default;
  };
  struct NoRoot {
    bool operator==(const NoRoot&) const = default;
  };
  struct MultipleRoots {
    std::vector<std::string> links;  // file order
    bool operator==(const MultipleRoots&) const = default;
  };
  struct Invalid {
    ValidationIssue issue;
    bool operator==(const Invalid&) const = default;
  };
  std::variant<Io, Parse, UnsupportedJoint, MissingLink, NoRoot, MultipleRoots, Invalid> v;
  bool operator==(const ImportError&) const = default;
  // e.g. "joint \"j\" refers to missing link \"b\""
  std::string to_string() const;
};

// A validated robot and its warnings in the order the import met them.
struct ImportedUrdf {
  Robot robot;
  std::vector<ImportWarning> warnings;
};

// What identifies an imported mesh reference when collisions are compared with visuals.
struct MeshSignature {
  std::filesystem::path path;  // as resolved
  double scale = 1.0;          // the scale used
  Pose pose;                   // the reference's origin in the link
};

// Where a mesh reference points. `refused` marks a "package://" reference that names no
// package ("", "." or "..") or climbs out of its package with ".."; its path is then the base
// directory joined with the reference as one name, "/" made "_" ("package:__.._a.stl"), which
// names no file outside the base directory, and the import does not read it.
struct ResolvedMeshUri {
  std::filesystem::path path;
  std::optional<ImportWarning> warning;  // PackageNotFound
  bool refused = false;
};

// The mesh assets made so far in one import, by resolved path (compared as paths compare)
// and the scale's bit pattern: two references share an asset only with bit-equal scales.
class AssetReuseMap {
 public:
  std::optional<MeshId> find(const std::filesystem::path& path, double scale) const;
  void insert(const std::filesystem::path& path, double scale, MeshId id);

 private:
  struct Key {
    std::filesystem::path path;
    uint64_t scale_bits;
  };
  struct Less {
    bool operator()(const Key& a, const Key& b) const;
  };
  std::map<Key, MeshId, Less> ids_;
};

// The rotation of an rpy: Rz(yaw)·Ry(pitch)·Rx(roll) as a quaternion (not renormalised).
Quat rpy_to_quat(const Vec3& rpy);

// The pose of a URDF origin.
Pose origin_pose(const UrdfOrigin& origin);

// Reads and converts the URDF file at `path`. Errors: Io (unreadable, not a regular file,
// not UTF-8; or no absolute form of the path), Parse (the reader's refusal), then those of
// convert_urdf. Reads the URDF and every referenced mesh file (regular files only, hashed).
Result<ImportedUrdf, ImportError> import_urdf(const std::filesystem::path& path,
                                              const PackageDirs& packages);

// Converts a parsed URDF; mesh references resolve against `base_dir` (absolute, normalised).
Result<ImportedUrdf, ImportError> convert_urdf(const UrdfRobot& urdf,
                                               const std::filesystem::path& base_dir,
                                               const PackageDirs& packages);

// One mesh reference: resolves it, hashes the file (0 and MeshNotFound when it cannot be
// read), reuses or adds its MeshAsset and makes its Geom (colour none). Appends its warnings
// in order: PackageNotFound, NonUniformScale, MeshNotFound. `robot` is the one being built by
// the import: every id it holds lies below its next_id.
std::pair<Geom, MeshSignature> import_urdf_mesh(const UrdfGeometry::Mesh& mesh,
                                                const UrdfOrigin& origin,
                                                const std::string& link_name,
                                                const std::filesystem::path& base_dir,
                                                const PackageDirs& packages, Robot& robot,
                                                AssetReuseMap& reuse,
                                                std::vector<ImportWarning>& warnings);

// Where a mesh filename points: "package://" through the package map, the base directory,
// then "<dir>/<package>" for the base directory and each of its parents (PackageNotFound
// when none exists); "file://" and absolute paths as written; anything else in `base_dir`.
ResolvedMeshUri resolve_mesh_uri(const std::string& filename,
                                 const std::filesystem::path& base_dir,
                                 const PackageDirs& packages);

}  // namespace palvex
