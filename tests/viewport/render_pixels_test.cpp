// What the viewport's passes put on screen, drawn by the GL back end on an offscreen EGL context
// (Mesa's software rasteriser in CI) and read back pixel by pixel.
#include "gpu/offscreen.h"
#include "imgui_harness.h"
#include "viewport/viewport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numbers>

namespace palvex::viewport {
namespace {

constexpr uint32_t W = 64, H = 48;

struct Rgba {
  int r = 0, g = 0, b = 0, a = 0;
};

::testing::AssertionResult near(Rgba got, std::array<double, 3> want, int tolerance = 2) {
  const int w[3] = {int(std::lround(want[0] * 255)), int(std::lround(want[1] * 255)), int(std::lround(want[2] * 255))};
  if (std::abs(got.r - w[0]) <= tolerance && std::abs(got.g - w[1]) <= tolerance && std::abs(got.b - w[2]) <= tolerance) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "pixel (" << got.r << ", " << got.g << ", " << got.b << ") is not within "
                                       << tolerance << " of (" << w[0] << ", " << w[1] << ", " << w[2] << ")";
}

// A GL device on an offscreen context; the tests fail in CI when there is none, and skip
// elsewhere.
struct Gl {
  std::optional<gpu::OffscreenGl> gl;
  gpu::GlDevice* device = nullptr;
  std::string problem;
  Gl() {
    auto made = gpu::create_offscreen_gl();
    if (!made) {
      problem = made.error();
      return;
    }
    gl.emplace(std::move(made).value());
    device = gl->device.get();
  }
};

#define REQUIRE_GL(gl)                                                      \
  if (!(gl).device) {                                                       \
    if (std::getenv("CI")) FAIL() << "no GL context: " << (gl).problem;     \
    GTEST_SKIP() << "no GL context: " << (gl).problem;                      \
  }

// A square in the z = 0 plane, half size `h`, centred at (cx, cy), every normal `n`.
TriMesh quad(double cx, double cy, double h, Vec3 n, double z = 0) {
  TriMesh m;
  m.positions = {{cx - h, cy - h, z}, {cx + h, cy - h, z}, {cx + h, cy + h, z}, {cx - h, cy + h, z}};
  m.normals = {n, n, n, n};
  m.indices = {0, 1, 2, 0, 2, 3};
  return m;
}

const Vec3 LIGHT = [] {
  const double l = std::sqrt(0.4 * 0.4 + 0.6 * 0.6 + 0.8 * 0.8);
  return Vec3{0.4 / l, -0.6 / l, 0.8 / l};
}();

// A colour under a translucent wash (r, g, b, alpha), and the hover and selection washes.
std::array<double, 3> wash(std::array<double, 3> c, std::array<double, 4> w) {
  for (int i = 0; i < 3; ++i) c[i] = c[i] * (1 - w[3]) + w[i] * w[3];
  return c;
}
const std::array<double, 4> HOVER_WASH{1.0, 0.95, 0.4, 0.28}, SELECT_WASH{1.0, 0.55, 0.1, 0.45};

// Looks straight down at the origin in orthographic projection: screen right is +x, screen up
// is +y, and the view is 2 × 1.2426 m high.
void top_view(OrbitCamera& c) {
  c.pitch = std::numbers::pi_v<float> / 2;
  c.yaw = -std::numbers::pi_v<float> / 2;
  c.projection = Projection::Orthographic;
}

// Draws one frame of a viewport at W × H and returns the pixels blitted into a window stand-in,
// top row first.
class Frame {
 public:
  explicit Frame(gpu::Device& device) : device_(device), view_(device, gpu::TextureFormat::Rgba8Unorm) {
    objects_ = view_.objects();
    targets_ = create_render_targets(device, objects_, W, H);
  }
  Viewport& view() { return view_; }

  // The frame's callback as the widget builds it, from the scene and camera, without a pick.
  std::shared_ptr<ViewportPaintCallback> callback(bool dark) {
    return frame_paint_callback(view_.scene, view_.camera, objects_, targets_, float(W) / float(H), dark,
                                std::nullopt);
  }

  std::vector<Rgba> draw(bool dark = false) { return blit(*callback(dark)); }

  std::vector<Rgba> blit(ViewportPaintCallback& cb) {
    auto window = device_.create_texture({"test window", {W, H, 1}, gpu::TextureFormat::Rgba8Unorm,
                                          gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc});
    const uint32_t pitch = uint32_t(gpu::align_up(W * 4, gpu::COPY_BYTES_PER_ROW_ALIGNMENT));
    auto readback = device_.create_buffer(
        {"test window readback", uint64_t(pitch) * H, gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
    auto encoder = device_.create_command_encoder("test frame");
    cb.prepare(device_, device_.queue(), encoder);
    gpu::RenderPassColorAttachment color;
    color.view = window->create_view();
    color.clear_value = {0, 0, 0, 1};
    {
      auto pass = encoder.begin_render_pass({"test paint pass", {color}, std::nullopt});
      pass.set_viewport(0, 0, float(W), float(H), 0, 1);
      cb.paint(pass);
      pass.end();
    }
    encoder.copy_texture_to_buffer({window, 0, {0, 0, 0}}, {readback, 0, pitch, H}, {W, H, 1});
    device_.queue().submit({encoder.finish()});
    bool mapped = false;
    readback->map_async(0, readback->size(), [&](gpu::MapAsyncStatus s) { mapped = s == gpu::MapAsyncStatus::Success; });
    for (int i = 0; i < 100 && !mapped; ++i) {
      glFinish();
      device_.poll();
    }
    EXPECT_TRUE(mapped);
    std::vector<Rgba> px(W * H);
    if (!mapped) return px;
    auto bytes = readback->get_mapped_range(0, readback->size());
    for (uint32_t y = 0; y < H; ++y) {
      for (uint32_t x = 0; x < W; ++x) {
        const auto* p = reinterpret_cast<const uint8_t*>(bytes.data()) + y * pitch + 4 * x;
        px[y * W + x] = Rgba{p[0], p[1], p[2], p[3]};
      }
    }
    readback->unmap();
    return px;
  }

  static Rgba at(const std::vector<Rgba>& px, uint32_t x, uint32_t y) { return px[y * W + x]; }

 private:
  gpu::Device& device_;
  Viewport view_;
  RenderObjects objects_;
  RenderTargets targets_;
};

TEST(ViewportPixels, BackgroundAnchorsInLightAndDarkMode) {
  Gl gl;
  REQUIRE_GL(gl);
  Frame f(*gl.device);
  top_view(f.view().camera);  // the centre pixel looks along −z
  EXPECT_TRUE(near(Frame::at(f.draw(false), W / 2, H / 2), {0.75, 0.77, 0.80}, 3));
  EXPECT_TRUE(near(Frame::at(f.draw(true), W / 2, H / 2), {0.05, 0.055, 0.065}, 3));
  // Looking along −x in perspective: the −x anchor.
  f.view().camera = OrbitCamera{};
  f.view().camera.yaw = 0;
  f.view().camera.pitch = 0;
  EXPECT_TRUE(near(Frame::at(f.draw(false), W / 2, H / 2), {0.84, 0.90, 0.92}, 3));
  EXPECT_TRUE(near(Frame::at(f.draw(true), W / 2, H / 2), {0.08, 0.18, 0.19}, 3));
}

TEST(ViewportPixels, LambertShadingFullTowardsTheLightAndAThirdAway) {
  Gl gl;
  REQUIRE_GL(gl);
  Frame f(*gl.device);
  top_view(f.view().camera);
  ASSERT_TRUE(f.view().scene.upsert_mesh(1, quad(0, 0, 10, LIGHT)).ok());
  f.view().scene.find(1)->color = {0.8f, 0.6f, 0.4f, 1.0f};
  EXPECT_TRUE(near(Frame::at(f.draw(), W / 2, H / 2), {0.8, 0.6, 0.4}));
  ASSERT_TRUE(f.view().scene.upsert_mesh(1, quad(0, 0, 10, {-LIGHT[0], -LIGHT[1], -LIGHT[2]})).ok());
  EXPECT_TRUE(near(Frame::at(f.draw(), W / 2, H / 2), {0.24, 0.18, 0.12}));
}

TEST(ViewportPixels, ACollisionQuadIsBlendedOverTheOpaqueOne) {
  Gl gl;
  REQUIRE_GL(gl);
  Frame f(*gl.device);
  top_view(f.view().camera);
  // The collision quad is made first and lies nearer: it still draws after, and over, the
  // opaque one.
  ASSERT_TRUE(f.view().scene.upsert_mesh(2, quad(0, 0, 10, LIGHT, 0.1)).ok());
  f.view().scene.find(2)->collision = true;
  f.view().scene.find(2)->color = {0.0f, 0.0f, 1.0f, 0.35f};
  ASSERT_TRUE(f.view().scene.upsert_mesh(1, quad(0, 0, 10, LIGHT)).ok());
  f.view().scene.find(1)->color = {1.0f, 0.0f, 0.0f, 1.0f};
  EXPECT_TRUE(near(Frame::at(f.draw(), W / 2, H / 2), {0.65, 0.0, 0.35}));
}

TEST(ViewportPixels, HoverAndSelectionWashesKeepTheSurfaceVisible) {
  Gl gl;
  REQUIRE_GL(gl);
  Frame f(*gl.device);
  top_view(f.view().camera);
  ASSERT_TRUE(f.view().scene.upsert_mesh(1, quad(0, 0, 10, LIGHT)).ok());
  f.view().scene.find(1)->color = {0.2f, 0.4f, 0.6f, 1.0f};
  f.view().scene.picks.hovered = PickHit{1, 0};
  EXPECT_TRUE(near(Frame::at(f.draw(), W / 2, H / 2), wash({0.2, 0.4, 0.6}, HOVER_WASH)));
  f.view().scene.picks.hovered.reset();
  f.view().scene.picks.selected = PickHit{1, 0};
  EXPECT_TRUE(near(Frame::at(f.draw(), W / 2, H / 2), wash({0.2, 0.4, 0.6}, SELECT_WASH)));
  // Both: the selection's wash lands last.
  f.view().scene.picks.hovered = PickHit{1, 0};
  EXPECT_TRUE(near(Frame::at(f.draw(), W / 2, H / 2), wash(wash({0.2, 0.4, 0.6}, HOVER_WASH), SELECT_WASH), 3));
}

// A hidden instance first, then two side by side: each wash lands on the instance the pick names
// and on no other.
TEST(ViewportPixels, WashesLandOnTheHoveredAndSelectedInstancesOnly) {
  Gl gl;
  REQUIRE_GL(gl);
  Frame f(*gl.device);
  top_view(f.view().camera);
  ASSERT_TRUE(f.view().scene.upsert_mesh(1, quad(0, 0, 10, LIGHT, 0.1)).ok());
  f.view().scene.find(1)->visible = false;
  ASSERT_TRUE(f.view().scene.upsert_mesh(2, quad(-0.6, 0, 0.4, LIGHT)).ok());
  ASSERT_TRUE(f.view().scene.upsert_mesh(3, quad(0.6, 0, 0.4, LIGHT)).ok());
  const std::array<double, 3> base{0.2, 0.4, 0.6};
  for (uint32_t id : {2u, 3u}) f.view().scene.find(id)->color = {0.2f, 0.4f, 0.6f, 1.0f};
  struct Case {
    std::optional<uint32_t> hovered, selected;
    std::array<double, 3> left, right;
  };
  const Case cases[] = {
      {3, std::nullopt, base, wash(base, HOVER_WASH)},
      {std::nullopt, 2, wash(base, SELECT_WASH), base},
      {2, 3, wash(base, HOVER_WASH), wash(base, SELECT_WASH)},
      {1, 1, base, base},  // the hidden one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "hovered " << c.hovered.value_or(0) << ", selected " << c.selected.value_or(0));
    f.view().scene.picks.hovered.reset();
    f.view().scene.picks.selected.reset();
    if (c.hovered) f.view().scene.picks.hovered = PickHit{*c.hovered, 0};
    if (c.selected) f.view().scene.picks.selected = PickHit{*c.selected, 0};
    const auto px = f.draw();
    // 12 pixels either side of the centre: world x = ±0.62, inside each quad.
    EXPECT_TRUE(near(Frame::at(px, W / 2 - 12, H / 2), c.left));
    EXPECT_TRUE(near(Frame::at(px, W / 2 + 12, H / 2), c.right));
  }
}

TEST(ViewportPixels, TheTriadSitsTenPixelsFromTheBottomLeftCorner) {
  Gl gl;
  REQUIRE_GL(gl);
  Frame f(*gl.device);
  const auto px = f.draw();
  const PixelRect r = triad_rect(W, H);
  ASSERT_EQ(r, (PixelRect{10, 14, 24, 24}));
  int inside = 0, outside = 0;
  for (uint32_t y = 0; y < H; ++y) {
    for (uint32_t x = 0; x < W; ++x) {
      const Rgba p = Frame::at(px, x, y);
      // The triad's saturated line colours; the light background is pastel everywhere.
      if (!(p.r < 170 || p.g < 170 || p.b < 170)) continue;
      const bool in = x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
      ++(in ? inside : outside);
    }
  }
  EXPECT_GT(inside, 10);
  EXPECT_EQ(outside, 0);
}

TEST(ViewportPixels, TheBlitPutsTheTopOfTheTargetAtTheTop) {
  Gl gl;
  REQUIRE_GL(gl);
  Frame f(*gl.device);
  top_view(f.view().camera);
  // A dark square in the upper part of the view (screen up is +y).
  ASSERT_TRUE(f.view().scene.upsert_mesh(1, quad(0, 0.8, 0.3, LIGHT)).ok());
  f.view().scene.find(1)->color = {0.1f, 0.1f, 0.1f, 1.0f};
  const auto px = f.draw();
  EXPECT_TRUE(near(Frame::at(px, W / 2, 6), {0.1, 0.1, 0.1}));
  EXPECT_FALSE(near(Frame::at(px, W / 2, H - 7), {0.1, 0.1, 0.1}, 20));
}

// The whole road of a hover pick: the widget asks, the pick pass draws ids into the target, the
// window is copied with rows of 256 bytes, mapped, and taken in at a later frame. Meshes the
// scene shares get their pick vertices when the pick is asked for.
TEST(ViewportPixels, AHoverPickNamesTheInstanceAndTriangleUnderAPointerInTheUpperHalf) {
  Gl gl;
  REQUIRE_GL(gl);
  for (const bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "shared meshes" : "meshes copied");
    testing::ImGuiHarness ui{float(W), float(H)};
    Viewport view(*gl.device, gpu::TextureFormat::Rgba8Unorm);
    top_view(view.camera);
    // Upper half: two triangles, left (0) and right (1). Lower half: another instance.
    TriMesh upper;
    upper.positions = {{-5, 0, 0}, {0, 0, 0}, {-5, 5, 0}, {0, 0, 0}, {5, 0, 0}, {5, 5, 0}};
    upper.normals.assign(6, LIGHT);
    upper.indices = {0, 1, 2, 3, 4, 5};
    const TriMesh lower = quad(0, -5.1, 5, LIGHT);
    if (shared) {
      ASSERT_TRUE(view.scene.upsert_mesh(10, std::make_shared<const TriMesh>(lower)).ok());
      ASSERT_TRUE(view.scene.upsert_mesh(20, std::make_shared<const TriMesh>(upper)).ok());
    } else {
      ASSERT_TRUE(view.scene.upsert_mesh(10, lower).ok());
      ASSERT_TRUE(view.scene.upsert_mesh(20, upper).ok());
    }
    PaintCallbacks callbacks;
    // World (-1, 0.3) lies in the upper-left triangle; mirrored to (-1, -0.3) it would be the
    // lower instance.
    const float h = 3.0f * std::tan(std::numbers::pi_v<float> / 8);
    const float aspect = float(W) / float(H);
    ui.io().MousePos =
        ImVec2(float(W) * (0.5f + 0.5f * (-1.0f / (aspect * h))), float(H) * (0.5f - 0.5f * (0.3f / h)));
    for (int i = 0; i < 30 && !view.scene.picks.hovered; ++i) {
      ui.frame([&] { view.show(callbacks, {}); });
      callbacks.prepare_all(*gl.device);
      callbacks.clear();
      glFinish();
    }
    ASSERT_TRUE(view.scene.picks.hovered);
    EXPECT_EQ(*view.scene.picks.hovered, (PickHit{20, 0}));
  }
}

}  // namespace
}  // namespace palvex::viewport
