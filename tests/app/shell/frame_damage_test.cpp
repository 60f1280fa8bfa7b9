#include "app/shell/frame_damage.h"

#include "gpu/offscreen.h"
#include "tests/support/imgui_frames.h"
#include "viewport/paint_callback.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include "backends/imgui_impl_opengl3.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace palvex {
namespace {

using testing::fixed_window;
using testing::ImGuiFrames;

constexpr int W = 800, H = 600;
const PixelBox WHOLE{0, 0, W, H};

bool intersects(const PixelBox& a, const PixelBox& b) {
  return std::max(a.x0, b.x0) < std::min(a.x1, b.x1) && std::max(a.y0, b.y0) < std::min(a.y1, b.y1);
}

bool inside(const PixelBox& inner, const PixelBox& outer) {
  return inner.x0 >= outer.x0 && inner.y0 >= outer.y0 && inner.x1 <= outer.x1 && inner.y1 <= outer.y1;
}

PixelBox box_of(ImVec2 min, ImVec2 max) { return {int(min.x), int(min.y), int(max.x + 0.999f), int(max.y + 0.999f)}; }

// Whether every pixel of `part` lies in one of `boxes`.
bool covered(const PixelBox& part, const std::vector<PixelBox>& boxes) {
  for (int y = part.y0; y < part.y1; ++y) {
    for (int x = part.x0; x < part.x1; ++x) {
      const PixelBox pixel{x, y, x + 1, y + 1};
      if (std::none_of(boxes.begin(), boxes.end(), [&](const PixelBox& b) { return inside(pixel, b); })) return false;
    }
  }
  return true;
}

void no_op_paint(const ImDrawList*, const ImDrawCmd*) {}

// Two fixed windows: A top-left with a fixed text, B elsewhere with `b_text`; B's text item
// rectangle comes back in `b_item`. A may carry a paint shape.
struct Scene {
  ImVec2 b_pos{400, 300};
  std::string b_text = "12.34 ms (81 fps)";
  bool show_b = true;
  bool a_paints = false;
  PixelBox b_item;
};

class FrameDamageTest : public ::testing::Test {
 protected:
  ImGuiFrames imgui{float(W), float(H)};
  FrameDamage damage;

  std::vector<PixelBox> frame(Scene& s, bool paints_as_before = true, int width = W, int height = H,
                              std::span<const std::byte> rects = {}) {
    imgui.frame([&] {
      fixed_window("A", {0, 0}, {200, 100}, [&] {
        ImGui::TextUnformatted("left alone");
        if (s.a_paints) ImGui::GetWindowDrawList()->AddCallback(no_op_paint, nullptr);
      });
      if (s.show_b) {
        fixed_window("B", s.b_pos, {200, 100}, [&] {
          ImGui::TextUnformatted(s.b_text.c_str());
          s.b_item = box_of(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        });
      }
    });
    return damage.compare(FrameLook{ImGui::GetDrawData(), width, height, rects, paints_as_before});
  }
};

const PixelBox A_RECT{0, 0, 200, 100};

TEST_F(FrameDamageTest, TheFirstFrameIsWholeAndAFrameLikeTheOneBeforeIsNothing) {
  Scene s;
  EXPECT_EQ(frame(s), std::vector{WHOLE});
  EXPECT_TRUE(frame(s).empty());
  EXPECT_TRUE(frame(s).empty());
  damage.forget();
  EXPECT_EQ(frame(s), std::vector{WHOLE}) << "a forgotten image is drawn whole";
}

// The pixels of text[from, to) in a text item drawn at `item`: between the widths of the two
// prefixes, and in the middle rows of the line, which every glyph of digits reaches.
PixelBox glyphs_of(const std::string& text, size_t from, size_t to, const PixelBox& item) {
  const float x0 = ImGui::CalcTextSize(text.substr(0, from).c_str()).x;
  const float x1 = ImGui::CalcTextSize(text.substr(0, to).c_str()).x;
  const int mid = (item.y0 + item.y1) / 2;
  return {item.x0 + int(x0) + 1, mid - 2, item.x0 + int(x1) - 1, mid + 2};
}

TEST_F(FrameDamageTest, ChangedDigitsOfTheSameCountDamageTheirGlyphsOnly) {
  Scene s;
  frame(s);
  frame(s);
  const std::string before = s.b_text;
  s.b_text = "56.78 ms (17 fps)";
  const std::vector<PixelBox> boxes = frame(s);
  ASSERT_FALSE(boxes.empty());
  EXPECT_TRUE(covered(glyphs_of(before, 0, 5, s.b_item), boxes)) << "12.34 becomes 56.78";
  EXPECT_TRUE(covered(glyphs_of(before, 10, 12, s.b_item), boxes)) << "81 becomes 17";
  const PixelBox unchanged = glyphs_of(before, 13, 17, s.b_item);  // "fps)"
  for (const PixelBox& b : boxes) {
    EXPECT_FALSE(intersects(b, unchanged)) << "the glyphs that stay are not drawn again";
    EXPECT_FALSE(intersects(b, A_RECT));
  }
}

TEST_F(FrameDamageTest, TextOfAnotherLengthDamagesItsWindowAndNoOther) {
  Scene s;
  frame(s);
  frame(s);
  const PixelBox before = s.b_item;
  s.b_text = "5.6 ms (178 fps)";
  const std::vector<PixelBox> boxes = frame(s);
  ASSERT_FALSE(boxes.empty());
  EXPECT_TRUE(covered(before, boxes));
  EXPECT_TRUE(covered(s.b_item, boxes));
  for (const PixelBox& b : boxes) {
    EXPECT_FALSE(intersects(b, A_RECT));
    EXPECT_TRUE(inside(b, PixelBox{396, 296, 604, 404})) << "B's window with the margin of a pixel's rounding";
  }
}

TEST_F(FrameDamageTest, AMovedOrClosedWindowDamagesWhereItWasAndWhereItIs) {
  Scene s;
  frame(s);
  s.b_pos = {100, 450};
  std::vector<PixelBox> boxes = frame(s);
  EXPECT_TRUE(covered({400, 300, 600, 400}, boxes)) << "where B was";
  EXPECT_TRUE(covered({100, 450, 300, 550}, boxes)) << "where B is";
  for (const PixelBox& b : boxes) EXPECT_FALSE(intersects(b, A_RECT));
  EXPECT_GE(boxes.size(), 2u) << "two parts apart are drawn apart";

  s.show_b = false;
  boxes = frame(s);
  EXPECT_TRUE(covered({100, 450, 300, 550}, boxes)) << "where the closed window was";
  for (const PixelBox& b : boxes) EXPECT_FALSE(intersects(b, A_RECT));
}

TEST_F(FrameDamageTest, AListWithAPaintShapeIsDamagedWhenTheShapePaintsSomethingNew) {
  Scene s;
  s.a_paints = true;
  frame(s);
  EXPECT_TRUE(frame(s, true).empty());
  const std::vector<PixelBox> boxes = frame(s, false);
  EXPECT_TRUE(covered(A_RECT, boxes));
  for (const PixelBox& b : boxes) EXPECT_FALSE(intersects(b, {400, 300, 600, 400})) << "B has no paint shape";
}

TEST_F(FrameDamageTest, AnotherFramebufferSizeOrPaintRectangleIsWhole) {
  Scene s;
  frame(s);
  EXPECT_EQ(frame(s, true, W, H - 1), (std::vector{PixelBox{0, 0, W, H - 1}}));
  frame(s);
  const viewport::PaintRect rect{10, 10, 50, 50};
  EXPECT_EQ(frame(s, true, W, H, std::as_bytes(std::span(&rect, 1))), std::vector{WHOLE});
  EXPECT_TRUE(frame(s, true, W, H, std::as_bytes(std::span(&rect, 1))).empty());
}

// The pixels a command's scissor lets through, rows from the top, as Dear ImGui's OpenGL back
// end computes it from the clip rectangle (imgui_impl_opengl3.cpp, for a display at the origin
// with a scale of 1).
PixelBox back_end_scissor(const ImVec4& r, int fb_height) {
  if (r.z <= r.x || r.w <= r.y) return {};
  const int x = int(r.x), y = int(float(fb_height) - r.w), w = int(r.z - r.x), h = int(r.w - r.y);
  return {x, fb_height - y - h, x + w, fb_height - y};
}

PixelBox paint_scissor(const ImVec4& r, int width, int height) {
  const viewport::SurfaceRegion s = viewport::surface_region({0, 0, float(width), float(height)}, {r.x, r.y, r.z, r.w},
                                                             0, 0, 1, 1, uint32_t(width), uint32_t(height));
  if (s.scissor_width == 0 || s.scissor_height == 0) return {};
  return {int(s.scissor_x), int(s.scissor_y), int(s.scissor_x + s.scissor_width), int(s.scissor_y + s.scissor_height)};
}

PixelBox cut(const PixelBox& a, const PixelBox& b) {
  const PixelBox c{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
  return c.empty() ? PixelBox{} : c;
}

TEST(ClipDrawData, EachScissorBecomesTheOldOneInsideTheBoxForEitherKindOfCommand) {
  ImGuiFrames imgui{float(W), float(H)};
  imgui.frame([] { fixed_window("A", {0, 0}, {200, 100}, [] { ImGui::TextUnformatted("x"); }); });
  ImDrawData& data = *ImGui::GetDrawData();
  ASSERT_GE(data.CmdListsCount, 1);
  ImDrawCmd& cmd = data.CmdLists[0]->CmdBuffer[0];
  const ImVec4 rects[] = {{0, 0, 800, 600},           {10.5f, 20.25f, 300.75f, 200.5f}, {0.7f, 0.3f, 10.2f, 9.9f},
                          {399.5f, 299.5f, 400.5f, 300.5f}, {100, 100, 100, 200},   {-20.5f, -3.25f, 50.5f, 60.75f},
                          {700.9f, 500.1f, 820.4f, 640.6f}};
  const PixelBox boxes[] = {{0, 0, W, H}, {0, 560, W, H}, {5, 5, 11, 9}, {100, 150, 300, 151}, {399, 299, 401, 301}};
  for (const bool shape : {false, true}) {
    cmd.UserCallback = shape ? no_op_paint : nullptr;
    for (const ImVec4& r : rects) {
      const PixelBox old = shape ? paint_scissor(r, W, H) : back_end_scissor(r, H);
      for (const PixelBox& box : boxes) {
        std::vector<ImVec4> clips = clip_rects_of(data);
        clips[0] = r;
        clip_draw_data(data, clips, box);
        const PixelBox now = shape ? paint_scissor(cmd.ClipRect, W, H) : back_end_scissor(cmd.ClipRect, H);
        EXPECT_EQ(now, cut(old, box)) << (shape ? "paint shape " : "triangles ") << r.x << "," << r.y << " " << r.z
                                      << "," << r.w << " in box " << box.x0 << "," << box.y0 << " " << box.x1 << ","
                                      << box.y1;
      }
    }
  }
  cmd.UserCallback = nullptr;
}

TEST(ClipDrawData, OnlyADisplayAtTheOriginWithAScaleOfOneIsCut) {
  ImGuiFrames imgui{float(W), float(H)};
  imgui.frame([] {});
  ImDrawData& data = *ImGui::GetDrawData();
  EXPECT_TRUE(can_clip_draw_data(data));
  data.FramebufferScale = ImVec2(2.0f, 2.0f);
  EXPECT_FALSE(can_clip_draw_data(data));
  data.FramebufferScale = ImVec2(1.0f, 1.0f);
  data.DisplayPos = ImVec2(0.0f, 10.0f);
  EXPECT_FALSE(can_clip_draw_data(data));
}

// ---- the frame drawn by parts against the frame drawn whole, on an offscreen GL context ----

// A framebuffer of W × H pixels on an offscreen context, and Dear ImGui's OpenGL renderer
// drawing into it as the window's does.
class DrawnFrames {
 public:
  DrawnFrames() {
    auto made = gpu::create_offscreen_gl();
    if (!made.ok()) {
      problem = made.error();
      return;
    }
    gl_.emplace(std::move(made).value());
    imgui_.emplace(float(W), float(H));
    if (!ImGui_ImplOpenGL3_Init("#version 330")) {
      problem = "Dear ImGui's OpenGL renderer did not start";
      return;
    }
    renderer_ = true;
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, W, H, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &framebuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) problem = "no framebuffer to draw into";
  }
  ~DrawnFrames() {
    if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
    if (texture_) glDeleteTextures(1, &texture_);
    if (renderer_) ImGui_ImplOpenGL3_Shutdown();
  }
  DrawnFrames(const DrawnFrames&) = delete;
  DrawnFrames& operator=(const DrawnFrames&) = delete;

  bool ready() const { return renderer_ && problem.empty(); }
  // The next frame is drawn whole.
  void forget() { damage_.forget(); }

  // Lays out a frame with `body`, compares it with the one before and draws the parts it
  // changed over what the framebuffer holds, as the window does. Returns the parts.
  std::vector<PixelBox> draw_by_parts(const std::function<void()>& body) {
    ImGui_ImplOpenGL3_NewFrame();
    imgui_->frame(body);
    ImDrawData& data = *ImGui::GetDrawData();
    const std::vector<PixelBox> boxes = damage_.compare(FrameLook{&data, W, H, {}, true});
    const std::vector<ImVec4> clips = clip_rects_of(data);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glViewport(0, 0, W, H);
    glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
    for (const PixelBox& box : boxes) {
      glEnable(GL_SCISSOR_TEST);
      glScissor(box.x0, H - box.y1, box.x1 - box.x0, box.y1 - box.y0);
      clip_draw_data(data, clips, box);
      glClear(GL_COLOR_BUFFER_BIT);
      glDisable(GL_SCISSOR_TEST);
      ImGui_ImplOpenGL3_RenderDrawData(&data);
    }
    return boxes;
  }

  // The same layout drawn whole into a cleared framebuffer.
  void draw_whole(const std::function<void()>& body) {
    ImGui_ImplOpenGL3_NewFrame();
    imgui_->frame(body);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glViewport(0, 0, W, H);
    glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  }

  std::vector<unsigned char> pixels() const {
    std::vector<unsigned char> rgba(size_t(W) * H * 4);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return rgba;
  }

  std::string problem;

 private:
  std::optional<gpu::OffscreenGl> gl_;
  std::optional<ImGuiFrames> imgui_;
  bool renderer_ = false;
  GLuint texture_ = 0, framebuffer_ = 0;
  FrameDamage damage_;
};

// What differs between two images: the number of pixels and the first of them (rows from the top).
std::string differences(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
  size_t count = 0;
  std::string first;
  for (size_t i = 0; i < a.size(); i += 4) {
    if (std::equal(a.begin() + std::ptrdiff_t(i), a.begin() + std::ptrdiff_t(i + 4), b.begin() + std::ptrdiff_t(i))) continue;
    if (count++ == 0) {
      const size_t pixel = i / 4;
      first = " first at (" + std::to_string(pixel % W) + ", " + std::to_string(H - 1 - pixel / W) + ")";
    }
  }
  return count == 0 ? std::string() : std::to_string(count) + " pixels differ," + first;
}

// Two windows; A holds a filled circle and a square, B a line of text. A case moves something
// between the first frame and the second.
struct Shapes {
  ImVec2 a_pos{20, 20};
  ImVec2 shape{60, 60};  // the circle's centre, the square beside it, in A's coordinates
  ImVec2 b_pos{400, 300};
  bool show_b = true;

  void draw() const {
    fixed_window("A", a_pos, {300, 200}, [&] {
      ImDrawList* list = ImGui::GetWindowDrawList();
      const ImVec2 at(a_pos.x + shape.x, a_pos.y + shape.y);
      list->AddCircleFilled(at, 25.0f, IM_COL32(230, 120, 40, 255));
      list->AddRectFilled(ImVec2(at.x + 40, at.y - 20), ImVec2(at.x + 80, at.y + 20), IM_COL32(60, 160, 230, 255));
    });
    if (show_b) fixed_window("B", b_pos, {200, 100}, [] { ImGui::TextUnformatted("12.34 ms (81 fps)"); });
  }
};

// The parts the window draws again after a change give the pixels of the whole frame: nothing
// of where a shape or window was stays behind.
TEST(FrameDamageDrawn, TheFrameDrawnByPartsIsTheFrameDrawnWhole) {
  DrawnFrames frames;
  if (!frames.ready()) {
    if (std::getenv("CI")) FAIL() << frames.problem;
    GTEST_SKIP() << frames.problem;
  }
  struct Case {
    const char* what;
    std::function<void(Shapes&)> change;
  };
  const Case cases[] = {
      {"shapes moved inside their window", [](Shapes& s) { s.shape = {150, 120}; }},
      {"shapes moved by a pixel", [](Shapes& s) { s.shape.x += 1; }},
      {"a window moved", [](Shapes& s) { s.b_pos = {100, 420}; }},
      {"a window closed", [](Shapes& s) { s.show_b = false; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Shapes shapes;
    // The first frame is drawn whole, the second like it changes nothing.
    EXPECT_EQ(frames.draw_by_parts([&] { shapes.draw(); }), std::vector{WHOLE});
    frames.draw_by_parts([&] { shapes.draw(); });
    c.change(shapes);
    const std::vector<PixelBox> parts = frames.draw_by_parts([&] { shapes.draw(); });
    ASSERT_FALSE(parts.empty());
    EXPECT_NE(parts, std::vector{WHOLE}) << "drawn by parts, not whole";
    const std::vector<unsigned char> by_parts = frames.pixels();
    frames.draw_whole([&] { shapes.draw(); });
    EXPECT_EQ(differences(by_parts, frames.pixels()), "");
    frames.forget();
  }
}

}  // namespace
}  // namespace palvex
