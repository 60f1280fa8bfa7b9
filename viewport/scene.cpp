/*
 * Keeps the list of instances and hands out the pick slots that go with them. Both public uploads
 * end in one private `upsert`, which replaces the mesh of a known id or takes a slot and appends
 * an instance. With a shared mesh the pick vertices come later, from `make_pick_vertices`.
 * Uploading and removing reset the cached pick key, and removal also returns the slot.
 */
#include "viewport/scene.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace palvex::viewport {

namespace {

std::optional<Aabb> mesh_bounds(const TriMesh& mesh) {
  if (mesh.positions.empty()) return std::nullopt;
  return mesh.bounds();
}

// The hover or selection pick survives only while a visible instance carries its id.
void drop_orphan(std::optional<PickHit>& pick, const std::vector<SceneInstance>& instances) {
  if (!pick) return;
  const bool shown = std::any_of(instances.begin(), instances.end(), [&](const SceneInstance& inst) {
    return inst.visible && inst.id == pick->instance;
  });
  if (!shown) pick.reset();
}

}  // namespace

std::string to_string(SceneError e) {
  switch (e) {
    case SceneError::SceneFull: {
      char buf[16];
      const auto r = std::to_chars(buf, buf + sizeof buf, MAX_INSTANCES);
      return "the viewport holds at most " + std::string(buf, r.ptr) + " instances";
    }
  }
  PALVEX_UNREACHABLE("unknown scene error");
}

Result<Unit, SceneError> Scene::upsert_mesh(uint32_t id, const TriMesh& mesh) {
  return upsert(id, mesh, nullptr);
}

Result<Unit, SceneError> Scene::upsert_mesh(uint32_t id, std::shared_ptr<const TriMesh> mesh) {
  PALVEX_CHECK(mesh != nullptr, "a scene instance needs a mesh");
  // Bound before the move: arguments may be evaluated in any order, so `*mesh` beside
  // `std::move(mesh)` could read an emptied pointer.
  const TriMesh& shared = *mesh;
  return upsert(id, shared, std::move(mesh));
}

void Scene::make_pick_vertices() {
  for (SceneInstance& inst : instances) {
    // Hidden instances keep their `pick_source`, so a later call can still serve them once they
    // are shown.
    if (!inst.visible || inst.collision || inst.mesh.pick_vertices || !inst.pick_source) continue;
    inst.mesh.pick_vertices = GpuMesh::upload_pick_vertices(*device_, inst.slot, *inst.pick_source);
    inst.pick_source.reset();
  }
}

// With `later`, the pick vertices are left for `make_pick_vertices` to make from it.
Result<Unit, SceneError> Scene::upsert(uint32_t id, const TriMesh& mesh, std::shared_ptr<const TriMesh> later) {
  // Whatever the outcome, the next frame sends a fresh hover pick.
  picks.pick_key.reset();
  PALVEX_CHECK(device_ != nullptr, "a scene without a GPU device cannot upload meshes");
  std::optional<Aabb> bounds = mesh_bounds(mesh);
  // Reads `later` when called, so each branch must upload before it moves `later` into the
  // instance.
  const auto gpu_mesh = [&](uint32_t slot) {
    return later ? GpuMesh::upload_drawn(*device_, mesh) : GpuMesh::upload(*device_, slot, mesh);
  };
  if (SceneInstance* inst = find(id)) {
    GpuMesh fresh = gpu_mesh(inst->slot);
    inst->mesh = std::move(fresh);
    inst->bounds = bounds;
    inst->pick_source = std::move(later);
    return Unit{};
  }
  uint32_t slot = 0;
  // With slots 0 to 2 taken, removing 1 and then 0 makes the next new instances get 0, 1 and then
  // 3.
  if (!free_slots.empty()) {
    slot = free_slots.back();
    free_slots.pop_back();
  } else if (next_slot < MAX_INSTANCES) {
    slot = next_slot++;
  } else {
    return err(SceneError::SceneFull);
  }
  SceneInstance inst;
  inst.id = id;
  inst.slot = slot;
  inst.bounds = bounds;
  inst.mesh = gpu_mesh(slot);
  inst.pick_source = std::move(later);
  instances.push_back(std::move(inst));
  return Unit{};
}

bool Scene::remove(uint32_t id) {
  const auto it = std::find_if(instances.begin(), instances.end(), [&](const SceneInstance& i) { return i.id == id; });
  if (it == instances.end()) return false;
  // The slot is read before `erase` invalidates the iterator, and the orphan checks run after it,
  // or they would still find the removed instance.
  free_slots.push_back(it->slot);
  instances.erase(it);
  drop_orphan(picks.hovered, instances);
  drop_orphan(picks.selected, instances);
  picks.pick_key.reset();
  return true;
}

std::optional<BoundingSphere> Scene::bounding_sphere() const {
  std::optional<Aabb> all;
  for (const SceneInstance& inst : instances) {
    if (!inst.visible || !inst.bounds) continue;
    const Aabb box = inst.bounds->transformed(inst.model);
    // The first box starts the union; starting from a zero box would pull the origin in.
    if (!all) {
      all = box;
      continue;
    }
    for (int k = 0; k < 3; ++k) {
      all->min[k] = std::min(all->min[k], box.min[k]);
      all->max[k] = std::max(all->max[k], box.max[k]);
    }
  }
  if (!all) return std::nullopt;
  // A union from (0, 0, 0) to (2, 4, 4) has a diagonal of 6, giving centre (1, 2, 2) and radius 3.
  const Vec3 centre = scale(add(all->min, all->max), 0.5);
  return BoundingSphere{centre, 0.5 * palvex::length(sub(all->max, all->min))};
}

void Scene::clear() {
  instances.clear();
  // Must go together with `next_slot = 0`, or a slot could be handed out twice.
  free_slots.clear();
  next_slot = 0;
  picks = PickState{};
}

// The pointer goes into the vector, so adding or removing an instance can invalidate it.
SceneInstance* Scene::find(uint32_t id) {
  for (SceneInstance& inst : instances) {
    if (inst.id == id) return &inst;
  }
  return nullptr;
}

const SceneInstance* Scene::find(uint32_t id) const {
  for (const SceneInstance& inst : instances) {
    if (inst.id == id) return &inst;
  }
  return nullptr;
}

}  // namespace palvex::viewport
