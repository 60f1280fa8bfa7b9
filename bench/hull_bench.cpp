// Convex hulls of 1,000,000-triangle meshes as they come from a binary STL (three positions per
// triangle), and the growth of the hull's cost with the number of points.
#include <benchmark/benchmark.h>

#include "bench/bench_meshes.h"
#include "mesh/hull.h"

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
