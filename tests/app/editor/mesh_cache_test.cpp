// The mesh cache: asset transforms, refresh and the window's lookup of an entry.
#include "app/editor/app.h"
#include "app/editor/mesh_cache.h"
#include "mesh/mass_properties.h"

#include "export/resolve.h"
#include "gpu/recording_device.h"
#include "mesh/mesh_file.h"
#include "mesh/stl.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace palvex {
namespace {

// A tetrahedron with a corner at (1, 0, 0), so that rotations and scales are easy to see.
TriMesh tetrahedron() {
  TriMesh m;
  m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  m.indices = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};
  return m;
}

// The tetrahedron as it comes back from an STL file: flat-shaded, with normals.
TriMesh loaded_tetrahedron(const testing::TempDir& dir) {
  const auto path = dir.write("tet.stl", write_binary_stl(tetrahedron()));
  auto r = load_mesh_file(path);
  EXPECT_TRUE(r.ok());
  return std::move(r).value();
}

MeshAsset asset_with(double scale, std::optional<Quat> fix_up = std::nullopt) {
  MeshAsset a;
  a.path = "/nonexistent/tet.stl";
  a.scale = scale;
  a.fix_up = fix_up;
  return a;
}

TEST(MeshCache, ScaleMultipliesPositionsAndKeepsNormalDirections) {
  testing::TempDir dir;
  const TriMesh loaded = loaded_tetrahedron(dir);
  ASSERT_FALSE(loaded.normals.empty());
  const MeshCacheEntry entry(loaded, asset_with(0.001));
  EXPECT_EQ(*entry.raw, loaded);  // the decoded mesh is not touched
  ASSERT_NE(entry.transformed.get(), entry.raw.get());
  const TriMesh& t = *entry.transformed;
  ASSERT_EQ(t.positions.size(), loaded.positions.size());
  ASSERT_EQ(t.normals.size(), loaded.normals.size());
  EXPECT_EQ(t.indices, loaded.indices);
  for (size_t i = 0; i < t.positions.size(); ++i) {
    for (int k = 0; k < 3; ++k) {
      EXPECT_DOUBLE_EQ(t.positions[i][k], loaded.positions[i][k] * 0.001);
      EXPECT_NEAR(t.normals[i][k], loaded.normals[i][k], 1e-12);
    }
  }
  EXPECT_EQ(entry.scale, 0.001);
  EXPECT_FALSE(entry.fix_up);
  EXPECT_TRUE(std::holds_alternative<MeshCacheEntry::HullNotComputed>(entry.hull));
  EXPECT_FALSE(entry.topology);
}

TEST(MeshCache, NeutralTransformSharesTheDecodedMesh) {
  const MeshCacheEntry entry(tetrahedron(), asset_with(1.0));
  EXPECT_EQ(entry.transformed.get(), entry.raw.get());
  // A fix-up alone, even the identity, makes a copy.
  const MeshCacheEntry turned(tetrahedron(), asset_with(1.0, Quat{0, 0, 0, 1}));
  EXPECT_NE(turned.transformed.get(), turned.raw.get());
  EXPECT_EQ(*turned.transformed, *turned.raw);
}

TEST(MeshCache, FixUpAndScaleMatchTheExportBake) {
  const Quat quarter_z{0, 0, 0.7071068, 0.7071068};
  const MeshAsset asset = asset_with(2.0, quarter_z);
  const MeshCacheEntry entry(tetrahedron(), asset);
  const P3 corner = entry.transformed->positions[1];  // (1, 0, 0) before
  EXPECT_NEAR(corner[0], 0.0, 1e-6);
  EXPECT_NEAR(corner[1], 2.0, 1e-6);
  EXPECT_NEAR(corner[2], 0.0, 1e-6);
  // Bit for bit what the export writes for the same asset.
  EXPECT_EQ(*entry.transformed, bake_asset_transform(tetrahedron(), asset));
}

// A negative scale mirrors the mesh: the window's copy faces outward as the file did, so that its
// mass properties and its shading are the positive scale's.
TEST(MeshCache, AMirroringScaleKeepsTheMeshFacingOutward) {
  for (double scale : {-1.0, -0.001}) {
    const MeshCacheEntry entry(tetrahedron(), asset_with(scale));
    const MeshMassProperties mirrored = mass_properties(*entry.transformed, 1.0);
    const MeshMassProperties plain = mass_properties(*MeshCacheEntry(tetrahedron(), asset_with(-scale)).transformed, 1.0);
    EXPECT_FALSE(mirrored.inverted) << scale;
    EXPECT_DOUBLE_EQ(mirrored.volume, plain.volume);
  }
}

TEST(MeshCache, RefreshRebuildsOnlyOnARealChange) {
  MeshCacheEntry entry(tetrahedron(), asset_with(0.001));
  const auto fill_derived = [&] {
    entry.hull = entry.transformed;
    entry.topology = MeshTopology::build(*entry.transformed);
  };
  fill_derived();
  const SharedMesh before = entry.transformed;

  EXPECT_TRUE(entry.refresh(asset_with(0.01)));
  EXPECT_EQ(entry.scale, 0.01);
  EXPECT_NE(entry.transformed, before);
  EXPECT_DOUBLE_EQ(entry.transformed->positions[1][0], 0.01);
  EXPECT_EQ(entry.raw->positions[1][0], 1.0);
  EXPECT_TRUE(std::holds_alternative<MeshCacheEntry::HullNotComputed>(entry.hull));
  EXPECT_FALSE(entry.topology);

  fill_derived();
  const SharedMesh current = entry.transformed;
  EXPECT_FALSE(entry.refresh(asset_with(0.01)));
  EXPECT_EQ(entry.transformed, current);
  EXPECT_TRUE(std::holds_alternative<SharedMesh>(entry.hull));
  EXPECT_TRUE(entry.topology);

  // A new fix-up is a change too, and it is applied to the raw mesh, not on top.
  EXPECT_TRUE(entry.refresh(asset_with(0.01, Quat{0, 0, 0.7071068, 0.7071068})));
  EXPECT_EQ(*entry.transformed, bake_asset_transform(*entry.raw, asset_with(0.01, Quat{0, 0, 0.7071068, 0.7071068})));
}

TEST(MeshCache, MatchingComparesAsNumbers) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double entry_scale;
    std::optional<Quat> entry_fix;
    double asset_scale;
    std::optional<Quat> asset_fix;
    bool matches;
  };
  const Case cases[] = {
      {0.001, std::nullopt, 0.001, std::nullopt, true},
      {0.0, std::nullopt, -0.0, std::nullopt, true},
      {nan, std::nullopt, nan, std::nullopt, false},
      {1.0, std::nullopt, 1.0, Quat{0, 0, 0, 1}, false},
      {1.0, Quat{0, 0, 0, 1}, 1.0, std::nullopt, false},
      {1.0, Quat{0, 0, 0, 1}, 1.0, Quat{-0.0, 0, 0, 1}, true},
      {1.0, Quat{0, 0, 0, 1}, 1.0, Quat{0, 0, 1e-300, 1}, false},
      {1.0, Quat{nan, 0, 0, 1}, 1.0, Quat{nan, 0, 0, 1}, false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    MeshCacheEntry entry(tetrahedron(), asset_with(c.entry_scale, c.entry_fix));
    EXPECT_EQ(entry.matches(asset_with(c.asset_scale, c.asset_fix)), c.matches) << "case " << i;
    EXPECT_EQ(entry.refresh(asset_with(c.asset_scale, c.asset_fix)), !c.matches) << "case " << i;
  }
}

TEST(MeshCache, InsertHandsBackTheReplacedEntry) {
  MeshCache cache;
  EXPECT_FALSE(mesh_cache_insert(cache, MeshId(3), MeshCacheEntry(tetrahedron(), asset_with(1.0))));
  auto replaced = mesh_cache_insert(cache, MeshId(3), MeshCacheEntry(tetrahedron(), asset_with(0.5)));
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->scale, 1.0);
  ASSERT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache.at(MeshId(3)).scale, 0.5);
}

class MeshCacheLookup : public ::testing::Test {
 protected:
  testing::TempDir dir;
  gpu::RecordingDevice device;
  App app{device, nullptr, std::chrono::steady_clock::now(), nullptr};

  MeshId add_asset(const std::filesystem::path& path, double scale) {
    const MeshId id(*app.robot.alloc_id());
    MeshAsset asset;
    asset.path = path;
    asset.scale = scale;
    app.robot.assets[id] = asset;
    return id;
  }
};

TEST_F(MeshCacheLookup, ReadsOnceAndFollowsTheAsset) {
  const auto path = dir.write("tet.stl", write_binary_stl(tetrahedron()));
  const MeshId id = add_asset(path, 0.001);
  MeshCacheEntry* entry = app.mesh_cache_entry(id);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->scale, 0.001);

  // Once cached, the file is not needed again; a changed scale is applied on the next lookup.
  std::filesystem::remove(path);
  app.robot.assets[id].scale = 0.01;
  entry = app.mesh_cache_entry(id);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->scale, 0.01);
  EXPECT_DOUBLE_EQ(entry->transformed->bounds().max[0], 0.01);
}

TEST_F(MeshCacheLookup, NoEntryForAMissingAssetOrAnUnreadableFileAndNoMessage) {
  app.status = "left alone";
  EXPECT_EQ(app.mesh_cache_entry(MeshId(99)), nullptr);

  const auto path = dir.write("gone.stl", write_binary_stl(tetrahedron()));
  std::filesystem::remove(path);
  const MeshId gone = add_asset(path, 1.0);
  EXPECT_EQ(app.mesh_cache_entry(gone), nullptr);
  EXPECT_TRUE(app.mesh_cache.empty());
  EXPECT_EQ(app.status, "left alone");

  // A failed read is not remembered: the file is tried again on the next call.
  dir.write("gone.stl", write_binary_stl(tetrahedron()));
  EXPECT_NE(app.mesh_cache_entry(gone), nullptr);
}

}  // namespace
}  // namespace palvex
