// URDF import: a URDF file becomes a new, validated Robot document with the warnings for
// everything it dropped or guessed, or an error whose text the user sees. Links keep their
// mesh visuals, collision geometry as a CollisionPolicy and explicit inertials; fixed,
// revolute, continuous and prismatic joints keep their limits and dynamics. Ids come from a
// counter starting at 1, in file order (each link, then its meshes and geoms), joints last.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "core/robot.h"
#include "core/validate.h"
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
  // A collision primitive with a dimension that is not positive (zero, negative or NaN):
  // no export could carry it, so it is not kept.
  struct PrimitiveSizeDropped {
    std::string link;
    std::string kind;            // "box", "cylinder", "capsule" or "sphere"
    std::vector<double> size;    // the box's edges; radius (and length) otherwise
    bool operator==(const PrimitiveSizeDropped&) const = default;
  };
  // An <inertial> whose <mass> value is NaN, infinite, negative or empty: the inertial is not
  // kept. (A mass of 0 is the format's massless link, NoInertial.)
  struct BadMass {
    std::string link;
    std::string value;  // as written
    bool operator==(const BadMass&) const = default;
  };
  std::variant<MimicDropped, SafetyControllerDropped, NonUniformScale, VisualDropped,
               CollisionDropped, NoInertial, PackageNotFound, MeshNotFound, PrimitiveSizeDropped,
               BadMass>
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
  // The file needs more ids than the document's counter holds (IDS_EXHAUSTED_TEXT).
  struct IdsExhausted {
    bool operator==(const IdsExhausted&) const = default;
  };
  std::variant<Io, Parse, UnsupportedJoint, MissingLink, NoRoot, MultipleRoots, Invalid,
               IdsExhausted>
      v;
  bool operator==(const ImportError&) const = default;
  // e.g. "joint \"j\" refers to missing link \"b\""
  std::string to_string() const;
};

// A validated robot and its warnings in the order the import met them.
struct ImportedUrdf {
  Robot robot;
  std::vector<ImportWarning> warnings;
};

// Reads and converts the URDF file at `path`. Errors: Io (unreadable, not a regular file,
// not UTF-8; or no absolute form of the path), Parse (the reader's refusal), then the
// conversion's: IdsExhausted, UnsupportedJoint and MissingLink per joint in file order, NoRoot or
// MultipleRoots, Invalid. Reads the URDF and every referenced mesh file (regular files only,
// hashed); mesh references resolve against the file's absolute, normalised directory.
Result<ImportedUrdf, ImportError> import_urdf(const std::filesystem::path& path,
                                              const PackageDirs& packages);

}  // namespace palvex
