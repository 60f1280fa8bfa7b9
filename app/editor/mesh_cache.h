// Decoded meshes of the open document, read once per mesh asset and kept as loaded and as
// transformed by the asset's scale and fix-up, with the convex hull and the welded topology
// computed on first use. Only the window holds it; the document never stores it.
#pragma once

#include "core/ids.h"
#include "core/robot.h"
#include "export/model.h"
#include "mesh/mass_properties.h"
#include "mesh/topology.h"
#include "mesh/tri_mesh.h"

#include <memory>
#include <optional>
#include <unordered_map>
#include <variant>

namespace palvex {

struct MeshCacheEntry {
  struct HullNotComputed {};
  struct HullFailed {};
  SharedMesh raw;
  SharedMesh transformed;  // the same mesh as raw for scale 1 without a fix-up
  double scale = 1.0;
  std::optional<Quat> fix_up;
  std::optional<MeshTopology> topology;
  std::variant<HullNotComputed, HullFailed, SharedMesh> hull = HullNotComputed{};
  // The Inertial section's integrals of the transformed mesh at one density, and how the mesh
  // closes up: a selected link would otherwise weld and integrate its meshes every frame.
  struct CachedMass {
    double density = 0.0;
    MeshMassProperties props;
  };
  std::optional<MeshClosure> closed;
  std::optional<CachedMass> mass;

  MeshCacheEntry(TriMesh mesh, const MeshAsset& asset);
  // True when the transformed mesh was made with exactly this asset's scale and fix-up
  // (compared as numbers: NaN never matches, -0 matches 0).
  bool matches(const MeshAsset& asset) const;
  // Brings the entry up to the asset's scale and fix-up, dropping the hull, topology and mass
  // properties made from the previous transformed mesh; true when it had to change.
  bool refresh(const MeshAsset& asset);
};

struct MeshIdHash {
  size_t operator()(MeshId id) const { return std::hash<uint32_t>{}(id.value); }
};
using MeshCache = std::unordered_map<MeshId, MeshCacheEntry, MeshIdHash>;

// The raw mesh itself for scale 1 without a fix-up; otherwise a transformed copy, the same one
// the export bakes.
SharedMesh apply_asset_transform(const SharedMesh& raw, const MeshAsset& asset);
// Puts the entry under the id; returns the entry it replaced.
std::optional<MeshCacheEntry> mesh_cache_insert(MeshCache& cache, MeshId id, MeshCacheEntry entry);

}  // namespace palvex
