#include "export/urdf_in.h"
#include "export/urdf_in_internal.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <new>
#include <string_view>
#include <system_error>
#include <unordered_map>

#include "base/check.h"
#include "base/file_bytes.h"
#include "base/flat_map.h"
#include "core/fk.h"
#include "core/json.h"
#include "core/fs.h"
#include "base/text.h"
#include "base/number_text.h"

namespace palvex {

namespace {


template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

}  // namespace

std::string ImportWarning::to_string() const {
  return std::visit(
      Overload{
          [](const MimicDropped& w) {
            return "joint " + quoted_text(w.joint) + ": <mimic joint=" + quoted_text(w.mimicked) +
                   "> dropped (no mimic joints yet)";
          },
          [](const SafetyControllerDropped& w) {
            return "joint " + quoted_text(w.joint) + ": <safety_controller> dropped";
          },
          [](const NonUniformScale& w) {
            return "link " + quoted_text(w.link) + ": " + message_text(w.filename) + " has a non-uniform scale; " +
                   plain_number(w.used) + " used for every axis";
          },
          [](const VisualDropped& w) {
            return "link " + quoted_text(w.link) + ": a " + w.kind + " visual was dropped (visuals are meshes)";
          },
          [](const CollisionDropped& w) {
            return "link " + quoted_text(w.link) + ": a " + w.kind +
                   " collision was dropped beside its collision meshes";
          },
          [](const NoInertial& w) {
            return "link " + quoted_text(w.link) +
                   " has no <inertial>; assign a material so one can be computed";
          },
          [](const PackageNotFound& w) {
            return "package://" + message_text(w.package) + " not found; used " + path_display(w.used);
          },
          [](const MeshNotFound& w) {
            return "link " + quoted_text(w.link) + ": " + message_text(w.filename) + " not found at " +
                   path_display(w.path);
          },
          [](const PrimitiveSizeDropped& w) {
            std::string size;
            if (w.kind == "box") {
              size = "size";
              for (double x : w.size) size += " " + plain_number(x);
            } else {
              size = "radius " + (w.size.empty() ? std::string() : plain_number(w.size[0]));
              if (w.size.size() > 1) size += " and length " + plain_number(w.size[1]);
            }
            return "link " + quoted_text(w.link) + ": a " + w.kind + " collision with " + size +
                   " was dropped (its sizes must be positive)";
          },
          [](const BadMass& w) {
            return "link " + quoted_text(w.link) + ": <mass> value " + quoted_text(w.value) +
                   " is not a positive finite number";
          },
      },
      v);
}

std::string ImportError::to_string() const {
  return std::visit(
      Overload{
          [](const Io& e) { return path_display(e.path) + ": " + message_text(e.message); },
          // The reader's text may quote the file's own bytes.
          [](const Parse& e) { return path_display(e.path) + ": " + message_text(e.message); },
          [](const UnsupportedJoint& e) {
            return "joint " + quoted_text(e.joint) + ": " + e.type + " joints are not supported";
          },
          [](const MissingLink& e) {
            return "joint " + quoted_text(e.joint) + " refers to missing link " + quoted_text(e.link);
          },
          [](const NoRoot&) { return std::string("no root link: every link is a child"); },
          [](const MultipleRoots& e) {
            std::string names;
            for (const std::string& n : e.links) names += (names.empty() ? "" : ", ") + message_text(n);
            return "more than one root link: " + names;
          },
          [](const Invalid& e) { return e.issue.to_string(); },
          [](const IdsExhausted&) { return std::string(IDS_EXHAUSTED_TEXT); },
      },
      v);
}

namespace {

// What identifies an imported mesh reference when collisions are compared with visuals.
struct MeshSignature {
  std::filesystem::path path;  // as resolved
  double scale = 1.0;          // the scale used
  Pose pose;                   // the reference's origin in the link
};

// The mesh assets made so far in one import, by resolved path (compared as paths compare)
// and the scale's bit pattern: two references share an asset only with bit-equal scales.
class AssetReuseMap {
 public:
  std::optional<MeshId> find(const std::filesystem::path& path, double scale) const {
    const auto it = ids_.find(Key{path, std::bit_cast<uint64_t>(scale)});
    if (it == ids_.end()) return std::nullopt;
    return it->second;
  }
  void insert(const std::filesystem::path& path, double scale, MeshId id) {
    ids_.emplace(Key{path, std::bit_cast<uint64_t>(scale)}, id);
  }

 private:
  struct Key {
    std::filesystem::path path;
    uint64_t scale_bits;
  };
  struct Less {
    bool operator()(const Key& a, const Key& b) const {
      const auto order = compare_paths(a.path, b.path);
      if (order != 0) return order < 0;
      return a.scale_bits < b.scale_bits;
    }
  };
  std::map<Key, MeshId, Less> ids_;
};

// The hash of each mesh file read so far in one import (none for one that could not be read),
// so that a file named by many references is read once. Keyed by the path as spelled: paths
// that compare equal may still open differently ("m.stl/" names no regular file).
class FileHashes {
 public:
  std::optional<uint64_t> of(const std::filesystem::path& path) {
    auto it = hashes_.find(path.native());
    if (it == hashes_.end()) {
      auto h = fnv1a64_file(path);
      it = hashes_.emplace(path.native(), h.ok() ? std::optional<uint64_t>(h.value()) : std::nullopt).first;
    }
    return it->second;
  }

 private:
  std::unordered_map<std::string, std::optional<uint64_t>> hashes_;
};

// The id of each link by name, for the joints' ends and the roots; a later link of the same
// name replaces the entry. Open addressing over a power-of-two table of link positions, each
// with its name's hash: a large file's lookups stay in one compact array and touch a name
// only when its hash matches.
class LinkIdsByName {
 public:
  explicit LinkIdsByName(const std::vector<UrdfLink>& links) : links_(links), ids_(links.size()) {
    size_t size = 16;
    while (size < 2 * links.size()) size *= 2;
    slots_.assign(size, Slot{});
    mask_ = size - 1;
  }

  // Enters the link at `index` of the list under its name.
  void insert(size_t index, LinkId id) {
    ids_[index] = id;
    const std::string_view name = links_[index].name;
    const uint64_t h = std::hash<std::string_view>{}(name);
    slots_[slot_of(name, h)] = Slot{static_cast<uint32_t>(h >> 32), static_cast<uint32_t>(index) + 1};
  }

  const LinkId* find(std::string_view name) const {
    const Slot& slot = slots_[slot_of(name, std::hash<std::string_view>{}(name))];
    return slot.position == 0 ? nullptr : &ids_[slot.position - 1];
  }

 private:
  struct Slot {
    uint32_t hash = 0;      // the high half of the name's hash
    uint32_t position = 0;  // index in the list + 1; 0 for an empty slot
  };

  // The slot holding the name of hash `h`, or the empty slot where it would go.
  size_t slot_of(std::string_view name, uint64_t h) const {
    const auto bits = static_cast<uint32_t>(h >> 32);
    for (size_t s = h & mask_;; s = (s + 1) & mask_) {
      const Slot& slot = slots_[s];
      if (slot.position == 0) return s;
      if (slot.hash == bits && links_[slot.position - 1].name == name) return s;
    }
  }

  const std::vector<UrdfLink>& links_;
  std::vector<LinkId> ids_;  // by position in the list
  std::vector<Slot> slots_;
  size_t mask_ = 0;
};

// The pose of a URDF origin.
Pose origin_pose(const UrdfOrigin& origin) { return Pose{origin.xyz, rpy_to_quat(origin.rpy)}; }

constexpr const char* PACKAGE_PREFIX = "package://";
constexpr const char* FILE_PREFIX = "file://";

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// `base` joined with a relative part that may not replace it: leading separators are dropped.
// An empty part ends the path with a separator, as any join with an empty path does.
std::filesystem::path join_inside(const std::filesystem::path& base, std::string_view rel) {
  while (!rel.empty() && rel.front() == '/') rel.remove_prefix(1);
  return base / std::filesystem::path(std::string(rel));
}

// True when the relative part of a package reference leaves the package's directory.
bool climbs_out(std::string_view rel) {
  int depth = 0;
  size_t i = 0;
  while (i <= rel.size()) {
    size_t end = rel.find('/', i);
    if (end == std::string_view::npos) end = rel.size();
    const std::string_view name = rel.substr(i, end - i);
    if (name == "..") {
      if (--depth < 0) return true;
    } else if (!name.empty() && name != ".") {
      ++depth;
    }
    i = end + 1;
  }
  return false;
}

bool path_exists(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::exists(p, ec);
}

// The ids of the robot being built, handed out as Robot::alloc_id hands them out. Every id in
// that robot came from here, so none lies at or above next_id and alloc_id's search for ids
// in use (a walk over the whole document per id, quadratic over an import) is skipped. Once
// the counter is exhausted it gives only a stand-in; the import checks `exhausted` after each
// record and fails, so a stand-in never reaches a document.
class IdCounter {
 public:
  explicit IdCounter(Robot& robot) : robot_(robot) {}
  uint32_t take() {
    if (robot_.next_id == UINT32_MAX) {
      exhausted_ = true;
      return UINT32_MAX;
    }
    return robot_.next_id++;
  }
  bool exhausted() const { return exhausted_; }

 private:
  Robot& robot_;
  bool exhausted_ = false;
};

}  // namespace

ResolvedMeshUri resolve_mesh_uri(const std::string& filename,
                                 const std::filesystem::path& base_dir,
                                 const PackageDirs& packages) {
  if (starts_with(filename, PACKAGE_PREFIX)) {
    const std::string rest = filename.substr(std::string_view(PACKAGE_PREFIX).size());
    const size_t slash = rest.find('/');
    const std::string package = rest.substr(0, slash);
    const std::string rel = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
    // A reference from outside input may not reach beyond its package's directory. What is
    // recorded instead is one file name inside the base directory, the reference with its
    // separators made "_": it cannot climb out, and no later step reads the file refused.
    if (package.empty() || package == "." || package == ".." || climbs_out(rel)) {
      std::string inert = filename;
      for (char& c : inert) {
        if (c == '/') c = '_';
      }
      return ResolvedMeshUri{base_dir / inert, std::nullopt, true};
    }
    const std::filesystem::path in_base = join_inside(base_dir, rel);
    if (const auto it = packages.find(package); it != packages.end()) {
      return ResolvedMeshUri{join_inside(it->second, rel), std::nullopt, false};
    }
    if (path_exists(in_base)) return ResolvedMeshUri{in_base, std::nullopt, false};
    std::filesystem::path dir = base_dir;
    for (;;) {
      const std::filesystem::path candidate = join_inside(dir / package, rel);
      if (path_exists(candidate)) return ResolvedMeshUri{candidate, std::nullopt, false};
      const std::filesystem::path parent = dir.parent_path();
      if (parent.empty() || parent == dir) break;
      dir = parent;
    }
    return ResolvedMeshUri{in_base, ImportWarning{ImportWarning::PackageNotFound{package, in_base}},
                           false};
  }
  if (starts_with(filename, FILE_PREFIX)) {
    return ResolvedMeshUri{filename.substr(std::string_view(FILE_PREFIX).size()), std::nullopt,
                           false};
  }
  if (starts_with(filename, "/")) return ResolvedMeshUri{filename, std::nullopt, false};
  return ResolvedMeshUri{base_dir / filename, std::nullopt, false};
}

namespace {

// One mesh reference: resolves it, hashes the file (0 and MeshNotFound when it cannot be
// read; each file is read once per import), reuses or adds its MeshAsset and makes its Geom
// (colour none). Appends its warnings in order: PackageNotFound, NonUniformScale, MeshNotFound.
// `robot` is the one being built by the import: every id it holds lies below its next_id.
std::pair<Geom, MeshSignature> import_urdf_mesh(const UrdfGeometry::Mesh& mesh,
                                                const UrdfOrigin& origin,
                                                const std::string& link_name,
                                                const std::filesystem::path& base_dir,
                                                const PackageDirs& packages, Robot& robot,
                                                IdCounter& ids, AssetReuseMap& reuse,
                                                FileHashes& hashes,
                                                std::vector<ImportWarning>& warnings) {
  ResolvedMeshUri uri = resolve_mesh_uri(mesh.filename, base_dir, packages);
  if (uri.warning) warnings.push_back(std::move(*uri.warning));

  double used = 1.0;
  if (mesh.scale) {
    const auto [sx, sy, sz] = *mesh.scale;
    used = std::fmax(std::fmax(sx, sy), sz);  // fmax passes over a NaN
    if (std::fabs(sx - sy) > 1e-12 || std::fabs(sx - sz) > 1e-12) {
      warnings.push_back(ImportWarning{ImportWarning::NonUniformScale{link_name, mesh.filename, used}});
    }
  }

  // Hashed as a stream; a refused reference, a missing file, a directory, a FIFO or a device
  // is a mesh that cannot be found and keeps the hash 0.
  uint64_t hash = 0;
  bool found = false;
  if (!uri.refused) {
    if (const std::optional<uint64_t> h = hashes.of(uri.path)) {
      hash = *h;
      found = true;
    }
  }
  if (!found) {
    warnings.push_back(ImportWarning{ImportWarning::MeshNotFound{link_name, mesh.filename, uri.path}});
  }

  MeshId mesh_id;
  if (const auto known = reuse.find(uri.path, used)) {
    mesh_id = *known;
  } else {
    mesh_id = MeshId(ids.take());
    robot.assets.emplace(mesh_id, MeshAsset{uri.path, hash, used, std::nullopt});
    reuse.insert(uri.path, used, mesh_id);
  }
  const Pose pose = origin_pose(origin);
  const Geom geom{GeomId(ids.take()), mesh_id, pose, std::nullopt};
  return {geom, MeshSignature{uri.path, used, pose}};
}

const char* kind_word(const UrdfGeometry& g) {
  switch (g.v.index()) {
    case 0: return "box";
    case 1: return "cylinder";
    case 2: return "capsule";
    case 3: return "sphere";
    default: return "mesh";
  }
}

// The dimensions of a primitive geometry: a box's three edges, else radius (and length).
std::vector<double> primitive_size(const UrdfGeometry& g) {
  return std::visit(
      Overload{
          [](const UrdfGeometry::Box& b) { return std::vector<double>{b.size[0], b.size[1], b.size[2]}; },
          [](const UrdfGeometry::Cylinder& c) { return std::vector<double>{c.radius, c.length}; },
          [](const UrdfGeometry::Capsule& c) { return std::vector<double>{c.radius, c.length}; },
          [](const UrdfGeometry::Sphere& s) { return std::vector<double>{s.radius}; },
          [](const UrdfGeometry::Mesh&) { return std::vector<double>{}; },
      },
      g.v);
}

Primitive primitive_of(const UrdfGeometry& g, const Pose& pose) {
  return std::visit(
      Overload{
          [&](const UrdfGeometry::Box& b) { return Primitive{Primitive::Box{pose, b.size}}; },
          [&](const UrdfGeometry::Cylinder& c) {
            return Primitive{Primitive::Cylinder{pose, c.radius, c.length}};
          },
          [&](const UrdfGeometry::Capsule& c) {
            return Primitive{Primitive::Capsule{pose, c.radius, c.length}};
          },
          [&](const UrdfGeometry::Sphere& s) { return Primitive{Primitive::Sphere{pose, s.radius}}; },
          [&](const UrdfGeometry::Mesh&) -> Primitive {
            PALVEX_UNREACHABLE("URDF import: a mesh taken for a collision primitive");
          },
      },
      g.v);
}

bool same_reference(const MeshSignature& a, const MeshSignature& b) {
  return paths_equal(a.path, b.path) && a.scale == b.scale && a.pose == b.pose;
}

// A mass no export can carry: NaN (an empty value among them), infinite or negative. Zero is the
// format's own massless link.
bool unusable_mass(double mass) { return mass != 0.0 && !(mass > 0.0 && std::isfinite(mass)); }

InertialSpec inertial_of(const std::optional<UrdfInertial>& in) {
  if (!in || !(in->mass > 0.0 && std::isfinite(in->mass))) return InertialSpec{InertialSpec::Computed{}};
  const Mat3 i{{{in->ixx, in->ixy, in->ixz}, {in->ixy, in->iyy, in->iyz}, {in->ixz, in->iyz, in->izz}}};
  const Mat3 r = quat_to_matrix(rpy_to_quat(in->origin.rpy));
  const Mat3 rot = rotate_tensor(r, i);
  InertialSpec::Override o;
  o.mass = in->mass;
  o.com = in->origin.xyz;
  for (size_t row = 0; row < 3; ++row)
    for (size_t col = 0; col < 3; ++col) o.inertia[row * 3 + col] = rot[row][col];
  return InertialSpec{o};
}

struct LinkImport {
  const std::filesystem::path& base_dir;
  const PackageDirs& packages;
  Robot& robot;
  IdCounter& ids;
  AssetReuseMap& reuse;
  FileHashes& hashes;
  std::vector<ImportWarning>& warnings;

  Link convert(const UrdfLink& in) {
    Link link;
    link.name = in.name;
    std::vector<MeshSignature> visual_sigs;
    for (const UrdfVisual& v : in.visuals) {
      const auto* m = std::get_if<UrdfGeometry::Mesh>(&v.geometry.v);
      if (!m) {
        warnings.push_back(ImportWarning{ImportWarning::VisualDropped{in.name, kind_word(v.geometry)}});
        continue;
      }
      auto [geom, sig] = mesh(*m, v.origin, in.name);
      if (v.material && v.material->rgba) {
        const auto& c = *v.material->rgba;
        geom.color = Rgba{static_cast<float>(c[0]), static_cast<float>(c[1]),
                          static_cast<float>(c[2]), static_cast<float>(c[3])};
      }
      link.visuals.push_back(geom);
      visual_sigs.push_back(std::move(sig));
    }

    std::vector<Geom> collision_geoms;
    std::vector<MeshSignature> collision_sigs;
    std::vector<std::pair<Primitive, const char*>> primitives;
    bool any_collision = false;
    for (const UrdfCollision& c : in.collisions) {
      if (const auto* m = std::get_if<UrdfGeometry::Mesh>(&c.geometry.v)) {
        auto [geom, sig] = mesh(*m, c.origin, in.name);
        collision_geoms.push_back(geom);
        collision_sigs.push_back(std::move(sig));
      } else if (std::vector<double> size = primitive_size(c.geometry);
                 std::any_of(size.begin(), size.end(), [](double x) { return !(x > 0.0); })) {
        warnings.push_back(ImportWarning{
            ImportWarning::PrimitiveSizeDropped{in.name, kind_word(c.geometry), std::move(size)}});
        continue;
      } else {
        primitives.emplace_back(primitive_of(c.geometry, origin_pose(c.origin)), kind_word(c.geometry));
      }
      any_collision = true;
    }
    if (!any_collision) {
      link.collision.v = CollisionPolicy::None{};
    } else if (collision_geoms.empty()) {
      CollisionPolicy::Primitives list;
      for (auto& [p, kind] : primitives) list.list.push_back(std::move(p));
      link.collision.v = std::move(list);
    } else {
      for (const auto& [p, kind] : primitives) {
        warnings.push_back(ImportWarning{ImportWarning::CollisionDropped{in.name, kind}});
      }
      bool same = collision_sigs.size() == visual_sigs.size();
      for (const MeshSignature& c : collision_sigs) {
        bool any = false;
        for (const MeshSignature& v : visual_sigs) any = any || same_reference(c, v);
        same = same && any;
      }
      if (same) {
        link.collision.v = CollisionPolicy::SameAsVisual{};
      } else {
        link.collision.v = CollisionPolicy::Meshes{std::move(collision_geoms)};
      }
    }

    link.inertial = inertial_of(in.inertial);
    if (in.inertial && unusable_mass(in.inertial->mass)) {
      const std::string value = in.inertial->mass_value.value_or(plain_number(in.inertial->mass));
      warnings.push_back(ImportWarning{ImportWarning::BadMass{in.name, value}});
    } else if (std::holds_alternative<InertialSpec::Computed>(link.inertial.v) && !link.visuals.empty()) {
      warnings.push_back(ImportWarning{ImportWarning::NoInertial{in.name}});
    }
    return link;
  }

  std::pair<Geom, MeshSignature> mesh(const UrdfGeometry::Mesh& m, const UrdfOrigin& origin,
                                      const std::string& link_name) {
    return import_urdf_mesh(m, origin, link_name, base_dir, packages, robot, ids, reuse, hashes, warnings);
  }
};

const char* unsupported_name(UrdfJointType t) {
  switch (t) {
    case UrdfJointType::Floating: return "Floating";
    case UrdfJointType::Planar: return "Planar";
    case UrdfJointType::Spherical: return "Spherical";
    default: return nullptr;
  }
}

JointKind kind_of(UrdfJointType t) {
  switch (t) {
    case UrdfJointType::Revolute: return JointKind::Revolute;
    case UrdfJointType::Continuous: return JointKind::Continuous;
    case UrdfJointType::Prismatic: return JointKind::Prismatic;
    default: return JointKind::Fixed;
  }
}

}  // namespace

Result<ImportedUrdf, ImportError> convert_urdf(const UrdfRobot& urdf,
                                               const std::filesystem::path& base_dir,
                                               const PackageDirs& packages) {
  return convert_urdf(urdf, base_dir, packages, 1);
}

Result<ImportedUrdf, ImportError> convert_urdf(const UrdfRobot& urdf,
                                               const std::filesystem::path& base_dir,
                                               const PackageDirs& packages, uint32_t first_id) {
  ImportedUrdf out;
  Robot& robot = out.robot;
  std::vector<ImportWarning>& warnings = out.warnings;
  robot.name = urdf.name.empty() ? "robot" : urdf.name;
  robot.materials = default_materials();
  robot.next_id = first_id;

  AssetReuseMap reuse;
  LinkIdsByName link_ids(urdf.links);
  IdCounter ids(robot);
  FileHashes hashes;
  LinkImport links{base_dir, packages, robot, ids, reuse, hashes, warnings};
  for (size_t i = 0; i < urdf.links.size(); ++i) {
    const UrdfLink& in = urdf.links[i];
    const LinkId id(ids.take());
    link_ids.insert(i, id);
    Link link = links.convert(in);
    if (ids.exhausted()) return err(ImportError{ImportError::IdsExhausted{}});
    // Ids grow, so every record goes at the end of its map.
    robot.links.emplace_hint(robot.links.end(), id, std::move(link));
  }

  FlatMap<uint32_t, bool> children(urdf.joints.size());  // by link id number
  for (const UrdfJoint& in : urdf.joints) {
    if (const char* unsupported = unsupported_name(in.type)) {
      return err(ImportError{ImportError::UnsupportedJoint{in.name, unsupported}});
    }
    const LinkId* parent = link_ids.find(in.parent);
    if (!parent) return err(ImportError{ImportError::MissingLink{in.name, in.parent}});
    const LinkId* child = link_ids.find(in.child);
    if (!child) return err(ImportError{ImportError::MissingLink{in.name, in.child}});
    children.try_emplace(child->value, true);
    if (in.mimic) warnings.push_back(ImportWarning{ImportWarning::MimicDropped{in.name, in.mimic->joint}});
    if (in.safety_controller) {
      warnings.push_back(ImportWarning{ImportWarning::SafetyControllerDropped{in.name}});
    }
    Joint joint;
    joint.name = in.name;
    joint.kind = kind_of(in.type);
    joint.parent = *parent;
    joint.child = *child;
    joint.origin = origin_pose(in.origin);
    joint.axis = in.axis;
    if (joint.kind == JointKind::Revolute || joint.kind == JointKind::Prismatic) {
      // Without a <limit> element URDF's attribute defaults hold: every value 0.
      const UrdfLimit l = in.limit.value_or(UrdfLimit{});
      joint.limits = Limits{l.lower, l.upper, l.effort, l.velocity};
    }
    if (in.dynamics) joint.dynamics = Dynamics{in.dynamics->damping, in.dynamics->friction, 0.0};
    const JointId id(ids.take());
    if (ids.exhausted()) return err(ImportError{ImportError::IdsExhausted{}});
    robot.joints.emplace_hint(robot.joints.end(), id, std::move(joint));
  }

  std::vector<std::string> roots;
  LinkId root;
  for (const UrdfLink& in : urdf.links) {
    const LinkId id = *link_ids.find(in.name);
    if (!children.contains(id.value)) {
      roots.push_back(in.name);
      root = id;
    }
  }
  if (roots.empty()) return err(ImportError{ImportError::NoRoot{}});
  if (roots.size() > 1) return err(ImportError{ImportError::MultipleRoots{std::move(roots)}});
  robot.root = root;

  if (auto issue = first_issue(robot)) return err(ImportError{ImportError::Invalid{std::move(*issue)}});
  return out;
}

namespace {

Result<ImportedUrdf, ImportError> read_imported_urdf(const std::filesystem::path& path,
                                                     const PackageDirs& packages) {
  auto text = read_regular_file(path);
  if (!text.ok()) return err(ImportError{ImportError::Io{path, text.error().to_string()}});
  if (!is_valid_utf8(text.value())) return err(ImportError{ImportError::Io{path, NOT_UTF8_TEXT}});
  auto urdf = parse_urdf_owned(std::move(text).value());
  if (!urdf.ok()) return err(ImportError{ImportError::Parse{path, urdf.error().message}});
  auto absolute = absolute_path(path);
  if (!absolute.ok()) return err(ImportError{ImportError::Io{path, absolute.error().to_string()}});
  std::filesystem::path base_dir = normalize_path(absolute.value()).parent_path();
  if (base_dir.empty()) base_dir = "/";
  return convert_urdf(urdf.value(), base_dir, packages);
}

}  // namespace

Result<ImportedUrdf, ImportError> import_urdf(const std::filesystem::path& path,
                                              const PackageDirs& packages) {
  // A file within the read limit can still parse into more than memory holds.
  try {
    return read_imported_urdf(path, packages);
  } catch (const std::bad_alloc&) {
    return err(ImportError{ImportError::Io{path, OUT_OF_MEMORY_TEXT}});
  }
}

}  // namespace palvex
