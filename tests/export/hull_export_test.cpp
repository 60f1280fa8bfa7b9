// The hull files of an export, read back from the disk: every hull is the convex hull of the
// corners that the written visual mesh holds, decided exactly on their 32-bit values, and every
// corner of a hull is a corner of that mesh. On the whole mesh set of a printer program's
// package, in its own millimetres and scaled to metres, and on small fixtures cut from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "export/export_driver.h"
#include "export/resolve.h"
#include "mesh/mass_properties.h"
#include "mesh/mesh_file.h"
#include "mesh/stl.h"
#include "mesh/topology.h"
#include "tests/export/resolve_fixtures.h"
#include "tests/mesh/cura_meshes.h"
#include "tests/mesh/exact_hull_check.h"
#include "tests/support/real_data.h"
#include "tests/mesh/mesh_fixtures.h"
#include "tests/support/file_text.h"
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

// The signed volume a file's winding encloses: negative when its triangles face inward.
double signed_volume(const TriMesh& mesh) {
  const MeshMassProperties mp = mass_properties(mesh, 1.0);
  return mp.inverted ? -mp.volume : mp.volume;
}

// The facet normals a binary STL file holds, one per triangle.
std::vector<P3> facet_normals(const std::vector<uint8_t>& bytes) {
  std::vector<P3> out;
  for (size_t at = 84; at + 50 <= bytes.size(); at += 50) {
    float n[3];
    std::memcpy(n, bytes.data() + at, sizeof n);
    out.push_back({n[0], n[1], n[2]});
  }
  return out;
}

struct Mirrored {
  double mass = 0.0;
  std::vector<std::filesystem::path> meshes;  // the visual file, then its hull's
};

// A steel link whose visual is the mesh file at `path` with `scale`, its collision its hull.
Mirrored export_steel(const std::filesystem::path& path, double scale, const std::filesystem::path& out) {
  RobotBuilder b;
  b.robot.name = "part";
  b.visual(b.robot.root, b.asset(path.string(), scale));
  b.at(b.robot.root).material = "steel";
  b.at(b.robot.root).collision.v = CollisionPolicy::ConvexHull{};
  ExportOptions options;
  options.format = ExportFormat::Urdf;
  const auto model = resolve_from_files(b.robot, options);
  if (!model.ok()) {
    ADD_FAILURE() << model.error()[0].to_string();
    return {};
  }
  const auto files = write_export(*model, options, out, export_inputs(b.robot, {}));
  if (!files.ok()) {
    ADD_FAILURE() << files.error().to_string();
    return {};
  }
  Mirrored m{model->bodies[0].inertial->mass, {}};
  for (const auto& f : *files) {
    if (f.extension() == ".stl") m.meshes.push_back(f);
  }
  if (m.meshes.size() == 2 && m.meshes[0].stem().string().ends_with("_hull")) std::swap(m.meshes[0], m.meshes[1]);
  return m;
}

// A negative scale bakes a mirror image. Its visual and hull files face outward as the positive
// scale's do: the same positive signed volume, facet normals that follow the winding (and point
// away from the centre of a cube), and the same mass. A 0.1 m cube at -1 and a real closed mesh
// of 201,286 triangles, in millimetres, at -0.001.
TEST(HullExport, MirroredMeshesAreWrittenFacingOutward) {
  TempDir dir;
  const std::filesystem::path cube = dir.write("cube.stl", write_binary_stl(testing::box_mesh(0.05, 0.05, 0.05)));
  const std::filesystem::path pterosaur = test::real_data("Pterosaur_FDM.stl");
  struct Case {
    std::filesystem::path file;
    double scale;
    bool convex;
  } cases[] = {{cube, 1.0, true}, {pterosaur, 0.001, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.filename().string());
    if (c.file == pterosaur) {
      PALVEX_REQUIRE_MESH_DATA(pterosaur);
    }
    const Mirrored plain = export_steel(c.file, c.scale, dir / "plain");
    const Mirrored mirror = export_steel(c.file, -c.scale, dir / "mirror");
    ASSERT_EQ(plain.meshes.size(), 2u);
    ASSERT_EQ(mirror.meshes.size(), 2u);
    EXPECT_NEAR(mirror.mass, plain.mass, 1e-12 * plain.mass);
    for (size_t f = 0; f < 2; ++f) {
      SCOPED_TRACE(f == 0 ? "visual" : "hull");
      const auto mirrored = load_mesh_file(mirror.meshes[f]);
      const auto original = load_mesh_file(plain.meshes[f]);
      ASSERT_TRUE(mirrored.ok() && original.ok());
      const double volume = signed_volume(original.value());
      EXPECT_GT(volume, 0.0);
      EXPECT_NEAR(signed_volume(mirrored.value()), volume, 1e-9 * volume);
      // The facets whose written normal does not follow their winding, or (on a cube) points
      // towards the centre: slivers whose corners were rounded to floats after their normal
      // was taken are as many in the mirror image as in the original.
      const auto inward = [&](const TriMesh& mesh, const std::filesystem::path& file) {
        const std::vector<P3> normals = facet_normals(testing::file_bytes(file));
        EXPECT_EQ(normals.size(), mesh.triangle_count());
        size_t count = 0;
        for (size_t t = 0; t < normals.size() && t < mesh.triangle_count(); ++t) {
          const auto [a, b, cc] = mesh.triangle(t);
          const P3 middle{(a[0] + b[0] + cc[0]) / 3, (a[1] + b[1] + cc[1]) / 3, (a[2] + b[2] + cc[2]) / 3};
          count += dot(normals[t], face_normal(a, b, cc)) < 0.0 || (c.convex && dot(normals[t], middle) <= 0.0);
        }
        return count;
      };
      EXPECT_EQ(inward(mirrored.value(), mirror.meshes[f]), inward(original.value(), plain.meshes[f]));
      if (c.convex) {
        EXPECT_EQ(inward(mirrored.value(), mirror.meshes[f]), 0u);
      }
    }
  }
}

}  // namespace
}  // namespace palvex
