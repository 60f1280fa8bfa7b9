#include "mesh/stl.h"

#include <gtest/gtest.h>

#include <bit>
#include <cctype>
#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/file_bytes.h"
#include "mesh/topology.h"

#include "tests/support/comma_locale.h"
#include "tests/mesh/mesh_fixtures.h"
#include "tests/support/temp_dir.h"

namespace palvex {
namespace {

using Bytes = std::vector<uint8_t>;

void put_u32(Bytes* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void put_f32(Bytes* b, size_t at, float f) { put_u32(b, at, std::bit_cast<uint32_t>(f)); }
float get_f32(const Bytes& b, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t(b[at + i]) << (8 * i);
  return std::bit_cast<float>(v);
}

// A binary STL of the facets with a stored normal of (0, 0, -1) each; `header` starts the
// 80-byte header, `count` overrides the stored count.
Bytes binary_stl(const std::vector<Facet>& facets, std::string_view header = "",
                 std::optional<uint32_t> count = std::nullopt) {
  Bytes b(84 + 50 * facets.size(), 0);
  std::memcpy(b.data(), header.data(), header.size());
  put_u32(&b, 80, count.value_or(static_cast<uint32_t>(facets.size())));
  for (size_t i = 0; i < facets.size(); ++i) {
    const size_t rec = 84 + 50 * i;
    put_f32(&b, rec + 8, -1.0f);
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 3; ++k) put_f32(&b, rec + 12 + 12 * c + 4 * k, static_cast<float>(facets[i][c][k]));
    b[rec + 48] = 0xAB;  // attribute bytes are ignored
  }
  return b;
}

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

std::string load_text(const Bytes& b) {
  auto r = parse_stl(b, "m.stl");
  return r.ok() ? "ok" : r.error().to_string();
}

const std::vector<Facet> TETRA = {
    {P3{0, 0, 0}, P3{0, 1, 0}, P3{1, 0, 0}},
    {P3{0, 0, 0}, P3{1, 0, 0}, P3{0, 0, 1}},
    {P3{0, 0, 0}, P3{0, 0, 1}, P3{0, 1, 0}},
    {P3{1, 0, 0}, P3{0, 1, 0}, P3{0, 0, 1}},
};

// One ASCII solid of the facets; `first_line` is its "solid ..." line.
std::string ascii_stl(const std::vector<Facet>& facets, std::string_view first_line = "solid tetra\n") {
  std::string s(first_line);
  for (const Facet& f : facets) {
    s += "  facet normal 0 0 0\n    outer loop\n";
    for (const P3& p : f) {
      s += "      vertex " + std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]) + "\n";
    }
    s += "    endloop\n  endfacet\n";
  }
  return s + "endsolid tetra\n";
}

TEST(StlRead, OneBinaryTriangleIsFlatShadedFromItsCorners) {
  auto r = parse_stl(binary_stl({{P3{0, 0, 0}, P3{1, 0, 0}, P3{0, 1, 0}}}), "m.stl");
  ASSERT_TRUE(r.ok()) << r.error().to_string();
  EXPECT_EQ(r->positions, (std::vector<P3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
  EXPECT_EQ(r->normals, (std::vector<P3>{{0, 0, 1}, {0, 0, 1}, {0, 0, 1}}));
  EXPECT_EQ(r->indices, (std::vector<uint32_t>{0, 1, 2}));
}

TEST(StlRead, AsciiAndBinaryOfTheSameSolidAreEqual) {
  auto a = parse_stl(text(ascii_stl(TETRA)), "t.stl");
  auto b = parse_stl(binary_stl(TETRA), "t.stl");
  auto solid_header = parse_stl(binary_stl(TETRA, "solid tetra exported"), "t.stl");
  ASSERT_TRUE(a.ok()) << a.error().to_string();
  ASSERT_TRUE(b.ok()) << b.error().to_string();
  ASSERT_TRUE(solid_header.ok()) << solid_header.error().to_string();
  EXPECT_EQ(a.value(), b.value());
  EXPECT_EQ(solid_header.value(), b.value());
  EXPECT_EQ(a->positions.size(), 12u);
  // Shared corners stay unshared: three vertices per facet.
  EXPECT_EQ(a->positions[0], a->positions[3]);
}

TEST(StlRead, AsciiDetailsThatStillLoad) {
  const std::string cases[] = {
      // CRLF lines, blank lines, tabs and odd spacing, numbers in every spelling.
      "solid x\r\n\r\n facet\tnormal 0 0 1\r\n outer   loop\r\n vertex 0 0 0\r\n vertex 1.e0 +0 -0\r\n"
      " vertex .0 1E+0 0.0e-5\r\n endloop\r\n endfacet\r\nendsolid\r\n",
      // A nameless solid, and white space after the last endsolid.
      "solid \nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\n"
      "endsolid x\n\n \t\r\n  ",
      // The bare word on the first line, with or without white space after it.
      "solid\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\n"
      "endsolid\n",
      "solid \t\r\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\n"
      "endsolid",
  };
  for (const std::string& s : cases) {
    auto r = parse_stl(text(s), "m.stl");
    ASSERT_TRUE(r.ok()) << r.error().to_string();
    EXPECT_EQ(r->positions[2][1], 1.0);
    EXPECT_EQ(r->normals[0], (P3{0, 0, 1}));
  }
}

TEST(StlRead, EdgeFilesOfTheFormat) {
  struct Case {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"", "m.stl: not binary STL (0 bytes is shorter than the 84-byte header)"},
      {"soli", "m.stl: not binary STL (4 bytes is shorter than the 84-byte header)"},
      // The bare word is a nameless ASCII solid that ends before its first facet.
      {"solid",
       "m.stl: not ASCII STL (EOF while expecting facet or endsolid.) and not binary STL (5 bytes is shorter than "
       "the 84-byte header)"},
      {"solid part\nendsolid part\n",
       "m.stl: not ASCII STL (no facets) and not binary STL (25 bytes is shorter than the 84-byte header)"},
  };
  for (const Case& c : cases) EXPECT_EQ(load_text(text(c.bytes)), c.text) << c.bytes;
}

// The ASCII parser's failure texts, as they stand in the first parentheses.
TEST(StlRead, AsciiFailureTexts) {
  const std::string start = "solid x\nfacet normal 0 0 1\nouter loop\n";
  const std::string corners = "vertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\n";
  struct Case {
    std::string bytes;
    std::string failure;
  } cases[] = {
      {"solid x\n", "EOF while expecting facet or endsolid."},
      {start + corners + "endloop\nendfacet\n", "EOF while expecting facet or endsolid."},
      {"solid x\nfacet normal 0 0\n", "invalid facet header: [\"facet\", \"normal\", \"0\", \"0\"]"},
      {"solid x\nfacets normal 0 0 1\n", "invalid facet header: [\"facets\", \"normal\", \"0\", \"0\", \"1\"]"},
      {"solid x\nfacet normal 0 0 1\nouter lop\n", "expected [\"outer\", \"loop\"], got [\"outer\", \"lop\"]"},
      {"solid x\nfacet normal 0 0 1\n", "EOF while expecting [\"outer\", \"loop\"]"},
      {start + "vertex 0 0\n", "vertex f32 f32 f32, got [\"vertex\", \"0\", \"0\"]"},
      {start + "vertex 0 0 0\n", "EOF while expecting vertex"},
      {start + corners, "EOF while expecting [\"endloop\"]"},
      {start + corners + "endloop\n", "EOF while expecting [\"endfacet\"]"},
      {start + corners + "endloop\nend facet\n", "expected [\"endfacet\"], got [\"end\", \"facet\"]"},
      {start + "vertex 0 inf 0\n", "expected finite f32, got inf which is Infinite"},
      {start + "vertex 0 -Infinity 0\n", "expected finite f32, got -inf which is Infinite"},
      {start + "vertex NaN 0 1\n", "expected finite f32, got NaN which is Nan"},
      {start + "vertex 0 0 1e39\n", "expected finite f32, got inf which is Infinite"},
      // A normal that is not finite is not used, but corners that are not stay refused.
      {"solid x\nfacet normal nan nan nan\nouter loop\nvertex 0 -nan 0\n", "expected finite f32, got NaN which is Nan"},
      {"solid x\nfacet normal 0 0 1,5\n", "invalid float literal"},
      {"solid x\nfacet normal 0 0 1e\n", "invalid float literal"},
      {"solid x\nfacet normal 0 0 0x10\n", "invalid float literal"},
      {start + "vertex \xc3\x28 0 0\n", "stream did not contain valid UTF-8"},
      {"solid x\nfacet normal 0 0 1\nouter \"lo\\op\"\x01\n",
       "expected [\"outer\", \"loop\"], got [\"outer\", \"\\\"lo\\\\op\\\"\\u{1}\"]"},
      // After an endsolid only another solid or white space may follow.
      {start + corners + "endloop\nendfacet\nendsolid x\ngarbage here\n",
       "invalid solid header: [\"garbage\", \"here\"]"},
      {start + corners + "endloop\nendfacet\nendsolid x\n\xff\xfe", "stream did not contain valid UTF-8"},
      {start + corners + "endloop\nendfacet\nendsolid x\nsolid y\n", "EOF while expecting facet or endsolid."},
      {"solid\n", "EOF while expecting facet or endsolid."},
  };
  for (const Case& c : cases) {
    const std::string got = load_text(text(c.bytes));
    const std::string want = "m.stl: not ASCII STL (" + c.failure + ") and not binary STL (";
    EXPECT_EQ(got.substr(0, want.size()), want) << c.bytes;
  }
}

// Files other readers take: normals that are not finite, keywords in any case, solid names
// that are not text. Each reads as the plain file does.
TEST(StlRead, TextThatOtherReadersTake) {
  const std::string plain = ascii_stl(TETRA);
  auto replaced = [](std::string s, std::string_view from, std::string_view to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
      s.replace(at, from.size(), to);
    }
    return s;
  };
  std::string upper = plain;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string latin1_name = replaced(plain, "tetra", "t\xe9tra");  // ISO 8859-1, not UTF-8
  const std::string files[] = {
      replaced(plain, "normal 0 0 0", "normal nan nan nan"),
      replaced(plain, "normal 0 0 0", "normal -nan inf -1e39"),
      upper,
      replaced(replaced(replaced(plain, "facet normal", "Facet Normal"), "outer loop", "Outer Loop"), "endloop",
               "EndLoop"),
      latin1_name,
      // Another solid after the first, named the same way.
      latin1_name + "solid \xff\xfe\nendsolid \xff\n",
      replaced(replaced(upper, "NORMAL 0 0 0", "NORMAL NAN NAN NAN"), "TETRA", "\xc3\x28"),
  };
  const auto want = parse_stl(text(plain), "m.stl");
  ASSERT_TRUE(want.ok()) << want.error().to_string();
  for (const std::string& file : files) {
    const auto r = parse_stl(text(file), "m.stl");
    ASSERT_TRUE(r.ok()) << r.error().to_string() << "\n" << file;
    EXPECT_EQ(r.value(), want.value()) << file;
  }

  // Only the solid lines may hold bytes that are not text.
  const std::string refused = "m.stl: not ASCII STL (stream did not contain valid UTF-8) and not binary STL (";
  EXPECT_EQ(load_text(text(replaced(plain, "endloop", "endloop \xe9"))).substr(0, refused.size()), refused);
}

// A binary header in capitals keeps the road a binary file takes: only a capital "SOLID" line
// followed by a facet or the end of the solid is text.
TEST(StlRead, CapitalSolidHeaderOfABinaryFileStaysBinary) {
  for (std::string_view header : {"SOLIDWORKS export", "SOLID part\n", "Solid\n", "SOLID part\nexported by CAD\n"}) {
    const auto exact = parse_stl(binary_stl(TETRA, header), "m.stl");
    ASSERT_TRUE(exact.ok()) << exact.error().to_string();
    EXPECT_EQ(exact->triangle_count(), 4u);
    Bytes longer = binary_stl(TETRA, header);
    longer.push_back(0);
    EXPECT_EQ(load_text(longer), "m.stl: not binary STL (header says 4 facets (284 bytes) but the file is 285 bytes)")
        << header;
  }
}

// Exporters write one solid per part: every solid's facets count, in file order.
TEST(StlRead, AsciiSolidsFollowOneAnother) {
  const TriMesh box = test::box_mesh({1, 2, 3}, {0.5, -1, 2});
  std::vector<Facet> facets;
  for (size_t t = 0; t < box.triangle_count(); ++t) facets.push_back(box.triangle(t));
  const std::vector<Facet> first(facets.begin(), facets.begin() + 2), rest(facets.begin() + 2, facets.end());
  const std::string empty = "solid nothing\nendsolid nothing\n";
  const std::string files[] = {
      ascii_stl(first, "solid a\n") + ascii_stl(rest, "solid b\n"),
      ascii_stl(first, "solid\n") + "\n\n" + ascii_stl(rest, "  solid \r\n") + "\n",
      empty + ascii_stl(first) + empty + ascii_stl(rest) + empty,
  };
  const auto one = parse_stl(text(ascii_stl(facets)), "m.stl");
  ASSERT_TRUE(one.ok()) << one.error().to_string();
  ASSERT_EQ(one->triangle_count(), 12u);
  for (const std::string& file : files) {
    const auto r = parse_stl(text(file), "m.stl");
    ASSERT_TRUE(r.ok()) << r.error().to_string();
    EXPECT_EQ(r.value(), one.value()) << file;
  }
  EXPECT_EQ(load_text(text(empty + empty)),
            "m.stl: not ASCII STL (no facets) and not binary STL (62 bytes is shorter than the 84-byte header)");
}

TEST(StlRead, BinaryLengthMustMatchTheCount) {
  Bytes two = binary_stl(TETRA, "", 2);  // count 2, four records: 284 bytes
  two.resize(185);
  EXPECT_EQ(load_text(two), "m.stl: not binary STL (header says 2 facets (184 bytes) but the file is 185 bytes)");

  Bytes empty = binary_stl({});
  auto r = parse_stl(empty, "m.stl");
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->positions.empty() && r->indices.empty() && r->normals.empty());

  // A count of four billion in a short file: refused from the length alone.
  Bytes liar = binary_stl(TETRA, "", 0xFFFFFFFFu);
  EXPECT_EQ(load_text(liar),
            "m.stl: not binary STL (header says 4294967295 facets (214748364834 bytes) but the file is 284 bytes)");
}

TEST(StlRead, SolidHeaderWithoutBlankTakesTheReadersBinaryRoad) {
  // First line "solid" and more without a blank: the text attempt's binary parser trusts the
  // count and accepts trailing bytes, which the exact-length binary attempt would refuse.
  Bytes b = binary_stl(TETRA, "solidity\n");
  b.resize(b.size() + 7, 0x55);
  auto r = parse_stl(b, "m.stl");
  ASSERT_TRUE(r.ok()) << r.error().to_string();
  EXPECT_EQ(r->triangle_count(), 4u);

  // A bare "solid" line is ASCII: that attempt fails, and only the exact length loads.
  Bytes bare = binary_stl(TETRA, "solid\n");
  const auto exact = parse_stl(bare, "m.stl");
  ASSERT_TRUE(exact.ok()) << exact.error().to_string();
  EXPECT_EQ(exact.value(), r.value());
  bare.push_back(0);
  EXPECT_EQ(load_text(bare),
            "m.stl: not ASCII STL (stream did not contain valid UTF-8) and not binary STL (header says 4 facets (284 "
            "bytes) but the file is 285 bytes)");

  Bytes lying = binary_stl(TETRA, "solidity", 5);
  EXPECT_EQ(load_text(lying),
            "m.stl: not ASCII STL (failed to fill whole buffer) and not binary STL (header says 5 facets (334 bytes) "
            "but the file is 284 bytes)");

  // No triangle on the reader's road: the exact-length binary attempt still reads the empty mesh.
  EXPECT_EQ(load_text(binary_stl({}, "solidity")), "ok");
  Bytes none_long = binary_stl({}, "solidity");
  none_long.push_back(0);
  EXPECT_EQ(load_text(none_long),
            "m.stl: not ASCII STL (no facets) and not binary STL (header says 0 facets (84 bytes) but the file is 85 "
            "bytes)");
}

TEST(StlRead, NonFiniteBinaryCoordinatesAreRefusedByTheMeshCheck) {
  std::vector<Facet> f = {{P3{0, 0, 0}, P3{1, 0, 0}, P3{0, 1, 0}}};
  Bytes b = binary_stl(f);
  put_f32(&b, 84 + 12 + 12 + 4, std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(load_text(b), "m.stl: vertex 1 has a non-finite position (1, NaN, 0)");
  put_f32(&b, 84 + 12 + 12 + 4, 0.0f);
  put_f32(&b, 84 + 12 + 24 + 8, -std::numeric_limits<float>::infinity());
  EXPECT_EQ(load_text(b), "m.stl: vertex 2 has a non-finite position (0, 1, -inf)");

  // The first bad vertex in vertex order is named, exactly as the mesh check of the facets does.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<Facet> two = {{P3{0, 0, 0}, P3{1, 0, 0}, P3{0, 1, nan}}, {P3{nan, 0, 0}, P3{1, 0, 0}, P3{0, 1, 0}}};
  EXPECT_EQ(load_text(binary_stl(two)), "m.stl: vertex 2 has a non-finite position (0, 1, NaN)");
  auto via_facets = TriMesh::from_facets(two, "m.stl");
  ASSERT_FALSE(via_facets.ok());
  EXPECT_EQ(via_facets.error().to_string(), load_text(binary_stl(two)));
}

TEST(StlRead, TooManyTriangles) {
  const uint32_t n = MAX_PICK_TRIANGLES + 1;
  Bytes b(84 + 50 * size_t{n}, 0);
  put_u32(&b, 80, n);
  EXPECT_EQ(load_text(b), "m.stl: 1048576 triangles, more than the 1048575 the viewport can pick");
}

TEST(StlRead, AsciiNumbersIgnoreTheLocale) {
  testing::CommaLocale comma;
  if (!comma.active()) GTEST_SKIP() << "no locale with a decimal comma could be made";
  auto r = parse_stl(text("solid x\nfacet normal 0 0 1\nouter loop\nvertex 0.5 0 0\nvertex 1.25 0 0\n"
                          "vertex 0 1 0\nendloop\nendfacet\nendsolid\n"),
                     "m.stl");
  ASSERT_TRUE(r.ok()) << r.error().to_string();
  EXPECT_EQ(r->positions[0][0], 0.5);
  EXPECT_EQ(r->positions[1][0], 1.25);
  // Message numbers keep their point too.
  EXPECT_EQ(load_text(text("solid x\nfacet normal 0 0 1,5\n")).substr(0, 44),
            "m.stl: not ASCII STL (invalid float literal)");
  Bytes b = binary_stl({{P3{0, 0, 0}, P3{1, 0, 0}, P3{0, 1, 0}}});
  put_f32(&b, 84 + 12 + 12 + 4, std::numeric_limits<float>::quiet_NaN());
  put_f32(&b, 84 + 12 + 12, 0.25f);
  EXPECT_EQ(load_text(b), "m.stl: vertex 1 has a non-finite position (0.25, NaN, 0)");
}

// The check of a plain binary file against a known hash from both ends: true for the file's
// own hash, false when the hash is of the file with any one byte changed, in the header, the
// front half, the middle or the back half; the mesh is the file's read whole either way. Odd
// and even counts, and more records than one piece read from each end holds.
TEST(StlRead, APlainBinaryFileCheckedFromBothEndsIsItsHashAndItsMesh) {
  for (const int records : {1, 2, 3, 7, 2620, 2623}) {
    SCOPED_TRACE(records);
    std::vector<Facet> facets;
    for (int i = 0; i < records; ++i) {
      facets.push_back({P3{i * 0.5, 0, 0}, P3{i * 0.5 + 1, 0.25, 0}, P3{0, i * 0.125, 1}});
    }
    const Bytes bytes = binary_stl(facets, "made by hand");
    const TriMesh whole = parse_stl(bytes, "m.stl").value();
    const auto check = [&](uint64_t expected) {
      std::optional<PlainBinaryStlReader> reader = PlainBinaryStlReader::begin(std::span(bytes).first(84), bytes.size());
      EXPECT_TRUE(reader);
      const std::optional<bool> same = reader->check(expected, [&](uint64_t at, std::span<uint8_t> into) {
        if (at + into.size() > bytes.size()) return false;
        std::memcpy(into.data(), bytes.data() + at, into.size());
        return true;
      });
      std::optional<Result<TriMesh, MeshError>> mesh = std::move(*reader).finish("m.stl");
      EXPECT_TRUE(mesh && mesh->ok());
      if (mesh && mesh->ok()) {
        EXPECT_EQ(mesh->value(), whole);
      }
      return same;
    };
    EXPECT_EQ(check(fnv1a64(std::string(bytes.begin(), bytes.end()))), std::optional<bool>(true));
    const size_t middle = 84 + 50 * size_t(records / 2);
    for (const size_t at : {size_t{0}, size_t{83}, size_t{84}, middle - 1, middle, bytes.size() - 1}) {
      Bytes other = bytes;
      other[at] ^= 0x40;
      EXPECT_EQ(check(fnv1a64(std::string(other.begin(), other.end()))), std::optional<bool>(false)) << at;
    }
  }
  // A read that fails (the file shrank) gives no answer.
  const Bytes bytes = binary_stl({{P3{0, 0, 0}, P3{1, 0, 0}, P3{0, 1, 0}}});
  std::optional<PlainBinaryStlReader> reader = PlainBinaryStlReader::begin(bytes, bytes.size());
  EXPECT_FALSE(reader->check(0, [](uint64_t, std::span<uint8_t>) { return false; }));
}

// A file read in pieces is the file read whole, wherever the pieces split the header and the
// records; a file that lost or gained bytes while read gives its hash but no mesh.
TEST(StlRead, APlainBinaryFileFedInPiecesIsTheFileReadWhole) {
  std::vector<Facet> facets;
  for (int i = 0; i < 7; ++i) facets.push_back({P3{double(i), 0, 0}, P3{double(i) + 1, 0.5, 0}, P3{0, double(i), 1}});
  const Bytes bytes = binary_stl(facets, "made by hand");
  const std::string as_text(bytes.begin(), bytes.end());
  const TriMesh whole = parse_stl(bytes, "m.stl").value();
  auto feed = [](std::span<const uint8_t> b, size_t piece, uint64_t size) {
    std::optional<PlainBinaryStlReader> reader = PlainBinaryStlReader::begin(b.first(std::min<size_t>(b.size(), 84)), size);
    for (size_t at = 0; reader && at < b.size(); at += piece) reader->feed(b.subspan(at, std::min(piece, b.size() - at)));
    return reader;
  };
  for (size_t piece : {1, 3, 49, 50, 51, 83, 84, 85, 134, 1000}) {
    SCOPED_TRACE(piece);
    std::optional<PlainBinaryStlReader> reader = feed(bytes, piece, bytes.size());
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->hash(), fnv1a64(as_text));
    std::optional<Result<TriMesh, MeshError>> mesh = std::move(*reader).finish("m.stl");
    ASSERT_TRUE(mesh && mesh->ok());
    EXPECT_EQ(mesh->value(), whole);

    const Bytes shorter(bytes.begin(), bytes.end() - 20);
    std::optional<PlainBinaryStlReader> cut = feed(shorter, piece, bytes.size());
    EXPECT_EQ(cut->hash(), fnv1a64(std::string(shorter.begin(), shorter.end())));
    EXPECT_FALSE(std::move(*cut).finish("m.stl"));
    Bytes longer = bytes;
    longer.insert(longer.end(), {1, 2, 3});
    std::optional<PlainBinaryStlReader> grown = feed(longer, piece, bytes.size());
    EXPECT_EQ(grown->hash(), fnv1a64(std::string(longer.begin(), longer.end())));
    EXPECT_FALSE(std::move(*grown).finish("m.stl"));
  }

  // The mesh check's error, as the whole file gives it.
  Bytes bad = bytes;
  put_f32(&bad, 84 + 50 * 5 + 12 + 12 + 4, std::numeric_limits<float>::quiet_NaN());
  std::optional<PlainBinaryStlReader> reader = feed(bad, 64, bad.size());
  std::optional<Result<TriMesh, MeshError>> refused = std::move(*reader).finish("m.stl");
  ASSERT_TRUE(refused && !refused->ok());
  EXPECT_EQ(refused->error().to_string(), load_text(bad));

  // What the reading of the whole file decides: a count that does not match the size, a file
  // shorter than the header, a first word that could be text.
  EXPECT_FALSE(PlainBinaryStlReader::begin(bytes, bytes.size() + 1));
  EXPECT_FALSE(PlainBinaryStlReader::begin(Bytes(80, 0), 80));
  for (const char* start : {"solid", "SOLID x", "Solid"}) {
    EXPECT_FALSE(PlainBinaryStlReader::begin(binary_stl(facets, start), bytes.size())) << start;
  }
}

TEST(StlWrite, LayoutOfTheBytes) {
  TriMesh m;
  m.push_triangle({0, 0, 0}, {2, 0, 0}, {0, 2, 0});
  m.push_triangle({0, 0, 0}, {1, 1, 1}, {2, 2, 2});  // collinear: zero normal
  m.normals.assign(6, P3{5, 5, 5});                  // stored normals are not used
  const Bytes b = write_binary_stl(m);
  ASSERT_EQ(b.size(), 184u);
  for (size_t i = 0; i < 80; ++i) ASSERT_EQ(b[i], 0) << i;
  EXPECT_EQ(b[80], 2);
  EXPECT_EQ(b[81] | b[82] | b[83], 0);
  EXPECT_EQ(get_f32(b, 84 + 8), 1.0f);
  EXPECT_EQ(get_f32(b, 84 + 12 + 12), 2.0f);
  EXPECT_EQ(get_f32(b, 84 + 12 + 28), 2.0f);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(get_f32(b, 134 + 4 * k), 0.0f);
  EXPECT_EQ(get_f32(b, 134 + 12 + 24 + 8), 2.0f);
  EXPECT_EQ(b[132] | b[133] | b[182] | b[183], 0);

  EXPECT_EQ(write_binary_stl(TriMesh{}).size(), 84u);
  TriMesh stub;
  stub.positions = {{0, 0, 0}};
  stub.indices = {0, 0};
  const Bytes s = write_binary_stl(stub);
  ASSERT_EQ(s.size(), 84u);
  EXPECT_EQ(s[80], 0);
}

TEST(StlWrite, ReadsBackRoundedToF32InOrder) {
  TriMesh m;
  m.positions = {{0.1, 0.2, 0.3}, {1e-3, 5, 7}, {-2.5, 1.0 / 3.0, 9}, {4, 4, 4}};
  m.indices = {0, 1, 2, 2, 1, 3};
  auto r = parse_stl(write_binary_stl(m), "w.stl");
  ASSERT_TRUE(r.ok()) << r.error().to_string();
  ASSERT_EQ(r->positions.size(), 6u);
  const uint32_t order[] = {0, 1, 2, 2, 1, 3};
  for (size_t i = 0; i < 6; ++i) {
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(r->positions[i][k], double(float(m.positions[order[i]][k])));
    }
  }
}

// The points that stl_points gives are the distinct corners of the written file, bit for bit,
// in order of first occurrence. Six and seven points: past a group of four, where a vectorised
// rounding loop can leave doubles unrounded; no float holds any of the coordinates.
TEST(StlPoints, AreTheDistinctCornersOfTheWrittenFile) {
  for (const size_t n : {6u, 7u}) {
    SCOPED_TRACE(n);
    TriMesh m;
    for (size_t i = 0; i < n; ++i) {
      const double k = double(i + 1);
      m.positions.push_back({0.1 * k + 0.07, -0.3 * k - 0.011, 1.7 + 0.013 * k});
    }
    for (uint32_t i = 0; i + 2 < n; ++i) m.indices.insert(m.indices.end(), {i, i + 1, i + 2});
    // Every point repeated, so that the weld is not the identity.
    const std::vector<P3> twice = [&] {
      std::vector<P3> v = m.positions;
      v.insert(v.end(), m.positions.begin(), m.positions.end());
      return v;
    }();
    const std::vector<P3> points = stl_points(twice, weld_positions(twice));
    auto read = parse_stl(write_binary_stl(m), "w.stl");
    ASSERT_TRUE(read.ok()) << read.error().to_string();
    const WeldedPositions corners = weld_positions(read->positions);
    ASSERT_EQ(points.size(), n);
    ASSERT_EQ(corners.first.size(), n);
    for (size_t i = 0; i < n; ++i) {
      for (int k = 0; k < 3; ++k) {
        EXPECT_NE(points[i][k], m.positions[i][k]) << "point " << i << " coordinate " << k;
        EXPECT_EQ(std::bit_cast<uint64_t>(points[i][k]),
                  std::bit_cast<uint64_t>(read->positions[corners.first[i]][k]))
            << "point " << i << " coordinate " << k;
      }
    }
  }
}

// Distinct doubles that round to one float stay separate entries, first occurrence first; a
// coordinate beyond the range of a float becomes an infinity, as in the file.
TEST(StlPoints, KeepOnePointPerDistinctPosition) {
  const double next = std::nextafter(1.0, 2.0);  // rounds to 1.0f
  const std::vector<P3> positions = {{next, 0, 0}, {1, 0, 0}, {next, 0, 0}, {1e300, -1e300, -0.0}};
  const std::vector<P3> points = stl_points(positions, weld_positions(positions));
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points[0], (P3{1, 0, 0}));
  EXPECT_EQ(points[1], (P3{1, 0, 0}));
  EXPECT_EQ(points[2][0], std::numeric_limits<double>::infinity());
  EXPECT_EQ(points[2][1], -std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::signbit(points[2][2]));
}

TriMesh mesh_of(std::vector<P3> positions, std::vector<uint32_t> indices) {
  TriMesh m;
  m.positions = std::move(positions);
  m.indices = std::move(indices);
  return m;
}

// The corners a reader of the file finds: only those of triangles, equal floats once.
TEST(StlDistinctCorners, CountTheTrianglesCornersAsTheFileHoldsThemUpToEnough) {
  const double next = std::nextafter(1.0, 2.0);  // rounds to 1.0f
  const struct {
    const char* what;
    TriMesh mesh;
    size_t enough;
    size_t count;
  } cases[] = {
      {"no triangles", mesh_of({{0, 0, 0}}, {}), 4, 0},
      {"one triangle", mesh_of({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2}), 4, 3},
      {"a corner that differs as a double only", mesh_of({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {next, 0, 0}}, {0, 1, 2, 0, 3, 2}), 4, 3},
      {"signed zeros", mesh_of({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-0.0, 0, -0.0}}, {0, 1, 2, 3, 1, 2}), 4, 3},
      {"a point no triangle uses", mesh_of({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 1, 2}), 4, 3},
      {"a box, counted to four", test::box_mesh(), 4, 4},
      {"a box, counted to all", test::box_mesh(), 100, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(stl_distinct_corners(c.mesh, c.enough), c.count);
  }
}

TEST(StlSurface, AreaAndTheVolumeAboutTheCentreOfTheTriangles) {
  TriMesh tent = mesh_of({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5, 0.5, 1}}, {0, 1, 4, 1, 2, 4, 2, 3, 4, 3, 0, 4});
  const double slant = std::sqrt(1.25);  // each side's height
  const struct {
    const char* what;
    TriMesh mesh;
    double area, volume;
  } cases[] = {
      {"closed box", test::box_mesh({1, 2, 3}), 22, 6},
      {"the box inside out", test::reversed(test::box_mesh({1, 2, 3})), 22, 6},
      {"the box with a face turned inward", test::turned_over(test::box_mesh({1, 2, 3}), 0, 2), 22, 6},
      {"flat square", mesh_of({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2, 0, 2, 3}), 1, 0},
      // The centre of the four sides lies a third of the way up, not in the missing base: each
      // side's tetrahedron with it holds 1/18 (a closed pyramid would hold 1/3).
      {"open pyramid", tent, 2 * slant, 2.0 / 9},
      {"no triangles", TriMesh{}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const StlSurface s = stl_surface(c.mesh, 1e-15);
    EXPECT_NEAR(s.area, c.area, 1e-12);
    EXPECT_NEAR(s.volume, c.volume, 1e-12);
  }
  // Triangles smaller than the least area count for nothing, in the area and the centre alike.
  TriMesh speck = test::box_mesh();
  speck.push_triangle({0, 0, 10}, {1e-9, 0, 10}, {0, 1e-9, 10});
  const StlSurface s = stl_surface(speck, 1e-15);
  EXPECT_EQ(s.area, 6);
  EXPECT_NEAR(s.volume, 1, 1e-12);
  EXPECT_EQ(stl_surface(speck, 1e-17).area, 6 + 0.5e-18);
  // The corners are taken as the file's floats: 0.1 is not 0.1f.
  const StlSurface tenth = stl_surface(test::box_mesh({0.1, 0.1, 0.1}), 1e-15);
  EXPECT_EQ(tenth.area, 6.0 * double(0.1f) * double(0.1f));
}

// A mesh of several pieces reads back whole and in order, and a refused piece stops the rest.
TEST(StlWrite, ALargeMeshIsWrittenInPiecesInOrder) {
  TriMesh m;
  for (int i = 0; i < 10000; ++i) m.push_triangle({double(i), 0, 0}, {double(i), 1, 0}, {double(i), 0, 1});
  const Bytes b = write_binary_stl(m);
  ASSERT_EQ(b.size(), 84u + 50u * 10000u);
  auto r = parse_stl(b, "w.stl");
  ASSERT_TRUE(r.ok()) << r.error().to_string();
  ASSERT_EQ(r->triangle_count(), 10000u);
  for (size_t t = 0; t < 10000; ++t) ASSERT_EQ(r->triangle(t), m.triangle(t)) << t;

  std::vector<size_t> taken;
  EXPECT_FALSE(write_binary_stl_pieces(m, [&taken](std::span<const uint8_t> piece) {
    taken.push_back(piece.size());
    return taken.size() < 2;
  }));
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_LT(taken[0] + taken[1], b.size());
}

TEST(StlLoad, FileErrors) {
  testing::TempDir dir;
  auto missing = load_stl_mesh(dir.path() / "missing.stl");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().to_string(), (dir.path() / "missing.stl").string() + ": No such file or directory (os error 2)");
  auto is_dir = load_stl_mesh(dir.path());
  ASSERT_FALSE(is_dir.ok());
  EXPECT_EQ(is_dir.error().to_string(), dir.path().string() + ": Is a directory (os error 21)");

  const auto p = dir.write("ok.stl", binary_stl(TETRA));
  auto r = load_stl_mesh(p);
  ASSERT_TRUE(r.ok()) << r.error().to_string();
  EXPECT_EQ(r->triangle_count(), 4u);
  const auto bad = dir.write("bad.stl", std::string_view("nope"));
  EXPECT_EQ(load_stl_mesh(bad).error().to_string(),
            bad.string() + ": not binary STL (4 bytes is shorter than the 84-byte header)");
}

}  // namespace
}  // namespace palvex
