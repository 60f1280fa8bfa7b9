// The CPU cost of the editor's panels on a document of 2,000 links, without a GPU: the app runs
// on the recording device with the real DejaVu fonts in a Dear ImGui context of 1280 × 800.
//
//   TreePanel/wide:  one frame of the tree panel alone (240 × 760 points), links hung eight per
//                    parent, every node open, a link in the middle selected.
//   TreePanel/chain: the same for a chain, each link below the one before (2,000 levels deep).
//   UpdateFrame:     one whole App::update of the wide document with the tree and the
//                    properties panel of the selected link (the view holds no meshes here).
//   GlyphsBesideTree: the wide document's tree panel frame and view panel frame (1,040 × 760
//                    points, every link's joint revolute) taken in turn within each iteration,
//                    each timed after an untimed frame of its own.
//                    The view has no meshes, so its frame is the joint glyphs' cost plus the
//                    view's own few strokes (gizmo, tool strip, label); glyph_ms is that frame,
//                    tree_ms the tree's, and glyphs_per_tree their ratio of medians.
// The counter median_ms is the median of the timed iterations.
#include <benchmark/benchmark.h>

#include "app/editor/app.h"
#include "app/widgets/fonts.h"
#include "app/panels/tree.h"
#include "app/view/viewport_panel.h"
#include "gpu/recording_device.h"
#include "imgui.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace palvex {
namespace {

constexpr int LINKS = 2000;
constexpr int WARM_UP = 5;

enum class Shape { Wide, Chain };

Robot large_document(Shape shape) {
  Robot robot = default_robot();
  std::vector<LinkId> links{robot.root};
  for (int i = 1; i < LINKS; ++i) {
    const LinkId link(*robot.alloc_id());
    const JointId joint(*robot.alloc_id());
    Link l;
    l.name = "link_" + std::to_string(i);
    robot.links[link] = l;
    Joint j;
    j.name = "joint_" + std::to_string(i);
    j.kind = JointKind::Revolute;
    j.limits = Limits{-1.0, 1.0, 1.0, 1.0};
    j.parent = links[size_t(shape == Shape::Chain ? i - 1 : (i - 1) / 8)];
    j.child = link;
    j.origin.t = {0.1, 0.0, 0.0};
    robot.joints[joint] = j;
    links.push_back(link);
  }
  return robot;
}

struct Fixture {
  ImGuiContext* context;
  gpu::RecordingDevice device;
  std::unique_ptr<App> app;
  viewport::PaintCallbacks paint;

  explicit Fixture(Shape shape) : context(ImGui::CreateContext()) {
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1280, 800);
    io.DeltaTime = 1.0f / 60.0f;
    // As the window's OpenGL renderer: draw lists may pass 65,536 vertices.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    const Fonts fonts = load_fonts(io);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    app = std::make_unique<App>(device, nullptr, std::chrono::steady_clock::now(), nullptr);
    app->fonts = fonts;
    app->install_document(large_document(shape), std::nullopt);
    app->set_selection(Selection::link(std::next(app->robot.links.begin(), LINKS / 2)->first));
  }
  ~Fixture() {
    app.reset();
    ImGui::DestroyContext(context);
  }

  void tree_frame() {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 20));
    ImGui::SetNextWindowSize(ImVec2(240, 760));
    ImGui::Begin("tree_panel", nullptr, ImGuiWindowFlags_NoDecoration);
    std::vector<TreeAction> actions;
    tree_panel_ui(*app, actions);
    ImGui::End();
    ImGui::Render();
    benchmark::DoNotOptimize(actions.data());
  }
  void view_frame() {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(240, 20));
    ImGui::SetNextWindowSize(ImVec2(1040, 760));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("view_panel", nullptr, ImGuiWindowFlags_NoDecoration);
    FrameContext frame;
    frame.paint = &paint;
    viewport_ui(*app, frame);
    ImGui::End();
    ImGui::PopStyleVar();
    ImGui::Render();
    paint.prepare_all(device);
    paint.clear();
  }
  void update_frame() {
    ImGui::NewFrame();
    FrameContext frame;
    frame.paint = &paint;
    app->update(frame);
    ImGui::Render();
    paint.prepare_all(device);
    paint.clear();
  }
};

double median_ms(std::vector<double> seconds) {
  std::sort(seconds.begin(), seconds.end());
  return seconds.empty() ? 0.0 : seconds[seconds.size() / 2] * 1000.0;
}

template <typename Step>
void run_timed(benchmark::State& state, Step step) {
  for (int i = 0; i < WARM_UP; ++i) step();
  std::vector<double> times;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    step();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(seconds);
    times.push_back(seconds);
  }
  state.counters["median_ms"] = median_ms(times);
  state.counters["links"] = LINKS;
}

void BM_TreePanel(benchmark::State& state) {
  Fixture f(state.range(0) == 0 ? Shape::Wide : Shape::Chain);
  state.SetLabel(state.range(0) == 0 ? "wide" : "chain");
  run_timed(state, [&] { f.tree_frame(); });
}

void BM_UpdateFrame(benchmark::State& state) {
  Fixture f(Shape::Wide);
  run_timed(state, [&] { f.update_frame(); });
}

void BM_GlyphsBesideTree(benchmark::State& state) {
  Fixture f(Shape::Wide);
  for (int i = 0; i < WARM_UP; ++i) {
    f.tree_frame();
    f.view_frame();
  }
  std::vector<double> tree, glyphs;
  // Each panel's frame is timed after an untimed one of its own, so that neither pays for the
  // caches the other left cold.
  for (auto _ : state) {
    f.tree_frame();
    const auto t0 = std::chrono::steady_clock::now();
    f.tree_frame();
    const auto t1 = std::chrono::steady_clock::now();
    f.view_frame();
    const auto t2 = std::chrono::steady_clock::now();
    f.view_frame();
    const auto t3 = std::chrono::steady_clock::now();
    tree.push_back(std::chrono::duration<double>(t1 - t0).count());
    glyphs.push_back(std::chrono::duration<double>(t3 - t2).count());
    state.SetIterationTime(std::chrono::duration<double>((t1 - t0) + (t3 - t2)).count());
  }
  const double tree_ms = median_ms(tree), glyph_ms = median_ms(glyphs);
  state.counters["tree_ms"] = tree_ms;
  state.counters["glyph_ms"] = glyph_ms;
  state.counters["glyphs_per_tree"] = tree_ms > 0 ? glyph_ms / tree_ms : 0.0;
  state.counters["links"] = LINKS;
}

BENCHMARK(BM_TreePanel)->Arg(0)->Arg(1)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateFrame)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlyphsBesideTree)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace palvex
