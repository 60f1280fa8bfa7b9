// Loading and saving a large document: 2,000 links in a chain, 4,000 visual geoms, one
// shared mesh file beside the document.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/file_bytes.h"
#include "core/file.h"

namespace {

namespace fs = std::filesystem;
using namespace palvex;

// The document in memory and on disk. The process id in the directory name keeps simultaneous runs
// apart, and the destructor removes the whole directory.
struct BigDocument {
  fs::path dir;
  fs::path doc;
  Robot robot;

  BigDocument() {
    dir = fs::temp_directory_path() / ("palvex-file-bench-" + std::to_string(getpid()));
    fs::create_directories(dir / "meshes");
    std::string mesh(4096, 'x');
    std::ofstream(dir / "meshes/part.stl", std::ios::binary) << mesh;
    robot = default_robot();
    // The hash is taken over the same 4096 bytes just written, so the asset agrees with its file.
    robot.assets[MeshId(1)] = MeshAsset{dir / "meshes/part.stl", fnv1a64(mesh), 0.001, std::nullopt};
    // Id 1 belongs to the mesh. Geoms, links and joints share this counter, four ids per link: the
    // first takes geoms 2 and 3, link 4 and joint 5, and next_id ends at 8002.
    uint32_t next = 2;
    LinkId parent(0);
    for (int i = 0; i < 2000; ++i) {
      Link l;
      l.name = "link_" + std::to_string(i);
      for (int g = 0; g < 2; ++g) {
        Pose p{{0.001 * i, -0.25 * g, 0.1 + 1e-7 * i}, {0.0, 0.0, 0.38268343236508978, 0.92387953251128674}};
        // Only the second geom of each link has a colour of its own, so both forms of the optional
        // are saved and loaded.
        l.visuals.push_back(Geom{GeomId(next++), MeshId(1), p, g ? std::optional<Rgba>(Rgba{0.77f, 0.1f, 0.3f, 1.0f})
                                                                  : std::nullopt});
      }
      l.material = "aluminium";
      LinkId id(next++);
      robot.links[id] = l;
      Joint j;
      j.name = "joint_" + std::to_string(i);
      j.kind = JointKind::Revolute;
      j.parent = parent;
      j.child = id;
      j.origin.t = {0.0, 0.0, 0.05 + 0.001 * i};
      j.limits = Limits{-3.14159, 3.14159, 12.5, 2.0};
      robot.joints[JointId(next++)] = j;
      parent = id;
    }
    robot.next_id = next;
    doc = dir / "big.palvex";
    auto saved = save_document_file(robot, doc);
    if (!saved.ok()) throw std::runtime_error(saved.error().to_string());
  }
  ~BigDocument() { fs::remove_all(dir); }
};

BigDocument& big() {
  // Built on the first call and shared by the benchmarks, which call this before their timed
  // loops, so the setup is not measured.
  static BigDocument b;
  return b;
}

void BM_LoadDocument(benchmark::State& state) {
  BigDocument& b = big();
  for (auto _ : state) {
    auto loaded = load_document(b.doc);
    // Issues reported by a load that otherwise succeeds also count as failure, so that only a
    // fully clean load is timed.
    if (!loaded.ok() || !loaded.value().issues.empty()) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(loaded);
  }
  // Throughput counts the document file alone, not the mesh beside it.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(fs::file_size(b.doc)));
}
BENCHMARK(BM_LoadDocument)->Unit(benchmark::kMillisecond);

void BM_SaveDocument(benchmark::State& state) {
  BigDocument& b = big();
  for (auto _ : state) {
    // Each pass overwrites the same file with the unchanged robot, so the document on disk keeps
    // its content for the other benchmarks.
    auto saved = save_document_file(b.robot, b.doc);
    if (!saved.ok()) state.SkipWithError("save failed");
  }
}
BENCHMARK(BM_SaveDocument)->Unit(benchmark::kMillisecond);

void BM_ReadDocumentPasses(benchmark::State& state) {
  BigDocument& b = big();
  // Read once before the loop, so disk access stays out of the timing and only the two parsing
  // calls are measured.
  auto bytes = read_regular_file(b.doc);
  for (auto _ : state) {
    auto h = read_header(bytes.value());
    auto f = read_document(bytes.value());
    benchmark::DoNotOptimize(h);
    benchmark::DoNotOptimize(f);
  }
}
BENCHMARK(BM_ReadDocumentPasses)->Unit(benchmark::kMillisecond);

}  // namespace
