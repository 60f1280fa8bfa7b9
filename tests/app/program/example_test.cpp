// The built-in example's shipped files: mesh shapes within their boxes, closed and outward.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/program/example.h"
#include "app/program/example_data.h"
#include "core/file.h"
#include "base/file_bytes.h"
#include "mesh/mass_properties.h"
#include "mesh/stl.h"
#include "mesh/tri_mesh.h"
#include "tests/support/failing_calls.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_dir.h"

namespace palvex {
namespace {

// Finds an example file by its shipped name. An unknown name is a test failure, but a reference
// still has to be returned, and gtest's ASSERT macros cannot be used in a function with a result,
// so the first file stands in.
const ExampleFile& file_named(std::string_view name) {
  for (const ExampleFile& f : example_files())
    if (f.name == name) return f;
  ADD_FAILURE() << "no example file " << name;
  return example_files().front();
}

// Copies the four bytes instead of casting the pointer, because STL records are 50 bytes long and
// their floats are often unaligned: the second record starts at 134, which is no multiple of 4.
float f32_at(std::string_view b, size_t at) {
  float v = 0;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

// Binary STL decoded as written: one vertex per corner, the stored normals kept apart.
struct Stl {
  // Triangle t of the mesh belongs to normals[t]; decode appends to both in the same step.
  TriMesh mesh;
  std::vector<P3> normals;
};

// Reads the layout by hand, independently of parse_stl: an 80-byte header, a 4-byte count, then 50
// bytes a triangle. The input must hold at least 84 bytes, as the count is copied before the size
// is checked.
Stl decode(std::string_view b) {
  Stl s;
  uint32_t n = 0;
  std::memcpy(&n, b.data() + 80, 4);
  EXPECT_EQ(b.size(), 84u + 50u * n);
  // The size check above does not stop the function, so the loop also stops at the last whole
  // record when the count promises more than the bytes hold.
  for (uint32_t t = 0; t < n && 84 + 50 * (t + 1) <= b.size(); ++t) {
    const size_t at = 84 + 50 * t;
    s.normals.push_back({f32_at(b, at), f32_at(b, at + 4), f32_at(b, at + 8)});
    std::array<P3, 3> c;
    // Corner k starts 12 bytes past the normal's start plus 12 for each earlier corner. The last
    // float is at offset 44 and ends at 48, where the two attribute bytes begin.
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

// Decodes the meshes by hand and through the program's reader, and holds both to the same box. The
// boxes are in the files' own units, before the document's 0.001 scale.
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
    // Exact equality works because the box edges are whole numbers, which a float holds without
    // rounding.
    EXPECT_EQ(stl.mesh.bounds(), c.box);
    // The program's own STL reader sees the same closed solid.
    auto loaded = parse_stl({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, c.name);
    ASSERT_TRUE(loaded.ok()) << loaded.error().to_string();
    EXPECT_EQ(loaded.value().bounds(), c.box);
    EXPECT_TRUE(mass_properties(loaded.value(), 1.0).closed);
    const MeshMassProperties mp = mass_properties(stl.mesh, 1.0);
    EXPECT_TRUE(mp.closed);
    EXPECT_FALSE(mp.inverted);
    // A solid must fill more than half its box, which a thin shell or a mostly hollow shape would
    // not. For base.stl the box is 60 x 60 x 60 = 216000, so the volume must exceed 108000.
    EXPECT_GT(mp.volume, 0.5 * (c.box.max[0] - c.box.min[0]) * (c.box.max[1] - c.box.min[1]) *
                             (c.box.max[2] - c.box.min[2]));
    for (size_t t = 0; t < stl.mesh.triangle_count(); ++t) {
      const auto [a, b, d] = stl.mesh.triangle(t);
      const P3 e1{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
      const P3 e2{d[0] - a[0], d[1] - a[1], d[2] - a[2]};
      // The cross product of two edges points to the side from which the corners run
      // anticlockwise. Its length is twice the triangle's area, so just the sign of its product
      // with the stored normal is used.
      const P3 cross{e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                     e1[0] * e2[1] - e1[1] * e2[0]};
      const P3 n = stl.normals[t];
      EXPECT_NEAR(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 1.0, 1e-6);
      const double along = n[0] * cross[0] + n[1] * cross[1] + n[2] * cross[2];
      // Strictly greater, so a triangle without area fails too: its cross product is zero.
      EXPECT_GT(along, 0.0) << "triangle " << t << ": stored normal against the winding";
    }
  }
}

// The sample arm as the example is described, its meshes beside `dir` with these hashes.
Robot described_arm(const std::filesystem::path& dir, const std::array<uint64_t, 4>& hash) {
  Robot r = default_robot();
  r.name = "arm";
  // Ids come from one counter shared by meshes, geoms, links and joints. Each added link takes
  // four in a row, such as mesh 5, geom 6, link 7 and joint 8, so 16 are used and 17 is next.
  r.next_id = 17;
  const Quat id{0, 0, 0, 1};
  // The hashes follow the order base, shoulder, upper, fore, which the caller's list of names must
  // keep.
  r.assets[MeshId(1)] = {dir / "base.stl", hash[0], 0.001, std::nullopt};
  r.assets[MeshId(5)] = {dir / "shoulder.stl", hash[1], 0.001, std::nullopt};
  r.assets[MeshId(9)] = {dir / "upper.stl", hash[2], 0.001, std::nullopt};
  r.assets[MeshId(13)] = {dir / "fore.stl", hash[3], 0.001, std::nullopt};
  const auto link = [&](const char* name, uint32_t geom, uint32_t mesh, const char* material,
                        Vec3 at) {
    Link l;
    l.name = name;
    l.visuals = {Geom{GeomId(geom), MeshId(mesh), Pose{at, id}, std::nullopt}};
    l.collision.v = CollisionPolicy::SameAsVisual{};
    l.inertial.v = InertialSpec::Computed{std::nullopt};
    l.material = material;
    return l;
  };
  r.links[LinkId(3)] = link("base", 2, 1, "aluminium", {-0.0, -0.0, -0.0});
  r.links[LinkId(7)] = link("shoulder", 6, 5, "aluminium", {0, 0, -0.04});
  r.links[LinkId(11)] = link("upper", 10, 9, "PLA", {0, 0, -0.095});
  // The visual's offset brings the mesh to the link's frame: the box of fore.stl spans x 76 to 104
  // and y 58 to 82, so its centre (90, 70) lands on the axis after scaling and the shift by -0.09
  // and -0.07.
  r.links[LinkId(15)] = link("fore", 14, 13, "PLA", {-0.09, -0.07, -0.135});
  const auto joint = [&](const char* name, JointKind kind, uint32_t parent, uint32_t child,
                         Vec3 origin, Vec3 axis, std::optional<double> limit) {
    Joint j;
    j.name = name;
    j.kind = kind;
    j.parent = LinkId(parent);
    j.child = LinkId(child);
    j.origin = Pose{origin, id};
    j.axis = axis;
    // One number gives a symmetric range: 1.745 becomes -1.745 to 1.745. Without it the limits
    // stay unset and the first dynamics value is 0 instead of 0.05.
    if (limit) j.limits = Limits{-*limit, *limit, 5, 3};
    j.dynamics = Dynamics{limit ? 0.05 : 0.0, 0, 0};
    return j;
  };
  // Parent 0 is the link that default_robot brings along; the four links added here hang from it
  // in a chain.
  r.joints[JointId(4)] = joint("base_joint", JointKind::Fixed, 0, 3, {0, 0, 0}, {0, 0, 1}, {});
  r.joints[JointId(8)] = joint("shoulder_joint", JointKind::Revolute, 3, 7, {0, 0, 0.04},
                               {0, 0, 1}, 2.9670597283903604);
  r.joints[JointId(12)] = joint("upper_joint", JointKind::Revolute, 7, 11, {0, 0, 0.055},
                                {0, 1, 0}, 1.7453292519943295);
  r.joints[JointId(16)] = joint("fore_joint", JointKind::Revolute, 11, 15, {0, 0, 0.1},
                                {0, 1, 0}, 2.0943951023931953);
  return r;
}

TEST(ExampleDocument, LoadsWithoutIssuesAsDescribedAndIsTheWritersText) {
  const testing::TempDir scratch;
  const std::filesystem::path& base = scratch.path();
  auto doc = write_example(base);
  ASSERT_TRUE(doc.ok()) << doc.error();
  const std::filesystem::path dir = doc.value().parent_path();

  auto loaded = load_document(doc.value());
  ASSERT_TRUE(loaded.ok()) << loaded.error().to_string();
  // The streamed text is evaluated just on failure, so front() is not called on an empty list.
  EXPECT_TRUE(loaded.value().issues.empty()) << loaded.value().issues.front().to_string();
  std::array<uint64_t, 4> hashes{};
  const char* meshes[] = {"base.stl", "shoulder.stl", "upper.stl", "fore.stl"};
  // Counts the decimal digits of the four hashes, which may be shorter than 20. With lengths 20,
  // 20, 19 and 20 the sum is 79, and the size expected at the end is 6945 - 80 + 79 = 6944.
  size_t digits = 0;
  for (size_t i = 0; i < 4; ++i) {
    hashes[i] = fnv1a64(file_named(meshes[i]).bytes);
    digits += std::to_string(hashes[i]).size();
  }
  EXPECT_EQ(loaded.value().robot, described_arm(dir, hashes));

  // Saving the loaded document gives back the shipped text byte for byte.
  ASSERT_TRUE(save_document_file(loaded.value().robot, dir / "copy.palvex").ok());
  const std::string_view shipped = file_named("arm.palvex").bytes;
  EXPECT_EQ(testing::file_text(dir / "copy.palvex"), shipped);
  // Comparing doubles cannot tell -0.0 from 0.0, so the sign of the base link's zeros is looked
  // for in the text.
  EXPECT_NE(shipped.find("\"t\": [\n                -0.0,\n                -0.0,\n                -0.0\n"),
            std::string_view::npos);
  // 6,945 bytes with four 20-digit hashes: only the digits of the hashes move the size.
  EXPECT_EQ(shipped.size(), 6945u - 80u + digits);
}

// The example is unpacked anew at every start and waits for no flush to the disk; what it
// unpacks is the shipped bytes.
TEST(ExampleFiles, UnpackingWaitsForNoFlush) {
  const testing::TempDir scratch;
  // Has to exist before write_example runs, or flushes made while unpacking would be missed.
  const testing::CountedFsyncs fsyncs;
  auto doc = write_example(scratch.path());
  ASSERT_TRUE(doc.ok()) << doc.error();
  EXPECT_EQ(fsyncs.count(), 0);
  for (const ExampleFile& f : example_files()) {
    EXPECT_EQ(testing::file_text(doc.value().parent_path() / std::string(f.name)), f.bytes) << f.name;
  }
}

}  // namespace
}  // namespace palvex
