// The viewport panel: the tool switch with its zero-configuration reset, the helpers the tools
// share, and whole frames: the tool strip, glyph hover from the tree and the pointer, glyph
// clicks, and a window or modal over the view that keeps the view from reacting.
#include "app/view/glyphs.h"
#include "app/view/viewport_panel.h"

#include "tests/support/frame_harness.h"
#include "tests/support/ui_app_fixture.h"

#include "imgui.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <tuple>
#include <type_traits>
#include <variant>

namespace palvex {
namespace {

using frame_testing::FrameHarness;

constexpr const char* RESET_TEXT = "joint values reset to zero \u2014 placement tools edit the zero configuration";

TEST(SetTool, OnlyTheGeometryToolsZeroNonzeroJointValues) {
  struct Case {
    const char* name;
    Tool tool;
    JointValues values;
    bool reset;
  };
  const double nan = std::nan("");
  const Case cases[] = {
      {"Select keeps a posed robot", Tool::Select, {{JointId(1), 0.7}}, false},
      {"Move zeroes a posed robot", Tool::Move, {{JointId(1), 0.0}, {JointId(2), -0.1}}, true},
      {"Align zeroes a NaN value", Tool::Align, {{JointId(1), nan}}, true},
      {"Rotate with all values zero", Tool::Rotate, {{JointId(1), 0.0}, {JointId(2), -0.0}}, false},
      {"Place joint with no values", Tool::PlaceJoint, {}, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    testing::UiApp ui;
    App& app = ui.app;
    app.joint_values = k.values;
    app.status = "earlier";
    app.set_tool(k.tool);
    EXPECT_EQ(app.tool, k.tool);
    if (k.reset) {
      EXPECT_TRUE(app.joint_values.empty());
      EXPECT_EQ(app.status, std::optional<std::string>(RESET_TEXT));
    } else {
      EXPECT_EQ(app.joint_values.size(), k.values.size());
      EXPECT_EQ(app.status, std::optional<std::string>("earlier"));
    }
  }
}

TEST(SetTool, EverySwitchDropsTheFirstAlignPickTheCurrentToolIncluded) {
  testing::UiApp ui;
  App& app = ui.app;
  app.set_tool(Tool::Align);
  app.align_from = Snap{};
  app.set_tool(Tool::Align);
  EXPECT_EQ(app.tool, Tool::Align);
  EXPECT_FALSE(app.align_from);
  app.align_from = Snap{};
  app.set_tool(Tool::Select);
  EXPECT_FALSE(app.align_from);
}

TEST(ToolStripLines, AButtonThatDoesNotFitStartsALine) {
  const struct {
    const char* name;
    std::vector<float> widths;
    float room;
    std::vector<int> lines;
  } cases[] = {
      {"all fit on one line", {50, 40, 60}, 170, {0, 0, 0}},
      {"exactly full", {50, 40, 60}, 166, {0, 0, 0}},
      {"the last goes down", {50, 40, 60}, 165, {0, 0, 1}},
      {"one a line", {50, 40, 60}, 60, {0, 1, 2}},
      {"wider than the room alone", {50, 200, 40}, 100, {0, 1, 2}},
      {"a later line fills again", {50, 40, 60, 30}, 110, {0, 0, 1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tool_strip_lines(c.widths, 8.0f, c.room), c.lines);
  }
}

// A harness whose document has two revolute joints under the root: `centre` along Z through
// the origin (where the default camera looks) and `side` along Z 0.6 m out along X.
struct ViewFrames {
  FrameHarness w{1400, 800};
  App& app = *w.app;
  JointId centre{40}, side{41};

  ViewFrames() {
    add_joint(centre, LinkId(100), {0, 0, 0});
    add_joint(side, LinkId(101), {0.6, 0, 0});
    w.frame();  // lays out the panels and stores the view's rectangle
    w.frame();
  }
  void add_joint(JointId id, LinkId child, Vec3 at) {
    Link link;
    link.name = "l" + std::to_string(child.value);
    app.robot.links[child] = link;
    Joint j;
    j.name = "j" + std::to_string(id.value);
    j.kind = JointKind::Revolute;
    j.parent = app.robot.root;
    j.child = child;
    j.origin.t = at;
    app.robot.joints[id] = j;
  }
  ImVec2 screen(const Vec3& p) const {
    const viewport::Vec2f s = app.viewport.project(p).value();
    return ImVec2(s.x, s.y);
  }
  // The middle of a tool's button, from the strip's rectangle of the last frame.
  ImVec2 button(Tool tool) const {
    const ImGuiStyle& style = ImGui::GetStyle();
    float x = app.tool_strip_rect->min.x + 4;
    for (Tool t : TOOLS) {
      const float width = ImGui::CalcTextSize(tool_label(t)).x + 2 * style.FramePadding.x;
      if (t == tool) return ImVec2(x + width / 2, (app.tool_strip_rect->min.y + app.tool_strip_rect->max.y) / 2);
      x += width + style.ItemSpacing.x;
    }
    return ImVec2(0, 0);
  }
};

// In a view too narrow for one line of buttons, the strip takes more lines and stays inside the
// view, and every tool can still be clicked.
TEST(ViewportPanel, ANarrowViewPutsTheToolStripOnMoreLinesWithEveryButtonInReach) {
  FrameHarness w{600, 500};
  App& app = *w.app;
  w.frame();
  w.frame();
  ASSERT_TRUE(app.tool_strip_rect && app.viewport.rect);
  const viewport::Rect strip = *app.tool_strip_rect, view = *app.viewport.rect;
  ASSERT_LT(view.max.x - view.min.x, 300.0f) << "the view is wide enough for one line";
  EXPECT_LE(strip.max.x, view.max.x);
  const float line = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemSpacing.y;
  EXPECT_GT(strip.max.y - strip.min.y, line) << "one line only";
  std::set<Tool> reached;
  for (float y = strip.min.y + 4 + ImGui::GetFrameHeight() / 2; y < strip.max.y; y += line) {
    for (float x = strip.min.x + 6; x < strip.max.x - 2; x += 8) {
      w.click(ImVec2(x, y));
      reached.insert(app.tool);
    }
  }
  EXPECT_EQ(reached.size(), std::size(TOOLS));
}

TEST(ViewportPanel, TheToolStripSwitchesTools) {
  ViewFrames v;
  ASSERT_TRUE(v.app.tool_strip_rect);
  ASSERT_TRUE(v.app.viewport.rect);
  const viewport::Rect strip = *v.app.tool_strip_rect, view = *v.app.viewport.rect;
  EXPECT_EQ(strip.min.x, view.min.x + 8);
  EXPECT_EQ(strip.min.y, view.min.y + 8);
  EXPECT_LE(strip.max.x, view.max.x);
  EXPECT_EQ(v.app.tool, Tool::Select);
  for (Tool t : {Tool::Rotate, Tool::Align, Tool::Move, Tool::PlaceJoint, Tool::Select}) {
    SCOPED_TRACE(tool_label(t));
    v.w.click(v.button(t));
    EXPECT_EQ(v.app.tool, t);
  }
  // A posed robot is zeroed by a geometry tool's button.
  v.app.joint_values[v.centre] = 0.4;
  v.w.click(v.button(Tool::Move));
  EXPECT_TRUE(v.app.joint_values.empty());
  EXPECT_EQ(v.app.status, std::optional<std::string>(RESET_TEXT));
}

TEST(ViewportPanel, HoverFromTheTreeBeatsThePointer) {
  ViewFrames v;
  v.w.pointer(v.screen({0, 0, 0}), false);
  EXPECT_EQ(v.app.pointer_glyph, v.centre);
  EXPECT_EQ(v.app.hovered_glyph, v.centre);
  EXPECT_TRUE(v.app.viewport.pointer_taken);

  v.app.panel_hovered_joint = v.side;  // as the tree's row hover leaves it
  v.w.frame();
  EXPECT_EQ(v.app.hovered_glyph, v.side);
  EXPECT_EQ(v.app.pointer_glyph, std::nullopt);
  EXPECT_EQ(v.app.panel_hovered_joint, std::nullopt);

  v.w.frame();
  EXPECT_EQ(v.app.hovered_glyph, v.centre);

  // The placement tools draw the glyphs but never hover them.
  v.app.set_tool(Tool::PlaceJoint);
  v.w.frame();
  EXPECT_EQ(v.app.hovered_glyph, std::nullopt);
  EXPECT_FALSE(v.app.viewport.pointer_taken);
  EXPECT_TRUE(v.app.viewport.placement_tool);
  EXPECT_FALSE(v.app.viewport.overlays.empty());
}

// The status bar and the tree are laid out before the view finds the glyph under the pointer:
// the frame that changes the hover asks for one more, and frames that change nothing ask for
// none.
TEST(ViewportPanel, AFrameThatChangesTheHoverAsksForTheNextAndAStillOneDoesNot) {
  ViewFrames v;
  auto frames_until_still = [&](ImVec2 at) {
    v.w.io().MousePos = at;
    int n = 1;
    while (v.w.frame().redraw && n < 10) ++n;
    return n;
  };
  const ImVec2 rest = v.screen({0.3, 0, 0});
  frames_until_still(rest);
  EXPECT_FALSE(v.w.frame().redraw) << "nothing changed";

  v.w.io().MousePos = v.screen({0, 0, 0});
  EXPECT_TRUE(v.w.frame().redraw) << "the status bar and the tree still show no hovered joint";
  EXPECT_EQ(v.app.hovered_glyph, v.centre);
  EXPECT_LT(frames_until_still(v.screen({0, 0, 0})), 10);
  EXPECT_EQ(v.app.hovered_glyph, v.centre);

  v.w.io().MousePos = rest;
  EXPECT_TRUE(v.w.frame().redraw) << "the hover went away";
  EXPECT_EQ(v.app.hovered_glyph, std::nullopt);
  EXPECT_LT(frames_until_still(rest), 10);
}

// What each overlay draws where, in order: its kind, colour and first point.
std::vector<std::tuple<size_t, viewport::Rgb8, Vec3>> drawn(const std::vector<viewport::Overlay>& overlays) {
  std::vector<std::tuple<size_t, viewport::Rgb8, Vec3>> out;
  for (const viewport::Overlay& o : overlays) {
    std::visit(
        [&](const auto& shape) {
          using T = std::decay_t<decltype(shape)>;
          Vec3 at{0, 0, 0};
          if constexpr (std::is_same_v<T, viewport::overlay::Segment>) at = shape.a;
          if constexpr (std::is_same_v<T, viewport::overlay::Polyline>) at = shape.points.at(0);
          if constexpr (std::is_same_v<T, viewport::overlay::Arc>) at = shape.centre;
          if constexpr (std::is_same_v<T, viewport::overlay::Dot> || std::is_same_v<T, viewport::overlay::Label>) {
            at = shape.point;
          }
          out.emplace_back(o.index(), shape.color, at);
        },
        o);
  }
  return out;
}

// The view keeps the glyphs' overlays it holds while the glyph cache has not made them again:
// after each step, what it holds is what a frame that makes its list afresh gives. A fresh cache
// for a changed robot comes first, while the first cache has made its overlays only once.
TEST(ViewportPanel, TheViewHoldsTheOverlaysOfNowAfterEachChange) {
  ViewFrames v;
  struct Step {
    const char* name;
    std::function<void(ViewFrames&)> act;
    bool markers;
  };
  const Step steps[] = {
      {"a fresh glyph cache for a moved joint",
       [](ViewFrames& f) {
         f.app.robot.joints[f.side].origin.t = {0.4, 0, 0};
         f.app.glyph_cache = GlyphCache{};
       },
       false},
      {"the pointer on a glyph", [](ViewFrames& f) { f.w.io().MousePos = f.screen({0, 0, 0}); }, false},
      {"the pointer off it", [](ViewFrames& f) { f.w.io().MousePos = f.screen({0.2, 0.3, 0}); }, false},
      {"a moved joint", [](ViewFrames& f) { f.app.robot.joints[f.side].origin.t = {0.6, 0.1, 0}; }, false},
      {"an align marker", [](ViewFrames& f) { f.app.align_from = Snap{}; }, true},
      {"the marker moved", [](ViewFrames& f) { f.app.align_from->point = {0.1, 0.2, 0}; }, true},
      {"the marker gone", [](ViewFrames& f) { f.app.align_from.reset(); }, false},
  };
  // Where the view window's vertices lie and in which colours.
  auto view_vertices = [] {
    std::vector<std::tuple<float, float, ImU32>> out;
    const ImGuiWindow* view = ImGui::FindWindowByName("central_panel");
    if (!view) return out;
    for (const ImDrawVert& p : view->DrawList->VtxBuffer) {
      out.emplace_back(p.pos.x, p.pos.y, p.col);
    }
    return out;
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const auto before = view_vertices();
    step.act(v);
    v.w.frame();
    v.w.frame();
    ASSERT_FALSE(before.empty());
    EXPECT_NE(view_vertices(), before) << "every step shows";
    const auto held = drawn(v.app.viewport.overlays);
    const size_t glyphs = v.app.glyph_cache.overlays(v.app.hovered_glyph).size();
    EXPECT_EQ(held.size() > glyphs, step.markers);
    v.app.viewport.overlays_version = 0;
    v.w.frame();
    EXPECT_EQ(drawn(v.app.viewport.overlays), held);
  }
}

TEST(ViewportPanel, AClickOnAGlyphSelectsItsJoint) {
  ViewFrames v;
  v.app.set_tool(Tool::Move);
  v.w.click(v.screen({0.6, 0, 0.2}));
  EXPECT_EQ(v.app.selection, Selection::joint(v.side));
  // No selection pick was asked for: the glyph had the pointer.
  EXPECT_FALSE(v.app.viewport.scene.picks.pending_pick);
  // The selected glyph is drawn highlighted once the pointer has left it.
  v.w.pointer(ImVec2(v.app.viewport.rect->max.x - 5, v.app.viewport.rect->max.y - 5), false);
  EXPECT_EQ(v.app.hovered_glyph, std::nullopt);
  bool highlighted = false;
  for (const viewport::Overlay& o : v.app.viewport.overlays) {
    if (const auto* dot = std::get_if<viewport::overlay::Dot>(&o)) {
      highlighted |= dot->color == GLYPH_HIGHLIGHT_COLOR && dot->point == Vec3{0.6, 0, 0};
    }
  }
  EXPECT_TRUE(highlighted);
}

TEST(ViewportPanel, NothingReactsUnderAWindowOrModalOverTheView) {
  struct Cover {
    const char* name;
    std::function<void(ImVec2)> draw;
  };
  const Cover covers[] = {
      {"a window",
       [](ImVec2 at) {
         ImGui::SetNextWindowPos(ImVec2(at.x - 60, at.y - 40));
         ImGui::SetNextWindowSize(ImVec2(120, 80));
         ImGui::Begin("cover");
         ImGui::Button("Reset all");
         ImGui::End();
       }},
      {"a modal",
       [](ImVec2) {
         if (!ImGui::IsPopupOpen("cover modal")) ImGui::OpenPopup("cover modal");
         if (ImGui::BeginPopupModal("cover modal")) {
           ImGui::TextUnformatted("modal");
           ImGui::EndPopup();
         }
       }},
  };
  for (const Cover& cover : covers) {
    SCOPED_TRACE(cover.name);
    ViewFrames v;
    const ImVec2 glyph = v.screen({0, 0, 0});
    const auto also = [&] { cover.draw(glyph); };
    v.w.frame({}, also);
    v.w.click(glyph, also);
    EXPECT_FALSE(v.app.view_hovered);
    EXPECT_EQ(v.app.hovered_glyph, std::nullopt);
    EXPECT_EQ(v.app.selection, Selection::none());
    // Without the cover the same click selects.
    v.w.click(glyph);
    EXPECT_EQ(v.app.selection, Selection::joint(v.centre));
  }
}

TEST(ViewportPanel, NoGlyphHoverWhileAnActionIsPendingOrOverTheStrip) {
  ViewFrames v;
  v.app.pending = PendingAction{PendingAction::New{}};
  v.w.pointer(v.screen({0, 0, 0}), false);
  EXPECT_EQ(v.app.hovered_glyph, std::nullopt);
  v.app.pending.reset();
  v.w.frame();  // the prompt's modal goes away only at the end of this frame
  v.w.frame();
  EXPECT_EQ(v.app.hovered_glyph, v.centre);
  // A glyph under the strip, which lies inside the view, is not hovered through it.
  const ImVec2 over = v.button(Tool::Rotate);
  const Ray ray = v.app.viewport.pick_ray(viewport::Vec2f{over.x, over.y}).value();
  v.add_joint(JointId(42), LinkId(102), add(ray.origin, scale(normalize_or_zero(ray.direction), 3.0)));
  v.w.pointer(over, false);
  EXPECT_EQ(v.app.pointer_glyph, std::nullopt);
  v.w.pointer(ImVec2(over.x, v.app.tool_strip_rect->max.y + 3), false);
  EXPECT_EQ(v.app.pointer_glyph, JointId(42));
}

}  // namespace
}  // namespace palvex
