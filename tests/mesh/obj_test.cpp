#include "mesh/obj.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/comma_locale.h"
#include "tests/support/temp_dir.h"

namespace palvex {
namespace {

std::span<const uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

Result<TriMesh, MeshError> load(std::string_view s) { return parse_obj(bytes(s), "m.obj"); }

std::string error_text(std::string_view s) {
  auto r = load(s);
  return r.ok() ? "ok" : r.error().to_string();
}

const char SQUARE[] = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";

TEST(ObjRead, QuadSplitsIntoTwoTrianglesAndPolygonsIntoFans) {
  auto quad = read_obj_models(bytes(std::string(SQUARE) + "f 1 2 3 4\n"));
  ASSERT_TRUE(quad.ok());
  ASSERT_EQ(quad->size(), 1u);
  EXPECT_EQ(quad->at(0).indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
  EXPECT_TRUE(quad->at(0).normals.empty());

  auto pentagon = read_obj_models(bytes("v 0 0 0\nv 1 0 0\nv 2 1 0\nv 1 2 0\nv 0 1 0\nf 1 2 3 4 5\n"));
  ASSERT_TRUE(pentagon.ok());
  EXPECT_EQ(pentagon->at(0).indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 0, 3, 4}));

  // With no normals in the file the quad is flat-shaded: six vertices with its face normal.
  auto mesh = load(std::string(SQUARE) + "f 1 2 3 4\n");
  ASSERT_TRUE(mesh.ok()) << mesh.error().to_string();
  EXPECT_EQ(mesh->positions,
            (std::vector<P3>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}, {1, 1, 0}, {0, 1, 0}}));
  EXPECT_EQ(mesh->normals, std::vector<P3>(6, P3{0, 0, 1}));
  EXPECT_EQ(mesh->indices, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
}

TEST(ObjRead, SingleIndexVerticesInOrderOfFirstUse) {
  // Corners 3/1 and 3/2 share a position but not a texcoord: two vertices. Negative indices
  // count back from the last element read so far.
  auto r = read_obj_models(bytes("v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 1\n"
                                 "f 3/1 1/1 2/1\nf -1/-1 -3/1 -2/2\nf 2/2 3/2 3/1\n"));
  ASSERT_TRUE(r.ok());
  const ObjModel& m = r->at(0);
  EXPECT_EQ(m.positions, (std::vector<P3>{{0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}}));
  EXPECT_EQ(m.indices, (std::vector<uint32_t>{0, 1, 2, 3, 1, 4, 4, 3, 0}));
}

TEST(ObjRead, FourthCoordinateDividesThePosition) {
  auto r = read_obj_models(bytes("v 2 4 6 2\nv 1 0 0 0.5\nv 0 1 0 -1\nf 1 2 3\n"));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->at(0).positions, (std::vector<P3>{{1, 2, 3}, {2, 0, 0}, {-0.0, -1, -0.0}}));
  // Vertex colours are accepted and not used.
  auto colours = read_obj_models(bytes("v 0 0 0 1 0 0\nv 1 0 0 0 1 0\nv 0 1 0 0 0 1\nf 1 2 3\n"));
  ASSERT_TRUE(colours.ok());
  EXPECT_EQ(colours->at(0).positions[1], (P3{1, 0, 0}));
}

TEST(ObjLoad, ModelsMergeWithFileNormalsWhenEveryModelHasThem) {
  const std::string two = "o a\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 2\nvn 0 0 0\nf 1//1 2//1 3//2\n"
                          "o b\nv 0 0 1\nv 1 0 1\nv 0 1 1\nvn 3 0 4\nf 4//3 5//3 6//3\n";
  auto r = load(two);
  ASSERT_TRUE(r.ok()) << r.error().to_string();
  EXPECT_EQ(r->positions.size(), 6u);
  EXPECT_EQ(r->indices, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
  ASSERT_EQ(r->normals.size(), 6u);
  EXPECT_EQ(r->normals[0], (P3{0, 0, 1}));
  EXPECT_EQ(r->normals[2], (P3{0, 0, 0}));
  EXPECT_NEAR(r->normals[3][0], 0.6, 1e-15);
  EXPECT_NEAR(r->normals[3][2], 0.8, 1e-15);

  // Only the second model has normals: the merged mesh is flat-shaded, file normals unused.
  const std::string half = "o a\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"
                           "o b\nv 0 0 1\nv 0 1 1\nv 1 0 1\nvn 1 0 0\nf 4//1 5//1 6//1\n";
  auto flat = load(half);
  ASSERT_TRUE(flat.ok()) << flat.error().to_string();
  EXPECT_EQ(flat->positions.size(), 6u);
  EXPECT_EQ(flat->normals[0], (P3{0, 0, 1}));
  EXPECT_EQ(flat->normals[3], (P3{0, 0, -1}));

  // A corner without a normal inside an otherwise normal model also means flat shading.
  auto mixed = load("v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 1 0 0\nf 1//1 2 3//1\n");
  ASSERT_TRUE(mixed.ok());
  EXPECT_EQ(mixed->normals[1], (P3{0, 0, 1}));
}

TEST(ObjLoad, IgnoredStatements) {
  // Groups without faces, points, lines, smoothing, comments, materials (never opened), CRLF.
  const std::string s =
      "# comment\r\nmtllib does-not-exist.mtl\r\nmtllib\r\ng empty\r\no\r\nv 0 0 0 # trailing comment\r\n"
      "v 1 0 0\r\nv 0 1 0\r\nvt 0.5 0.5 not-used\r\nvt 0 1 0\r\np 1\r\nl 1 2\r\ns off\r\nusemtl missing\r\n"
      "\r\n   \r\nf 1/1 2/2 3/1/\r\n";
  auto r = load(s);
  ASSERT_TRUE(r.ok()) << r.error().to_string();
  EXPECT_EQ(r->triangle_count(), 1u);
}

// A carriage return alone ends a line as a line feed and the pair do, in any mix.
TEST(ObjLoad, LoneCarriageReturnsEndLines) {
  const std::string lf = "# square\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0 # last\n\nf 1 2 3 4\n";
  std::string cr = lf;
  for (char& c : cr) c = c == '\n' ? '\r' : c;
  const std::string files[] = {
      cr,
      cr.substr(0, cr.size() - 1),  // no ending after the last line
      "# square\rv 0 0 0\r\nv 1 0 0\r\r\nv 1 1 0\nv 0 1 0 # last\r\rf 1 2 3 4",
  };
  const auto want = load(lf);
  ASSERT_TRUE(want.ok()) << want.error().to_string();
  ASSERT_EQ(want->triangle_count(), 2u);
  for (const std::string& file : files) {
    const auto r = load(file);
    ASSERT_TRUE(r.ok()) << r.error().to_string();
    EXPECT_EQ(r.value(), want.value());
  }
  // Each line is read on its own: a bad one is named by its own error.
  EXPECT_EQ(error_text("v 0 0 0\rv 1 0\rv 0 1 0\rf 1 2 3\r"), "m.obj: position parse error");
}

TEST(ObjLoad, TexcoordAndNormalIndicesWithoutThoseLists) {
  // With no vt or vn in the file their indices are not checked and give no normals, but still
  // tell vertices apart (single index: the whole position/texcoord/normal combination).
  auto r = read_obj_models(bytes("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1/5/9 2/5/9 3/5/9\nf 1/5/8 2/5/9 3/5/9\n"));
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->at(0).normals.empty());
  EXPECT_EQ(r->at(0).positions.size(), 4u);
  EXPECT_EQ(r->at(0).indices, (std::vector<uint32_t>{0, 1, 2, 3, 1, 2}));

  // A normal index of 0 stands for none: that corner has no normal, so the mesh is flat-shaded.
  auto flat = load("v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 1 0 0\nf 1//0 2//1 3//1\n");
  ASSERT_TRUE(flat.ok()) << flat.error().to_string();
  EXPECT_EQ(flat->normals, std::vector<P3>(3, P3{0, 0, 1}));
  EXPECT_EQ(error_text("v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nf 1/0 2/1 3/1\n"), "ok");
}

TEST(ObjLoad, NoFaces) {
  // Faces of one or two corners are point and line elements: skipped, their indices unchecked.
  for (const char* s : {"", "v 0 0 0\nv 1 0 0\nv 0 1 0\n", "v 0 0 0\nv 1 0 0\np 1\nl 1 2\n", "# nothing\n",
                        "v 0 0 0\nv 1 0 0\nf 1\nf 1 2\nf 1 9\nf 7\n"}) {
    EXPECT_EQ(error_text(s), "m.obj: no faces") << s;
  }
}

TEST(ObjLoad, ReaderErrorTexts) {
  const std::string tri = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
  struct Case {
    std::string text;
    const char* error;
  } cases[] = {
      {tri + "f 1 2 4\n", "face vertex index out of bounds"},
      {tri + "f 1 2 -4\n", "face vertex index out of bounds"},
      {tri + "f 1 2 2147483649\n", "face vertex index out of bounds"},
      {tri + "f 1 2 9223372036854775807\n", "face vertex index out of bounds"},
      // 0 (and -0) count as the index before the first element; an empty position slot too.
      {tri + "f 1 2 0\n", "face vertex index out of bounds"},
      {tri + "f 1 -0 2\n", "face vertex index out of bounds"},
      {tri + "f /1 2 3\n", "face vertex index out of bounds"},
      {tri + "vt 0 0\nf 1/2 2 3\n", "face texcoord index out of bounds"},
      {tri + "vt 0 0\nf 1/-3 2 3\n", "face texcoord index out of bounds"},
      {tri + "vn 0 0 1\nf 1//2 2 3\n", "face normal index out of bounds"},
      // Some vertices with a colour and a face on one without.
      {"v 0 0 0 1 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", "face vertex color index out of bounds"},
      // Beyond a 64-bit signed index the word is no index at all.
      {tri + "f 1 2 9223372036854775808\n", "face parse error"},
      {tri + "f 1 2 99999999999999999999999\n", "face parse error"},
      {tri + "f 1 2 x\n", "face parse error"},
      {tri + "f 1 2 +\n", "face parse error"},
      {tri + "f 1/2/3/4 2 3\n", "face parse error"},
      {tri + "f 1 2 3.0\n", "face parse error"},
      // A face without corners fails where the model is put together, in face order, after the
      // parse errors of every line that precedes that point.
      {tri + "f\n", "invalid polygon"},
      {tri + "f\nf 1 2 4\n", "invalid polygon"},
      {tri + "f 1 2 4\nf\n", "face vertex index out of bounds"},
      {tri + "f\nv 0 0 x\n", "position parse error"},
      {tri + "f\no next\nv 0 0 x\n", "invalid polygon"},
      {"v 0 0\n", "position parse error"},
      {"v 0 0 zero\n", "position parse error"},
      {"v 0 0 0 0\n", "scaling (w) by zero"},
      {"v 0 0 0 1 1\n", "color parse error (too many or too few components)"},
      {"v 0 0 0 1 1 x\n", "color parse error (too many or too few components)"},
      {"vn 0 0\n", "normal parse error"},
      {"vt 0 x\n", "texcoord parse error"},
      {"vt 0.5\n", "texcoord parse error"},
      {"vt\n", "texcoord parse error"},
      {"usemtl\n", "material parse error"},
      {tri + "g x\n\xff\xfe\nf 1 2 3\n", "read error"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_text(c.text), std::string("m.obj: ") + c.error) << c.text;
}

TEST(ObjLoad, MeshCheckErrors) {
  EXPECT_EQ(error_text("v 0 0 0\nv nan 0 0\nv 0 1 0\nf 1 2 3\n"), "m.obj: vertex 1 has a non-finite position (NaN, 0, 0)");
  EXPECT_EQ(error_text("v 0 0 0\nv 1e400 0 0\nv 0 1 0\nvn 0 0 1\nf 1//1 2//1 3//1\n"),
            "m.obj: vertex 1 has a non-finite position (inf, 0, 0)");
}

TEST(ObjLoad, NumbersIgnoreTheLocale) {
  testing::CommaLocale comma;
  if (!comma.active()) GTEST_SKIP() << "no locale with a decimal comma could be made";
  auto r = load("v 0.5 0 0\nv 1.25 0 0\nv 0 1 0\nf 1 2 3\n");
  ASSERT_TRUE(r.ok()) << r.error().to_string();
  EXPECT_EQ(r->positions[0][0], 0.5);
  EXPECT_EQ(r->positions[1][0], 1.25);
  EXPECT_EQ(error_text("v 0,5 0 0\n"), "m.obj: position parse error");
}

TEST(ObjLoad, FromAFile) {
  testing::TempDir dir;
  const auto p = dir.write("cube.obj", std::string_view("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"));
  auto r = load_obj_mesh(p);
  ASSERT_TRUE(r.ok()) << r.error().to_string();
  EXPECT_EQ(r->positions.size(), 3u);
  EXPECT_EQ(load_obj_mesh(dir.path() / "no.obj").error().to_string(),
            (dir.path() / "no.obj").string() + ": No such file or directory (os error 2)");
}

}  // namespace
}  // namespace palvex
