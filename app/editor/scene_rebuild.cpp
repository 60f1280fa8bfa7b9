// The scene rebuild: keeps the viewport's instances in step with the document. Instances keep
// their ids across rebuilds and GPU meshes are uploaded only for new instances and for meshes
// whose scale or fix-up changed, because the rebuild runs on every gizmo step and slider move;
// placements and colours are cheap and are written every time.
#include "app/editor/app.h"

#include "base/check.h"
#include "mesh/hull.h"
#include "mesh/mesh_file.h"

#include <algorithm>
#include <array>
#include <unordered_set>
#include <utility>

namespace palvex {

namespace {

constexpr std::array<float, 4> COLLISION_COLOR{0.9f, 0.4f, 0.1f, 0.35f};
constexpr unsigned CYLINDER_SEGMENTS = 32;
constexpr unsigned SPHERE_SEGMENTS = 24;
constexpr unsigned CAPSULE_SEGMENTS = 24;

using VisualKey = std::pair<LinkId, GeomId>;
using CollisionKey = std::pair<LinkId, uint64_t>;

// The rigid transform as a column-major matrix (the quaternion is taken as unit length).
Mat4 pose_matrix(const Pose& p) { return affine_matrix(quat_to_matrix(p.r), p.t); }

std::array<float, 4> visual_color(const Robot& robot, const Link& link, const Geom& geom) {
  if (geom.color) return *geom.color;
  if (link.material) {
    auto it = robot.materials.find(*link.material);
    if (it != robot.materials.end()) return it->second.color;
  }
  return viewport::DEFAULT_INSTANCE_COLOR;
}

// The primitive's mesh about its own origin; its pose reaches the instance through the model.
TriMesh primitive_mesh(const Primitive& primitive) {
  struct Make {
    TriMesh operator()(const Primitive::Box& b) const {
      TriMesh mesh = TriMesh::cube(0.5);
      Mat4 s{};
      s[0] = b.size[0];
      s[5] = b.size[1];
      s[10] = b.size[2];
      s[15] = 1.0;
      mesh.transform(s);
      return mesh;
    }
    TriMesh operator()(const Primitive::Cylinder& c) const {
      return TriMesh::cylinder(CYLINDER_SEGMENTS, c.radius, c.length);
    }
    TriMesh operator()(const Primitive::Sphere& s) const { return TriMesh::uv_sphere(SPHERE_SEGMENTS, s.radius); }
    TriMesh operator()(const Primitive::Capsule& c) const {
      return TriMesh::capsule(CAPSULE_SEGMENTS, c.radius, c.length);
    }
  };
  return std::visit(Make{}, primitive.v);
}

// Shapes that can keep their instance's mesh: equal primitives, or hulls or meshes of the same
// mesh id (their poses reach the instance through the model matrix only).
bool same_shape(const CollisionShape& a, const CollisionShape& b) {
  if (a.v.index() != b.v.index()) return false;
  if (const auto* p = std::get_if<CollisionShape::Primitive>(&a.v)) {
    return p->primitive == std::get<CollisionShape::Primitive>(b.v).primitive;
  }
  if (const auto* h = std::get_if<CollisionShape::Hull>(&a.v)) return h->mesh == std::get<CollisionShape::Hull>(b.v).mesh;
  return std::get<CollisionShape::Mesh>(a.v).mesh == std::get<CollisionShape::Mesh>(b.v).mesh;
}

const Pose& placement_pose(const CollisionShape& shape) {
  if (const auto* p = std::get_if<CollisionShape::Primitive>(&shape.v)) return p->primitive.pose();
  if (const auto* h = std::get_if<CollisionShape::Hull>(&shape.v)) return h->pose;
  return std::get<CollisionShape::Mesh>(shape.v).pose;
}

std::optional<MeshId> shape_mesh(const CollisionShape& shape) {
  if (const auto* h = std::get_if<CollisionShape::Hull>(&shape.v)) return h->mesh;
  if (const auto* m = std::get_if<CollisionShape::Mesh>(&shape.v)) return m->mesh;
  return std::nullopt;
}

// The link's collision shapes in index order; none for policies without an overlay.
void append_collision_shapes(LinkId id, const Link& link, std::vector<std::pair<CollisionKey, CollisionShape>>& out) {
  uint64_t index = 0;
  const auto add = [&](CollisionShape shape) { out.push_back({{id, index++}, std::move(shape)}); };
  if (std::holds_alternative<CollisionPolicy::ConvexHull>(link.collision.v)) {
    for (const Geom& g : link.visuals) add({CollisionShape::Hull{g.mesh, g.pose}});
  } else if (const auto* prims = std::get_if<CollisionPolicy::Primitives>(&link.collision.v)) {
    for (const Primitive& p : prims->list) add({CollisionShape::Primitive{p}});
  } else if (const auto* meshes = std::get_if<CollisionPolicy::Meshes>(&link.collision.v)) {
    for (const Geom& g : meshes->list) add({CollisionShape::Mesh{g.mesh, g.pose}});
  }
}

// The hover or selection pick survives only while a visible instance carries its id.
void drop_orphan(std::optional<viewport::PickHit>& pick, const std::vector<viewport::SceneInstance>& instances) {
  if (!pick) return;
  const bool shown = std::any_of(instances.begin(), instances.end(), [&](const viewport::SceneInstance& inst) {
    return inst.visible && inst.id == pick->instance;
  });
  if (!shown) pick.reset();
}

// Instances by id for the placement passes, which look up every instance once per rebuild.
// A sorted vector: ids are handed out in increasing order, so the list is nearly sorted already.
class InstanceIndex {
 public:
  explicit InstanceIndex(viewport::Scene& scene) : scene_(scene) {
    entries_.reserve(scene.instances.size());
    for (size_t i = 0; i < scene.instances.size(); ++i) entries_.emplace_back(scene.instances[i].id, i);
    std::sort(entries_.begin(), entries_.end());
  }
  viewport::SceneInstance* find(uint32_t id) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), std::pair<uint32_t, size_t>(id, 0));
    if (it == entries_.end() || it->first != id) return nullptr;
    return &scene_.instances[it->second];
  }

 private:
  viewport::Scene& scene_;
  std::vector<std::pair<uint32_t, size_t>> entries_;
};

// Advances `it` of a map keyed by LinkId to `link`; the map's end or another key when absent.
// The placement passes walk keys in ascending order, so this replaces a lookup per instance.
template <typename Map>
typename Map::const_iterator seek(const Map& map, typename Map::const_iterator it, LinkId link) {
  while (it != map.end() && it->first < link) ++it;
  return it;
}

// The mesh a collision shape is drawn with; none when its mesh cannot be had or has no hull.
SharedMesh collision_mesh(App& app, const CollisionShape& shape) {
  if (const auto* p = std::get_if<CollisionShape::Primitive>(&shape.v)) {
    return std::make_shared<const TriMesh>(primitive_mesh(p->primitive));
  }
  if (const auto* m = std::get_if<CollisionShape::Mesh>(&shape.v)) {
    MeshCacheEntry* entry = app.mesh_cache_entry(m->mesh);
    return entry ? entry->transformed : nullptr;
  }
  MeshCacheEntry* entry = app.mesh_cache_entry(std::get<CollisionShape::Hull>(shape.v).mesh);
  if (!entry) return nullptr;
  if (std::holds_alternative<MeshCacheEntry::HullNotComputed>(entry->hull)) {
    // The hull that an export writes: made on the points as the mesh's file holds them.
    Result<TriMesh, MeshError> hull = stl_convex_hull(entry->transformed->positions);
    if (hull.ok()) {
      TriMesh shaded = std::move(hull).value();
      shaded.flat_shade();
      entry->hull = std::make_shared<const TriMesh>(std::move(shaded));
    } else {
      // Not tried again until the entry is refreshed.
      entry->hull = MeshCacheEntry::HullFailed{};
    }
  }
  if (const auto* hull = std::get_if<SharedMesh>(&entry->hull)) return *hull;
  return nullptr;
}

// The visual instances: one per visual geom whose mesh loads. Stale instances are removed
// first; a mesh is uploaded only for a new instance or when its transformed mesh was replaced.
// The first problem (a mesh that does not load, a full scene) becomes the status. Returns the
// meshes whose transformed mesh was replaced in this rebuild.
std::unordered_set<uint32_t> update_visual_instances(App& app) {
  viewport::Scene& scene = app.viewport.scene;
  struct WantedVisual {
    VisualKey key;
    MeshId mesh;
  };
  std::vector<WantedVisual> wanted;
  for (const auto& [link_id, link] : app.robot.links) {
    for (const Geom& g : link.visuals) wanted.push_back({{link_id, g.id}, g.mesh});
  }
  std::vector<VisualKey> wanted_keys;
  wanted_keys.reserve(wanted.size());
  for (const WantedVisual& w : wanted) wanted_keys.push_back(w.key);
  std::sort(wanted_keys.begin(), wanted_keys.end());

  // Stale instances go first, so that their pick slots are free for the new ones.
  for (auto it = app.visual_instances.begin(); it != app.visual_instances.end();) {
    if (std::binary_search(wanted_keys.begin(), wanted_keys.end(), it->first)) {
      ++it;
      continue;
    }
    scene.remove(it->second);
    it = app.visual_instances.erase(it);
  }

  std::optional<std::string> first_problem;
  const auto problem = [&](std::string text) {
    if (!first_problem) first_problem = std::move(text);
  };
  // Meshes whose transformed mesh was replaced in this rebuild: every instance showing one of
  // them is uploaded again.
  std::unordered_set<uint32_t> changed;
  auto next_visual = app.visual_instances.begin();
  for (const WantedVisual& w : wanted) {
    auto asset = app.robot.assets.find(w.mesh);
    if (asset == app.robot.assets.end()) continue;
    auto cached = app.mesh_cache.find(w.mesh);
    if (cached != app.mesh_cache.end()) {
      if (cached->second.refresh(asset->second)) changed.insert(w.mesh.value);
    } else {
      Result<TriMesh, MeshError> loaded = load_mesh_file(asset->second.path);
      if (!loaded.ok()) {
        problem(loaded.error().to_string());
        continue;
      }
      mesh_cache_insert(app.mesh_cache, w.mesh, MeshCacheEntry(std::move(loaded).value(), asset->second));
      cached = app.mesh_cache.find(w.mesh);
      // An instance that already exists was made from some other mesh; it must get this one.
      changed.insert(w.mesh.value);
    }
    const SharedMesh& mesh = cached->second.transformed;
    // Geoms are usually listed in id order, so the entry after the previous one is the likely
    // match; a tree lookup per geom costs more than the rest of a pose-only rebuild.
    auto inst = next_visual != app.visual_instances.end() && next_visual->first == w.key
                    ? next_visual
                    : app.visual_instances.find(w.key);
    if (inst != app.visual_instances.end()) {
      next_visual = std::next(inst);
      if (!changed.contains(w.mesh.value)) continue;
    } else {
      inst = app.visual_instances.emplace(w.key, app.next_instance_id++).first;
      next_visual = std::next(inst);
    }
    if (!scene.upsert_mesh(inst->second, mesh).ok()) {
      problem(viewport::to_string(viewport::SceneError::SceneFull));
      next_visual = app.visual_instances.erase(inst);
    }
  }
  if (first_problem) app.status = std::move(first_problem);
  return changed;
}

// The world pose of every link for the joint values, with the link the gizmo drags and its
// subtree moved to the dragged pose.
LinkPoses scene_poses(const App& app) {
  LinkPoses poses = forward_kinematics(app.robot, app.joint_values);
  if (app.link_preview) {
    const auto& [dragged, target] = *app.link_preview;
    auto world = poses.find(dragged);
    if (world != poses.end()) {
      const Pose delta = Pose::compose(target, world->second.inverse());
      for (LinkId s : app.robot.subtree_links(dragged)) {
        auto p = poses.find(s);
        if (p != poses.end()) p->second = Pose::compose(delta, p->second);
      }
    }
  }
  return poses;
}

// Visual placement and colour: every visual instance's model (its link's pose, then the
// geom's) and colour, written on every rebuild.
void place_and_colour_visuals(App& app, const LinkPoses& poses) {
  viewport::Scene& scene = app.viewport.scene;
  const InstanceIndex index(scene);
  auto pose = std::as_const(poses).begin();
  auto link = std::as_const(app.robot.links).begin();
  for (const auto& [key, id] : app.visual_instances) {
    pose = seek(poses, pose, key.first);
    link = seek(app.robot.links, link, key.first);
    if (pose == poses.end() || pose->first != key.first) continue;
    if (link == app.robot.links.end() || link->first != key.first) continue;
    const auto& visuals = link->second.visuals;
    auto geom = std::find_if(visuals.begin(), visuals.end(), [&](const Geom& g) { return g.id == key.second; });
    if (geom == visuals.end()) continue;
    viewport::SceneInstance* inst = index.find(id);
    if (!inst) continue;
    inst->model = pose_matrix(Pose::compose(pose->second, geom->pose));
    inst->color = visual_color(app.robot, link->second, *geom);
  }
}

// The collision instances while the collision view is on (none while it is off): one per shape
// whose mesh can be made, has no more triangles than pick ids name and fits in the scene, placed
// at its link's pose. A kept hull or mesh is uploaded again when its mesh is in `changed` or its
// asset changed (which adds it to `changed`).
void update_collision_instances(App& app, const LinkPoses& poses, std::unordered_set<uint32_t>& changed) {
  viewport::Scene& scene = app.viewport.scene;
  std::vector<std::pair<CollisionKey, CollisionShape>> shapes;
  if (app.show_collision) {
    for (const auto& [link_id, link] : app.robot.links) append_collision_shapes(link_id, link, shapes);
  }
  std::vector<CollisionKey> shape_keys;
  shape_keys.reserve(shapes.size());
  for (const auto& entry : shapes) shape_keys.push_back(entry.first);
  std::sort(shape_keys.begin(), shape_keys.end());
  for (auto it = app.collision_instances.begin(); it != app.collision_instances.end();) {
    const bool is_wanted = std::binary_search(shape_keys.begin(), shape_keys.end(), it->first);
    if (is_wanted) {
      ++it;
      continue;
    }
    scene.remove(it->second.instance);
    it = app.collision_instances.erase(it);
  }

  struct Placement {
    uint32_t instance;
    LinkId link;
    Pose pose;
  };
  std::vector<Placement> placements;
  for (const auto& [key, shape] : shapes) {
    auto existing = app.collision_instances.find(key);
    bool keep = existing != app.collision_instances.end() && same_shape(existing->second.shape, shape);
    if (keep) {
      // A hull or mesh of the same id still follows its asset's scale and fix-up.
      if (const std::optional<MeshId> m = shape_mesh(shape)) {
        auto asset = app.robot.assets.find(*m);
        auto cached = app.mesh_cache.find(*m);
        if (asset != app.robot.assets.end() && cached != app.mesh_cache.end() &&
            (changed.contains(m->value) || cached->second.refresh(asset->second))) {
          changed.insert(m->value);
          keep = false;
        }
      }
    }
    if (!keep) {
      SharedMesh mesh = collision_mesh(app, shape);
      // Pick ids name at most MAX_PICK_TRIANGLES triangles per mesh; a hull can have more than
      // the mesh it was made from, and then it is left out like a hull that failed.
      if (!mesh || mesh->triangle_count() > MAX_PICK_TRIANGLES) {
        if (existing != app.collision_instances.end()) {
          scene.remove(existing->second.instance);
          app.collision_instances.erase(existing);
        }
        continue;
      }
      const uint32_t id =
          existing != app.collision_instances.end() ? existing->second.instance : app.next_instance_id++;
      if (!scene.upsert_mesh(id, mesh).ok()) {
        app.status = viewport::to_string(viewport::SceneError::SceneFull);
        if (existing != app.collision_instances.end()) app.collision_instances.erase(existing);
        continue;
      }
      viewport::SceneInstance* inst = scene.find(id);
      PALVEX_CHECK(inst != nullptr, "an uploaded collision instance is missing from the scene");
      inst->collision = true;
      drop_orphan(scene.picks.hovered, scene.instances);
      drop_orphan(scene.picks.selected, scene.instances);
      scene.picks.pick_key.reset();
      inst->color = COLLISION_COLOR;
      app.collision_instances[key] = CollisionInstance{shape, id};
      placements.push_back({id, key.first, placement_pose(shape)});
    } else {
      placements.push_back({existing->second.instance, key.first, placement_pose(shape)});
    }
  }
  {
    const InstanceIndex index(scene);
    auto pose = std::as_const(poses).begin();
    for (const Placement& p : placements) {  // in key order, so links ascend
      pose = seek(poses, pose, p.link);
      if (pose == poses.end() || pose->first != p.link) continue;
      if (viewport::SceneInstance* inst = index.find(p.instance)) {
        inst->model = pose_matrix(Pose::compose(pose->second, p.pose));
      }
    }
  }
}

}  // namespace

MeshCacheEntry* App::mesh_cache_entry(MeshId mesh) {
  auto asset = robot.assets.find(mesh);
  if (asset == robot.assets.end()) return nullptr;
  auto it = mesh_cache.find(mesh);
  if (it == mesh_cache.end()) {
    // Silent: the scene rebuild reports loading errors itself, once per rebuild.
    Result<TriMesh, MeshError> loaded = load_mesh_file(asset->second.path);
    if (!loaded.ok()) return nullptr;
    mesh_cache_insert(mesh_cache, mesh, MeshCacheEntry(std::move(loaded).value(), asset->second));
    it = mesh_cache.find(mesh);
  }
  it->second.refresh(asset->second);
  return &it->second;
}

void App::rebuild_scene() {
  std::unordered_set<uint32_t> changed = update_visual_instances(*this);
  const LinkPoses poses = scene_poses(*this);
  place_and_colour_visuals(*this, poses);
  update_collision_instances(*this, poses, changed);

  // A selection that vanished with its instance must not read as a new click.
  if (!viewport.scene.picks.selected) seen_viewport_selection.reset();
}

}  // namespace palvex
