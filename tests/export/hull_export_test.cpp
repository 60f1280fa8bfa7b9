// The hull files of an export, read back from the disk: every hull is the convex hull of the
// corners that the written visual mesh holds, decided exactly on their 32-bit values, and every
// corner of a hull is a corner of that mesh. On the whole mesh set of a printer program's
// package, in its own millimetres and scaled to metres, and on small fixtures cut from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <filesystem>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "export/export_driver.h"
#include "export/resolve.h"
#include "mesh/mesh_file.h"
#include "mesh/stl.h"
#include "mesh/topology.h"
#include "tests/export/resolve_fixtures.h"
#include "tests/mesh/cura_meshes.h"
#include "tests/mesh/exact_hull_check.h"
#include "tests/support/real_data.h"
#include "tests/mesh/mesh_fixtures.h"
#include "tests/support/temp_dir.h"

namespace palvex {
namespace {

using testing::RobotBuilder;
using testing::TempDir;

struct WrittenHull {
  TriMesh visual;  // the visual mesh file as written
  TriMesh hull;    // its hull file
};

// Exports URDF of one link whose visual is the mesh file at `path` with `scale`, its collision
// the visual's convex hull, and reads both written STL files back.
::testing::AssertionResult export_hull(const std::filesystem::path& path, double scale,
                                       const std::filesystem::path& out, WrittenHull* written) {
  RobotBuilder b;
  b.robot.name = "bed";
  const MeshId mesh = b.asset(path.string(), scale);
  b.visual(b.robot.root, mesh);
  b.at(b.robot.root).collision.v = CollisionPolicy::ConvexHull{};
  b.override_mass(b.robot.root, 1);
  ExportOptions options;
  options.format = ExportFormat::Urdf;
  const auto model = resolve_from_files(b.robot, options);
  if (!model.ok()) return ::testing::AssertionFailure() << "cannot export: " << model.error()[0].to_string();
  const auto files = write_export(*model, options, out, export_inputs(b.robot, {}));
  if (!files.ok()) return ::testing::AssertionFailure() << files.error().to_string();
  std::vector<std::filesystem::path> meshes;
  for (const auto& f : *files) {
    if (f.extension() == ".stl") meshes.push_back(f);
  }
  if (meshes.size() != 2) return ::testing::AssertionFailure() << meshes.size() << " mesh files written";
  if (meshes[0].stem().string().ends_with("_hull")) std::swap(meshes[0], meshes[1]);
  for (auto [file, into] : {std::pair{meshes[0], &written->visual}, std::pair{meshes[1], &written->hull}}) {
    auto read = load_mesh_file(file);
    if (!read.ok()) return ::testing::AssertionFailure() << read.error().to_string();
    *into = std::move(read).value();
  }
  return ::testing::AssertionSuccess();
}

// The mesh with every position once: an STL file gives each triangle corners of its own.
TriMesh welded(const TriMesh& m) {
  const WeldedPositions w = weld_positions(m.positions);
  TriMesh out;
  for (uint32_t i : w.first) out.positions.push_back(m.positions[i]);
  for (uint32_t i : m.indices) out.indices.push_back(w.ids[i]);
  return out;
}

using Bits = std::array<uint64_t, 3>;
Bits bits_of(const P3& p) { return {std::bit_cast<uint64_t>(p[0]), std::bit_cast<uint64_t>(p[1]), std::bit_cast<uint64_t>(p[2])}; }

// The written hull holds every corner of the written visual mesh (exactly, but for the flat
// pass's tolerance), and each of its corners is one of them bit for bit.
void expect_hull_of_the_file(const WrittenHull& w) {
  EXPECT_TRUE(test::exact_convex_hull(welded(w.hull), w.visual.positions));
  std::set<Bits> corners;
  for (const P3& p : w.visual.positions) corners.insert(bits_of(p));
  size_t strangers = 0;
  for (const P3& p : w.hull.positions) strangers += !corners.contains(bits_of(p));
  EXPECT_EQ(strangers, 0u) << "hull corners that are no corner of the visual mesh file";
}

class CuraHullExport : public ::testing::TestWithParam<std::tuple<const char*, double>> {};

TEST_P(CuraHullExport, HullFileIsTheHullOfTheVisualFile) {
  const auto [name, scale] = GetParam();
  const auto path = test::real_data(std::string("cura/") + name);
  PALVEX_REQUIRE_MESH_DATA(path);
  TempDir dir;
  WrittenHull written;
  ASSERT_TRUE(export_hull(path, scale, dir / "out", &written));
  expect_hull_of_the_file(written);
}

INSTANTIATE_TEST_SUITE_P(Cura, CuraHullExport,
                         ::testing::Combine(::testing::ValuesIn(test::CURA_MESHES), ::testing::Values(1.0, 0.001)),
                         [](const ::testing::TestParamInfo<std::tuple<const char*, double>>& info) {
                           return test::test_name_of(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) == 1.0 ? "_as_is" : "_in_metres");
                         });

// Points of ultimaker2_platform.obj, as its v lines give them: three corners 0.007 apart almost
// on one line, and four corners 18 away. As doubles the middle corner lies a hair to one side
// of the line through the other two, and the hull of the doubles makes a face of the three; as
// the floats the STL file holds, it lies on the other side, and that face turns over with the
// four corners in front of it.
TEST(HullExport, NearlyCollinearCornersOfAnObjFileGiveTheHullOfTheWrittenFloats) {
  TempDir dir;
  const auto obj = dir.write("platform.obj",
                             "v 120.306 -116.09 -4.032\n"
                             "v 120.313 -116.093 -3.996\n"
                             "v 120.32 -116.096 -3.96\n"
                             "v 102.292 -115.743 -4.6\n"
                             "v 102.26 -115.762 -4.596\n"
                             "v 102.085 -115.46 -4.596\n"
                             "v 102.228 -115.78 -4.592\n"
                             "f 1 2 3\nf 1 3 4\nf 1 4 5\nf 1 5 6\nf 1 6 7\n");
  WrittenHull written;
  ASSERT_TRUE(export_hull(obj, 1.0, dir / "out", &written));
  expect_hull_of_the_file(written);
}

// Two triangles of predator_platform.stl (single precision, as the file holds them), exported
// in metres: multiplied by 0.001, the corners are doubles that no float holds, and the hull of
// those doubles is not the hull of the floats written for them.
TEST(HullExport, CornersOfAnStlFileScaledToMetresGiveTheHullOfTheWrittenFloats) {
  const TriMesh mesh = test::predator_bed_triangles();
  TempDir dir;
  const auto file = dir.write("platform.stl", write_binary_stl(mesh));
  WrittenHull written;
  ASSERT_TRUE(export_hull(file, 0.001, dir / "out", &written));
  expect_hull_of_the_file(written);
}

}  // namespace
}  // namespace palvex
