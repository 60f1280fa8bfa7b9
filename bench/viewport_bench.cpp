// One frame of the viewport against a bare draw of the same triangles, offscreen at 1280×800 on
// the GL back end (Mesa's llvmpipe when there is no GPU).
//
// The scene: 1,000,000 triangles in 200 instances of 5,000 (a 20 × 10 grid of meshes that fills
// the view). The renderer's frame is the widget's whole road: `Viewport::show` with a hover pick
// under the centre of the view, the scene pass (background, meshes, wash, triad), the pick pass
// and its read-back, and the blit into a window-sized target. The bare draw is one pipeline and
// one indexed draw call of the same triangles, baked into one buffer, into the same target size.
// Every frame ends with glFinish; 100 frames are timed after 10 warm-up frames, and the counter
// median_ms is their median. LP_NUM_THREADS is 2 unless set (the label shows it).
#include <benchmark/benchmark.h>

#include "bench/offscreen_frame.h"
#include "gpu/offscreen.h"
#include "imgui.h"
#include "viewport/shaders.h"
#include "viewport/viewport.h"

#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace palvex::viewport {
namespace {

constexpr uint32_t WIDTH = 1280, HEIGHT = 800;
constexpr uint32_t INSTANCES_X = 20, INSTANCES_Y = 10;
constexpr int WARM_UP_FRAMES = 10;

// A sheet of exactly 5,000 triangles (50 × 50 quads), bent into a low dome so that normals vary.
TriMesh sheet(double half) {
  constexpr uint32_t N = 50;
  TriMesh m;
  for (uint32_t j = 0; j <= N; ++j) {
    for (uint32_t i = 0; i <= N; ++i) {
      const double x = -half + 2 * half * i / N, y = -half + 2 * half * j / N;
      const double z = 0.2 * half * (1 - (x * x + y * y) / (2 * half * half));
      m.positions.push_back({x, y, z});
      const Vec3 n = normalize_or_zero(Vec3{0.4 * x / half, 0.4 * y / half, 1.0});
      m.normals.push_back(n);
    }
  }
  for (uint32_t j = 0; j < N; ++j) {
    for (uint32_t i = 0; i < N; ++i) {
      const uint32_t a = j * (N + 1) + i, b = a + 1, c = a + N + 1, d = c + 1;
      m.indices.insert(m.indices.end(), {a, b, d, a, d, c});
    }
  }
  return m;
}

struct Bench {
  std::optional<gpu::OffscreenGl> gl;
  gpu::GlDevice* device = nullptr;
  std::string threads;
  std::string problem;

  Bench() {
    setenv("LP_NUM_THREADS", "2", 0);
    threads = std::getenv("LP_NUM_THREADS");
    auto made = gpu::create_offscreen_gl();
    if (!made) {
      problem = made.error();
      return;
    }
    gl.emplace(std::move(made).value());
    device = gl->device.get();
  }
};

Bench& bench() {
  static Bench b;
  return b;
}

// The instance placements of the grid, seen by the default camera looking down at it.
std::vector<Mat4> placements() {
  std::vector<Mat4> out;
  for (uint32_t j = 0; j < INSTANCES_Y; ++j) {
    for (uint32_t i = 0; i < INSTANCES_X; ++i) {
      const double x = (double(i) - (INSTANCES_X - 1) / 2.0) * 0.16, y = (double(j) - (INSTANCES_Y - 1) / 2.0) * 0.16;
      out.push_back({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, 0, 1});
    }
  }
  return out;
}

void top_camera(OrbitCamera& c) {
  c.pitch = 1.2f;
  c.distance = 2.2f;
}

// Times one frame for the benchmark and keeps it for the median.
void record(benchmark::State& state, std::vector<double>& times, double seconds) {
  state.SetIterationTime(seconds);
  times.push_back(seconds);
}

double median_ms(std::vector<double> times) {
  if (times.empty()) return 0;
  std::sort(times.begin(), times.end());
  const size_t n = times.size();
  return 1e3 * (n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2);
}

void BM_ViewportFrame(benchmark::State& state) {
  Bench& b = bench();
  if (!b.device) {
    state.SkipWithError(("no GL context: " + b.problem).c_str());
    return;
  }
  gpu::Device& device = *b.device;
  Viewport view(device, gpu::TextureFormat::Rgba8Unorm);
  top_camera(view.camera);
  const TriMesh mesh = sheet(0.075);
  const auto where = placements();
  for (uint32_t k = 0; k < where.size(); ++k) {
    (void)view.scene.upsert_mesh(k, mesh);
    view.scene.find(k)->model = where[k];
  }
  bench::OffscreenFrame offscreen(device, WIDTH, HEIGHT);
  auto frame = [&] {
    offscreen.draw(view);
    glFinish();
  };
  for (int i = 0; i < WARM_UP_FRAMES; ++i) frame();
  uint64_t picks = 0;
  std::vector<double> times;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    frame();
    record(state, times, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    picks += view.last_callback()->pick ? 1 : 0;
  }
  state.counters["triangles"] = double(mesh.indices.size() / 3 * where.size());
  state.counters["median_ms"] = median_ms(times);
  state.counters["picks_per_frame"] = benchmark::Counter(double(picks), benchmark::Counter::kAvgIterations);
  state.SetLabel("LP_NUM_THREADS=" + b.threads);
}

void BM_BareDraw(benchmark::State& state) {
  Bench& b = bench();
  if (!b.device) {
    state.SkipWithError(("no GL context: " + b.problem).c_str());
    return;
  }
  gpu::Device& device = *b.device;
  const RenderObjects objects = create_render_objects(device, gpu::TextureFormat::Rgba8Unorm);
  const RenderTargets targets = create_render_targets(device, objects, WIDTH, HEIGHT);
  // The same triangles, placed in the world and baked into one buffer.
  const TriMesh mesh = sheet(0.075);
  std::vector<float> vertices;
  std::vector<uint32_t> indices;
  for (const Mat4& m : placements()) {
    const auto base = uint32_t(vertices.size() / 6);
    for (size_t v = 0; v < mesh.positions.size(); ++v) {
      const Vec3& p = mesh.positions[v];
      vertices.insert(vertices.end(), {float(p[0] + m[12]), float(p[1] + m[13]), float(p[2] + m[14])});
      const Vec3& n = mesh.normals[v];
      vertices.insert(vertices.end(), {float(n[0]), float(n[1]), float(n[2])});
    }
    for (uint32_t i : mesh.indices) indices.push_back(base + i);
  }
  auto vbuf = device.create_buffer_init("bench vertices", gpu::BufferUsage::Vertex, std::as_bytes(std::span(vertices)));
  auto ibuf = device.create_buffer_init("bench indices", gpu::BufferUsage::Index, std::as_bytes(std::span(indices)));
  OrbitCamera camera;
  top_camera(camera);
  FrameCamera fc;
  fc.view_proj = camera.view_proj(float(WIDTH) / float(HEIGHT));
  const auto uniforms = background_uniform_bytes(fc);
  InstanceRecord identity;
  identity.model = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  identity.color = {0.55f, 0.65f, 0.78f, 1.0f};
  const auto record_bytes = instance_record_bytes({identity}, objects.instance_stride);

  auto frame = [&] {
    device.queue().write_buffer(objects.uniforms, 0, uniforms);
    device.queue().write_buffer(objects.model_uniforms, 0, record_bytes);
    auto encoder = device.create_command_encoder("bench bare");
    gpu::RenderPassColorAttachment color;
    color.view = targets.color_view;
    color.clear_value = LIGHT_CLEAR;
    gpu::RenderPassDepthStencilAttachment depth;
    depth.view = targets.depth_view;
    {
      auto pass = encoder.begin_render_pass({"bench bare pass", {color}, depth});
      pass.set_pipeline(objects.scene_pipeline);
      pass.set_bind_group(0, objects.uniform_bind_group);
      pass.set_bind_group(1, objects.model_bind_group, {0});
      pass.set_vertex_buffer(0, vbuf);
      pass.set_index_buffer(ibuf, gpu::IndexFormat::Uint32);
      pass.draw_indexed(uint32_t(indices.size()));
      pass.end();
    }
    device.queue().submit({encoder.finish()});
    glFinish();
  };
  for (int i = 0; i < WARM_UP_FRAMES; ++i) frame();
  std::vector<double> times;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    frame();
    record(state, times, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  state.counters["triangles"] = double(indices.size() / 3);
  state.counters["median_ms"] = median_ms(times);
  state.SetLabel("LP_NUM_THREADS=" + b.threads);
}

BENCHMARK(BM_BareDraw)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewportFrame)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace palvex::viewport
