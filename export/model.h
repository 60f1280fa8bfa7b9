// The export options and the export-ready model: what the resolve step fills and the MJCF
// and URDF writers and the export driver read.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "core/inertial.h"
#include "core/robot.h"
#include "mesh/tri_mesh.h"

namespace palvex {

enum class ExportFormat : uint8_t { Mjcf = 0, Urdf = 1, Both = 2 };

// How the URDF file names its mesh files.
struct MeshPathMode {
  struct Relative {
    bool operator==(const Relative&) const = default;
  };
  struct Package {
    std::string name;
    bool operator==(const Package&) const = default;
  };
  struct Absolute {
    bool operator==(const Absolute&) const = default;
  };
  std::variant<Relative, Package, Absolute> v = Relative{};
  bool operator==(const MeshPathMode&) const = default;
};

struct ExportOptions {
  ExportFormat format = ExportFormat::Both;
  MeshPathMode mesh_paths;    // URDF only
  bool floating_base = false;  // the root body is free to move
  bool fk_samples = false;     // the FK sample file "{}.fk.json" is written beside the model
};

using SharedMesh = std::shared_ptr<const TriMesh>;

struct ResolvedGeom {
  struct Mesh {
    std::string name;  // export mesh name, a key of ResolvedModel::meshes
    Pose pose;         // the mesh's frame in the link's frame
    SharedMesh mesh;   // baked: scale and fix-up applied
  };
  std::variant<Mesh, Primitive> v;
};

struct ResolvedJoint {
  std::string name;
  JointKind kind = JointKind::Fixed;
  size_t parent = 0;  // body index
  size_t child = 0;   // body index
  Pose origin;        // joint frame in the parent body's frame
  Vec3 axis{0.0, 0.0, 0.0};  // unit, or zero when the axis has no usable length
  std::optional<Limits> limits;
  double damping = 0.0;
  double friction = 0.0;
  double armature = 0.0;
};

struct ResolvedBody {
  std::string name;
  std::vector<ResolvedGeom> visuals;
  std::vector<ResolvedGeom> collisions;
  std::optional<MassProperties> inertial;  // absent: exported without mass
};

struct ResolvedModel {
  std::string name;
  std::vector<ResolvedBody> bodies;  // depth-first pre-order from the root; body 0 is the root
  std::vector<ResolvedJoint> joints;  // joint i is the parent joint of body i + 1
  std::map<std::string, SharedMesh> meshes;  // by export name, byte order
  // MJCF exports only: the export names of the meshes whose volume MuJoCo 3 would find too small
  // (or whose points lie in one plane), which the MJCF file marks as shells.
  std::set<std::string> mjcf_shells;
  bool floating_base = false;
};

}  // namespace palvex
