// Welding and mass properties of a 1,000,000-triangle mesh as it comes from a binary STL
// (three vertices per triangle, 501,128 distinct positions).
#include <benchmark/benchmark.h>

#include "bench/bench_meshes.h"
#include "mesh/mass_properties.h"
#include "mesh/topology.h"

namespace palvex {
namespace {

const TriMesh& loaded_sphere() {
  static const TriMesh mesh = bench::as_loaded(bench::cube_grid_mesh(289, true));
  return mesh;
}

void BM_WeldTopology(benchmark::State& state) {
  const TriMesh& mesh = loaded_sphere();
  for (auto _ : state) benchmark::DoNotOptimize(MeshTopology::build(mesh));
  state.counters["triangles"] = static_cast<double>(mesh.triangle_count());
}
BENCHMARK(BM_WeldTopology)->Unit(benchmark::kMillisecond);

// The weld alone: every position of the loaded mesh keyed once.
void BM_WeldPositions(benchmark::State& state) {
  const TriMesh& mesh = loaded_sphere();
  for (auto _ : state) benchmark::DoNotOptimize(weld_positions(mesh.positions));
  state.counters["positions"] = static_cast<double>(mesh.positions.size());
}
BENCHMARK(BM_WeldPositions)->Unit(benchmark::kMillisecond);

// What a link's mass properties cost per mesh: the integrals plus a fresh topology.
void BM_WeldAndMassProperties(benchmark::State& state) {
  const TriMesh& mesh = loaded_sphere();
  for (auto _ : state) {
    const MeshMassProperties mp = mass_properties(mesh, 1000.0);
    if (!mp.closed) state.SkipWithError("the generated mesh should be closed");
    benchmark::DoNotOptimize(mp);
  }
  state.counters["triangles"] = static_cast<double>(mesh.triangle_count());
}
BENCHMARK(BM_WeldAndMassProperties)->Unit(benchmark::kMillisecond);

// A real binary STL as loaded: 201,286 triangles (it is not closed, which changes nothing here).
void BM_WeldAndMassProperties_Pterosaur(benchmark::State& state) {
  static const std::optional<TriMesh> mesh = bench::data_mesh("Pterosaur_FDM.stl");
  if (!mesh) {
    state.SkipWithError("absent: run scripts/fetch-mesh-data.sh");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(mass_properties(*mesh, 1000.0));
}
BENCHMARK(BM_WeldAndMassProperties_Pterosaur)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace palvex
