#include "tools/example_arm.h"

#include "core/file.h"
#include "base/file_bytes.h"

namespace palvex {

namespace {

struct Part {
  const char* link;
  const char* joint;
  const char* mesh_file;
  const char* material;
  Vec3 geom_offset;  // the mesh's frame in the link frame, metres
  JointKind kind;
  Vec3 origin;       // the joint frame in the parent link, metres
  Vec3 axis;
  double limit;      // ± radians; unused for the fixed joint
};

// Each part takes four ids in turn: mesh, geom, link, joint.
const std::array<Part, 4> PARTS{{
    // The base mesh sits at the link origin, written as negative zeros as it always has been.
    {"base", "base_joint", "base.stl", "aluminium", {-0.0, -0.0, -0.0}, JointKind::Fixed, {0, 0, 0},
     {0, 0, 1}, 0},
    {"shoulder", "shoulder_joint", "shoulder.stl", "aluminium", {0, 0, -0.04}, JointKind::Revolute,
     {0, 0, 0.04}, {0, 0, 1}, 2.9670597283903604},
    {"upper", "upper_joint", "upper.stl", "PLA", {0, 0, -0.095}, JointKind::Revolute,
     {0, 0, 0.055}, {0, 1, 0}, 1.7453292519943295},
    {"fore", "fore_joint", "fore.stl", "PLA", {-0.09, -0.07, -0.135}, JointKind::Revolute,
     {0, 0, 0.1}, {0, 1, 0}, 2.0943951023931953},
}};

}  // namespace

Robot example_arm_robot(const std::array<uint64_t, 4>& mesh_hashes) {
  Robot robot = default_robot();
  robot.name = "arm";
  LinkId parent = robot.root;
  for (size_t i = 0; i < PARTS.size(); ++i) {
    const Part& p = PARTS[i];
    const uint32_t first = 1 + 4 * static_cast<uint32_t>(i);
    const MeshId mesh(first);
    robot.assets[mesh] = MeshAsset{p.mesh_file, mesh_hashes[i], 0.001, std::nullopt};

    Link link;
    link.name = p.link;
    link.visuals.push_back(Geom{GeomId(first + 1), mesh, Pose{p.geom_offset, {0, 0, 0, 1}}, {}});
    link.collision.v = CollisionPolicy::SameAsVisual{};
    link.inertial.v = InertialSpec::Computed{};
    link.material = p.material;
    const LinkId id(first + 2);
    robot.links[id] = std::move(link);

    Joint joint;
    joint.name = p.joint;
    joint.kind = p.kind;
    joint.parent = parent;
    joint.child = id;
    joint.origin = Pose{p.origin, {0, 0, 0, 1}};
    joint.axis = p.axis;
    if (p.kind == JointKind::Revolute) {
      joint.limits = Limits{-p.limit, p.limit, 5.0, 3.0};
      joint.dynamics.damping = 0.05;
    }
    robot.joints[JointId(first + 3)] = std::move(joint);
    parent = id;
  }
  robot.next_id = 17;
  return robot;
}

Result<std::string, std::string> example_arm_document(const std::array<std::string, 4>& meshes) {
  std::array<uint64_t, 4> hashes{};
  for (size_t i = 0; i < meshes.size(); ++i) hashes[i] = fnv1a64(meshes[i]);
  const FileV1 file{SCHEMA_VERSION, example_arm_robot(hashes)};
  std::string text;
  JsonWriter writer(text);
  if (auto r = file.serialize(writer); !r.ok()) return err(r.error().to_string());
  return text + "\n";
}

}  // namespace palvex
