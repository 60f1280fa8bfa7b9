#include "export/resolve.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/check.h"
#include "base/flat_map.h"
#include "base/huge_pages.h"
#include "base/path.h"
#include "core/fk.h"
#include "core/validate.h"
#include "mesh/hull.h"
#include "mesh/mass_properties.h"
#include "mesh/mesh_file.h"
#include "mesh/stl.h"
#include "mesh/topology.h"
#include "base/number_text.h"
#include "base/text.h"
#include "export/export_driver.h"
#include "export/xml_writer.h"

namespace palvex {

namespace {


// "U+0001": a code point in the form Unicode writes it, at least four hex digits.
std::string code_point_text(char32_t cp) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string digits;
  for (char32_t v = cp; v != 0 || digits.size() < 4; v >>= 4) digits.insert(digits.begin(), HEX[v & 0xF]);
  return "U+" + digits;
}

// A name written into the XML files must be text XML 1.0 can carry. The place's text (from
// `place()`) is made only for a problem: a large robot checks many names that have none.
template <typename Place>
void check_xml_text(const std::string& text, const Place& place, std::vector<ResolveError>& problems) {
  if (const std::optional<XmlTextFault> fault = xml_text_fault(text)) {
    problems.push_back({ResolveError::NotXmlText{place(), fault->code_point}});
  }
}

// A package name that no package:// resolver reads: a path's own separators and the URI's
// delimiters would split or end it, "." and ".." are folders, and an empty name finds nothing.
std::optional<ResolveError::PackageName> unreadable_package_name(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return ResolveError::PackageName{name, std::nullopt};
  for (size_t i = 0; i < name.size();) {
    const std::optional<Utf8Char> c = utf8_char_at(name, i);
    if (!c) {  // bytes that are not UTF-8 are the XML check's to report
      ++i;
      continue;
    }
    const char32_t cp = c->code_point;
    const bool delimiter = cp < 0x80 && std::string_view("/\\:?#%").find(static_cast<char>(cp)) != std::string_view::npos;
    if (is_white_space(cp) || delimiter) return ResolveError::PackageName{name, cp};
    i += c->length;
  }
  return std::nullopt;
}

// The name the export driver writes `file` through, when that is longer than a file name may be.
std::optional<std::string> too_long_temporary(const std::string& file) {
  std::string temporary = temporary_path(std::filesystem::path(file)).filename().native();
  if (temporary.size() <= MAX_FILE_NAME_BYTES) return std::nullopt;
  return temporary;
}

// One problem at most per pose: its numbers first, then its rotation's length; the place's
// text as for check_xml_text.
template <typename Place>
void check_pose(const Pose& pose, const Place& place, std::vector<ResolveError>& problems) {
  const Quat& r = pose.r;
  if (!is_finite(pose.t) || !is_finite(r)) {
    problems.push_back({ResolveError::NotFinite{place()}});
  } else if (!quat_normalizable(r)) {
    problems.push_back({ResolveError::UnusableRotation{place()}});
  }
}

bool primitive_sizes_finite(const Primitive& p) {
  return std::visit(
      [](const auto& s) {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, Primitive::Box>) {
          return is_finite(s.size);
        } else if constexpr (std::is_same_v<T, Primitive::Sphere>) {
          return std::isfinite(s.radius);
        } else {
          return std::isfinite(s.radius) && std::isfinite(s.length);
        }
      },
      p.v);
}

// The dimension of a primitive that is not positive (NaN included), the first one found; the
// place's text as for check_xml_text.
template <typename Place>
std::optional<ResolveError::PrimitiveSize> non_positive_size(const Primitive& p, const Place& place) {
  using Found = std::optional<ResolveError::PrimitiveSize>;
  const auto bad = [](double x) { return !(x > 0.0); };
  return std::visit(
      [&](const auto& s) -> Found {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, Primitive::Box>) {
          if (bad(s.size[0]) || bad(s.size[1]) || bad(s.size[2])) {
            return ResolveError::PrimitiveSize{place(), "box size", {s.size[0], s.size[1], s.size[2]}};
          }
          return std::nullopt;
        } else {
          const char* kind = std::is_same_v<T, Primitive::Sphere>     ? "sphere"
                             : std::is_same_v<T, Primitive::Cylinder> ? "cylinder"
                                                                      : "capsule";
          if (bad(s.radius)) return ResolveError::PrimitiveSize{place(), std::string(kind) + " radius", {s.radius}};
          if constexpr (!std::is_same_v<T, Primitive::Sphere>) {
            if (bad(s.length)) return ResolveError::PrimitiveSize{place(), std::string(kind) + " length", {s.length}};
          }
          return std::nullopt;
        }
      },
      p.v);
}

// The mesh files of an export are STL, whose corners are 32-bit floats.
using StlCorner = std::array<float, 3>;

// How the coordinates of a baked mesh stand against the 32-bit floats of its STL file.
struct StlRange {
  enum Fit { Fits, NotFinite, Beyond } fit;
  // With Fits, the largest coordinate magnitude as the file stores it. Rounding to a float
  // keeps the order of magnitudes, so it is the largest magnitude rounded once.
  float largest;
};

// NotFinite for a NaN or infinite coordinate, else Beyond for a finite one that a 32-bit float
// cannot hold. One pass without branches: a large mesh's positions are read once.
StlRange stl_range(const TriMesh& mesh) {
  constexpr double most = std::numeric_limits<float>::max();
  bool finite = true, beyond = false;
  double largest = 0.0;
  for (const P3& p : mesh.positions) {
    for (const double c : p) {
      const double a = std::abs(c);
      finite &= a <= std::numeric_limits<double>::max();  // false for NaN too
      beyond |= a > most;
      largest = std::max(largest, a);
    }
  }
  if (!finite) return {StlRange::NotFinite, 0.0f};
  if (beyond) return {StlRange::Beyond, 0.0f};
  return {StlRange::Fits, stl_float(largest)};
}

// Whether some triangle keeps three distinct corners once they are rounded as the STL file
// stores them; every coordinate within the range of a 32-bit float.
bool keeps_a_stl_triangle(const TriMesh& mesh) {
  const auto corner = [&mesh](uint32_t i) {
    const P3& p = mesh.positions[i];
    return StlCorner{stl_float(p[0]), stl_float(p[1]), stl_float(p[2])};
  };
  for (size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
    const StlCorner a = corner(mesh.indices[t]), b = corner(mesh.indices[t + 1]), c = corner(mesh.indices[t + 2]);
    if (a != b && b != c && a != c) return true;
  }
  return false;
}

std::string sanitized_base(const std::filesystem::path& path) {
  const std::optional<std::string_view> file = last_plain_name(path);
  std::string_view stem = file ? file_stem(*file) : std::string_view();
  if (!is_valid_utf8(stem)) stem = {};
  return identifier_from_stem(stem, "mesh");
}

// Hands out names: base, else "{base}_2", "{base}_3", … : the first that is not taken, and
// takes it. Names are never given back, so the search for a base resumes at its last number
// and many meshes of one file name stay linear.
class NameTaker {
 public:
  std::string take(const std::string& base) {
    if (taken_.insert(base).second) return base;
    uint64_t& n = last_[base];
    if (n < 2) n = 2;
    for (;; ++n) {
      std::string candidate = base + "_" + std::to_string(n);
      if (taken_.insert(candidate).second) return candidate;
    }
  }
  void add(const std::string& name) { taken_.insert(name); }

 private:
  std::unordered_set<std::string> taken_;
  std::unordered_map<std::string, uint64_t> last_;
};

// One convex hull per mesh id and run: the hull under its name, or its problem.
struct HullEntry {
  std::optional<ResolveError> problem;
  SharedMesh hull;
  std::string name;
  bool reported = false;  // the problem is in the resolver's list
};

class Resolver {
 public:
  Resolver(const Robot& robot, const ExportOptions& options, const BakedMeshLookup& baked)
      : robot_(robot), options_(options), baked_(baked),
        mjcf_(options.format != ExportFormat::Urdf), names_(mesh_export_names(robot)) {
    for (const auto& [id, name] : names_) taken_names_.add(name);
    for (const auto& [id, joint] : robot.joints) parent_joint_.try_emplace(joint.child.value, id);
  }

  Result<ResolvedModel, std::vector<ResolveError>> run() {
    check_xml_text(robot_.name, [] { return "the robot name"; }, problems_);
    // Every file name is known before the first write: none may fail half way for its length.
    const std::string stem = export_file_stem(robot_.name);
    std::vector<std::string> model_files;
    if (options_.format != ExportFormat::Urdf) model_files.push_back(stem + ".xml");
    if (options_.format != ExportFormat::Mjcf) model_files.push_back(stem + ".urdf");
    if (options_.fk_samples) model_files.push_back(stem + ".fk.json");
    for (const std::string& file : model_files) {
      if (std::optional<std::string> temporary = too_long_temporary(file)) {
        problems_.push_back({ResolveError::FileNameTooLong{std::move(*temporary), std::nullopt, {}}});
        break;  // the longest names share the one stem: one problem says it
      }
    }
    check_package_name(options_, problems_);
    const std::vector<LinkId> order = robot_.subtree_links(robot_.root);
    FlatMap<uint32_t, size_t> index(order.size());  // body position by link id number
    for (size_t i = 0; i < order.size(); ++i) index.try_emplace(order[i].value, i);

    ResolvedModel model;
    model.name = robot_.name;
    model.floating_base = options_.floating_base;
    // Filled without moving, on huge pages where the model is large.
    reserve_on_huge_pages(model.bodies, order.size());
    reserve_on_huge_pages(model.joints, order.empty() ? 0 : order.size() - 1);
    std::vector<size_t> depth(order.size(), 1);  // bodies from the root, both counted
    bool too_deep = false;
    for (size_t i = 0; i < order.size(); ++i) {
      const LinkId link_id = order[i];
      const Link& link = lookup(robot_.links, link_id, "resolve: a body's link is missing");
      // Validation's identifier rule already keeps link and joint names to plain ASCII.
      check_xml_text(link.name, [&] { return "the name of link " + link_id.to_string(); }, problems_);
      if (mjcf_ && link.name == "world") problems_.push_back({ResolveError::WorldLinkName{link_id}});

      bool moves = options_.floating_base;
      if (const JointId* joint_id = parent_joint_.find(link_id.value)) {
        const Joint& joint = lookup(robot_.joints, *joint_id, "resolve: a parent joint is missing");
        const size_t* parent = index.find(joint.parent.value);
        PALVEX_CHECK(parent != nullptr, "resolve: a parent link has no body");
        model.joints.push_back(resolve_joint(*joint_id, joint, *parent, i));
        moves = joint.kind != JointKind::Fixed;
        depth[i] = depth[*parent] + 1;
      }
      // One problem says it: a deep chain would otherwise give one per body below the limit.
      if (mjcf_ && !too_deep && depth[i] > MJCF_MAX_BODY_DEPTH) {
        too_deep = true;
        problems_.push_back({ResolveError::MjcfTooDeep{link.name, depth[i], link_id}});
      }

      ResolvedBody body;
      body.name = link.name;
      body.visuals = mesh_geoms(link.visuals, link, "geom");
      body.collisions = collisions(link_id, link, body.visuals);
      body.inertial = mass_properties(link_id, link, moves);
      model.bodies.push_back(std::move(body));
    }
    if (!problems_.empty()) return err(std::move(problems_));
    model.meshes = std::move(meshes_);
    model.mjcf_shells = std::move(shells_);
    return model;
  }

 private:
  // The lookups into the robot cannot fail once validation has passed.
  template <typename Map>
  static const typename Map::mapped_type& lookup(const Map& map, typename Map::key_type key,
                                                 const char* what) {
    auto it = map.find(key);
    PALVEX_CHECK(it != map.end(), what);
    return it->second;
  }

  ResolvedJoint resolve_joint(JointId id, const Joint& joint, size_t parent, size_t child) {
    const auto place = [&] { return "joint " + quoted_text(joint.name); };
    check_xml_text(joint.name, [&] { return "the name of joint " + id.to_string(); }, problems_);
    if (mjcf_ && options_.floating_base && joint.name == "root") {
      problems_.push_back({ResolveError::RootJointName{id}});
    }
    // Only the kinds whose limits become a range: a continuous joint's are not written.
    if (mjcf_ && (joint.kind == JointKind::Revolute || joint.kind == JointKind::Prismatic) && joint.limits &&
        joint.limits->lower == joint.limits->upper) {
      problems_.push_back({ResolveError::MjcfEqualLimits{joint.name, joint.limits->lower, id}});
    }
    // Validation has checked the origin's numbers; its rotation's length remains.
    if (!quat_normalizable(joint.origin.r)) {
      problems_.push_back({ResolveError::UnusableRotation{"origin of " + place()}});
    }
    if (joint.limits && !(std::isfinite(joint.limits->effort) && std::isfinite(joint.limits->velocity))) {
      problems_.push_back({ResolveError::NotFinite{"effort or velocity of " + place()}});
    }
    const Dynamics& d = joint.dynamics;
    if (!(std::isfinite(d.damping) && std::isfinite(d.friction) && std::isfinite(d.armature))) {
      problems_.push_back({ResolveError::NotFinite{"dynamics of " + place()}});
    }

    ResolvedJoint out;
    out.name = joint.name;
    out.kind = joint.kind;
    out.parent = parent;
    out.child = child;
    out.origin = joint.origin;
    out.axis = joint_unit_axis(joint.axis);
    out.limits = joint.limits;
    out.damping = d.damping;
    out.friction = d.friction;
    out.armature = d.armature;
    return out;
  }

  const MeshAsset& asset(MeshId id) const {
    return lookup(robot_.assets, id, "resolve: a used mesh has no asset");
  }

  // Enters a mesh under its name once; the first mesh entered under a name is kept, and the
  // link that enters it is the one its problems name.
  SharedMesh enter(const std::string& name, MeshId id, SharedMesh mesh, bool hull, const Link& link) {
    auto [it, fresh] = meshes_.try_emplace(name, std::move(mesh));
    if (fresh) {
      const uint64_t triangles = it->second->triangle_count();
      if (std::optional<std::string> temporary = too_long_temporary(name + ".stl")) {
        problems_.push_back({ResolveError::FileNameTooLong{std::move(*temporary), id, asset(id).path}});
      }
      // A hull's corners are points of its mesh, which the link's visuals entered first.
      const bool numbers_fit = hull || check_baked_numbers(id, *it->second, link);
      if (mjcf_ && (triangles == 0 || triangles > MJCF_MAX_STL_TRIANGLES)) {
        problems_.push_back({ResolveError::MjcfMeshSize{asset(id).path, triangles, hull, id}});
      } else if (mjcf_ && numbers_fit) {
        check_mjcf_surface(name, id, *it->second, hull);
      }
    }
    return it->second;
  }

  // MJCF only: what MuJoCo 3 measures of every mesh asset, whatever its geoms do, on the floats
  // of its STL file. Too few points or too little area refuse the file; too little volume or
  // points in one plane mark the mesh as a shell, which MuJoCo then measures by its area.
  void check_mjcf_surface(const std::string& name, MeshId id, const TriMesh& mesh, bool hull) {
    // A hull has at least four corners, none of them in the plane of three others.
    if (!hull) {
      if (const size_t points = stl_distinct_corners(mesh, MJCF_MIN_MESH_POINTS); points < MJCF_MIN_MESH_POINTS) {
        problems_.push_back({ResolveError::MjcfFewPoints{asset(id).path, points, id}});
        return;
      }
    }
    const StlSurface surface = stl_surface(mesh, MJCF_MIN_MESH_AREA, MJCF_SHELL_VOLUME);
    if (surface.area < MJCF_MIN_MESH_AREA) {
      problems_.push_back({ResolveError::MjcfTinyArea{asset(id).path, surface.area, hull, id}});
      return;
    }
    if (surface.volume < MJCF_SHELL_VOLUME || (!hull && stl_corners_flat(mesh))) shells_.insert(name);
  }

  // The numbers of a baked mesh as the STL file will hold them (for MJCF, also as MuJoCo reads
  // them), `link` the one that entered it. A mesh refused for its scale gets no hull, and no
  // mass properties are judged from it: its own problem says why. Whether the STL file can hold
  // the mesh's numbers: false when they are not finite or its scale is refused.
  bool check_baked_numbers(MeshId id, const TriMesh& mesh, const Link& link) {
    using Fault = ResolveError::MeshScale::Fault;
    const MeshAsset& a = asset(id);
    std::optional<Fault> fault;
    if (a.scale == 0.0) {
      fault = Fault::Zero;
    } else if (const StlRange range = stl_range(mesh); range.fit == StlRange::NotFinite) {
      problems_.push_back({ResolveError::MeshNotFinite{a.path, id}});
      return false;
    } else if (range.fit == StlRange::Beyond) {
      fault = Fault::Overflow;
    } else if (a.scale != 1.0 && !mesh.indices.empty() && !keeps_a_stl_triangle(mesh)) {
      fault = Fault::Collapse;
    } else if (mjcf_ && range.largest > MJCF_MAX_STL_COORDINATE) {
      problems_.push_back({ResolveError::MjcfMeshBounds{link.name, a.path, range.largest, id}});
    }
    if (fault) {
      problems_.push_back({ResolveError::MeshScale{a.path, a.scale, *fault, id}});
      refused_scale_.insert(id);
    }
    return !fault;
  }

  // MJCF only: MuJoCo builds the convex hull of every mesh a collision geom names and refuses
  // the file when the points of its STL file are flat. Checked once per mesh and run.
  void check_collision_meshes(const std::vector<Geom>& geoms) {
    if (!mjcf_) return;
    for (const Geom& geom : geoms) {
      if (refused_scale_.contains(geom.mesh) || !flat_checked_.insert(geom.mesh).second) continue;
      const SharedMesh mesh = baked_(geom.mesh);
      if (!mesh) continue;  // reported as not loaded
      if (std::optional<MeshError> flat = stl_flat_points(mesh->positions, weld_of(geom.mesh, *mesh))) {
        const auto* no_hull = std::get_if<MeshError::NoConvexHull>(&flat->v);
        std::string why = no_hull ? no_hull->text : flat->to_string();
        problems_.push_back({ResolveError::MjcfFlatCollision{asset(geom.mesh).path, std::move(why), geom.mesh}});
      }
    }
  }

  std::vector<ResolvedGeom> mesh_geoms(const std::vector<Geom>& geoms, const Link& link,
                                       const char* kind) {
    std::vector<ResolvedGeom> out;
    for (const Geom& geom : geoms) {
      check_pose(geom.pose,
                 [&] {
                   return std::string("pose of ") + kind + " " + geom.id.to_string() + " of link " +
                          quoted_text(link.name);
                 },
                 problems_);
      const std::string& name = lookup(names_, geom.mesh, "resolve: a used mesh has no name");
      SharedMesh mesh = baked_(geom.mesh);
      if (!mesh) {
        problems_.push_back({ResolveError::MeshLoad{asset(geom.mesh).path, "not loaded", geom.mesh}});
        continue;
      }
      out.push_back({ResolvedGeom::Mesh{name, geom.pose, enter(name, geom.mesh, std::move(mesh), false, link)}});
    }
    return out;
  }

  HullEntry& hull_entry(MeshId id) {
    if (auto it = hulls_.find(id); it != hulls_.end()) return it->second;
    HullEntry entry;
    const SharedMesh mesh = baked_(id);
    if (!mesh) {
      entry.problem = ResolveError{ResolveError::MeshLoad{asset(id).path, "not loaded", id}};
    } else {
      // The hull of the points as the mesh's file holds them: its corners are then corners of
      // the written mesh, and it is convex on the numbers a simulator reads from the files.
      Result<TriMesh, MeshError> hull = stl_convex_hull(mesh->positions, weld_of(id, *mesh));
      if (!hull.ok()) {
        entry.problem = ResolveError{ResolveError::Hull{asset(id).path, hull.error().to_string(), id}};
      } else {
        entry.hull = std::make_shared<const TriMesh>(std::move(hull).value());
        // Hull names never take another mesh's export name or an earlier hull's name, so
        // every mesh-map entry is the geometry its geoms describe.
        entry.name = taken_names_.take(lookup(names_, id, "resolve: a used mesh has no name") + "_hull");
      }
    }
    return hulls_.emplace(id, std::move(entry)).first->second;
  }

  std::vector<ResolvedGeom> hull_geoms(const Link& link) {
    std::vector<ResolvedGeom> out;
    for (const Geom& geom : link.visuals) {
      if (refused_scale_.contains(geom.mesh)) continue;
      HullEntry& h = hull_entry(geom.mesh);
      if (h.problem) {
        // Once in the list a problem stays there: later geoms of the mesh need no search.
        if (!h.reported && std::find(problems_.begin(), problems_.end(), *h.problem) == problems_.end()) {
          problems_.push_back(*h.problem);
        }
        h.reported = true;
        continue;
      }
      out.push_back({ResolvedGeom::Mesh{h.name, geom.pose, enter(h.name, geom.mesh, h.hull, true, link)}});
    }
    return out;
  }

  std::vector<ResolvedGeom> collisions(LinkId id, const Link& link,
                                       const std::vector<ResolvedGeom>& visuals) {
    return std::visit(
        [&](const auto& policy) -> std::vector<ResolvedGeom> {
          using T = std::decay_t<decltype(policy)>;
          if constexpr (std::is_same_v<T, CollisionPolicy::None>) {
            return {};
          } else if constexpr (std::is_same_v<T, CollisionPolicy::SameAsVisual>) {
            check_collision_meshes(link.visuals);
            return visuals;  // names and primitives are values; meshes are shared
          } else if constexpr (std::is_same_v<T, CollisionPolicy::ConvexHull>) {
            return hull_geoms(link);
          } else if constexpr (std::is_same_v<T, CollisionPolicy::Primitives>) {
            std::vector<ResolvedGeom> out;
            for (size_t k = 0; k < policy.list.size(); ++k) {
              const Primitive& p = policy.list[k];
              const auto place = [&] {
                return "collision primitive " + std::to_string(k + 1) + " of link " + quoted_text(link.name);
              };
              check_pose(p.pose(), [&] { return "pose of " + place(); }, problems_);
              if (!primitive_sizes_finite(p)) {
                problems_.push_back({ResolveError::NotFinite{"size of " + place()}});
              } else if (std::optional<ResolveError::PrimitiveSize> bad = non_positive_size(p, place)) {
                problems_.push_back({std::move(*bad)});
              }
              out.push_back({p});
            }
            return out;
          } else if constexpr (std::is_same_v<T, CollisionPolicy::Meshes>) {
            std::vector<ResolvedGeom> out = mesh_geoms(policy.list, link, "collision geom");
            check_collision_meshes(policy.list);
            return out;
          } else {
            problems_.push_back({ResolveError::Unsupported{link.name, "convex decomposition", id}});
            return {};
          }
        },
        link.collision.v);
  }

  std::optional<MassProperties> mass_properties(LinkId id, const Link& link, bool moves) {
    // A negative mass or an unusable density would otherwise drop the inertial unnoticed.
    if (std::optional<InertialError> bad = check_inertial_spec(link.inertial)) {
      problems_.push_back({ResolveError::Inertial{link.name, std::move(*bad), id}});
      return std::nullopt;
    }
    if (!std::holds_alternative<InertialSpec::Override>(link.inertial.v) &&
        std::any_of(link.visuals.begin(), link.visuals.end(),
                    [this](const Geom& g) { return refused_scale_.contains(g.mesh); })) {
      return std::nullopt;
    }
    Result<LinkInertial, InertialError> r =
        link_inertial(link, inertial_meshes(), robot_.materials, shared_weld_mass());
    if (!r.ok()) {
      if (std::holds_alternative<InertialError::NoMaterial>(r.error().v) && link.visuals.empty()) {
        if (moves) problems_.push_back({ResolveError::Massless{link.name, id}});
      } else if (const auto* mixed = std::get_if<InertialError::MixedWinding>(&r.error().v)) {
        problems_.push_back({ResolveError::MeshWinding{link.name, asset(mixed->mesh).path, mixed->edges, mixed->mesh, id}});
      } else {
        problems_.push_back({ResolveError::Inertial{link.name, r.error(), id}});
      }
      return std::nullopt;
    }
    const MassProperties& effective = r.value().effective;
    if (effective.mass <= 0.0) {
      if (moves) problems_.push_back({ResolveError::Massless{link.name, id}});
      return std::nullopt;
    }
    std::vector<InertialError> findings = check_inertial(effective);
    for (InertialError& e : findings) {
      problems_.push_back({ResolveError::Inertial{link.name, std::move(e), id}});
    }
    if (mjcf_ && findings.empty()) {
      if (moves && effective.mass < MJCF_MIN_MOVING_MASS) {
        problems_.push_back({ResolveError::MjcfTinyInertial{link.name, false, effective.mass, id}});
      }
      const double least = symmetric_eigenvalues(effective.inertia)[0];
      if (least < MJCF_MIN_PRINCIPAL_MOMENT) {
        problems_.push_back({ResolveError::MjcfTinyInertial{link.name, true, least, id}});
      }
    }
    return effective;
  }

  // The baked meshes as the mass properties read them.
  MeshLookup inertial_meshes() const {
    return [this](MeshId id) -> const TriMesh* {
      if (auto it = inertial_cache_.find(id); it != inertial_cache_.end()) return it->second.get();
      SharedMesh mesh = baked_(id);
      const TriMesh* raw = mesh.get();
      inertial_cache_.emplace(id, std::move(mesh));
      return raw;
    };
  }

  // One weld per mesh and run, shared by its hull and its mass properties.
  const WeldedPositions& weld_of(MeshId id, const TriMesh& mesh) const {
    auto it = welds_.find(id);
    if (it == welds_.end()) it = welds_.emplace(id, weld_positions(mesh.positions)).first;
    return it->second;
  }

  // Mass properties whose closed test comes from the mesh's shared weld, linked once per mesh.
  MeshMassFn shared_weld_mass() const {
    return [this](MeshId id, const TriMesh& mesh, double density) {
      if (mesh.indices.size() < 3) return palvex::mass_properties(mesh, density);
      auto it = closed_.find(id);
      if (it == closed_.end()) {
        it = closed_.emplace(id, welded_mesh_closure(mesh, weld_of(id, mesh))).first;
      }
      return palvex::mass_properties(mesh, density, it->second);
    };
  }

  const Robot& robot_;
  const ExportOptions& options_;
  const BakedMeshLookup& baked_;
  const bool mjcf_;
  const std::map<MeshId, std::string> names_;
  NameTaker taken_names_;
  FlatMap<uint32_t, JointId> parent_joint_;  // by child link id number
  std::map<MeshId, HullEntry> hulls_;
  std::map<std::string, SharedMesh> meshes_;
  mutable std::map<MeshId, SharedMesh> inertial_cache_;  // keeps looked-up meshes alive
  mutable std::map<MeshId, WeldedPositions> welds_;
  mutable std::map<MeshId, MeshClosure> closed_;
  std::set<MeshId> refused_scale_;  // meshes whose scale the STL files cannot carry
  std::set<MeshId> flat_checked_;   // collision meshes checked for flat points
  std::set<std::string> shells_;    // export names of the meshes MJCF marks as shells
  std::vector<ResolveError> problems_;
};

}  // namespace

void check_package_name(const ExportOptions& options, std::vector<ResolveError>& problems) {
  if (const auto* pkg = std::get_if<MeshPathMode::Package>(&options.mesh_paths.v);
      pkg && options.format != ExportFormat::Mjcf) {
    check_xml_text(pkg->name, [] { return "the package name of the URDF mesh paths"; }, problems);
    if (std::optional<ResolveError::PackageName> bad = unreadable_package_name(pkg->name)) {
      problems.push_back({std::move(*bad)});
    }
  }
}

bool ResolveError::MeshLoad::operator==(const MeshLoad& o) const {
  return paths_equal(path, o.path) && message == o.message && id == o.id;
}

bool ResolveError::Hull::operator==(const Hull& o) const {
  return paths_equal(path, o.path) && message == o.message && id == o.id;
}

bool ResolveError::MeshNotFinite::operator==(const MeshNotFinite& o) const {
  return paths_equal(path, o.path) && id == o.id;
}

bool ResolveError::FileNameTooLong::operator==(const FileNameTooLong& o) const {
  return temporary == o.temporary && mesh == o.mesh && paths_equal(path, o.path);
}

bool ResolveError::MjcfMeshSize::operator==(const MjcfMeshSize& o) const {
  return paths_equal(path, o.path) && triangles == o.triangles && hull == o.hull && id == o.id;
}

bool ResolveError::MeshScale::operator==(const MeshScale& o) const {
  return paths_equal(path, o.path) && std::bit_cast<uint64_t>(scale) == std::bit_cast<uint64_t>(o.scale) &&
         fault == o.fault && id == o.id;
}

bool ResolveError::MeshWinding::operator==(const MeshWinding& o) const {
  return link == o.link && paths_equal(path, o.path) && edges == o.edges && mesh == o.mesh && id == o.id;
}

bool ResolveError::MjcfMeshBounds::operator==(const MjcfMeshBounds& o) const {
  return link == o.link && paths_equal(path, o.path) && coordinate == o.coordinate && id == o.id;
}

bool ResolveError::MjcfFlatCollision::operator==(const MjcfFlatCollision& o) const {
  return paths_equal(path, o.path) && message == o.message && id == o.id;
}

bool ResolveError::MjcfFewPoints::operator==(const MjcfFewPoints& o) const {
  return paths_equal(path, o.path) && points == o.points && id == o.id;
}

bool ResolveError::MjcfTinyArea::operator==(const MjcfTinyArea& o) const {
  return paths_equal(path, o.path) && area == o.area && hull == o.hull && id == o.id;
}

std::string ResolveError::to_string() const {
  const std::string limit = std::to_string(MJCF_MAX_STL_TRIANGLES);
  return std::visit(
      [&](const auto& e) -> std::string {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, Invalid>) {
          return e.issue.to_string();
        } else if constexpr (std::is_same_v<T, Inertial>) {
          return "link " + quoted_text(e.link) + ": " + e.error.to_string();
        } else if constexpr (std::is_same_v<T, MeshWinding>) {
          return "link " + quoted_text(e.link) + ": mesh " + path_display(e.path) +
                 ": its triangles do not all face the same way (" + same_way_edges_text(e.edges) +
                 "), so its mass is meaningless; turn them all outward or give the link an override inertial";
        } else if constexpr (std::is_same_v<T, Massless>) {
          return "link " + quoted_text(e.link) +
                 " moves but has no mass (add a mesh, a material, or an override)";
        } else if constexpr (std::is_same_v<T, MeshLoad> || std::is_same_v<T, Hull>) {
          return "mesh " + path_display(e.path) + ": " + e.message;
        } else if constexpr (std::is_same_v<T, Unsupported>) {
          return "link " + quoted_text(e.link) + ": " + e.what + " is not supported yet";
        } else if constexpr (std::is_same_v<T, NotFinite>) {
          return e.place + " is not a finite number";
        } else if constexpr (std::is_same_v<T, UnusableRotation>) {
          return e.place + " has a rotation quaternion of zero or unusable length";
        } else if constexpr (std::is_same_v<T, MeshNotFinite>) {
          return "mesh " + path_display(e.path) +
                 ": a vertex is not a finite number once the asset's scale and fix-up are applied";
        } else if constexpr (std::is_same_v<T, NotXmlText>) {
          if (!e.code_point) {
            return e.place + " holds bytes that are not UTF-8, which XML files cannot carry; "
                             "remove them to export";
          }
          return e.place + " holds the character " + code_point_text(*e.code_point) +
                 ", which XML files cannot carry; remove it to export";
        } else if constexpr (std::is_same_v<T, FileNameTooLong>) {
          const std::string limit_text = " is " + std::to_string(e.temporary.size()) +
                                         " bytes, more than the " +
                                         std::to_string(MAX_FILE_NAME_BYTES) + " a file name may have; ";
          if (!e.mesh) {
            return "the file name " + quoted_text(e.temporary) + limit_text + "shorten the robot name";
          }
          return "mesh " + path_display(e.path) + ": the file name " + quoted_text("meshes/" + e.temporary) +
                 limit_text + "shorten the mesh file's name";
        } else if constexpr (std::is_same_v<T, WorldLinkName>) {
          return "link \"world\": MuJoCo's world body has this name; rename the link (for "
                 "example to \"world_link\") to export MJCF";
        } else if constexpr (std::is_same_v<T, RootJointName>) {
          return "joint \"root\": the MJCF floating base is a free joint of this name; rename "
                 "the joint to export MJCF with a floating base";
        } else if constexpr (std::is_same_v<T, MjcfEqualLimits>) {
          return "joint " + quoted_text(e.joint) + ": lower and upper limits are both " +
                 plain_number(e.value) +
                 "; MuJoCo needs lower below upper (widen the limits or make the joint fixed) "
                 "to export MJCF";
        } else if constexpr (std::is_same_v<T, MeshScale>) {
          const std::string mesh = "mesh " + path_display(e.path) + ": ";
          const std::string scaled = mesh + "scaled by " + plain_number(e.scale) + ", ";
          switch (e.fault) {
            case MeshScale::Fault::Zero:
              return mesh + "the asset's scale is 0, which shrinks the mesh to one point; give it a "
                            "scale that is not 0";
            case MeshScale::Fault::Overflow:
              return scaled + "a vertex lies beyond the range of the 32-bit floats an STL file holds; "
                              "give the asset a smaller scale";
            case MeshScale::Fault::Collapse:
              break;
          }
          return scaled + "the mesh collapses: no triangle keeps three distinct corners in the "
                          "32-bit floats an STL file holds; give the asset a larger scale";
        } else if constexpr (std::is_same_v<T, PrimitiveSize>) {
          std::string values;
          for (double x : e.values) values += (values.empty() ? "" : " ") + plain_number(x);
          return e.place + ": " + e.dimension + " " + values + " is not positive" +
                 (e.values.size() > 1 ? " in every axis" : "");
        } else if constexpr (std::is_same_v<T, MjcfTinyInertial>) {
          if (e.moment) {
            return "link " + quoted_text(e.link) + ": its smallest principal moment of inertia " +
                   plain_number(e.value) + " is below the " + plain_number(MJCF_MIN_PRINCIPAL_MOMENT) +
                   " MuJoCo takes; give it more inertia to export MJCF";
          }
          return "link " + quoted_text(e.link) + ": mass " + plain_number(e.value) + " is below the " +
                 plain_number(MJCF_MIN_MOVING_MASS) +
                 " MuJoCo takes for a moving body; give it more mass to export MJCF";
        } else if constexpr (std::is_same_v<T, MjcfFlatCollision>) {
          return "mesh " + path_display(e.path) + ": " + e.message +
                 ", so MuJoCo cannot build the convex hull it collides with; give the link primitive "
                 "collisions or none to export MJCF";
        } else if constexpr (std::is_same_v<T, PackageName>) {
          if (!e.character) {
            return "the package name " + (e.name.empty() ? std::string() : quoted_text(e.name) + " ") +
                   "of the URDF mesh paths " + (e.name.empty() ? "is empty" : "is a folder, not a package") +
                   "; type the package's name to export";
          }
          const std::string held = is_white_space(*e.character)
                                       ? "white space (" + code_point_text(*e.character) + ")"
                                       : quoted_text(std::string(1, static_cast<char>(*e.character)));
          return "the package name " + quoted_text(e.name) + " of the URDF mesh paths holds " + held +
                 ", which package:// paths cannot carry; use letters, digits, \"_\", \"-\" and \".\" to export";
        } else if constexpr (std::is_same_v<T, MjcfMeshBounds>) {
          return "link " + quoted_text(e.link) + ": mesh " + path_display(e.path) + ": a vertex coordinate of " +
                 plain_number(e.coordinate) + " lies beyond the " + plain_number(MJCF_MAX_STL_COORDINATE) +
                 " MuJoCo reads from an STL file; give the asset a smaller scale to export MJCF";
        } else if constexpr (std::is_same_v<T, MjcfFewPoints>) {
          return "mesh " + path_display(e.path) + ": it has " + std::to_string(e.points) + " distinct point" +
                 (e.points == 1 ? "" : "s") +
                 ", and MuJoCo loads no mesh with fewer than four; use a mesh with more points, or "
                 "remove it from the links, to export MJCF";
        } else if constexpr (std::is_same_v<T, MjcfTinyArea>) {
          return "mesh " + path_display(e.path) + ": " + (e.hull ? "its convex hull has" : "it has") +
                 " a surface area of " + plain_number(e.area) + ", below the " + plain_number(MJCF_MIN_MESH_AREA) +
                 " MuJoCo takes for a mesh; give the asset a larger scale to export MJCF";
        } else if constexpr (std::is_same_v<T, MjcfTooDeep>) {
          return "link " + quoted_text(e.link) + ": it lies " + std::to_string(e.depth) +
                 " bodies deep, more than the " + std::to_string(MJCF_MAX_BODY_DEPTH) +
                 " MuJoCo's XML reader can nest; make the tree shallower to export MJCF";
        } else {
          const std::string what = e.hull ? "its convex hull has " : "";
          if (e.triangles == 0) {
            return "mesh " + path_display(e.path) +
                   ": no triangles; MuJoCo reads STL files of 1 to " + limit + " triangles";
          }
          return "mesh " + path_display(e.path) + ": " + what + std::to_string(e.triangles) +
                 " triangles, more than the " + limit +
                 " MuJoCo reads from one STL file; simplify the mesh to export MJCF";
        }
      },
      v);
}

BakedMeshLookup lookup_in(const BakedMeshes& meshes) {
  return [&meshes](MeshId id) -> SharedMesh {
    auto it = meshes.find(id);
    return it == meshes.end() ? nullptr : it->second;
  };
}

Result<ResolvedModel, std::vector<ResolveError>> resolve_model(const Robot& robot,
                                                               const ExportOptions& options,
                                                               const BakedMeshLookup& baked) {
  std::vector<ValidationIssue> issues = validate_robot(robot);
  if (!issues.empty()) return err(issues_into_resolve_errors(issues));
  return Resolver(robot, options, baked).run();
}

std::map<MeshId, std::string> mesh_export_names(const Robot& robot) {
  std::map<MeshId, std::string> out;
  NameTaker taken;
  for (MeshId id : robot.used_mesh_ids()) {
    auto asset = robot.assets.find(id);
    if (asset == robot.assets.end()) continue;
    out.emplace(id, taken.take(sanitized_base(asset->second.path)));
  }
  return out;
}

TriMesh bake_asset_transform(TriMesh mesh, const MeshAsset& asset) {
  const double s = asset.scale;
  if (s == 1.0 && !asset.fix_up) return mesh;
  Mat3 r = asset.fix_up ? quat_to_matrix(*asset.fix_up) : Mat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  for (auto& row : r) {
    for (double& v : row) v = s * v;
  }
  mesh.transform(affine_matrix(r, {0.0, 0.0, 0.0}));
  // A negative determinant (a negative scale) makes a mirror image, which turns every
  // triangle's winding inside out: reversed, the faces point outward again.
  if (mat3_determinant(r) < 0.0) {
    for (size_t t = 0; t + 2 < mesh.indices.size(); t += 3) std::swap(mesh.indices[t + 1], mesh.indices[t + 2]);
  }
  return mesh;
}

LoadedMeshes load_export_meshes(const Robot& robot) {
  LoadedMeshes out;
  for (MeshId id : robot.used_mesh_ids()) {
    auto it = robot.assets.find(id);
    if (it == robot.assets.end()) continue;
    const MeshAsset& asset = it->second;
    // The loader reads regular files only: a FIFO or a device never blocks the export.
    Result<TriMesh, MeshError> mesh = load_mesh_file(asset.path);
    if (!mesh.ok()) {
      out.problems.push_back({ResolveError::MeshLoad{asset.path, mesh.error().to_string(), id}});
      continue;
    }
    out.meshes.emplace(id, std::make_shared<const TriMesh>(
                               bake_asset_transform(std::move(mesh).value(), asset)));
  }
  return out;
}

Result<ResolvedModel, std::vector<ResolveError>> resolve_from_files(const Robot& robot,
                                                                    const ExportOptions& options,
                                                                    Validation validation) {
  LoadedMeshes loaded = load_export_meshes(robot);
  const BakedMeshLookup baked = lookup_in(loaded.meshes);
  Result<ResolvedModel, std::vector<ResolveError>> r = validation == Validation::AlreadyValid
                                                           ? Resolver(robot, options, baked).run()
                                                           : resolve_model(robot, options, baked);
  if (!r.ok()) {
    std::vector<ResolveError> problems = std::move(r).error();
    for (ResolveError& p : loaded.problems) problems.push_back(std::move(p));
    return err(std::move(problems));
  }
  if (!loaded.problems.empty()) return err(std::move(loaded.problems));
  return r;
}

std::vector<ResolveError> issues_into_resolve_errors(const std::vector<ValidationIssue>& issues) {
  std::vector<ResolveError> out;
  out.reserve(issues.size());
  for (const ValidationIssue& issue : issues) out.push_back({ResolveError::Invalid{issue}});
  return out;
}

}  // namespace palvex
