// The tools by their names: the label of each tool and the strip's buttons that carry them, in
// strip order, found under the pointer in the real frame.
#include "app/view/viewport_panel.h"

#include "tests/support/frame_harness.h"

#include "imgui.h"
#include "imgui_internal.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string_view>

namespace palvex {
namespace {

struct NamedTool {
  Tool tool;
  const char* label;
};
constexpr NamedTool NAMED_TOOLS[] = {
    {Tool::Select, "Select"}, {Tool::Move, "Move"}, {Tool::Rotate, "Rotate"},
    {Tool::PlaceJoint, "Place joint"}, {Tool::Align, "Align"},
};

// The strip's own child window of the last frame.
ImGuiWindow* strip_window() {
  for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
    if (std::string_view(window->Name).find("/tool_strip_") != std::string_view::npos) return window;
  }
  return nullptr;
}

TEST(Tools, EachToolHasItsLabelAndTheStripShowsThemInOrder) {
  ASSERT_EQ(std::size(TOOLS), std::size(NAMED_TOOLS));
  for (size_t i = 0; i < std::size(NAMED_TOOLS); ++i) {
    SCOPED_TRACE(NAMED_TOOLS[i].label);
    EXPECT_EQ(TOOLS[i], NAMED_TOOLS[i].tool);
    EXPECT_STREQ(tool_label(NAMED_TOOLS[i].tool), NAMED_TOOLS[i].label);
  }

  frame_testing::FrameHarness w(1400, 800);
  w.frame();
  w.frame();
  const ImGuiWindow* strip = strip_window();
  ASSERT_NE(strip, nullptr);
  ASSERT_TRUE(w.app->tool_strip_rect);
  // The buttons sit side by side, as wide as their labels with the frame padding, 4 points in
  // from the strip's frame: the one under the middle of each place is the one of that label.
  const ImGuiStyle& style = ImGui::GetStyle();
  const viewport::Rect rect = *w.app->tool_strip_rect;
  float x = rect.min.x + 4;
  for (const NamedTool& named : NAMED_TOOLS) {
    SCOPED_TRACE(named.label);
    const float width = ImGui::CalcTextSize(named.label).x + 2 * style.FramePadding.x;
    w.io().MousePos = ImVec2(x + width / 2, (rect.min.y + rect.max.y) / 2);
    w.frame();
    EXPECT_EQ(ImGui::GetCurrentContext()->HoveredId, ImHashStr(named.label, 0, strip->ID));
    x += width + style.ItemSpacing.x;
  }
}

}  // namespace
}  // namespace palvex
