// The scene rebuild of the window on a large document, against one frame of the scene it
// builds, offscreen on the GL back end (Mesa's llvmpipe when there is no GPU).
//
// The document: 2,000 links on revolute joints below the root, on a 50 × 40 grid, each with
// one visual geom. The geoms use 100 STL files (spheres of 576 triangles in millimetres, scale
// 0.001), so every mesh is shared by 20 links: 1,152,000 triangles in all.
//   PoseOnly:    the rebuild after one joint value changed (no upload).
//   SharedScale: the rebuild after one shared mesh's scale changed (its 20 instances uploaded).
//   ForwardKinematics: the world poses alone, the part of PoseOnly that is not the rebuild's own.
//   Frame:       one viewport frame of that scene (Viewport::show, prepare, paint, glFinish).
// Every timed step ends with glFinish, so uploads are counted whole; the counter median_ms is the
// median of the timed iterations. LP_NUM_THREADS is 2 unless set (the label shows it).
#include <benchmark/benchmark.h>

#include "bench/offscreen_frame.h"

#include "app/editor/app.h"
#include "gpu/egl_context.h"
#include "gpu/gl_device.h"
#include "imgui.h"
#include "mesh/stl.h"
#include "viewport/viewport.h"

#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

namespace palvex {
namespace {

constexpr uint32_t WIDTH = 1280, HEIGHT = 800;
constexpr uint32_t GRID_X = 50, GRID_Y = 40;
constexpr uint32_t MESH_FILES = 100;
constexpr double SPACING = 0.02;  // metres between links
constexpr int WARM_UP = 5;

struct Bench {
  std::optional<gpu::EglContext> context;
  std::unique_ptr<gpu::GlDevice> device;
  std::string threads;
  std::string problem;
  std::filesystem::path dir;

  Bench() {
    setenv("LP_NUM_THREADS", "2", 0);
    threads = std::getenv("LP_NUM_THREADS");
    auto ctx = gpu::EglContext::create();
    if (!ctx) {
      problem = ctx.error();
      return;
    }
    context.emplace(std::move(ctx).value());
    auto dev = gpu::GlDevice::create();
    if (!dev) {
      problem = dev.error();
      return;
    }
    device = std::move(dev).value();
    std::string templ = (std::filesystem::temp_directory_path() / "palvex-bench-XXXXXX").string();
    dir = ::mkdtemp(templ.data());
  }
  ~Bench() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
};

Bench& bench() {
  static Bench b;
  return b;
}

// The document of the header, its mesh files written into `dir`.
Robot large_document(const std::filesystem::path& dir) {
  Robot robot = default_robot();
  std::vector<MeshId> meshes;
  for (uint32_t k = 0; k < MESH_FILES; ++k) {
    // Radii of 6 to 8 mm, so the files differ.
    const TriMesh sphere = TriMesh::uv_sphere(24, 6.0 + 2.0 * k / MESH_FILES);
    const auto path = dir / ("sphere_" + std::to_string(k) + ".stl");
    const std::vector<uint8_t> bytes = write_binary_stl(sphere);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    const MeshId id(*robot.alloc_id());
    MeshAsset asset;
    asset.path = path;
    asset.scale = 0.001;
    robot.assets[id] = asset;
    meshes.push_back(id);
  }
  for (uint32_t j = 0; j < GRID_Y; ++j) {
    for (uint32_t i = 0; i < GRID_X; ++i) {
      const uint32_t n = j * GRID_X + i;
      const LinkId link_id(*robot.alloc_id());
      Link link;
      link.name = "link_" + std::to_string(n);
      Geom geom;
      geom.id = GeomId(*robot.alloc_id());
      geom.mesh = meshes[n % MESH_FILES];
      link.visuals.push_back(geom);
      robot.links[link_id] = link;
      Joint joint;
      joint.name = "joint_" + std::to_string(n);
      joint.kind = JointKind::Revolute;
      joint.parent = robot.root;
      joint.child = link_id;
      joint.origin.t = {(double(i) - (GRID_X - 1) / 2.0) * SPACING, (double(j) - (GRID_Y - 1) / 2.0) * SPACING, 0};
      robot.joints[JointId(*robot.alloc_id())] = joint;
    }
  }
  return robot;
}

double median_ms(std::vector<double> times) {
  if (times.empty()) return 0;
  std::sort(times.begin(), times.end());
  const size_t n = times.size();
  return 1e3 * (n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2);
}

struct Fixture {
  std::unique_ptr<App> app;
  Fixture() {
    Bench& b = bench();
    app = std::make_unique<App>(*b.device, nullptr, std::chrono::steady_clock::now(), nullptr);
    app->robot = large_document(b.dir);
    app->rebuild_scene();
    app->viewport.camera.pitch = 1.2f;
    app->viewport.camera.distance = 2.2f;
    glFinish();
  }
};

// Times `step` (followed by glFinish) over the benchmark's iterations.
template <typename Step>
void run_timed(benchmark::State& state, Step step) {
  for (int i = 0; i < WARM_UP; ++i) {
    step(i);
    glFinish();
  }
  std::vector<double> times;
  int i = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    step(i++);
    glFinish();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(seconds);
    times.push_back(seconds);
  }
  state.counters["median_ms"] = median_ms(times);
  state.counters["instances"] = double(GRID_X * GRID_Y);
  state.SetLabel("LP_NUM_THREADS=" + bench().threads);
}

bool ready(benchmark::State& state) {
  if (bench().device) return true;
  state.SkipWithError(("no GL context: " + bench().problem).c_str());
  return false;
}

void BM_RebuildPoseOnly(benchmark::State& state) {
  if (!ready(state)) return;
  Fixture f;
  const JointId joint = f.app->robot.joints.begin()->first;
  run_timed(state, [&](int i) {
    f.app->joint_values[joint] = 0.01 * (i % 7);
    f.app->rebuild_scene();
  });
}

void BM_RebuildSharedScale(benchmark::State& state) {
  if (!ready(state)) return;
  Fixture f;
  MeshAsset& asset = f.app->robot.assets.begin()->second;
  run_timed(state, [&](int i) {
    asset.scale = i % 2 ? 0.001 : 0.0011;
    f.app->rebuild_scene();
  });
}

void BM_ForwardKinematics(benchmark::State& state) {
  if (!ready(state)) return;
  Fixture f;
  const JointId joint = f.app->robot.joints.begin()->first;
  size_t links = 0;
  run_timed(state, [&](int i) {
    f.app->joint_values[joint] = 0.01 * (i % 7);
    links += forward_kinematics(f.app->robot, f.app->joint_values).size();
  });
  benchmark::DoNotOptimize(links);
}

void BM_ViewportFrame(benchmark::State& state) {
  if (!ready(state)) return;
  Fixture f;
  gpu::Device& device = *bench().device;
  viewport::Viewport& view = f.app->viewport;
  bench::OffscreenFrame offscreen(device, WIDTH, HEIGHT);
  run_timed(state, [&](int) { offscreen.draw(view); });
}

BENCHMARK(BM_RebuildPoseOnly)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RebuildSharedScale)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ForwardKinematics)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewportFrame)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace palvex
