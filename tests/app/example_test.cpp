// The built-in example's shipped files: mesh shapes within their boxes, closed and outward.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "app/example_data.h"
#include "mesh/mass_properties.h"
#include "mesh/stl.h"
#include "mesh/tri_mesh.h"

namespace palvex {
namespace {

// Finds a shipped file by its exact name. A miss records a failure without stopping the test and
// returns the first file, so the caller still gets a usable reference; the list must not be empty.
const ExampleFile& file_named(std::string_view name) {
  for (const ExampleFile& f : example_files())
    if (f.name == name) return f;
  ADD_FAILURE() << "no example file " << name;
  return example_files().front();
}

// Copies the four bytes because floats in the file are not aligned: triangle 1 starts at byte 134,
// which is no multiple of 4. The caller keeps at + 4 within the view.
float f32_at(std::string_view b, size_t at) {
  float v = 0;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

// Binary STL decoded as written: one vertex per corner, the stored normals kept apart.
struct Stl {
  TriMesh mesh;
  // normals[t] belongs to triangle t of the mesh, as decode pushes both in the same turn of its
  // loop.
  std::vector<P3> normals;
};

// The checks are EXPECT because a function that returns a value cannot use ASSERT. With n = 108
// the size must be 84 + 5400 = 5484 bytes.
Stl decode(std::string_view b) {
  Stl s;
  uint32_t n = 0;
  std::memcpy(&n, b.data() + 80, 4);
  EXPECT_EQ(b.size(), 84u + 50u * n);
  // The second condition stops before a record that is cut off, so a short file fails the size
  // check above without a read past its end.
  for (uint32_t t = 0; t < n && 84 + 50 * (t + 1) <= b.size(); ++t) {
    const size_t at = 84 + 50 * t;
    s.normals.push_back({f32_at(b, at), f32_at(b, at + 4), f32_at(b, at + 8)});
    std::array<P3, 3> c;
    // The corners follow the 12-byte normal: the last coordinate starts at 12 + 24 + 8 = 44, which
    // leaves bytes 48 and 49.
    for (size_t k = 0; k < 3; ++k)
      for (size_t i = 0; i < 3; ++i) c[k][i] = f32_at(b, at + 12 + 12 * k + 4 * i);
    s.mesh.push_triangle(c[0], c[1], c[2]);
    EXPECT_EQ(b[at + 48], 0);
    EXPECT_EQ(b[at + 49], 0);
  }
  return s;
}

TEST(ExampleFiles, DocumentFirstThenTheFourMeshes) {
  ASSERT_EQ(example_files().size(), 5u);
  const char* names[] = {"arm.palvex", "base.stl", "shoulder.stl", "upper.stl", "fore.stl"};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(example_files()[i].name, names[i]);
}

TEST(ExampleFiles, MeshesAreClosedOutwardSolidsInTheirBoxes) {
  struct Case {
    const char* name;
    size_t triangles;
    Aabb box;
  } cases[] = {
      {"base.stl", 108, {{-30, -30, 0}, {30, 30, 60}}},
      {"shoulder.stl", 108, {{-10, -35, 60}, {10, 35, 103}}},
      {"upper.stl", 108, {{-10, -35, 95}, {10, 35, 203}}},
      {"fore.stl", 204, {{76, 58, 121}, {104, 82, 215}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string_view bytes = file_named(c.name).bytes;
    EXPECT_EQ(bytes.substr(0, 80), std::string(80, '\0'));
    const Stl stl = decode(bytes);
    ASSERT_EQ(stl.mesh.triangle_count(), c.triangles);
    EXPECT_EQ(stl.mesh.bounds(), c.box);
    // The program's own STL reader sees the same closed solid.
    auto loaded = parse_stl({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, c.name);
    ASSERT_TRUE(loaded.ok()) << loaded.error().to_string();
    EXPECT_EQ(loaded.value().bounds(), c.box);
    EXPECT_TRUE(mass_properties(loaded.value(), 1.0).closed);
    const MeshMassProperties mp = mass_properties(stl.mesh, 1.0);
    EXPECT_TRUE(mp.closed);
    EXPECT_FALSE(mp.inverted);
    // The bound is half the box: 0.5 · 60 · 60 · 60 = 108000 for base.stl.
    EXPECT_GT(mp.volume, 0.5 * (c.box.max[0] - c.box.min[0]) * (c.box.max[1] - c.box.min[1]) *
                             (c.box.max[2] - c.box.min[2]));
    for (size_t t = 0; t < stl.mesh.triangle_count(); ++t) {
      const auto [a, b, d] = stl.mesh.triangle(t);
      const P3 e1{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
      const P3 e2{d[0] - a[0], d[1] - a[1], d[2] - a[2]};
      const P3 cross{e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                     e1[0] * e2[1] - e1[1] * e2[0]};
      const P3 n = stl.normals[t];
      EXPECT_NEAR(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 1.0, 1e-6);
      // The sign alone matters, so the cross product is not normalised; a triangle without area
      // gives 0 and fails.
      const double along = n[0] * cross[0] + n[1] * cross[1] + n[2] * cross[2];
      EXPECT_GT(along, 0.0) << "triangle " << t << ": stored normal against the winding";
    }
  }
}

}  // namespace
}  // namespace palvex
