// A small scene for the snapping, Place joint and Align tests: a root box, a shaft cylinder on a
// revolute joint beside it and a tilted hub cylinder on a fixed joint, all loaded from STL files
// through the application's own mesh road, with a CPU ray cast standing in for the GPU pick.
#pragma once

#include "app/view/align.h"
#include "app/editor/app.h"
#include "app/view/snapping.h"
#include "core/fk.h"
#include "gpu/offscreen.h"
#include "tests/support/doc_fixtures.h"
#include "tests/support/imgui_frames.h"
#include "mesh/primitives.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>
#include <string>
#include <optional>
#include <memory>

namespace palvex::snap_testing {

inline constexpr double CUBE_HALF = 0.1;
inline constexpr double SHAFT_RADIUS = 0.1;
inline constexpr double SHAFT_LENGTH = 0.2;
inline constexpr unsigned SEGMENTS = 32;
inline constexpr Vec3 SHAFT_AT{0.5, 0.0, 0.0};
inline constexpr Vec3 HUB_AT{0.0, 0.6, 0.0};
// The hub's joint turns it by 170 degrees about x: its axis points nearly down.
inline constexpr double HUB_TILT = 170.0 * std::numbers::pi / 180.0;

inline Quat about_x(double angle) { return {std::sin(angle / 2), 0.0, 0.0, std::cos(angle / 2)}; }

inline ::testing::AssertionResult near3(const Vec3& got, const Vec3& want, double tolerance = 1e-6) {
  if (length(sub(got, want)) <= tolerance) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << got[0] << ", " << got[1] << ", " << got[2] << ") is not within "
                                       << tolerance << " of (" << want[0] << ", " << want[1] << ", " << want[2]
                                       << ")";
}

// The distance at which the orthographic view, 600 points high, shows `ppm` points per metre.
inline float distance_for(float ppm) { return 300.0f / (ppm * std::tan(std::numbers::pi_v<float> / 8)); }

inline void write_mesh(const std::filesystem::path& p, const TriMesh& mesh) {
  const std::vector<uint8_t> bytes = write_binary_stl(mesh);
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class SnapScene {
 public:
  explicit SnapScene(gpu::Device& device) : app(device, nullptr, std::chrono::steady_clock::now(), dialogs) {
    app.import_scale = 1.0;
    write_mesh(dir / "box.stl", TriMesh::cube(CUBE_HALF));
    write_mesh(dir / "shaft.stl", TriMesh::cylinder(SEGMENTS, SHAFT_RADIUS, SHAFT_LENGTH));
    write_mesh(dir / "hub.stl", TriMesh::cylinder(SEGMENTS, SHAFT_RADIUS, SHAFT_LENGTH));
    base = app.robot.root;
    EXPECT_TRUE(app.add_mesh_to_link(base, dir / "box.stl").ok());
    shaft = add_child("shaft", Pose{SHAFT_AT, {0, 0, 0, 1}}, JointKind::Revolute);
    hub = add_child("hub", Pose{HUB_AT, about_x(HUB_TILT)}, JointKind::Fixed);
    shaft_joint = *app.robot.parent_joint(shaft);
    hub_joint = *app.robot.parent_joint(hub);
    app.history = History{};
    app.viewport.rect = viewport::Rect{{0, 0}, {800, 600}};
  }

  // The visual instance of the link's only geom.
  uint32_t instance_of(LinkId link) const {
    return app.visual_instances.at({link, app.robot.links.at(link).visuals.at(0).id});
  }

  // The hub's end that faces up, its centre and axis in the world.
  Vec3 hub_end_centre() const { return add(HUB_AT, quat_rotate(about_x(HUB_TILT), {0, 0, -SHAFT_LENGTH / 2})); }
  Vec3 hub_end_axis() const { return quat_rotate(about_x(HUB_TILT), {0, 0, -1}); }

  // Looks straight down at `target` from `distance`, in orthographic or perspective projection.
  void look_down(Vec3 target, float distance, bool orthographic = true) {
    auto& c = app.viewport.camera;
    c.animation.reset();
    c.target = {float(target[0]), float(target[1]), float(target[2])};
    c.distance = distance;
    c.pitch = std::numbers::pi_v<float> / 2;
    c.yaw = -std::numbers::pi_v<float> / 2;
    c.projection = orthographic ? viewport::Projection::Orthographic : viewport::Projection::Perspective;
  }
  // Looks along +y at `target` (screen right is +x, screen up is +z), orthographic.
  void look_along_y(Vec3 target, float distance) {
    look_down(target, distance);
    app.viewport.camera.pitch = 0.0f;
  }

  viewport::Vec2f screen(const Vec3& world) const {
    const auto p = app.viewport.project(world);
    EXPECT_TRUE(p.has_value());
    return p.value_or(viewport::Vec2f{});
  }

  // What the GPU pick would name under the pointer: the nearest visual triangle on the ray.
  std::optional<viewport::PickHit> cpu_pick(viewport::Vec2f pointer) {
    const auto ray = app.viewport.pick_ray(pointer);
    if (!ray) return std::nullopt;
    std::optional<viewport::PickHit> best;
    double best_t = 0;
    for (const auto& [key, id] : app.visual_instances) {
      const viewport::SceneInstance* inst = app.viewport.scene.find(id);
      const Geom& geom = *std::find_if(app.robot.links.at(key.first).visuals.begin(),
                                       app.robot.links.at(key.first).visuals.end(),
                                       [&](const Geom& g) { return g.id == key.second; });
      const TriMesh& mesh = *app.mesh_cache_entry(geom.mesh)->transformed;
      const Mat4& m = inst->model;
      const auto map = [&](const P3& p) {
        return Vec3{m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12], m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13],
                    m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14]};
      };
      for (uint32_t t = 0; t < mesh.triangle_count(); ++t) {
        const auto tri = mesh.triangle(t);
        const auto hit = ray_hits_triangle(*ray, map(tri[0]), map(tri[1]), map(tri[2]));
        if (hit && (!best || *hit < best_t)) {
          best = viewport::PickHit{id, t};
          best_t = *hit;
        }
      }
    }
    return best;
  }

  // One frame of the snap search with the pointer at `pointer` over the view, the hover pick
  // being `pick` (by default what the CPU pick finds there).
  const std::optional<Snap>& hover(viewport::Vec2f pointer, std::optional<viewport::PickHit> pick) {
    app.viewport.scene.picks.hovered = pick;
    snap_search(app, SnapInput{pointer, true});
    return app.snap;
  }
  const std::optional<Snap>& hover(viewport::Vec2f pointer) { return hover(pointer, cpu_pick(pointer)); }

  testing::TempDir dir;
  std::shared_ptr<testing::ScriptedDialogs> dialogs = std::make_shared<testing::ScriptedDialogs>();
  App app;
  LinkId base, shaft, hub;
  JointId shaft_joint, hub_joint;

 private:
  LinkId add_child(const std::string& name, const Pose& origin, JointKind kind) {
    Link link;
    link.name = name;
    const auto added = app.add_link(link, app.robot.root);
    EXPECT_TRUE(added.ok());
    const LinkId id = added.value();
    const JointId joint = *app.robot.parent_joint(id);
    Joint j = app.robot.joints.at(joint);
    j.kind = kind;
    j.origin = origin;
    if (kind == JointKind::Revolute) j.limits = Limits{-1.0, 1.0, 1.0, 1.0};
    EXPECT_TRUE(app.apply_command(Command{Command::SetJoint{j, joint}}).ok());
    EXPECT_TRUE(app.add_mesh_to_link(id, dir / (name + ".stl")).ok());
    return id;
  }
};

// The snap scene on an offscreen GL context (EGL) in an 800 × 600 headless Dear ImGui display
// without window padding or borders. Without a context `gl` stays empty and `problem` says why.
struct SnapSceneOnGl {
  static constexpr float W = 800, H = 600;
  std::optional<gpu::OffscreenGl> gl;
  std::string problem;
  std::unique_ptr<palvex::testing::ImGuiFrames> ui;
  std::unique_ptr<SnapScene> scene;
  viewport::PaintCallbacks paint;

  SnapSceneOnGl() {
    auto made = gpu::create_offscreen_gl();
    if (!made) {
      problem = made.error();
      return;
    }
    gl.emplace(std::move(made).value());
    ui = std::make_unique<palvex::testing::ImGuiFrames>(W, H);
    ImGui::GetStyle().WindowPadding = ImVec2(0, 0);
    ImGui::GetStyle().WindowBorderSize = 0;
    scene = std::make_unique<SnapScene>(*gl->device);
  }
};

}  // namespace palvex::snap_testing
