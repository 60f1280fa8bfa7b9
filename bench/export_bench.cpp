// Exporting a large robot: 200 links in a chain, each with a 50,000-triangle mesh of its own
// and a ConvexHull collision, written as MJCF and URDF with all 400 STL files.
// Target: one export, resolve and writing together, under 5 s on one core.
// The parts are lobed like machined parts: about 1,200 of their 25,002 vertices lie on the
// convex hull. A round part (a plain sphere) puts every vertex on the hull, the hull's worst
// case; it is measured too.
// Also the resolve step and the writers on large generated robots without meshes (a chain and
// a wide tree of 8,000 to 100,000 links), whose time should grow linearly with the links.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <string>

#include "bench/large_urdf.h"
#include "core/robot.h"
#include "export/export_driver.h"
#include "export/mjcf.h"
#include "export/resolve.h"
#include "export/urdf.h"
#include "export/urdf_in.h"
#include "mesh/stl.h"

namespace palvex {
namespace {

constexpr int LINKS = 200;
constexpr int SEGMENTS = 250;
constexpr int BANDS = 101;  // 2 · 250 · (101 − 1) = 50,000 triangles

// A closed sphere-like part of radius r around the origin: two poles and BANDS − 1 rings of
// SEGMENTS vertices, each ring vertex pulled in by up to 20 % (lobed) or not at all (round).
TriMesh part(double r, bool lobed) {
  TriMesh m;
  m.positions.push_back({0, 0, r});
  for (int b = 1; b < BANDS; ++b) {
    const double theta = std::numbers::pi * b / BANDS;
    for (int s = 0; s < SEGMENTS; ++s) {
      const double phi = 2 * std::numbers::pi * s / SEGMENTS;
      const double dent = lobed ? 0.2 * std::sqrt(std::abs(std::sin(3 * theta) * std::sin(4 * phi))) : 0.0;
      const double rr = r * (1 - dent);
      m.positions.push_back({rr * std::sin(theta) * std::cos(phi), rr * std::sin(theta) * std::sin(phi),
                             rr * std::cos(theta)});
    }
  }
  m.positions.push_back({0, 0, -r});
  const uint32_t south = static_cast<uint32_t>(m.positions.size() - 1);
  auto at = [](int band, int s) { return static_cast<uint32_t>(1 + (band - 1) * SEGMENTS + s % SEGMENTS); };
  for (int s = 0; s < SEGMENTS; ++s) m.indices.insert(m.indices.end(), {0, at(1, s), at(1, s + 1)});
  for (int b = 1; b < BANDS - 1; ++b) {
    for (int s = 0; s < SEGMENTS; ++s) {
      m.indices.insert(m.indices.end(), {at(b, s), at(b + 1, s), at(b + 1, s + 1)});
      m.indices.insert(m.indices.end(), {at(b, s), at(b + 1, s + 1), at(b, s + 1)});
    }
  }
  for (int s = 0; s < SEGMENTS; ++s) {
    m.indices.insert(m.indices.end(), {at(BANDS - 1, s), south, at(BANDS - 1, s + 1)});
  }
  return m;
}

struct BigRobot {
  Robot robot = default_robot();
  BakedMeshes meshes;

  explicit BigRobot(bool lobed = true) {
    robot.name = "big";
    uint32_t next = 1;
    LinkId parent = robot.root;
    for (int i = 0; i < LINKS; ++i) {
      const MeshId mesh(next++);
      MeshAsset asset;
      asset.path = "/meshes/part" + std::to_string(i) + ".stl";
      robot.assets.emplace(mesh, asset);
      meshes.emplace(mesh, std::make_shared<const TriMesh>(part(0.05 + 0.0001 * i, lobed)));

      LinkId link = robot.root;
      if (i > 0) {
        link = LinkId(next++);
        Link l;
        l.name = "link" + std::to_string(i);
        robot.links.emplace(link, l);
        Joint j;
        j.name = "joint" + std::to_string(i);
        j.kind = JointKind::Revolute;
        j.parent = parent;
        j.child = link;
        j.origin.t = {0, 0, 0.1};
        j.limits = Limits{-1, 1, 10, 2};
        robot.joints.emplace(JointId(next++), j);
      }
      Link& l = robot.links.at(link);
      l.visuals.push_back(Geom{GeomId(next++), mesh, {}, std::nullopt});
      l.collision.v = CollisionPolicy::ConvexHull{};
      l.material = "aluminium";
      parent = link;
    }
    robot.next_id = next;
  }
};

void BM_ExportLargeRobot(benchmark::State& state) {
  const BigRobot big(state.range(0) != 0);
  ExportOptions options;
  options.format = ExportFormat::Both;
  const std::filesystem::path out =
      std::filesystem::temp_directory_path() / ("palvex-export-bench-" + std::to_string(::getpid()));
  for (auto _ : state) {
    auto model = resolve_model(big.robot, options, lookup_in(big.meshes));
    if (!model.ok()) {
      state.SkipWithError(model.error()[0].to_string().c_str());
      break;
    }
    auto written = write_export(model.value(), options, out);
    if (!written.ok()) {
      state.SkipWithError(written.error().to_string().c_str());
      break;
    }
    benchmark::DoNotOptimize(written.value().size());
  }
  std::filesystem::remove_all(out);
}
// Argument 1: lobed parts; 0: round parts (every vertex on the hull).
BENCHMARK(BM_ExportLargeRobot)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);

// The headless road: every mesh read from its STL file, resolved, written.
void BM_ExportLargeRobotFromFiles(benchmark::State& state) {
  BigRobot big;
  const std::filesystem::path base =
      std::filesystem::temp_directory_path() / ("palvex-export-bench-in-" + std::to_string(::getpid()));
  std::filesystem::create_directories(base / "in");
  for (auto& [id, asset] : big.robot.assets) {
    asset.path = base / "in" / asset.path.filename();
    const std::vector<uint8_t> bytes = write_binary_stl(*big.meshes.at(id));
    std::ofstream(asset.path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                      static_cast<std::streamsize>(bytes.size()));
  }
  ExportOptions options;
  options.format = ExportFormat::Both;
  for (auto _ : state) {
    auto model = resolve_from_files(big.robot, options);
    if (!model.ok()) {
      state.SkipWithError(model.error()[0].to_string().c_str());
      break;
    }
    auto written = write_export(model.value(), options, base / "out");
    if (!written.ok()) {
      state.SkipWithError(written.error().to_string().c_str());
      break;
    }
    benchmark::DoNotOptimize(written.value().size());
  }
  std::filesystem::remove_all(base);
}
BENCHMARK(BM_ExportLargeRobotFromFiles)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ResolveLargeRobot(benchmark::State& state) {
  const BigRobot big;
  ExportOptions options;
  for (auto _ : state) {
    auto model = resolve_model(big.robot, options, lookup_in(big.meshes));
    benchmark::DoNotOptimize(model.ok());
  }
}
BENCHMARK(BM_ResolveLargeRobot)->Unit(benchmark::kMillisecond)->Iterations(3);

// The robot of a generated URDF, imported through a file as the command line does.
Robot imported_large(benchmark::State& state) {
  const LargeShape shape = state.range(0) == 0 ? LargeShape::Chain : LargeShape::Tree;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("palvex-export-bench-urdf-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "big.urdf") << large_urdf_text(shape, static_cast<int>(state.range(1)));
  auto imported = import_urdf(dir / "big.urdf", {});
  std::filesystem::remove_all(dir);
  if (!imported.ok()) {
    state.SkipWithError(imported.error().to_string().c_str());
    return Robot{};
  }
  return std::move(imported).value().robot;
}

// Argument 0: 0 chain, 1 tree; argument 1: the number of links.
void BM_ResolveLargeUrdf(benchmark::State& state) {
  const Robot robot = imported_large(state);
  ExportOptions options;
  options.format = ExportFormat::Both;
  for (auto _ : state) {
    auto model = resolve_model(robot, options, lookup_in(BakedMeshes{}));
    if (!model.ok()) {
      state.SkipWithError(model.error()[0].to_string().c_str());
      break;
    }
    benchmark::DoNotOptimize(model.value().bodies.size());
  }
}
BENCHMARK(BM_ResolveLargeUrdf)
    ->ArgsProduct({{0, 1}, {8000, 32000, 100000}})
    ->ArgNames({"tree", "links"})
    ->Unit(benchmark::kMillisecond);

// The URDF text of the resolved model, and for the tree also the MJCF text. (MJCF nests a
// chain's bodies one inside the other, and its indentation grows with the depth.)
void BM_WriteLargeUrdf(benchmark::State& state) {
  const Robot robot = imported_large(state);
  ExportOptions options;
  options.format = ExportFormat::Both;
  auto model = resolve_model(robot, options, lookup_in(BakedMeshes{}));
  if (!model.ok()) {
    state.SkipWithError(model.error()[0].to_string().c_str());
    return;
  }
  for (auto _ : state) {
    size_t bytes = write_urdf(model.value(), options, "/tmp").size();
    if (state.range(0) != 0) bytes += write_mjcf(model.value()).size();
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_WriteLargeUrdf)
    ->ArgsProduct({{0, 1}, {8000, 32000, 100000}})
    ->ArgNames({"tree", "links"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace palvex
