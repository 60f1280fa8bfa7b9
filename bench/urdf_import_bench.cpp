// URDF import of a generated chain of n links, each with an inertial, a mesh visual and the
// same mesh as collision (one shared file, so every reference is hashed), and of the real
// drchubo and PR2 files when scripts/fetch-urdf-data.sh has unpacked them; and of large
// generated robots without meshes (a chain and a wide tree of 8,000 to 100,000 links), whose
// time should grow linearly with the links.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bench/large_urdf.h"
#include "export/urdf_in.h"

namespace palvex {
namespace {

namespace fs = std::filesystem;

fs::path chain_urdf(int n) {
  std::string templ = (fs::temp_directory_path() / "palvex-bench-XXXXXX").string();
  const fs::path dir = ::mkdtemp(templ.data());
  std::ofstream(dir / "part.stl") << "solid part\nendsolid part\n";
  std::string text = "<robot name=\"chain\">\n";
  for (int i = 0; i < n; ++i) {
    text += "<link name=\"l" + std::to_string(i) +
            "\"><inertial><mass value=\"1\"/><inertia ixx=\"1\" iyy=\"1\" izz=\"1\"/></inertial>"
            "<visual><origin xyz=\"0 0 0.1\" rpy=\"0 0.5 0\"/><geometry><mesh filename=\"part.stl\"/>"
            "</geometry></visual><collision><origin xyz=\"0 0 0.1\" rpy=\"0 0.5 0\"/><geometry>"
            "<mesh filename=\"part.stl\"/></geometry></collision></link>\n";
  }
  for (int i = 1; i < n; ++i) {
    text += "<joint name=\"j" + std::to_string(i) + "\" type=\"revolute\"><parent link=\"l" +
            std::to_string(i - 1) + "\"/><child link=\"l" + std::to_string(i) +
            "\"/><origin xyz=\"0.1 0 0\"/><axis xyz=\"0 0 1\"/>"
            "<limit lower=\"-1\" upper=\"1\" effort=\"1\" velocity=\"1\"/></joint>\n";
  }
  text += "</robot>\n";
  std::ofstream(dir / "chain.urdf") << text;
  return dir / "chain.urdf";
}

void BM_ImportChain(benchmark::State& state) {
  const fs::path urdf = chain_urdf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto r = import_urdf(urdf, {});
    if (!r.ok()) state.SkipWithError(r.error().to_string().c_str());
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  std::error_code ec;
  fs::remove_all(urdf.parent_path(), ec);
}
BENCHMARK(BM_ImportChain)->Arg(100)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Argument 0: 0 chain, 1 tree; argument 1: the number of links.
void BM_ImportLargeUrdf(benchmark::State& state) {
  const LargeShape shape = state.range(0) == 0 ? LargeShape::Chain : LargeShape::Tree;
  const int n = static_cast<int>(state.range(1));
  std::string templ = (fs::temp_directory_path() / "palvex-bench-XXXXXX").string();
  const fs::path dir = ::mkdtemp(templ.data());
  const fs::path urdf = dir / "big.urdf";
  std::ofstream(urdf) << large_urdf_text(shape, n);
  for (auto _ : state) {
    auto r = import_urdf(urdf, {});
    if (!r.ok()) state.SkipWithError(r.error().to_string().c_str());
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * n);
  std::error_code ec;
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_ImportLargeUrdf)
    ->ArgsProduct({{0, 1}, {8000, 32000, 100000}})
    ->ArgNames({"tree", "links"})
    ->Unit(benchmark::kMillisecond);

void BM_ImportRealFile(benchmark::State& state, const char* rel) {
  const fs::path urdf = fs::path(PALVEX_TEST_DATA_DIR) / rel;
  if (!fs::exists(urdf)) {
    state.SkipWithError("test data absent (scripts/fetch-urdf-data.sh)");
    return;
  }
  for (auto _ : state) {
    auto r = import_urdf(urdf, {});
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK_CAPTURE(BM_ImportRealFile, drchubo, "dart/usr/share/doc/dart/data/urdf/drchubo/drchubo.urdf")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImportRealFile, pr2,
                  "morse/usr/share/morse/examples/tutorials/ros_navigation/morse_2dnav/pr2.urdf")
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace palvex
