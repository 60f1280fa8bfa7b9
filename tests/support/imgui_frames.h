// A headless Dear ImGui context for the window's widget tests: a fixed display, no ini file, a
// built font atlas, and frames whose key and mouse input the test sets through ImGuiIO.
#pragma once

#include "imgui.h"
#include "imgui_internal.h"

#include <functional>
#include <string>
#include <vector>

namespace palvex::testing {

class ImGuiFrames {
 public:
  explicit ImGuiFrames(float width = 800.0f, float height = 600.0f) {
    ctx_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(ctx_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = ImVec2(width, height);
    io.DeltaTime = 1.0f / 60.0f;
    // As the window's OpenGL renderer: draw lists may pass 65,536 vertices.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    ImGui::StyleColorsDark();
  }
  ~ImGuiFrames() { ImGui::DestroyContext(ctx_); }
  ImGuiFrames(const ImGuiFrames&) = delete;
  ImGuiFrames& operator=(const ImGuiFrames&) = delete;

  ImGuiIO& io() { return ImGui::GetIO(); }

  // One whole frame: `body` draws its own windows between NewFrame and Render.
  template <typename F>
  void frame(F&& body) {
    ImGui::NewFrame();
    body();
    ImGui::Render();
  }

  // Input for the next frames.
  void press(int key, bool ctrl = false, bool shift = false) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeysDown[key] = true;
    io.KeyCtrl = ctrl;
    io.KeyShift = shift;
  }
  void release_keys() {
    ImGuiIO& io = ImGui::GetIO();
    for (bool& k : io.KeysDown) k = false;
    io.KeyCtrl = io.KeyShift = io.KeyAlt = io.KeySuper = false;
  }
  void mouse(ImVec2 pos, bool down) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = pos;
    io.MouseDown[0] = down;
  }

 private:
  ImGuiContext* ctx_;
};

// Pointer and key input as a user gives it, each step followed by `frame`, one whole frame with
// the input as set.
struct FrameInput {
  std::function<void()> frame;

  ImGuiIO& io() const { return ImGui::GetIO(); }

  // The pointer at `at` with the primary button up or down, for one frame.
  void pointer(ImVec2 at, bool down) {
    io().MousePos = at;
    io().MouseDown[0] = down;
    frame();
  }
  // Dear ImGui finds the hovered item from the pointer of the frame before: the pointer rests a
  // frame before it presses, then the button goes down and comes up again.
  void click(ImVec2 at) {
    pointer(at, false);
    pointer(at, true);
    pointer(at, false);
  }
  // Presses at `from`, moves to `to` with the button held and lets go there.
  void drag(ImVec2 from, ImVec2 to) {
    pointer(from, true);
    pointer(to, true);
    pointer(to, false);
  }
  // A press of `key` (with Ctrl when asked) in one frame, released in the next.
  void key(int key, bool ctrl = false) {
    io().KeysDown[key] = true;
    io().KeyCtrl = ctrl;
    frame();
    io().KeysDown[key] = false;
    io().KeyCtrl = false;
    frame();
  }
  void type(const char* utf8) {
    io().AddInputCharactersUTF8(utf8);
    frame();
  }
};

// A window at a fixed place and size, for content laid out by the code under test.
template <typename F>
void fixed_window(const char* name, ImVec2 pos, ImVec2 size, F&& body) {
  ImGui::SetNextWindowPos(pos);
  ImGui::SetNextWindowSize(size);
  ImGui::Begin(name, nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
  body();
  ImGui::End();
}

}  // namespace palvex::testing
