// A headless Dear ImGui context for widget tests: a fixed display, no ini file, a built font
// atlas, and frames that put one borderless window over the whole display.
#pragma once

#include "imgui.h"

namespace palvex::viewport::testing {

class ImGuiHarness {
 public:
  ImGuiHarness(float width, float height, float pixels_per_point = 1.0f) {
    ctx_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(ctx_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = ImVec2(width, height);
    io.DisplayFramebufferScale = ImVec2(pixels_per_point, pixels_per_point);
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    ImGui::StyleColorsDark();
    ImGui::GetStyle().WindowPadding = ImVec2(0, 0);
    ImGui::GetStyle().WindowBorderSize = 0;
  }
  ~ImGuiHarness() { ImGui::DestroyContext(ctx_); }
  ImGuiHarness(const ImGuiHarness&) = delete;
  ImGuiHarness& operator=(const ImGuiHarness&) = delete;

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
  ImGuiContext* ctx_;
};

}  // namespace palvex::viewport::testing
