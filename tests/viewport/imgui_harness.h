// A headless Dear ImGui context for widget tests: a fixed display, no ini file, a built font
// atlas, and frames that put one borderless window over the whole display.
#pragma once

#include "imgui.h"
#include "tests/support/imgui_frames.h"

namespace palvex::viewport::testing {

class ImGuiHarness {
 public:
  ImGuiHarness(float width, float height, float pixels_per_point = 1.0f) : ui_(width, height) {
    ImGui::GetIO().DisplayFramebufferScale = ImVec2(pixels_per_point, pixels_per_point);
    ImGui::GetStyle().WindowPadding = ImVec2(0, 0);
    ImGui::GetStyle().WindowBorderSize = 0;
  }

  ImGuiIO& io() { return ImGui::GetIO(); }

  // One frame: `body` runs inside a window covering the display.
  template <typename F>
  void frame(F&& body) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("central", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    body();
    ImGui::End();
    ImGui::Render();
    // Presses last one frame.
    for (bool& k : ImGui::GetIO().KeysDown) k = false;
  }

 private:
  palvex::testing::ImGuiFrames ui_;
};

}  // namespace palvex::viewport::testing
