// Validation of a robot document: one tree of links from the root, one parent joint per
// link, every reference resolved, valid and unique names, finite numbers, usable axes and
// the limits each joint kind needs. validate_robot lists every issue in a fixed order.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/robot.h"

namespace palvex {

// One problem of a document; to_string() is the fixed text shown to the user.
struct ValidationIssue {
  struct RootMissing {
    LinkId root;
    bool operator==(const RootMissing&) const = default;
  };
  struct RootIsChild {
    JointId joint;
    bool operator==(const RootIsChild&) const = default;
  };
  struct NoParentJoint {
    LinkId link;
    bool operator==(const NoParentJoint&) const = default;
  };
  struct TwoParentJoints {
    LinkId link;
    JointId first;
    JointId second;
    bool operator==(const TwoParentJoints&) const = default;
  };
  // Each link followed by the parent of its parent joint; starts at the smallest id.
  struct Loop {
    std::vector<LinkId> links;
    bool operator==(const Loop&) const = default;
  };
  struct JointLinkMissing {
    JointId joint;
    LinkId link;
    bool operator==(const JointLinkMissing&) const = default;
  };
  struct GeomMeshMissing {
    LinkId link;
    GeomId geom;
    MeshId mesh;
    bool operator==(const GeomMeshMissing&) const = default;
  };
  struct UnknownMaterial {
    LinkId link;
    std::string material;
    bool operator==(const UnknownMaterial&) const = default;
  };
  struct FrameLinkMissing {
    FrameId frame;
    LinkId link;
    bool operator==(const FrameLinkMissing&) const = default;
  };
  struct DuplicateGeomId {
    LinkId link;
    GeomId geom;
    bool operator==(const DuplicateGeomId&) const = default;
  };
  struct DuplicateLinkName {
    std::string name;
    bool operator==(const DuplicateLinkName&) const = default;
  };
  struct DuplicateJointName {
    std::string name;
    bool operator==(const DuplicateJointName&) const = default;
  };
  struct InvalidName {
    std::string what;  // "link", "joint" or "material"
    std::string name;
    bool operator==(const InvalidName&) const = default;
  };
  struct ZeroAxis {
    JointId joint;
    bool operator==(const ZeroAxis&) const = default;
  };
  struct MissingLimits {
    JointId joint;
    bool operator==(const MissingLimits&) const = default;
  };
  struct UnorderedLimits {
    JointId joint;
    double lower = 0.0;
    double upper = 0.0;
    bool operator==(const UnorderedLimits&) const = default;
  };
  // place: "density of material \"{}\"", "origin of joint {}" or "limits of joint {}".
  struct NotFinite {
    std::string place;
    bool operator==(const NotFinite&) const = default;
  };

  std::variant<RootMissing, RootIsChild, NoParentJoint, TwoParentJoints, Loop, JointLinkMissing,
               GeomMeshMissing, UnknownMaterial, FrameLinkMissing, DuplicateGeomId,
               DuplicateLinkName, DuplicateJointName, InvalidName, ZeroAxis, MissingLimits,
               UnorderedLimits, NotFinite>
      v;
  bool operator==(const ValidationIssue&) const = default;
  // The issue's display text, e.g. "root link l0 does not exist" (no trailing full stop).
  std::string to_string() const;
};

// Letter or "_" first, then ASCII letters, digits, "_", "." and "-"; never empty.
bool is_valid_identifier(const std::string& name);

// An identifier made from a file stem: each character an identifier may hold kept, each other
// character (and each byte that is not UTF-8) one "_", and a "_" in front when the first is
// not a letter or "_"; `fallback` for an empty stem.
std::string identifier_from_stem(std::string_view stem, std::string_view fallback);

// Every issue of the document in the fixed pass order; empty when it is valid.
std::vector<ValidationIssue> validate_robot(const Robot& robot);

// The first issue of validate_robot, or nothing for a valid document.
std::optional<ValidationIssue> first_issue(const Robot& robot);

}  // namespace palvex
