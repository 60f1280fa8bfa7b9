// Writing an export: MJCF and URDF texts of a large model, and the whole export driver on 200
// links, each with its own 50,000-triangle mesh and a 1,000-triangle hull mesh (about 510 MB of
// binary STL, every file written, fsynced and renamed).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "export/export_driver.h"
#include "export/mjcf.h"
#include "export/urdf.h"

namespace palvex {
namespace {

namespace fs = std::filesystem;

// A closed grid sphere of 2 × rings × segments triangles (poles included as thin triangles).
SharedMesh sphere(int rings, int segments, double r) {
  auto m = std::make_shared<TriMesh>();
  auto at = [&](int i, int j) {
    const double v = M_PI * i / rings, u = 2 * M_PI * (j % segments) / segments;
    return P3{r * std::sin(v) * std::cos(u), r * std::sin(v) * std::sin(u), r * std::cos(v)};
  };
  for (int i = 0; i < rings; ++i) {
    for (int j = 0; j < segments; ++j) {
      m->push_triangle(at(i, j), at(i + 1, j), at(i + 1, j + 1));
      m->push_triangle(at(i, j), at(i + 1, j + 1), at(i, j + 1));
    }
  }
  return m;
}

// `links` bodies under revolute joints, each with a visual mesh and a hull collision; body i
// hangs under body (i - 1) / 2 (a balanced tree, so that nesting depth does not dominate the
// text size), or under body i - 1 when `chain`.
ResolvedModel model(int links, int rings, int segments, bool chain) {
  ResolvedModel m;
  m.name = "bench";
  for (int i = 0; i < links; ++i) {
    const std::string name = "link" + std::to_string(i);
    SharedMesh visual = sphere(rings, segments, 0.05 + 0.001 * i);
    SharedMesh hull = sphere(20, 25, 0.05 + 0.001 * i);
    m.meshes[name] = visual;
    m.meshes[name + "_hull"] = hull;
    ResolvedBody body;
    body.name = name;
    body.visuals.push_back(ResolvedGeom{ResolvedGeom::Mesh{name, Pose{}, visual}});
    body.collisions.push_back(ResolvedGeom{ResolvedGeom::Mesh{name + "_hull", Pose{}, hull}});
    body.inertial = MassProperties{1.0, {0, 0, 0.01}, {1e-3, 0, 0, 0, 1e-3, 0, 0, 0, 1e-3}};
    m.bodies.push_back(std::move(body));
    if (i > 0) {
      ResolvedJoint j;
      j.name = "joint" + std::to_string(i);
      j.kind = JointKind::Revolute;
      j.parent = static_cast<size_t>(chain ? i - 1 : (i - 1) / 2);
      j.child = static_cast<size_t>(i);
      j.origin = Pose{{0, 0, 0.1}, {0, 0, std::sin(0.1), std::cos(0.1)}};
      j.axis = {0, 1, 0};
      j.limits = Limits{-1, 1, 10, 2};
      j.damping = 0.05;
      m.joints.push_back(j);
    }
  }
  return m;
}

void BM_WriteMjcfAndUrdfTexts(benchmark::State& state) {
  const ResolvedModel m = model(static_cast<int>(state.range(0)), 2, 3, false);
  for (auto _ : state) {
    benchmark::DoNotOptimize(write_mjcf(m));
    benchmark::DoNotOptimize(write_urdf(m, ExportOptions{}, "out"));
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_WriteMjcfAndUrdfTexts)->RangeMultiplier(4)->Range(64, 4096)->Complexity();

void BM_WriteExport200Links50kTriangles(benchmark::State& state) {
  const ResolvedModel m = model(200, 100, 250, true);  // 50,000 triangles per visual mesh
  const fs::path dir = fs::temp_directory_path() / ("palvex-export-bench-" + std::to_string(::getpid()));
  for (auto _ : state) {
    auto r = write_export(m, ExportOptions{}, dir);
    if (!r.ok()) state.SkipWithError(r.error().to_string().c_str());
    benchmark::DoNotOptimize(r);
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_WriteExport200Links50kTriangles)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace palvex
