// Real-world meshes fetched by scripts/fetch-mesh-data.sh into the test-data directory, each
// checked against a reading of the file made here, apart from the loaders.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "mesh/mass_properties.h"
#include "mesh/mesh_file.h"
#include "mesh/stl.h"
#include "tests/mesh/qhull_oracle.h"
#include "tests/support/file_text.h"
#include "tests/support/real_data.h"

namespace palvex {
namespace {

using testing::file_bytes;

// The corners of a binary STL, triangle after triangle, decoded by hand.
std::vector<P3> binary_stl_corners(const std::vector<uint8_t>& b) {
  uint32_t n = 0;
  std::memcpy(&n, b.data() + 80, 4);  // little-endian, like the test machine
  std::vector<P3> out;
  for (size_t t = 0; t < n; ++t) {
    for (int c = 0; c < 3; ++c) {
      P3 p;
      for (int k = 0; k < 3; ++k) {
        float f;
        std::memcpy(&f, b.data() + 84 + 50 * t + 12 + 12 * c + 4 * k, 4);
        p[k] = f;
      }
      out.push_back(p);
    }
  }
  return out;
}

// The corners of an OBJ of "v x y z" and "f a b c" lines, face after face.
std::vector<P3> simple_obj_corners(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::vector<P3> vertices, corners;
  std::string line;
  auto number = [](const std::string& word) {
    double v = 0;
    std::from_chars(word.data(), word.data() + word.size(), v);
    return v;
  };
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string tag, a, b, c;
    words >> tag >> a >> b >> c;
    if (tag == "v") vertices.push_back({number(a), number(b), number(c)});
    if (tag == "f") {
      for (const std::string* w : {&a, &b, &c}) corners.push_back(vertices.at(std::stoul(*w) - 1));
    }
  }
  return corners;
}

// Both meshes are closed surfaces wound outwards: the mass properties see a closed solid whose
// volume is the one summed here another way, and which fits in its bounding box and its hull.
void expect_solid(const TriMesh& mesh) {
  const MeshMassProperties mp = mass_properties(mesh, 2.0);
  EXPECT_TRUE(mp.closed);
  EXPECT_FALSE(mp.inverted);
  const double volume = test::enclosed_volume(mesh);
  EXPECT_NEAR(mp.volume, volume, 1e-9 * volume);
  EXPECT_NEAR(mp.mass, 2.0 * volume, 2e-9 * volume);
  P3 lo = mesh.positions[0], hi = lo;
  for (const P3& p : mesh.positions) {
    for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], p[k]), hi[k] = std::max(hi[k], p[k]);
  }
  const Aabb box = mesh.bounds();
  EXPECT_EQ(box.min, lo);
  EXPECT_EQ(box.max, hi);
  for (int k = 0; k < 3; ++k) {
    EXPECT_GT(mp.center_of_mass[k], lo[k]);
    EXPECT_LT(mp.center_of_mass[k], hi[k]);
  }
  const auto hull = test::qhull_hull(mesh.positions);
  ASSERT_TRUE(hull.has_value());
  EXPECT_LT(mp.volume, hull->volume);
}

TEST(RealMeshes, PterosaurBinaryStl) {
  const auto p = test::real_data("Pterosaur_FDM.stl");
  PALVEX_REQUIRE_MESH_DATA(p);
  auto r = load_mesh_file(p);
  ASSERT_TRUE(r.ok()) << r.error().to_string();
  EXPECT_EQ(r->triangle_count(), 201286u);
  EXPECT_EQ(r->positions, binary_stl_corners(file_bytes(p)));
  EXPECT_EQ(r->normals.size(), r->positions.size());
  // Written back and read again: the same mesh (the positions were f32 already).
  auto again = parse_stl(write_binary_stl(r.value()), "again.stl");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.value(), r.value());
  expect_solid(r.value());
}

TEST(RealMeshes, BunnyObj) {
  const auto p = test::real_data("bunny.obj");
  PALVEX_REQUIRE_MESH_DATA(p);
  auto r = load_mesh_file(p);
  ASSERT_TRUE(r.ok()) << r.error().to_string();
  EXPECT_EQ(r->triangle_count(), 69666u);
  // No normals in the file: flat-shaded, three vertices per triangle.
  EXPECT_EQ(r->positions, simple_obj_corners(p));
  EXPECT_EQ(r->normals.size(), r->positions.size());
  expect_solid(r.value());
}

}  // namespace
}  // namespace palvex
