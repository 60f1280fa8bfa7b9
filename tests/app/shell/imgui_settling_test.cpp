// Dear ImGui's windows that need frames after the one that began them: the loop draws frames
// while they settle, and at the end of those frames the window is on screen.
#include <gtest/gtest.h>

#include "app/shell/imgui_settling.h"
#include "tests/support/imgui_frames.h"

#include <functional>

namespace palvex {
namespace {

using testing::ImGuiFrames;

// Draws one frame's part of the window under test; `since` counts the frames from the one that
// opens it (0). Leaves the window in `shown` when it was begun.
using Body = std::function<void(int since, ImGuiWindow*& shown)>;

TEST(ImGuiSettling, FramesWhileWindowsSettleEndWithTheNewWindowShown) {
  struct Case {
    const char* name;
    Body body;
  };
  auto popup = [](int since, ImGuiWindow*& shown) {
    if (since == 0) ImGui::OpenPopup("popup");
    if (ImGui::BeginPopup("popup")) {
      shown = ImGui::GetCurrentWindow();
      ImGui::Text("an item");
      ImGui::EndPopup();
    }
  };
  const Case cases[] = {
      {"a popup opened before its place in the frame", popup},
      {"a popup opened after its place in the frame",
       [](int since, ImGuiWindow*& shown) {
         if (ImGui::BeginPopup("late")) {
           shown = ImGui::GetCurrentWindow();
           ImGui::Text("an item");
           ImGui::EndPopup();
         }
         if (since == 0) ImGui::OpenPopup("late");
       }},
      {"a modal",
       [](int since, ImGuiWindow*& shown) {
         if (since == 0) ImGui::OpenPopup("modal");
         if (ImGui::BeginPopupModal("modal", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
           shown = ImGui::GetCurrentWindow();
           ImGui::Button("Cancel");
           ImGui::EndPopup();
         }
       }},
      {"a window that fits its contents",
       [](int, ImGuiWindow*& shown) {
         ImGui::Begin("fitted", nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
         shown = ImGui::GetCurrentWindow();
         ImGui::Text("a row of text");
         ImGui::End();
       }},
      {"a tooltip",
       [](int, ImGuiWindow*& shown) {
         ImGui::BeginTooltip();
         shown = ImGui::GetCurrentWindow();
         ImGui::Text("a hint");
         ImGui::EndTooltip();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImGuiFrames ui;
    ImGuiWindow* shown = nullptr;
    auto draw = [&](int since) {
      shown = nullptr;
      ui.frame([&] {
        testing::fixed_window("base", ImVec2(0, 0), ImVec2(400, 300), [&] {
          ImGui::Text("the window under the new one");
          if (since >= 0) c.body(since, shown);
        });
      });
    };
    int frames = 0;
    do {
      draw(-1);
    } while (imgui_windows_settling() && ++frames < 10);
    ASSERT_FALSE(imgui_windows_settling()) << "a window that stays as it is needs no more frames";

    draw(0);
    int since = 0;
    while (imgui_windows_settling() && since < 10) draw(++since);
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->Active && !shown->Hidden) << "settled after " << since << " frames, still hidden";
    draw(++since);
    EXPECT_FALSE(imgui_windows_settling()) << "the shown window asks for no more frames";
  }
}

}  // namespace
}  // namespace palvex
