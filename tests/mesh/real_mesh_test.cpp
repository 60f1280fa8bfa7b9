// Real-world meshes fetched by scripts/fetch-mesh-data.sh into the test-data directory; each
// test skips when its file is absent (an offline machine still runs everything else).
#include <gtest/gtest.h>

#include <filesystem>

#include "mesh/mass_properties.h"
#include "mesh/mesh_file.h"
#include "mesh/stl.h"

namespace palvex {
namespace {

namespace fs = std::filesystem;

fs::path data_file(const char* name) { return fs::path(PALVEX_TEST_DATA_DIR) / name; }

#define REQUIRE_DATA(path)                                                                   \
  if (!fs::exists(path)) GTEST_SKIP() << (path).string() << " absent (scripts/fetch-mesh-data.sh)"

TEST(RealMeshes, PterosaurBinaryStl) {
  const fs::path p = data_file("Pterosaur_FDM.stl");
  REQUIRE_DATA(p);
  auto r = load_mesh_file(p);
  ASSERT_TRUE(r.ok()) << r.error().to_string();
  EXPECT_EQ(r->triangle_count(), 201286u);
  EXPECT_EQ(r->positions.size(), 3u * 201286u);
  EXPECT_EQ(r->normals.size(), r->positions.size());
  // Written back and read again: the same mesh (the positions were f32 already).
  auto again = parse_stl(write_binary_stl(r.value()), "again.stl");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.value(), r.value());
  EXPECT_GT(mass_properties(r.value(), 1.0).volume, 0.0);
}

TEST(RealMeshes, BunnyObj) {
  const fs::path p = data_file("bunny.obj");
  REQUIRE_DATA(p);
  auto r = load_mesh_file(p);
  ASSERT_TRUE(r.ok()) << r.error().to_string();
  EXPECT_EQ(r->triangle_count(), 69666u);
  // No normals in the file: flat-shaded, three vertices per triangle.
  EXPECT_EQ(r->positions.size(), 3u * 69666u);
  EXPECT_EQ(r->normals.size(), r->positions.size());
  const Aabb box = r->bounds();
  EXPECT_LT(box.min[1], box.max[1]);
}

}  // namespace
}  // namespace palvex
