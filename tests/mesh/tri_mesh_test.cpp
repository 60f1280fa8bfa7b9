/*
 * Checks that a triangle mesh is accepted or refused as it should be, and that shading and moving
 * it give exact geometry. Validation hands back either the mesh or an error, and most checks on it
 * compare the error's text, so wording and order of checks are pinned together. Flat shading and
 * transforming change a mesh in place, and both must leave a zero normal where no direction
 * exists. Matrices are sixteen numbers in column order, with the translation in elements 12 to 14.
 */
#include "mesh/tri_mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace palvex {
namespace {

constexpr double NAN_VALUE = std::numeric_limits<double>::quiet_NaN();
constexpr double INF_VALUE = std::numeric_limits<double>::infinity();

// All n points lie at the origin: the cases built on this depend on how many vertices there are,
// not where they are.
TriMesh grid_of_points(size_t n) {
  TriMesh m;
  m.positions.assign(n, P3{0.0, 0.0, 0.0});
  return m;
}

// Turns success into "ok", so that one string comparison covers passing and failing cases.
std::string error_text(const Result<TriMesh, MeshError>& r) { return r.ok() ? "ok" : r.error().to_string(); }

// The texts are compared whole. An index of 4294967295, the largest 32-bit value, must print
// unsigned, and an empty extension still prints its dot.
TEST(MeshError, DisplayTexts) {
  struct Case {
    MeshError e;
    const char* text;
  } cases[] = {
      {{MeshError::Io{"a/b.stl", "No such file or directory (os error 2)"}},
       "a/b.stl: No such file or directory (os error 2)"},
      {{MeshError::Parse{"m.obj", "no faces"}}, "m.obj: no faces"},
      {{MeshError::UnsupportedFormat{"mesh.ply", "ply"}},
       "mesh.ply: unsupported format \".ply\" (STL and OBJ are supported)"},
      {{MeshError::UnsupportedFormat{"mesh", ""}}, "mesh: unsupported format \".\" (STL and OBJ are supported)"},
      {{MeshError::TooManyTriangles{"big.stl", 1048576}},
       "big.stl: 1048576 triangles, more than the 1048575 the viewport can pick"},
      {{MeshError::IndexCountNotMultipleOfThree{4}}, "index count 4 is not a multiple of three"},
      {{MeshError::IndexOutOfRange{4294967295u, 3}}, "index 4294967295 out of range for 3 vertices"},
      {{MeshError::NormalCountMismatch{2, 3}}, "2 normals for 3 vertices (expected none or one per vertex)"},
      {{MeshError::NoConvexHull{"fewer than four points"}}, "no convex hull: fewer than four points"},
      {{MeshError::NonFinitePosition{"x.stl", 7, {NAN_VALUE, -0.5, -INF_VALUE}}},
       "x.stl: vertex 7 has a non-finite position (NaN, -0.5, -inf)"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.e.to_string(), c.text);
}

// Rows with two faults show which one is reported. In the second row 9 is out of range for 3
// vertices, but the count of 4 wins; in the third, 5 is named rather than the later 4 or the
// single normal.
TEST(TriMeshValidate, ChecksInOrder) {
  struct Case {
    const char* what;
    size_t positions;
    size_t normals;
    std::vector<uint32_t> indices;
    const char* text;
  } cases[] = {
      {"empty mesh passes", 0, 0, {}, "ok"},
      {"multiple of three before range", 3, 0, {0, 1, 2, 9}, "index count 4 is not a multiple of three"},
      {"first bad index in list order, before normals", 3, 1, {0, 5, 2, 0, 4, 1},
       "index 5 out of range for 3 vertices"},
      {"normal count", 3, 2, {0, 1, 2}, "2 normals for 3 vertices (expected none or one per vertex)"},
      {"one normal per vertex passes", 3, 3, {0, 1, 2}, "ok"},
  };
  for (const Case& c : cases) {
    TriMesh m = grid_of_points(c.positions);
    m.normals.assign(c.normals, P3{0, 0, 1});
    m.indices = c.indices;
    EXPECT_EQ(error_text(TriMesh::validate(m, "m")), c.text) << c.what;
  }
}

TEST(TriMeshValidate, TriangleCap) {
  // One vertex is enough, since every index is 0 and repeated corners are not refused.
  TriMesh m = grid_of_points(1);
  m.indices.assign(3 * size_t{MAX_PICK_TRIANGLES}, 0);
  auto ok = TriMesh::validate(m, "cap.stl");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok.value().indices.size(), 3145725u);

  // One triangle over the cap: 3 * 1048576 = 3145728, still a multiple of three, so the earlier
  // count check cannot answer instead.
  m.indices.assign(3145728, 0);
  EXPECT_EQ(error_text(TriMesh::validate(m, "cap.stl")),
            "cap.stl: 1048576 triangles, more than the 1048575 the viewport can pick");
  // The normal count is checked before the cap.
  m.normals.assign(2, P3{});
  EXPECT_EQ(error_text(TriMesh::validate(m, "cap.stl")),
            "2 normals for 1 vertices (expected none or one per vertex)");
}

TEST(TriMeshValidate, RefusesNonFinitePositions) {
  for (double bad : {NAN_VALUE, INF_VALUE, -INF_VALUE}) {
    TriMesh m;
    m.push_triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    // push_triangle has added vertices 0 to 2, so this one is vertex 3 in the message.
    m.positions.push_back({0, bad, 0});  // unused by any triangle, still refused
    const std::string text = error_text(TriMesh::validate(m, "bad.stl"));
    // rfind from position 0 tests for a prefix. It stops before the bad coordinate, whose text
    // differs for each value in the loop.
    EXPECT_EQ(text.rfind("bad.stl: vertex 3 has a non-finite position (0, ", 0), 0u) << text;
  }
  TriMesh fine;
  fine.push_triangle({0, 0, 0}, {1e308, 0, 0}, {0, -1e-320, 0});  // huge and subnormal are finite
  EXPECT_TRUE(TriMesh::validate(fine, "f").ok());
}

TEST(TriMesh, ValidateReturnsTheSameMesh) {
  TriMesh m;
  m.push_triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  m.normals.assign(3, P3{0, 0, 1});
  auto r = TriMesh::validate(m, "m");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), m);
}

TEST(TriMesh, FlatShade) {
  TriMesh m;
  m.push_triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  EXPECT_EQ(m.indices, (std::vector<uint32_t>{0, 1, 2}));
  m.flat_shade();
  ASSERT_EQ(m.normals.size(), 3u);
  for (const P3& n : m.normals) EXPECT_EQ(n, (P3{0, 0, 1}));

  // Two triangles sharing an edge: six unshared vertices, indices 0..5, each its own normal.
  TriMesh shared;
  shared.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  shared.indices = {0, 1, 2, 0, 3, 1};
  shared.flat_shade();
  EXPECT_EQ(shared.positions, (std::vector<P3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 1}, {1, 0, 0}}));
  EXPECT_EQ(shared.indices, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
  // Vertices 0 and 3 are the first corners of the two triangles. For the second, the edges (0, 0,
  // 1) and (1, 0, 0) have the cross product (0, 1, 0), so corner order decides the sign.
  EXPECT_EQ(shared.normals[0], (P3{0, 0, 1}));
  EXPECT_EQ(shared.normals[3], (P3{0, 1, 0}));

  // Collinear corners give zero normals.
  TriMesh line;
  line.push_triangle({0, 0, 0}, {1, 1, 1}, {2, 2, 2});
  line.flat_shade();
  for (const P3& n : line.normals) EXPECT_EQ(n, (P3{0, 0, 0}));
}

TEST(TriMesh, NormalizeOrZero) {
  EXPECT_EQ(normalize_or_zero({0, 0, -2}), (P3{0, 0, -1}));
  EXPECT_EQ(normalize_or_zero({0, 0, 0}), (P3{0, 0, 0}));
  EXPECT_EQ(normalize_or_zero({INF_VALUE, 0, 0}), (P3{0, 0, 0}));
  EXPECT_EQ(normalize_or_zero({NAN_VALUE, 1, 0}), (P3{0, 0, 0}));
  EXPECT_EQ(normalize_or_zero({1e-320, 0, 0}), (P3{0, 0, 0}));  // 1/length overflows
}

TEST(TriMesh, TransformIsAffineAndNormalsUseThe3x3) {
  TriMesh m;
  m.positions = {{1, 1, 0}};
  const double s = 1 / std::sqrt(2.0);
  m.normals = {{s, s, 0}};
  m.indices = {};
  // Scale x by 2, translate by (1, 2, 3), and a w row that must be ignored.
  const Mat4 mat{2, 0, 0, 7, 0, 1, 0, 7, 0, 0, 1, 7, 1, 2, 3, 9};
  m.transform(mat);
  // The point (1, 1, 0) goes to (2 * 1 + 1, 1 + 2, 0 + 3). Dividing by w would give other numbers.
  EXPECT_EQ(m.positions[0], (P3{3, 3, 3}));
  // The direction (1, 1, 0) becomes (2, 1, 0) and is scaled back to unit length. An inverse
  // transpose would give (1, 2, 0) over the same root instead.
  EXPECT_NEAR(m.normals[0][0], 2 / std::sqrt(5.0), 1e-15);
  EXPECT_NEAR(m.normals[0][1], 1 / std::sqrt(5.0), 1e-15);
  EXPECT_EQ(m.normals[0][2], 0.0);

  TriMesh bare;
  bare.positions = {{1, 2, 3}};
  bare.transform(mat);
  // A mesh without normals gets none from a transform.
  EXPECT_TRUE(bare.normals.empty());

  TriMesh flat = m;
  // The zero 3x3 part flattens every normal to length zero, which must come out as zero and not as
  // NaN.
  flat.transform(Mat4{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
  EXPECT_EQ(flat.normals[0], (P3{0, 0, 0}));
}

TEST(Aabb, TransformedCornersOfARotatedBox) {
  const Aabb box{{-1, -1, -1}, {1, 1, 1}};
  const double c = std::cos(M_PI / 4), s = std::sin(M_PI / 4);
  const Mat4 rot{c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const Aabb r = box.transformed(rot);
  // This extreme comes from the corners with x = -1, y = 1. Turning only the min and max corners
  // would put both at x = 0 and lose the width.
  EXPECT_NEAR(r.min[0], -std::sqrt(2.0), 1e-15);
  EXPECT_NEAR(r.max[1], std::sqrt(2.0), 1e-15);
  EXPECT_EQ(r.min[2], -1.0);
  EXPECT_EQ(r.max[2], 1.0);
  Mat4 odd_w = rot;
  // Elements 3 and 15 belong to the w row, so the box must stay exactly the same.
  odd_w[3] = 5;
  odd_w[15] = 3;
  EXPECT_EQ(box.transformed(odd_w), r);
}

}  // namespace
}  // namespace palvex
