// The robot document: links, joints, frames, mesh assets and materials, all referring
// to each other by typed id (links to materials by name), with one id counter.
// A Robot is a plain value: copies are deep, equality is exact (IEEE for numbers,
// asset paths component by component). Which references must resolve is validation's
// business; these types hold any value.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "base/math.h"
#include "core/ids.h"

namespace palvex {

using Rgba = std::array<float, 4>;

// A rigid transform: maps a point p of its own frame to t + r·p in the frame it is given in.
struct Pose {
  Vec3 t{0.0, 0.0, 0.0};
  Quat r{0.0, 0.0, 0.0, 1.0};
  bool operator==(const Pose&) const = default;

  static Pose identity() { return Pose{}; }
  // The point in the frame the pose is given in (quaternion used unnormalised).
  Vec3 transform_point(const Vec3& p) const;
  // a ∘ b: first b, then a; the rotation is renormalised (NaN when it is zero).
  static Pose compose(const Pose& a, const Pose& b);
  // The pose that undoes this one; the rotation is normalised first.
  Pose inverse() const;
};

// One mesh placed in a link.
struct Geom {
  GeomId id;
  MeshId mesh;
  Pose pose;                   // the mesh's frame in the link's frame
  std::optional<Rgba> color;   // absent: no colour of its own
  bool operator==(const Geom&) const = default;
};

// One mesh file that geoms refer to. The mesh used for mass properties and export is the
// file's mesh scaled by `scale` and then rotated by `fix_up`.
struct MeshAsset {
  std::filesystem::path path;  // absolute in memory; relative to the document in the file
  uint64_t content_hash = 0;   // FNV-1a 64 of the file's bytes at import
  double scale = 1.0;
  std::optional<Quat> fix_up;
  bool operator==(const MeshAsset& o) const;
};

// Path equality as components: repeated separators, "." after the first component and a
// trailing separator make no difference; ".." is a component like any other.
bool paths_equal(const std::filesystem::path& a, const std::filesystem::path& b);
// The order that goes with paths_equal (relative paths first, then names byte by byte), for
// maps keyed by paths.
std::strong_ordering compare_paths(const std::filesystem::path& a, const std::filesystem::path& b);

struct Material {
  double density = 0.0;  // kg/m³
  Rgba color{0.0f, 0.0f, 0.0f, 1.0f};
  bool operator==(const Material&) const = default;
};

struct Frame {
  std::string name;
  LinkId parent;
  Pose pose;
  bool operator==(const Frame&) const = default;
};

struct Limits {
  double lower = 0.0;  // radians (Revolute, Continuous) or metres (Prismatic)
  double upper = 0.0;
  double effort = 0.0;
  double velocity = 0.0;
  bool operator==(const Limits&) const = default;
};

struct Dynamics {
  double damping = 0.0;
  double friction = 0.0;
  double armature = 0.0;
  bool operator==(const Dynamics&) const = default;
};

// How a link's mass properties are obtained.
struct InertialSpec {
  // From the visual geoms at the link material's density, or at the override.
  struct Computed {
    std::optional<double> density_override;
    bool operator==(const Computed&) const = default;
  };
  // Given outright; inertia about the centre of mass, row by row.
  struct Override {
    double mass = 0.0;
    Vec3 com{0.0, 0.0, 0.0};
    std::array<double, 9> inertia{};
    bool operator==(const Override&) const = default;
  };
  // The given mass, distributed like the shape computed from the visual geoms.
  struct Hybrid {
    double mass = 0.0;
    bool operator==(const Hybrid&) const = default;
  };
  std::variant<Computed, Override, Hybrid> v = Computed{};
  bool operator==(const InertialSpec&) const = default;
};

// A collision shape; its pose is in the link's frame.
struct Primitive {
  struct Box {
    Pose pose;
    Vec3 size{0.0, 0.0, 0.0};
    bool operator==(const Box&) const = default;
  };
  struct Cylinder {
    Pose pose;
    double radius = 0.0;
    double length = 0.0;
    bool operator==(const Cylinder&) const = default;
  };
  struct Sphere {
    Pose pose;
    double radius = 0.0;
    bool operator==(const Sphere&) const = default;
  };
  struct Capsule {
    Pose pose;
    double radius = 0.0;
    double length = 0.0;
    bool operator==(const Capsule&) const = default;
  };
  std::variant<Box, Cylinder, Sphere, Capsule> v = Box{};
  bool operator==(const Primitive&) const = default;
  const Pose& pose() const;
  Pose& pose();
};

struct CollisionPolicy {
  struct None {
    bool operator==(const None&) const = default;
  };
  struct SameAsVisual {
    bool operator==(const SameAsVisual&) const = default;
  };
  struct ConvexHull {
    bool operator==(const ConvexHull&) const = default;
  };
  struct Primitives {
    std::vector<Primitive> list;
    bool operator==(const Primitives&) const = default;
  };
  struct Meshes {
    std::vector<Geom> list;
    bool operator==(const Meshes&) const = default;
  };
  struct ConvexDecomposition {
    uint32_t max_hulls = 0;
    bool operator==(const ConvexDecomposition&) const = default;
  };
  std::variant<None, SameAsVisual, ConvexHull, Primitives, Meshes, ConvexDecomposition> v =
      SameAsVisual{};
  bool operator==(const CollisionPolicy&) const = default;
};

struct Link {
  std::string name;
  std::vector<Geom> visuals;
  CollisionPolicy collision;
  InertialSpec inertial;
  std::optional<std::string> material;
  bool operator==(const Link&) const = default;
};

enum class JointKind : uint8_t { Fixed = 0, Revolute = 1, Continuous = 2, Prismatic = 3 };

// The kind's display name: "Fixed", "Revolute", "Continuous" or "Prismatic".
const char* to_string(JointKind kind);

struct Joint {
  std::string name;
  JointKind kind = JointKind::Fixed;
  LinkId parent;
  LinkId child;
  Pose origin;                 // the joint frame in the parent link's frame
  Vec3 axis{0.0, 0.0, 1.0};   // any length; normalised where used
  std::optional<Limits> limits;
  Dynamics dynamics;
  bool operator==(const Joint&) const = default;
};

// The text of the exhausted id counter.
inline constexpr const char* IDS_EXHAUSTED_TEXT = "more than u32::MAX ids in one document";

struct Robot {
  std::string name;
  std::map<LinkId, Link> links;
  std::map<JointId, Joint> joints;
  std::map<FrameId, Frame> frames;
  std::map<MeshId, MeshAsset> assets;
  LinkId root;
  std::map<std::string, Material> materials;  // byte order of names
  uint32_t next_id = 0;

  bool operator==(const Robot&) const = default;

  // A new id number, never one that the document already uses; absent (and the robot
  // unchanged) when the counter is exhausted (IDS_EXHAUSTED_TEXT).
  std::optional<uint32_t> alloc_id();

  // The first joint, by id, whose child is the link. One walk over the joints per call; a
  // caller asking for many links builds a LinkTree once instead.
  std::optional<JointId> parent_joint(LinkId link) const;
  // The link and everything below it, depth-first pre-order, children by joint id; each link
  // once, also where joints form a loop. Linear in the document (it builds a LinkTree).
  std::vector<LinkId> subtree_links(LinkId link) const;
  bool is_in_subtree(LinkId candidate, LinkId link) const;
  // Mesh ids named by visuals and by Meshes collision lists, ascending, each once.
  std::set<MeshId> used_mesh_ids() const;
};

// One joint below a link: the joint and the link it carries.
struct ChildJoint {
  JointId joint;
  LinkId child;
  bool operator==(const ChildJoint&) const = default;
};

// The joint tree of one robot, indexed by link: built once in one pass over the joints, then
// each query costs no walk over the document (parent joint and children in constant time, a
// subtree in its own size). It copies the ids it needs and describes the robot as it was when
// built; after a change, build a new one. Links are looked up by joint only, so ids that name
// no link are answered like any other.
class LinkTree {
 public:
  explicit LinkTree(const Robot& robot);

  // Same answer as Robot::parent_joint: the first joint, by id, whose child is the link.
  std::optional<JointId> parent_joint(LinkId link) const;
  // The joints whose parent is the link, ascending by joint id.
  std::span<const ChildJoint> children(LinkId link) const;
  // Same answer as Robot::subtree_links, walked with an explicit stack.
  std::vector<LinkId> subtree_links(LinkId link) const;
  // True exactly when the candidate is in subtree_links(link); stops at the first sight of it.
  bool is_in_subtree(LinkId candidate, LinkId link) const;

 private:
  struct Node {
    std::optional<JointId> parent;
    std::vector<ChildJoint> children;
  };
  const Node* node(LinkId link) const;
  // The pre-order walk; `visit` returns false to stop it.
  template <typename Visit>
  void walk(LinkId link, Visit visit) const;

  std::unordered_map<uint32_t, Node> nodes_;  // keyed by link id number
};

// The built-in materials, keyed by name.
std::map<std::string, Material> default_materials();
// The document of File › New: "robot" with its one root link "base_link".
Robot default_robot();

}  // namespace palvex
