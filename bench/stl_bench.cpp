// Mesh loading speed: a generated 1,000,000-triangle binary STL (a torus, closed), the real
// meshes fetched by scripts/fetch-mesh-data.sh, and the assimp command line on the same files.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "mesh/file_io.h"
#include "mesh/mass_properties.h"
#include "mesh/mesh_file.h"
#include "mesh/obj.h"
#include "mesh/stl.h"

// Times the road from a mesh file on disk to a TriMesh in stages: bytes alone, decoding alone,
// decoding with a hash, the whole load, and the load followed by mass properties. The torus
// benchmarks share one file, which torus_stl() makes on first use and later calls reuse, while the
// fetched meshes are checked by require(), which marks the benchmark skipped so that its caller
// can return. Inputs are prepared before the timed loops. The comparisons keep their own clocks
// and report through counters, because their loops hold more than one kind of work.
extern char** environ;

namespace palvex {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const fs::path DATA = PALVEX_TEST_DATA_DIR;

// A closed torus of 2 × 500 × 1000 = 1,000,000 triangles, written once into the data directory.
const fs::path& torus_stl() {
  // The static's initializer runs once per process, so every torus benchmark after the first gets
  // the path at no cost.
  static const fs::path path = [] {
    const fs::path p = DATA / "generated-torus-1m.stl";
    // A file of any other length is generated again. The expected length follows from the format:
    // one header plus one fixed-size record for each of the 1,000,000 triangles.
    if (fs::exists(p) && fs::file_size(p) == STL_HEADER_SIZE + STL_RECORD_SIZE * 1000000) return p;
    const int minor = 500, major = 1000;
    const double R = 2.0, r = 0.5;
    auto at = [&](int i, int j) {
      const double u = 2 * M_PI * (j % major) / major, v = 2 * M_PI * (i % minor) / minor;
      return P3{(R + r * std::cos(v)) * std::cos(u), (R + r * std::cos(v)) * std::sin(u), r * std::sin(v)};
    };
    TriMesh m;
    m.positions.reserve(size_t{minor} * major);
    for (int i = 0; i < minor; ++i)
      for (int j = 0; j < major; ++j) m.positions.push_back(at(i, j));
    // Vertex (i, j) sits at i * major + j, and the modulo closes both seams by reusing the first
    // row and column: id(500, 1000) is 0, not a new vertex. Triangles on either side of a seam
    // thus write identical coordinates to the STL, which keeps no indices, and the weld can join
    // them again.
    auto id = [&](int i, int j) { return static_cast<uint32_t>((i % minor) * major + (j % major)); };
    for (int i = 0; i < minor; ++i) {
      for (int j = 0; j < major; ++j) {
        // Each grid cell gives two triangles that share the diagonal from (i, j) to (i + 1, j +
        // 1). Both run in the same sense, with normals pointing out of the tube; flipping just one
        // would break the consistent orientation.
        m.indices.insert(m.indices.end(), {id(i, j), id(i, j + 1), id(i + 1, j + 1)});
        m.indices.insert(m.indices.end(), {id(i, j), id(i + 1, j + 1), id(i + 1, j)});
      }
    }
    const auto bytes = write_binary_stl(m);
    fs::create_directories(DATA);
    // The temporary stream is destroyed at the end of this statement, so the data is flushed and
    // the file closed before the rename. Writing under another name keeps a half-written file from
    // appearing under the final one.
    std::ofstream(p.string() + ".tmp", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    fs::rename(p.string() + ".tmp", p);
    return p;
  }();
  return path;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Wall time of one run of the assimp command line with these arguments; < 0 when it failed.
double time_assimp(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::string prog = "assimp";
  argv.push_back(prog.data());
  // argv needs mutable char pointers, so the arguments are copied. The copy must stay alive and
  // unchanged in size until the spawn, since argv points into its strings.
  std::vector<std::string> copy = args;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Output and errors of the child are discarded so that they don't mix with the benchmark report.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  pid_t pid;
  // Looks the program up in PATH. Failure comes back as the return value, not through errno.
  const int rc = posix_spawnp(&pid, "assimp", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  const double t = seconds_since(start);
  // A child killed by a signal or ending with a nonzero status counts as failed, so its time is
  // never used.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? t : -1;
}

bool require(benchmark::State& state, const fs::path& p) {
  if (fs::exists(p)) return true;
  state.SkipWithError(("missing " + p.string() + " (run scripts/fetch-mesh-data.sh)").c_str());
  return false;
}

void BM_ReadFileBytes_Torus1M(benchmark::State& state) {
  const fs::path& p = torus_stl();
  for (auto _ : state) {
    auto bytes = read_mesh_bytes(p);
    benchmark::DoNotOptimize(bytes.value().data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(p)));
}

void BM_LoadBinaryStl_Torus1M(benchmark::State& state) {
  const fs::path& p = torus_stl();
  for (auto _ : state) {
    auto mesh = load_stl_mesh(p);
    benchmark::DoNotOptimize(mesh.value().positions.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(p)));
}

// Decoding alone, from bytes already in memory.
void BM_DecodeBinaryStl_Torus1M(benchmark::State& state) {
  // Read once outside the loop, so the disk has no part in the measured time.
  const auto bytes = read_mesh_bytes(torus_stl());
  for (auto _ : state) {
    auto mesh = parse_stl(bytes.value(), "torus.stl");
    benchmark::DoNotOptimize(mesh.value().positions.data());
  }
}

// Hashing and decoding in one pass, as the content hash of a binary STL does; compare with
// decoding alone above.
void BM_HashAndDecodeBinaryStl_Torus1M(benchmark::State& state) {
  const auto bytes = read_mesh_bytes(torus_stl());
  for (auto _ : state) {
    uint64_t hash = 0;
    auto mesh = parse_plain_binary_stl_hashing(bytes.value(), "torus.stl", &hash);
    benchmark::DoNotOptimize(mesh->value().positions.data());
    benchmark::DoNotOptimize(hash);
  }
}

// The budget of a 1M-triangle import: load, weld and integrate must stay under 0.5 s.
void BM_LoadWeldMass_Torus1M(benchmark::State& state) {
  const fs::path& p = torus_stl();
  for (auto _ : state) {
    auto mesh = load_stl_mesh(p);
    const MeshMassProperties mp = mass_properties(mesh.value(), 1000.0);
    // Checks that the weld really joined the triangles, without which the time would be that of a
    // different job.
    if (!mp.closed) state.SkipWithError("torus is not closed");
    benchmark::DoNotOptimize(mp.volume);
  }
}

// Reading the bytes and loading the mesh, alternated in one loop; "ratio" is load / read.
void BM_LoadVsRead_Torus1M(benchmark::State& state) {
  const fs::path& p = torus_stl();
  double read = 0, load = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto bytes = read_mesh_bytes(p);
    benchmark::DoNotOptimize(bytes.value().data());
    read += seconds_since(t0);
    // The clock restarts here, and both buffers live to the end of the iteration, so freeing them
    // falls in neither sum.
    t0 = Clock::now();
    auto mesh = load_stl_mesh(p);
    benchmark::DoNotOptimize(mesh.value().positions.data());
    load += seconds_since(t0);
  }
  const double n = double(state.iterations());
  state.counters["read_ms"] = 1e3 * read / n;
  state.counters["load_ms"] = 1e3 * load / n;
  // A quotient of totals, not a mean of ratios: reads of 10 and 30 ms against loads of 20 and 30
  // ms give 50 / 40 = 1.25, where the mean of the ratios would be 1.5.
  state.counters["ratio"] = load / read;
}

void BM_LoadStl_Pterosaur(benchmark::State& state) {
  const fs::path p = DATA / "Pterosaur_FDM.stl";
  if (!require(state, p)) return;
  for (auto _ : state) {
    auto mesh = load_mesh_file(p);
    benchmark::DoNotOptimize(mesh.value().positions.data());
  }
}

void BM_LoadObj_Bunny(benchmark::State& state) {
  const fs::path p = DATA / "bunny.obj";
  if (!require(state, p)) return;
  for (auto _ : state) {
    auto mesh = load_mesh_file(p);
    benchmark::DoNotOptimize(mesh.value().positions.data());
  }
}

// The same file through `assimp info FILE -r` (load without post-processing) and through
// load_mesh_file, alternated. "ratio" is assimp / palvex; "ratio_no_startup" first takes away
// the time of `assimp version` (process start and library loading).
void assimp_vs_palvex(benchmark::State& state, const fs::path& p) {
  if (!require(state, p)) return;
  // One untimed run tells a missing program apart from one that fails on the mesh.
  if (time_assimp({"version"}) < 0) {
    state.SkipWithError("assimp command line not found (Debian assimp-utils)");
    return;
  }
  double ours = 0, theirs = 0, startup = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto mesh = load_mesh_file(p);
    benchmark::DoNotOptimize(mesh.value().positions.data());
    ours += seconds_since(t0);
    const double a = time_assimp({"info", p.string(), "-r"});
    // Startup is measured again in every iteration, next to the run it is subtracted from, so both
    // see similar machine conditions.
    const double s = time_assimp({"version"});
    if (a < 0 || s < 0) {
      state.SkipWithError("assimp failed");
      return;
    }
    theirs += a;
    startup += s;
  }
  const double n = double(state.iterations());
  state.counters["palvex_ms"] = 1e3 * ours / n;
  state.counters["assimp_ms"] = 1e3 * theirs / n;
  state.counters["assimp_startup_ms"] = 1e3 * startup / n;
  state.counters["ratio"] = theirs / ours;
  // With 300 ms for assimp, 50 ms of startup and 25 ms for load_mesh_file, ratio is 12 and this is
  // 10.
  state.counters["ratio_no_startup"] = (theirs - startup) / ours;
}

void BM_AssimpVsPalvex_Pterosaur(benchmark::State& state) {
  assimp_vs_palvex(state, DATA / "Pterosaur_FDM.stl");
}
void BM_AssimpVsPalvex_Torus1M(benchmark::State& state) { assimp_vs_palvex(state, torus_stl()); }

BENCHMARK(BM_ReadFileBytes_Torus1M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadBinaryStl_Torus1M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeBinaryStl_Torus1M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HashAndDecodeBinaryStl_Torus1M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadWeldMass_Torus1M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadVsRead_Torus1M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadStl_Pterosaur)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadObj_Bunny)->Unit(benchmark::kMillisecond);
// The fixed count bounds the processes started: 10 iterations make 21 assimp runs, two in each and
// the one before the loop. The time column covers the whole iteration, so read the counters for
// the comparison.
BENCHMARK(BM_AssimpVsPalvex_Pterosaur)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_AssimpVsPalvex_Torus1M)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace palvex
