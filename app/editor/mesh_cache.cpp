#include "app/editor/mesh_cache.h"

#include "base/check.h"
#include "export/resolve.h"

#include <utility>

namespace palvex {

MeshCacheEntry::MeshCacheEntry(TriMesh mesh, const MeshAsset& asset)
    : raw(std::make_shared<const TriMesh>(std::move(mesh))),
      transformed(apply_asset_transform(raw, asset)),
      scale(asset.scale),
      fix_up(asset.fix_up) {}

bool MeshCacheEntry::matches(const MeshAsset& asset) const {
  // Numbers compared as numbers: a NaN scale never matches and -0 matches 0. Optional arrays
  // compare element by element with the same rule.
  return scale == asset.scale && fix_up == asset.fix_up;
}

bool MeshCacheEntry::refresh(const MeshAsset& asset) {
  if (matches(asset)) return false;
  scale = asset.scale;
  fix_up = asset.fix_up;
  transformed = apply_asset_transform(raw, asset);
  // All four were derived from the mesh just replaced.
  topology.reset();
  hull = HullNotComputed{};
  closed.reset();
  mass.reset();
  return true;
}

SharedMesh apply_asset_transform(const SharedMesh& raw, const MeshAsset& asset) {
  PALVEX_CHECK(raw != nullptr, "a mesh cache entry without its decoded mesh");
  if (asset.scale == 1.0 && !asset.fix_up) return raw;
  // The export bakes with the same function, so the window shows exactly what is exported.
  return std::make_shared<const TriMesh>(bake_asset_transform(*raw, asset));
}

std::optional<MeshCacheEntry> mesh_cache_insert(MeshCache& cache, MeshId id, MeshCacheEntry entry) {
  // try_emplace leaves `entry` alone when the id is taken.
  auto [it, inserted] = cache.try_emplace(id, std::move(entry));
  if (inserted) return std::nullopt;
  std::optional<MeshCacheEntry> previous;
  previous.emplace(std::exchange(it->second, std::move(entry)));
  return previous;
}

}  // namespace palvex
