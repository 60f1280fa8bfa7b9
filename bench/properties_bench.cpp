// Frames of the window with a link selected, headless (Dear ImGui without a display, the GPU
// layer recording): the selected root link either has no mesh or one cached visual mesh of
// 1,002,252 triangles as an STL gives them (three vertices each), in both cases with a
// material and one collision box. The mesh's integrals are kept in its cache entry, so the
// frame with the mesh should cost about as much as the one without; the "Uncached" runs drop
// them before each frame to show what the frame would cost otherwise.
//
// BM_WindowFrame: the whole update (menus, tree, properties panel, viewport); for comparison
// also with a 12-triangle cube selected (the same widgets as the large mesh) and with the large
// mesh in the scene but nothing selected.
// BM_SectionsFrame: only the Inertial and Collision sections, in a window of their own.
#include <benchmark/benchmark.h>

#include "app/panels/properties/properties.h"
#include "bench/bench_meshes.h"
#include "tests/support/frame_harness.h"

#include <memory>

namespace palvex {
namespace {

enum Case : int64_t { WITHOUT_MESH = 0, WITH_MESH = 1, WITH_MESH_UNCACHED = 2, WITH_CUBE = 3, WITH_MESH_UNSELECTED = 4 };

const TriMesh& large_mesh() {
  static const TriMesh MESH = bench::as_loaded(bench::cube_grid_mesh(289, true));
  return MESH;
}

// The App of a test frame with the root link set up for `c`.
struct Fixture {
  frame_testing::FrameHarness w{1280, 800};
  App& app = *w.app;
  LinkId root = app.robot.root;

  explicit Fixture(int64_t c) {
    Link& link = app.robot.links.at(root);
    link.material = "PLA";
    link.collision = CollisionPolicy{CollisionPolicy::Primitives{{Primitive{Primitive::Box{{}, {1, 1, 1}}}}}};
    if (c != WITHOUT_MESH) {
      const MeshId mesh(*app.robot.alloc_id());
      MeshAsset asset;
      asset.path = "/bench/large.stl";
      app.robot.assets[mesh] = asset;
      mesh_cache_insert(app.mesh_cache, mesh, MeshCacheEntry(c == WITH_CUBE ? TriMesh::cube(0.5) : large_mesh(), asset));
      link.visuals.push_back(Geom{GeomId(*app.robot.alloc_id()), mesh, Pose{}, std::nullopt});
    }
    app.rebuild_scene();
    if (c != WITH_MESH_UNSELECTED) app.set_selection(Selection::link(root));
  }
  void drop_integrals() {
    for (auto& [id, entry] : app.mesh_cache) {
      entry.mass.reset();
      entry.closed.reset();
    }
  }
};

const char* label(int64_t c) {
  switch (c) {
    case WITHOUT_MESH:
      return "selected, no mesh";
    case WITH_MESH:
      return "selected, 1,002,252 triangles";
    case WITH_MESH_UNCACHED:
      return "selected, 1,002,252 triangles, uncached";
    case WITH_CUBE:
      return "selected, 12 triangles";
    default:
      return "1,002,252 triangles, nothing selected";
  }
}

void BM_WindowFrame(benchmark::State& state) {
  Fixture f(state.range(0));
  f.w.frame();  // the first frame with the mesh integrates it once
  for (auto _ : state) {
    if (state.range(0) == WITH_MESH_UNCACHED) f.drop_integrals();
    f.w.frame();
  }
  state.SetLabel(label(state.range(0)));
}
BENCHMARK(BM_WindowFrame)->Arg(WITHOUT_MESH)->Arg(WITH_MESH)->Arg(WITH_MESH_UNCACHED)->Arg(WITH_CUBE)->Arg(WITH_MESH_UNSELECTED)->Unit(benchmark::kMicrosecond);

void BM_SectionsFrame(benchmark::State& state) {
  Fixture f(state.range(0));
  std::vector<Command> commands;
  const auto sections = [&] {
    testing::fixed_window("sections", ImVec2(900, 0), ImVec2(380, 800), [&] {
      const Link& link = f.app.robot.links.at(f.root);
      commands.clear();
      inertial_section(f.app, f.root, link, commands);
      collision_section(f.app, f.root, link, commands);
    });
  };
  const auto frame = [&] {
    ImGui::NewFrame();
    sections();
    ImGui::Render();
  };
  frame();
  for (auto _ : state) {
    if (state.range(0) == WITH_MESH_UNCACHED) f.drop_integrals();
    frame();
  }
  state.SetLabel(label(state.range(0)));
}
BENCHMARK(BM_SectionsFrame)->Arg(WITHOUT_MESH)->Arg(WITH_MESH)->Arg(WITH_MESH_UNCACHED)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace palvex
