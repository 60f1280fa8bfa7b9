// The viewport widget in a headless Dear ImGui context, on the recording device.
#include "viewport/viewport.h"

#include "gpu/recording_device.h"
#include "imgui_harness.h"
#include "mesh/primitives.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>

namespace palvex::viewport {
namespace {

using testing::ImGuiHarness;

constexpr int KEY_1 = 49, KEY_P = 80, KEY_HOME = 268;

struct Fixture {
  ImGuiHarness ui;
  gpu::RecordingDevice device;
  Viewport view;
  PaintCallbacks callbacks;
  std::vector<WheelEvent> wheel;
  ViewResponse last;
  Fixture(float w, float h, float k = 1.0f) : ui(w, h, k), view(device, gpu::TextureFormat::Rgba8Unorm) {}

  // One frame of the widget, then the shell's prepare step.
  void frame(std::function<void()> before = {}) {
    ui.frame([&] {
      if (before) before();
      last = view.show(callbacks, wheel);
    });
    callbacks.prepare_all(device);
    callbacks.clear();
    wheel.clear();
  }
  void pointer(float x, float y) { ui.io().MousePos = ImVec2(x, y); }
};

TEST(ViewportWidget, TargetsFollowThePixelSizeAndTheTriadSitsInTheCorner) {
  Fixture f(300, 200, 2.0f);
  f.frame();
  ASSERT_TRUE(f.view.targets());
  EXPECT_EQ(f.view.targets()->width, 600u);
  EXPECT_EQ(f.view.targets()->height, 400u);
  EXPECT_EQ(f.view.last_callback()->triad, (PixelRect{10, 300, 90, 90}));
  ASSERT_TRUE(f.view.rect);
  EXPECT_EQ(f.view.rect->width(), 300.0f);

  // The same size keeps the targets; each new size makes them once.
  auto color = f.view.targets()->color;
  f.frame();
  EXPECT_EQ(f.view.targets()->color, color);
  // 100 x 60 pixels at one pixel per point.
  f.ui.io().DisplaySize = ImVec2(100, 60);
  f.ui.io().DisplayFramebufferScale = ImVec2(1, 1);
  f.frame();
  EXPECT_NE(f.view.targets()->color, color);
  color = f.view.targets()->color;
  f.frame();
  EXPECT_EQ(f.view.targets()->color, color);
  EXPECT_EQ(f.view.targets()->width, 100u);
  EXPECT_EQ(f.view.targets()->height, 60u);
  EXPECT_EQ(f.view.last_callback()->triad, (PixelRect{10, 20, 30, 30}));
}

// The widget's frames share the pass last drawn: a frame that shows the same draws no scene pass,
// and a turned camera or a new view size draws it again.
TEST(ViewportWidget, AFrameThatShowsTheSameSceneOnlyBlitsIt) {
  Fixture f(200, 100);
  ASSERT_TRUE(f.view.scene.upsert_mesh(7, TriMesh::cube(0.5)).ok());
  auto scene_passes = [&] {
    f.device.clear_log();
    f.frame();
    const auto& log = f.device.log();
    return std::count(log.begin(), log.end(), "begin pass \"palvex-viewport scene pass\"");
  };
  EXPECT_EQ(scene_passes(), 1);
  EXPECT_EQ(scene_passes(), 0) << "nothing changed";
  f.view.camera.yaw += 0.25f;
  EXPECT_EQ(scene_passes(), 1) << "the camera turned";
  EXPECT_EQ(scene_passes(), 0);
  f.ui.io().DisplaySize = ImVec2(240, 100);
  EXPECT_EQ(scene_passes(), 1) << "the view grew";
  EXPECT_EQ(scene_passes(), 0);
}

TEST(ViewportWidget, TargetSizesAreRoundedAndClamped) {
  EXPECT_EQ(target_size(10.25f, 0.0f, 2.0f, 16384), (std::array<uint32_t, 2>{21, 1}));
  EXPECT_EQ(target_size(-5.0f, 1e9f, 1.0f, 16384), (std::array<uint32_t, 2>{1, 16384}));
  EXPECT_EQ(target_size(std::nanf(""), 3.5f, 1.0f, 16384), (std::array<uint32_t, 2>{1, 4}));
}

TEST(ViewportWidget, ATakenPointerMovesNothingAndClearsTheHover) {
  Fixture f(200, 100);
  ASSERT_TRUE(f.view.scene.upsert_mesh(7, TriMesh::cube(0.5)).ok());
  f.pointer(100, 50);
  f.frame();  // Dear ImGui learns which window is under the pointer
  f.view.scene.picks.hovered = PickHit{7, 0};
  const OrbitCamera before = f.view.camera;
  f.view.pointer_taken = true;
  f.wheel = {WheelEvent{0, 3, false, false}};
  f.ui.io().MouseDown[ImGuiMouseButton_Middle] = true;
  f.frame();
  f.pointer(140, 80);
  f.ui.io().KeysDown[KEY_1] = true;
  f.frame();
  f.ui.io().MouseDown[ImGuiMouseButton_Middle] = false;
  EXPECT_EQ(f.view.camera.yaw, before.yaw);
  EXPECT_EQ(f.view.camera.pitch, before.pitch);
  EXPECT_EQ(f.view.camera.distance, before.distance);
  EXPECT_FALSE(f.view.scene.picks.hovered);
  EXPECT_FALSE(f.view.scene.picks.pick_key);
}

TEST(ViewportWidget, MiddleDragOrbitsAndWheelEventsWithModifiersAreDropped) {
  Fixture f(200, 100);
  f.pointer(100, 50);
  f.frame();
  f.ui.io().MouseDown[ImGuiMouseButton_Middle] = true;
  f.frame();
  const float yaw = f.view.camera.yaw;
  f.pointer(110, 50);  // 10 points to the right
  f.frame();
  EXPECT_NEAR(f.view.camera.yaw, yaw - 0.1f, 1e-6);
  EXPECT_TRUE(f.view.repaint_requested);
  // The drag goes on when the pointer leaves the view.
  f.pointer(260, 50);
  f.frame();
  EXPECT_NEAR(f.view.camera.yaw, yaw - 1.6f, 1e-5);
  f.ui.io().MouseDown[ImGuiMouseButton_Middle] = false;
  f.pointer(100, 50);
  f.frame();

  const float distance = f.view.camera.distance;
  f.wheel = {WheelEvent{0, 1, true, false}, WheelEvent{0, 1, false, true}, WheelEvent{0, 1, false, false}};
  f.frame();
  // Only the plain event counts: one line is 50 points, a factor of 0.95.
  EXPECT_NEAR(f.view.camera.distance, distance * 0.95f, 1e-5);
}

TEST(ViewportWidget, ShiftMiddleDragPansAndLeavesTheOrbitAlone) {
  Fixture f(200, 100);
  // Looking along −x: screen right is +y, screen up is +z.
  f.view.camera.yaw = 0;
  f.view.camera.pitch = 0;
  f.view.camera.target = {1, 2, 3};
  f.pointer(100, 50);
  f.frame();
  f.ui.io().KeyShift = true;
  f.ui.io().MouseDown[ImGuiMouseButton_Middle] = true;
  f.frame();
  f.pointer(110, 45);  // 10 points right, 5 up
  f.frame();
  f.ui.io().MouseDown[ImGuiMouseButton_Middle] = false;
  f.ui.io().KeyShift = false;
  // 0.0015 per point and metre at 3 m: the target goes 0.045 left and 0.0225 down, so the scene
  // follows the pointer.
  EXPECT_NEAR(f.view.camera.target.x, 1.0f, 1e-6);
  EXPECT_NEAR(f.view.camera.target.y, 1.955f, 1e-6);
  EXPECT_NEAR(f.view.camera.target.z, 2.9775f, 1e-6);
  EXPECT_EQ(f.view.camera.yaw, 0.0f);
  EXPECT_EQ(f.view.camera.pitch, 0.0f);
  EXPECT_EQ(f.view.camera.distance, 3.0f);
  EXPECT_TRUE(f.view.repaint_requested);
}

TEST(ViewportWidget, HomeFitsTheCameraToTheVisibleScene) {
  Fixture f(200, 100);
  // A cube of half size 0.5 at (2, −1, 0.5), and a hidden one far away that must not count.
  ASSERT_TRUE(f.view.scene.upsert_mesh(1, TriMesh::cube(0.5)).ok());
  f.view.scene.find(1)->model = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, -1, 0.5, 1};
  ASSERT_TRUE(f.view.scene.upsert_mesh(2, TriMesh::cube(5)).ok());
  f.view.scene.find(2)->model = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 40, 40, 40, 1};
  f.view.scene.find(2)->visible = false;
  f.view.camera.yaw = 0.3f;
  f.view.camera.pitch = -0.2f;
  f.pointer(100, 50);
  f.frame();
  f.ui.io().KeysDown[KEY_HOME] = true;
  f.frame();
  EXPECT_TRUE(f.view.repaint_requested);
  ASSERT_TRUE(f.view.camera.animation);
  // Let the fit run to its end.
  f.view.camera.animation->start -= std::chrono::seconds(1);
  f.frame();
  EXPECT_FALSE(f.view.camera.animation);
  // The sphere of radius √3 / 2 round the cube fills the view from 1.2 r / sin(fov / 2).
  EXPECT_NEAR(f.view.camera.target.x, 2.0f, 1e-6);
  EXPECT_NEAR(f.view.camera.target.y, -1.0f, 1e-6);
  EXPECT_NEAR(f.view.camera.target.z, 0.5f, 1e-6);
  EXPECT_NEAR(f.view.camera.distance, 2.71564f, 1e-5);
  EXPECT_NEAR(f.view.camera.near, 0.00866025f, 1e-8);
  EXPECT_NEAR(f.view.camera.far, 866.025f, 1e-3);
  EXPECT_EQ(f.view.camera.yaw, 0.3f);
  EXPECT_EQ(f.view.camera.pitch, -0.2f);
}

TEST(ViewportWidget, ViewKeysActOverTheViewButNotWhileTypingInAField) {
  Fixture f(200, 100);
  f.pointer(100, 60);
  char text[16] = "";
  bool with_field = true;
  auto field = [&] {
    if (!with_field) return;
    ImGui::SetCursorPos(ImVec2(0, 0));
    if (ImGui::GetFrameCount() < 3) ImGui::SetKeyboardFocusHere();
    ImGui::InputText("field", text, sizeof text);
    ImGui::SetCursorPos(ImVec2(0, 0));
  };
  f.frame(field);
  f.frame(field);
  f.frame(field);
  ASSERT_TRUE(f.ui.io().WantTextInput);
  const float yaw = f.view.camera.yaw;
  f.ui.io().KeysDown[KEY_1] = true;
  f.frame(field);
  EXPECT_EQ(f.view.camera.yaw, yaw);

  with_field = false;
  f.frame();
  f.frame();
  ASSERT_FALSE(f.ui.io().WantTextInput);
  f.ui.io().KeysDown[KEY_1] = true;
  f.frame();
  EXPECT_NEAR(f.view.camera.yaw, std::numbers::pi_v<float> / 2, 1e-6);
  f.ui.io().KeysDown[KEY_P] = true;
  f.frame();
  EXPECT_EQ(f.view.camera.projection, Projection::Orthographic);
  f.frame();  // the key goes up between presses
  f.ui.io().KeysDown[KEY_P] = true;
  f.frame();
  EXPECT_EQ(f.view.camera.projection, Projection::Perspective);
  // Not over the view: nothing.
  f.pointer(500, 500);
  f.frame();
  f.ui.io().KeysDown[KEY_P] = true;
  f.frame();
  EXPECT_EQ(f.view.camera.projection, Projection::Perspective);
}

TEST(ViewportWidget, DarkAndLightStylesChooseTheClearColour) {
  Fixture f(64, 64);
  f.frame();
  EXPECT_TRUE(f.view.last_callback()->dark_mode);
  ImGui::StyleColorsLight();
  f.frame();
  EXPECT_FALSE(f.view.last_callback()->dark_mode);
  float params[4];
  std::memcpy(params, f.view.last_callback()->background.data() + 192, sizeof params);
  EXPECT_EQ(params[2], 0.0f);
  EXPECT_EQ(params[1], 1.0f);  // aspect of a square view
}

TEST(ViewportWidget, AClickPickBecomesTheSelectionAFrameLater) {
  Fixture f(100, 100);
  ASSERT_TRUE(f.view.scene.upsert_mesh(42, TriMesh::cube(0.5)).ok());
  f.pointer(50, 50);
  f.frame();
  f.frame();  // a hover pick goes out
  ASSERT_TRUE(f.view.scene.picks.pending_pick);
  EXPECT_TRUE(f.view.repaint_requested);
  f.frame();  // the hover result (empty read-back) comes in
  EXPECT_FALSE(f.view.scene.picks.hovered);
  f.ui.io().MouseDown[0] = true;
  f.frame();
  f.ui.io().MouseDown[0] = false;
  f.frame();  // released over the view: a click pick
  ASSERT_TRUE(f.view.scene.picks.pending_pick);
  EXPECT_EQ(f.view.scene.picks.pending_pick->kind, PickKind::Click);
  // Stand in for the GPU: the pointer's texel of the copied window holds triangle 5 of slot 0.
  const auto& win = f.view.scene.picks.pending_pick->window;
  const auto& ptr = f.view.scene.picks.pending_pick->pointer;
  const uint32_t id = 5 + 1;
  auto readback = f.view.last_callback()->pick->readback;
  ASSERT_EQ(readback->map_state(), gpu::BufferMapState::Pending);
  // The recording device completes the mapping with its CPU copy at the next poll.
  std::byte bytes[4];
  std::memcpy(bytes, &id, 4);
  // (The mapping was asked for already; the copy it returns is read at the poll.)
  f.device.set_contents(*readback, 256 * (ptr.y - win.y) + 4 * (ptr.x - win.x), bytes);
  f.frame();
  ASSERT_TRUE(f.view.scene.picks.selected);
  EXPECT_EQ(*f.view.scene.picks.selected, (PickHit{42, 5}));
  // The frame that takes a pick in asks for one more, so the rest of the window shows it.
  EXPECT_TRUE(f.view.repaint_requested);
}

// A press and release within Dear ImGui's drag threshold is a click; a longer way is a drag,
// whatever the button is released over.
TEST(ViewportWidget, OnlyAReleaseWithinTheDragThresholdIsAClick) {
  const float threshold = 6.0f;  // Dear ImGui's default
  struct Case {
    float dx, dy;
    bool click;
  };
  const Case cases[] = {{0, 0, true}, {3, 3, true}, {30, 20, false}, {threshold, 0, false}, {-40, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.dx) + ", " + std::to_string(c.dy));
    Fixture f(100, 100);
    ASSERT_EQ(f.ui.io().MouseDragThreshold, threshold);
    ASSERT_TRUE(f.view.scene.upsert_mesh(42, TriMesh::cube(0.5)).ok());
    f.pointer(50, 50);
    f.frame();
    f.frame();  // a hover pick goes out
    f.frame();  // and comes back empty
    ASSERT_FALSE(f.view.scene.picks.pending_pick);
    f.ui.io().MouseDown[0] = true;
    f.frame();
    f.pointer(50 + c.dx, 50 + c.dy);
    f.frame();
    // Back near the start: the farthest point counts, not the last.
    if (!c.click) {
      f.pointer(51, 51);
      f.frame();
    }
    f.ui.io().MouseDown[0] = false;
    f.frame();
    EXPECT_EQ(f.last.clicked, c.click);
    const auto& pending = f.view.scene.picks.pending_pick;
    EXPECT_EQ(pending && pending->kind == PickKind::Click, c.click);
  }
}

TEST(ViewportWidget, APickThatNeverComesBackIsGivenUpOnTheNinthFrame) {
  Fixture f(100, 100);
  f.device.set_complete_maps(false);
  ASSERT_TRUE(f.view.scene.upsert_mesh(1, TriMesh::cube(0.5)).ok());
  f.pointer(50, 50);
  f.frame();
  f.frame();
  ASSERT_TRUE(f.view.scene.picks.pending_pick);
  for (int i = 1; i < 9; ++i) {
    f.frame();
    ASSERT_TRUE(f.view.scene.picks.pending_pick) << i;
  }
  f.ui.io().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);  // keep the next frame from asking again
  f.frame();
  EXPECT_FALSE(f.view.scene.picks.pending_pick);
  EXPECT_FALSE(f.view.scene.picks.pick_key);
}

TEST(ViewportWidget, TheModelUniformsGrowWithTheVisibleInstances) {
  Fixture f(64, 64);
  for (uint32_t i = 0; i < 17; ++i) ASSERT_TRUE(f.view.scene.upsert_mesh(i, TriMesh::cube(0.1)).ok());
  f.frame();
  EXPECT_EQ(f.view.objects().instance_capacity, 32u);
  EXPECT_EQ(f.view.last_callback()->items.size(), 17u);
  EXPECT_EQ(f.view.last_callback()->items[16].dynamic_offset, 16u * f.view.objects().instance_stride);
  f.view.scene.find(3)->visible = false;
  f.frame();
  EXPECT_EQ(f.view.last_callback()->items.size(), 16u);
  EXPECT_EQ(f.view.objects().instance_capacity, 32u);
}

// A glyph of text in a draw list: its character, the top-left corner of its quad and its colour.
struct DrawnGlyph {
  unsigned codepoint;
  ImVec2 min;
  ImU32 col;
};

// The glyphs drawn into `list` with `font`, in drawing order, told apart from other shapes by the
// texture coordinates of their quads.
std::vector<DrawnGlyph> drawn_glyphs(const ImDrawList& list, const ImFont& font) {
  std::vector<DrawnGlyph> out;
  const auto& v = list.VtxBuffer;
  for (int i = 0; i + 3 < v.Size; ++i) {
    for (const ImFontGlyph& g : font.Glyphs) {
      if (g.Visible && v[i].uv.x == g.U0 && v[i].uv.y == g.V0 && v[i + 2].uv.x == g.U1 && v[i + 2].uv.y == g.V1) {
        out.push_back({g.Codepoint, v[i].pos, v[i].col});
        i += 3;
        break;
      }
    }
  }
  return out;
}

std::string text_in(const std::vector<DrawnGlyph>& glyphs, ImU32 col) {
  std::string text;
  for (const auto& g : glyphs) {
    if (g.col == col) text += char(g.codepoint);
  }
  return text;
}

const ImDrawList& view_draw_list() { return *ImGui::FindWindowByName("central")->DrawList; }

// Where Dear ImGui puts the quad of glyph `c` of `font` at size 12 when the text box starts at
// `box_min`. Text lands on whole points, so a drawn glyph may lie up to one point before it.
ImVec2 glyph_at(const ImFont& font, char c, ImVec2 box_min) {
  const ImFontGlyph& g = *font.FindGlyph(ImWchar(c));
  const float scale = 12.0f / font.FontSize;
  return {box_min.x + g.X0 * scale, box_min.y + g.Y0 * scale};
}

void expect_glyph_at(const DrawnGlyph& drawn, ImVec2 want) {
  EXPECT_NEAR(drawn.min.x, want.x, 1.0);
  EXPECT_NEAR(drawn.min.y, want.y, 1.0);
}

// The label is drawn in the default font at size 12, its box 8 points from the view's
// bottom-right corner.
TEST(ViewportWidget, TheProjectionLabelNamesTheProjectionInTheBottomRightCorner) {
  Fixture f(200, 100);
  f.pointer(100, 50);
  f.frame();
  const ImU32 white = IM_COL32(255, 255, 255, 200);  // on the dark style
  auto check = [&](const char* want) {
    const ImFont& font = *ImGui::GetFont();
    const auto glyphs = drawn_glyphs(view_draw_list(), font);
    EXPECT_EQ(text_in(glyphs, white), want);
    ASSERT_FALSE(glyphs.empty());
    const float width = font.CalcTextSizeA(12, FLT_MAX, 0, want).x;
    expect_glyph_at(glyphs.front(), glyph_at(font, want[0], ImVec2(200 - 8 - width, 100 - 8 - 12)));
  };
  check("persp");
  f.ui.io().KeysDown[KEY_P] = true;
  f.frame();
  ASSERT_EQ(f.view.camera.projection, Projection::Orthographic);
  check("ortho");
  ImGui::StyleColorsLight();
  f.frame();
  EXPECT_EQ(text_in(drawn_glyphs(view_draw_list(), *ImGui::GetFont()), IM_COL32(0, 0, 0, 200)), "ortho");
}

// A label's text box (the default font at size 12) has its bottom-left corner at the projected
// point plus the label's offset.
TEST(ViewportWidget, LabelsSitAboveAndRightOfTheirPointByTheirOffset) {
  Fixture f(300, 200);
  f.frame();
  struct Case {
    char text;
    Rgb8 color;
    Vec3 point;
    ScreenPoint offset;
  };
  const Case cases[] = {{'Q', {10, 20, 30}, {0, 0, 0}, {20, -15}}, {'W', {40, 50, 60}, {0.3, -0.2, 0.4}, {-30, 25}}};
  auto label = [](const Case& c) { return overlay::Label{c.color, c.point, c.offset, std::string(1, c.text)}; };
  f.view.overlays = {label(cases[0]), label(cases[1])};
  f.frame();
  const ImFont& font = *ImGui::GetFont();
  const auto glyphs = drawn_glyphs(view_draw_list(), font);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto at = f.view.project(c.point);
    ASSERT_TRUE(at);
    const auto it = std::find_if(glyphs.begin(), glyphs.end(),
                                 [&](const DrawnGlyph& g) { return g.codepoint == unsigned(c.text); });
    ASSERT_NE(it, glyphs.end());
    EXPECT_EQ(it->col, IM_COL32(c.color[0], c.color[1], c.color[2], 255));
    expect_glyph_at(*it, glyph_at(font, c.text, ImVec2(at->x + c.offset[0], at->y + c.offset[1] - 12)));
  }
}

// Which vertices of the draw list the commands' indices reach.
std::vector<bool> referenced_vertices(const ImDrawList& list) {
  std::vector<bool> seen(size_t(list.VtxBuffer.Size), false);
  for (const ImDrawCmd& cmd : list.CmdBuffer) {
    for (unsigned k = cmd.IdxOffset; k < cmd.IdxOffset + cmd.ElemCount; ++k) {
      const size_t v = size_t(cmd.VtxOffset) + list.IdxBuffer[int(k)];
      if (v < seen.size()) seen[v] = true;
    }
  }
  return seen;
}

// Overlays with more points than one draw call can index, each followed by a dot: every
// vertex they make is drawn, and so is everything after them.
TEST(ViewportWidget, LongOverlaysAreDrawnWholeAndTheOverlaysAfterThemToo) {
  Fixture f(400, 300);
  f.frame();
  std::vector<Vec3> ring;
  for (int i = 0; i <= 50'000; ++i) {
    const double t = 2 * std::numbers::pi * double(i) / 50'000.0;
    ring.push_back({0.5 * std::cos(t), 0.5 * std::sin(t), 0.0});
  }
  const Rgb8 dot{1, 2, 3};
  f.view.overlays = {overlay::Polyline{{250, 250, 250}, 3.0f, ring}, overlay::Dot{4.0f, dot, {0, 0, 0}},
                     // About 51,200 points: two hundred turns of an arc.
                     overlay::Arc{{250, 250, 250}, 1.5f, {0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 0.3, 400 * std::numbers::pi},
                     overlay::Dot{4.0f, dot, {0, 0, 0.1}}};
  f.frame();
  const ImDrawList& list = *ImGui::FindWindowByName("central")->DrawList;
  ASSERT_GT(list.VtxBuffer.Size, 2 * 65'536);
  const std::vector<bool> seen = referenced_vertices(list);
  size_t unseen = 0, dot_vertices = 0;
  for (size_t v = 0; v < seen.size(); ++v) {
    unseen += seen[v] ? 0 : 1;
    const ImU32 c = list.VtxBuffer[int(v)].col;
    if ((c & 0xFFFFFFu) == IM_COL32(dot[0], dot[1], dot[2], 0) && seen[v]) ++dot_vertices;
  }
  EXPECT_EQ(unseen, 0u) << "of " << seen.size() << " vertices";
  EXPECT_GT(dot_vertices, 20u) << "both dots are drawn";
}

// The view keeps what it made of the overlays from one frame to the next: overlays changed in
// place (any one input of any kind) or seen through a turned camera draw as a view that never
// saw the earlier ones draws them.
TEST(ViewportWidget, OverlaysChangedInPlaceDrawAsTheyAreNow) {
  using Step = std::function<void(Viewport&)>;
  // The view's vertices in the last frame, after a frame of each step in turn.
  auto drawn = [](std::initializer_list<Step> steps) {
    Fixture f(400, 300);
    f.frame();
    for (const Step& step : steps) {
      step(f.view);
      f.frame();
    }
    std::vector<std::array<float, 5>> out;
    for (const ImDrawVert& p : ImGui::FindWindowByName("central")->DrawList->VtxBuffer) {
      out.push_back({p.pos.x, p.pos.y, p.uv.x, p.uv.y, float(p.col)});
    }
    return out;
  };
  const std::vector<Overlay> base = {
      overlay::Segment{{250, 250, 250}, 1.5f, {0, 0, 0}, {0.5, 0, 0}},
      overlay::Polyline{{200, 10, 10}, 2.0f, {{0, 0, 0}, {0, 0.5, 0}, {0, 0.5, 0.5}}},
      overlay::Arc{{250, 250, 250}, 1.5f, {0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 0.5, std::numbers::pi},
      overlay::Dot{3.0f, {9, 9, 9}, {0, 0, 0.2}},
      overlay::Label{{20, 20, 20}, {0.2, 0.2, 0}, {4, -2}, "label"},
  };
  auto with = [&base](void (*change)(Viewport&)) -> Step {
    return [&base, change](Viewport& v) {
      v.overlays = base;
      change(v);
    };
  };
  const Step first = with([](Viewport&) {});
  struct Case {
    const char* name;
    Step step;
  };
  const Case cases[] = {
      {"a segment's end", with([](Viewport& v) { std::get<overlay::Segment>(v.overlays[0]).b[1] = 0.1; })},
      {"a segment's colour", with([](Viewport& v) { std::get<overlay::Segment>(v.overlays[0]).color = {1, 2, 3}; })},
      {"a polyline's point", with([](Viewport& v) { std::get<overlay::Polyline>(v.overlays[1]).points[2][0] = 0.1; })},
      {"an arc's centre", with([](Viewport& v) { std::get<overlay::Arc>(v.overlays[2]).centre[1] = 0.1; })},
      {"an arc's axis", with([](Viewport& v) { std::get<overlay::Arc>(v.overlays[2]).axis = {0, 1, 1}; })},
      {"an arc's start", with([](Viewport& v) { std::get<overlay::Arc>(v.overlays[2]).start = {1, 1, 0}; })},
      {"an arc's radius", with([](Viewport& v) { std::get<overlay::Arc>(v.overlays[2]).radius = 0.4; })},
      // As many points as before, each elsewhere.
      {"an arc's sweep",
       with([](Viewport& v) { std::get<overlay::Arc>(v.overlays[2]).sweep = std::numbers::pi - 0.05; })},
      {"a dot's point", with([](Viewport& v) { std::get<overlay::Dot>(v.overlays[3]).point[0] = 0.1; })},
      {"a label's text", with([](Viewport& v) { std::get<overlay::Label>(v.overlays[4]).text = "lapel"; })},
      {"a label's offset", with([](Viewport& v) { std::get<overlay::Label>(v.overlays[4]).offset[1] = 6; })},
      {"the camera", with([](Viewport& v) { v.camera.yaw += 0.2f; })},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const auto now = drawn({k.step});
    ASSERT_NE(drawn({first}), now) << "the change must show";
    EXPECT_EQ(drawn({first, k.step}), now);
  }
}

// A caller that names its list spares the view the comparison: the view compares the list
// with the one it drew last only when the name changes or is 0.
TEST(ViewportWidget, ANamedOverlayListIsComparedOnlyWhenItsNameChanges) {
  const std::vector<Overlay> first = {
      overlay::Segment{{250, 250, 250}, 1.5f, {0, 0, 0}, {0.5, 0, 0}},
      overlay::Arc{{250, 250, 250}, 1.5f, {0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 0.5, std::numbers::pi},
      overlay::Dot{3.0f, {9, 9, 9}, {0, 0, 0.2}},
  };
  std::vector<Overlay> second = first;
  std::get<overlay::Segment>(second[0]).b[1] = 0.2;
  struct Step {
    const std::vector<Overlay>* list;
    uint64_t version;
  };
  // The view's vertices in the last frame, after a frame of each step in turn.
  auto drawn = [](std::initializer_list<Step> steps) {
    Fixture f(400, 300);
    f.frame();
    for (const Step& step : steps) {
      f.view.overlays = *step.list;
      f.view.overlays_version = step.version;
      f.frame();
    }
    std::vector<std::array<float, 5>> out;
    for (const ImDrawVert& p : ImGui::FindWindowByName("central")->DrawList->VtxBuffer) {
      out.push_back({p.pos.x, p.pos.y, p.uv.x, p.uv.y, float(p.col)});
    }
    return out;
  };
  const auto as_first = drawn({{&first, 0}}), as_second = drawn({{&second, 0}});
  ASSERT_NE(as_first, as_second);
  EXPECT_EQ(drawn({{&first, 1}, {&second, 2}}), as_second) << "a new name";
  EXPECT_EQ(drawn({{&first, 1}, {&second, 0}}), as_second) << "no name";
  EXPECT_EQ(drawn({{&first, 0}, {&second, 1}}), as_second) << "a name after none";
  // The caller's word is taken: a list changed under the same name draws as the named one did.
  EXPECT_EQ(drawn({{&first, 1}, {&second, 1}}), as_first) << "the same name";
}

}  // namespace
}  // namespace palvex::viewport

namespace palvex::viewport {
namespace {

// A pick that finished since the last frame changes what the window lays out before the view.
// Taken in by the view itself, it needs one more frame to show there; taken in before the
// layout, it shows in this one and asks for none.
TEST(ViewportWidget, APickTakenInBeforeTheLayoutAsksForNoFurtherFrame) {
  for (const bool before_layout : {false, true}) {
    SCOPED_TRACE(before_layout ? "taken in before the layout" : "taken in by the view");
    Fixture f(200, 100);
    ASSERT_TRUE(f.view.scene.upsert_mesh(1, TriMesh::cube(0.5)).ok());
    f.pointer(100, 50);
    f.frame();
    f.frame();
    ASSERT_TRUE(f.view.scene.picks.pending_pick) << "the pointer's hover pick is in flight";
    f.frame([&] {
      if (!before_layout) return;
      f.view.take_in_picks();
      EXPECT_FALSE(f.view.scene.picks.pending_pick);
    });
    EXPECT_FALSE(f.view.scene.picks.pending_pick);
    EXPECT_EQ(f.view.repaint_requested, !before_layout);
  }
}

}  // namespace
}  // namespace palvex::viewport
