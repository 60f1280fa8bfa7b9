// The headless export of a large generated URDF (bench/large_urdf.h: a chain and a wide tree
// of 50,000 to 200,000 links) against urdfdom's parse of the same file, both in this process
// and run in turn, so that the ratio holds while the machine's speed drifts. Each iteration
// times the export road (import, resolve, write, as `palvex --export FORMAT` does) and then
// urdf::parseURDFFile; the counters give urdfdom's time and the median of the per-iteration
// ratios. The export should stay linear in the links.
//
// urdfdom builds its tree recursively, one frame per level: run with `ulimit -s unlimited`.
// The chain's MJCF is refused (it nests deeper than MuJoCo reads), after the whole resolve
// step, as the command line refuses it; its URDF alone is written too.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <urdf_parser/urdf_parser.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/program/headless.h"
#include "bench/large_urdf.h"

namespace palvex {
namespace {

namespace fs = std::filesystem;

double seconds_of(const auto& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Argument 0: 0 chain, 1 tree; argument 1: the number of links; argument 2: 0 both formats,
// 1 URDF alone.
void BM_LargeUrdfExportAgainstUrdfdom(benchmark::State& state) {
  const LargeShape shape = state.range(0) == 0 ? LargeShape::Chain : LargeShape::Tree;
  const fs::path dir = fs::temp_directory_path() / ("palvex-bench-urdfdom-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path urdf = dir / "big.urdf";
  std::ofstream(urdf) << large_urdf_text(shape, static_cast<int>(state.range(1)));
  CliCommand::Export cmd;
  cmd.input = urdf;
  cmd.out = dir / "out";
  cmd.format = state.range(2) == 0 ? ExportFormat::Both : ExportFormat::Urdf;
  std::vector<double> ratios;
  double reference_total = 0.0;
  for (auto _ : state) {
    bool written = false;
    const double ours = seconds_of([&] { written = export_headless(cmd).ok(); });
    bool parsed = false;
    const double reference = seconds_of([&] { parsed = urdf::parseURDFFile(urdf.string()) != nullptr; });
    if (!parsed) {
      state.SkipWithError("urdfdom refused the file");
      break;
    }
    benchmark::DoNotOptimize(written);
    state.SetIterationTime(ours);
    ratios.push_back(ours / reference);
    reference_total += reference;
  }
  if (!ratios.empty()) {
    std::sort(ratios.begin(), ratios.end());
    state.counters["urdfdom_ms"] = 1000.0 * reference_total / static_cast<double>(ratios.size());
    state.counters["median_ratio"] = ratios[ratios.size() / 2];
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_LargeUrdfExportAgainstUrdfdom)
    ->ArgsProduct({{0, 1}, {50000, 100000, 200000}, {0}})
    ->ArgsProduct({{0}, {100000}, {1}})
    ->ArgNames({"tree", "links", "urdf_only"})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace palvex
