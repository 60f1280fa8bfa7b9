// The viewport's list of drawn things. Each instance is one mesh on the GPU with its placement,
// colour and two flags, keyed by an id of the caller's choosing, and owns a pick slot (0..4095)
// that names it in the pick ids. The scene also holds the view's pick state, because changing
// the instances is what invalidates the cached pick key and can orphan the hover or selection.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/math.h"
#include "base/result.h"
#include "gpu/gpu.h"
#include "mesh/tri_mesh.h"
#include "viewport/gpu_mesh.h"
#include "viewport/picking.h"

namespace palvex::viewport {

// Slots fill the upper 12 bits of a pick id.
inline constexpr uint32_t MAX_INSTANCES = 4096;
static_assert(MAX_INSTANCES == (1u << (32 - PICK_SLOT_SHIFT)));

inline constexpr std::array<float, 4> DEFAULT_INSTANCE_COLOR{0.55f, 0.65f, 0.78f, 1.0f};

inline constexpr Mat4 IDENTITY_MODEL{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

enum class SceneError { SceneFull };
// "the viewport holds at most 4096 instances"
std::string to_string(SceneError e);

struct SceneInstance {
  uint32_t id = 0;    // the caller's key, unique within the scene
  uint32_t slot = 0;  // fixed for the instance's life
  std::optional<Aabb> bounds;  // in mesh coordinates; none for a mesh without positions
  GpuMesh mesh;
  // The mesh whose pick vertices `make_pick_vertices` makes, while the instance has none yet.
  std::shared_ptr<const TriMesh> pick_source;
  Mat4 model = IDENTITY_MODEL;  // mesh to world, column-major
  std::array<float, 4> color = DEFAULT_INSTANCE_COLOR;
  bool visible = true;     // hidden instances are neither drawn, picked nor framed
  bool collision = false;  // drawn translucent after all others, never picked
};

struct BoundingSphere {
  Vec3 centre{0, 0, 0};
  double radius = 0;
};

class Scene {
 public:
  // Meshes are uploaded through `device`, which must outlive the scene.
  explicit Scene(gpu::Device* device) : device_(device) {}

  // In creation order, which is also the drawing order. The application writes `model`,
  // `color`, `visible` and `collision` in place.
  std::vector<SceneInstance> instances;
  // Slots of removed instances; the last freed is reused first.
  std::vector<uint32_t> free_slots;
  uint32_t next_slot = 0;
  PickState picks;

  // Gives instance `id` this mesh (copied): a new instance in a free slot with the defaults, or
  // the existing one a new mesh with everything else kept. SceneFull when a new instance finds no
  // slot, and then nothing changes. Either way the cached pick key is invalidated.
  Result<Unit, SceneError> upsert_mesh(uint32_t id, const TriMesh& mesh);
  // The same for a mesh the caller shares, whose pick vertices wait for the first pick that
  // draws the instance: most sessions open a document and look at it before they pick anything.
  Result<Unit, SceneError> upsert_mesh(uint32_t id, std::shared_ptr<const TriMesh> mesh);
  // Gives every visible instance the pick pass draws (not collision geometry) the pick vertices
  // it still lacks, from its shared mesh.
  void make_pick_vertices();
  // False when no instance has this id (and then nothing changes, the pick key included).
  bool remove(uint32_t id);
  // The sphere around the visible instances' transformed boxes; none when none has bounds.
  std::optional<BoundingSphere> bounding_sphere() const;

  // A fresh document's scene: no instances (their GPU meshes released), all slots unused again,
  // no hover, selection or pending pick, and an invalid pick key.
  void clear();

  SceneInstance* find(uint32_t id);
  const SceneInstance* find(uint32_t id) const;

 private:
  Result<Unit, SceneError> upsert(uint32_t id, const TriMesh& mesh, std::shared_ptr<const TriMesh> later);
  gpu::Device* device_;
};

}  // namespace palvex::viewport
