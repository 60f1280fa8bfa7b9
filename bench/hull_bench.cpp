// Convex hulls of 1,000,000-triangle meshes as they come from a binary STL (three positions per
// triangle), the hull against loading the same file, and the growth of the hull's cost with the
// number of points.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include "bench/bench_meshes.h"
#include "mesh/hull.h"
#include "mesh/mesh_file.h"
#include "mesh/stl.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

namespace palvex {
namespace {

void run_hull(benchmark::State& state, const std::vector<P3>& pts) {
  size_t triangles = 0;
  for (auto _ : state) {
    auto r = convex_hull(pts);
    if (!r.ok()) {
      state.SkipWithError(r.error().to_string().c_str());
      return;
    }
    triangles = r->triangle_count();
    benchmark::DoNotOptimize(r);
  }
  state.counters["points"] = static_cast<double>(pts.size());
  state.counters["hull_triangles"] = static_cast<double>(triangles);
}

// 501,128 distinct points on the unit sphere, each repeated about six times.
void BM_HullSphereMesh(benchmark::State& state) {
  static const TriMesh mesh = bench::as_loaded(bench::cube_grid_mesh(289, true));
  run_hull(state, mesh.positions);
}
BENCHMARK(BM_HullSphereMesh)->Unit(benchmark::kMillisecond);

// The sphere mesh above as a binary STL file in the temporary directory, removed at exit.
struct SphereStl {
  std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("palvex-hull-bench-" + std::to_string(::getpid()) + ".stl");
  SphereStl() {
    const std::vector<uint8_t> bytes = write_binary_stl(bench::cube_grid_mesh(289, true));
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  ~SphereStl() { std::filesystem::remove(path); }
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

// Each iteration loads the sphere's STL file (the reference: what every export of the mesh
// does) and then hulls what it loaded; hull_per_load is the median of the iterations' ratios,
// so the machine's drift within a run cancels out.
void BM_HullAgainstLoadSphereStl(benchmark::State& state) {
  static const SphereStl file;
  using Clock = std::chrono::steady_clock;
  std::vector<double> load_s, hull_s, ratios;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto mesh = load_mesh_file(file.path);
    const auto t1 = Clock::now();
    if (!mesh.ok()) {
      state.SkipWithError(mesh.error().to_string().c_str());
      return;
    }
    auto hull = convex_hull(mesh->positions);
    const auto t2 = Clock::now();
    if (!hull.ok()) {
      state.SkipWithError(hull.error().to_string().c_str());
      return;
    }
    benchmark::DoNotOptimize(hull);
    load_s.push_back(std::chrono::duration<double>(t1 - t0).count());
    hull_s.push_back(std::chrono::duration<double>(t2 - t1).count());
    ratios.push_back(hull_s.back() / load_s.back());
  }
  state.counters["load_ms"] = 1e3 * median(load_s);
  state.counters["hull_ms"] = 1e3 * median(hull_s);
  state.counters["hull_per_load"] = median(ratios);
}
BENCHMARK(BM_HullAgainstLoadSphereStl)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The cube-like mesh: a finely divided cube, almost every point inside a flat side.
void BM_HullCubeMesh(benchmark::State& state) {
  static const TriMesh mesh = bench::as_loaded(bench::cube_grid_mesh(289, false));
  run_hull(state, mesh.positions);
}
BENCHMARK(BM_HullCubeMesh)->Unit(benchmark::kMillisecond);

// Random points on the sphere, all of them hull vertices; the fitted curve shows the growth.
void BM_HullRandomSphere(benchmark::State& state) {
  const std::vector<P3> pts = bench::random_sphere_points(static_cast<size_t>(state.range(0)));
  run_hull(state, pts);
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_HullRandomSphere)
    ->RangeMultiplier(2)
    ->Range(62500, 500000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);

// Real meshes as loaded (flat-shaded): a 201,286-triangle binary STL and a 69,666-triangle OBJ.
void BM_HullReal(benchmark::State& state, const char* name) {
  static std::map<std::string, std::optional<TriMesh>> meshes;
  auto& mesh = meshes[name];
  if (!mesh) mesh = bench::data_mesh(name);
  if (!mesh) {
    state.SkipWithError("absent: run scripts/fetch-mesh-data.sh");
    return;
  }
  run_hull(state, mesh->positions);
}
BENCHMARK_CAPTURE(BM_HullReal, Pterosaur, "Pterosaur_FDM.stl")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HullReal, Bunny, "bunny.obj")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace palvex
