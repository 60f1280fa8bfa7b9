// Edit commands: the one way a document changes after it is created, loaded or imported.
// Each command checks its own preconditions and refuses with a CommandError before touching
// the robot; once past them it changes the robot and validates the whole document, refusing
// an invalid result with its first issue (the robot is then left changed: apply commands to
// a copy, as History does).
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "core/robot.h"
#include "core/validate.h"
#include "base/result.h"

namespace palvex {

// Why a command was refused; to_string() is shown to the user unchanged.
struct CommandError {
  // The edited document has an issue: the issue's own text.
  struct Invalid {
    ValidationIssue issue;
    bool operator==(const Invalid&) const = default;
  };
  // "no {what} {id} in the document"; what is "link", "joint", "geom" or "mesh".
  struct NotFound {
    std::string what;
    std::string id;
    bool operator==(const NotFound&) const = default;
  };
  struct NoSuchMaterial {
    std::string name;
    bool operator==(const NoSuchMaterial&) const = default;
  };
  struct IntoOwnSubtree {
    LinkId link;
    LinkId parent;
    bool operator==(const IntoOwnSubtree&) const = default;
  };
  struct RemoveRoot {
    bool operator==(const RemoveRoot&) const = default;
  };
  struct ReparentRoot {
    bool operator==(const ReparentRoot&) const = default;
  };
  struct MaterialInUse {
    std::string name;
    LinkId link;
    bool operator==(const MaterialInUse&) const = default;
  };
  struct MovableJointOnRootPath {
    JointId joint;
    bool operator==(const MovableJointOnRootPath&) const = default;
  };
  // The id counter has no id left for a new record (IDS_EXHAUSTED_TEXT).
  struct IdsExhausted {
    bool operator==(const IdsExhausted&) const = default;
  };

  std::variant<Invalid, NotFound, NoSuchMaterial, IntoOwnSubtree, RemoveRoot, ReparentRoot,
               MaterialInUse, MovableJointOnRootPath, IdsExhausted>
      v;
  bool operator==(const CommandError&) const = default;
  std::string to_string() const;
};

// Success carries the new link's id for AddLink and nothing for every other command.
using CommandResult = Result<std::optional<LinkId>, CommandError>;

// One document edit. The parent and child of a Joint carried by AddLink or SetJoint are
// ignored: AddLink sets them, SetJoint keeps the existing ones.
struct Command {
  // Adds the link under two new ids (link first, then its joint) hung under parent.
  struct AddLink {
    Joint joint;
    Link link;
    LinkId parent;
  };
  // Removes the link with its whole subtree, the joints touching it and the frames on it.
  struct RemoveLink {
    LinkId link;
  };
  struct RenameLink {
    std::string name;
    LinkId link;
  };
  struct RenameJoint {
    std::string name;
    JointId joint;
  };
  // Appends a visual geom as given.
  struct AddGeom {
    Geom geom;
    LinkId link;
  };
  // Removes the first visual geom with the id (collision geoms are not searched).
  struct RemoveGeom {
    LinkId link;
    GeomId geom;
  };
  // Sets the pose of the first visual geom with the id.
  struct SetGeomPose {
    Pose pose;
    LinkId link;
    GeomId geom;
  };
  // Replaces name, kind, origin, axis, limits and dynamics.
  struct SetJoint {
    Joint value;
    JointId joint;
  };
  // Moves the joint frame; everything the child link carries keeps its place in the parent.
  struct MoveJointFrame {
    Pose origin;
    Vec3 axis{0.0, 0.0, 1.0};
    JointId joint;
  };
  // Hangs the link (with its subtree) under another link, optionally keeping its world pose
  // at zero joint values.
  struct ReparentLink {
    LinkId link;
    LinkId parent;
    bool keep_world_pose = false;
  };
  struct SetLinkMaterial {
    std::optional<std::string> material;
    LinkId link;
  };
  // Adds or replaces the material of that name.
  struct SetMaterial {
    std::string name;
    Material material;
  };
  // Removes a material that no link uses.
  struct RemoveMaterial {
    std::string name;
  };
  // Replaces an existing asset whole; new assets are never added by a command.
  struct SetMeshAsset {
    MeshAsset asset;
    MeshId mesh;
  };
  struct SetInertial {
    InertialSpec inertial;
    LinkId link;
  };
  struct SetCollision {
    CollisionPolicy collision;
    LinkId link;
  };
  // Makes the link the root by reversing the fixed joints between it and the old root.
  struct SetRoot {
    LinkId link;
  };

  std::variant<AddLink, RemoveLink, RenameLink, RenameJoint, AddGeom, RemoveGeom, SetGeomPose,
               SetJoint, MoveJointFrame, ReparentLink, SetLinkMaterial, SetMaterial, RemoveMaterial,
               SetMeshAsset, SetInertial, SetCollision, SetRoot>
      v;

  // Carries the edit out on `robot`, consuming the command. Refusals other than Invalid leave
  // the robot untouched; Invalid comes after the change was made.
  CommandResult apply(Robot& robot) &&;
};

// The origin `link`'s parent joint needs under `new_parent` so that the link keeps its world
// pose with every joint at 0; absent when either is not connected to the root.
std::optional<Pose> rehang_world_pose(const Robot& robot, LinkId new_parent, LinkId link);

}  // namespace palvex
