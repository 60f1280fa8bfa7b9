// An App in a headless Dear ImGui context on the recording GPU device: frames run the real
// update with input injected through ImGuiIO, and native dialogs are answered by the test.
#pragma once

#include "app/editor/app.h"
#include "app/widgets/item_probe.h"
#include "gpu/recording_device.h"
#include "imgui.h"
#include "tests/support/imgui_frames.h"
#include "tests/support/scripted_dialogs.h"

#include <functional>
#include <memory>

namespace palvex::frame_testing {

class FrameHarness {
 public:
  explicit FrameHarness(float width = 1000, float height = 700) : ui_(width, height) {
    dialogs = std::make_shared<testing::ScriptedDialogs>();
    app = std::make_unique<App>(device, nullptr, std::chrono::steady_clock::now(), dialogs);
  }
  FrameHarness(const FrameHarness&) = delete;
  FrameHarness& operator=(const FrameHarness&) = delete;

  ImGuiIO& io() { return ImGui::GetIO(); }

  // Presses `key` (a GLFW key code) with the modifiers for the next frame only.
  void press(int key, bool ctrl = false, bool shift = false) {
    io().KeysDown[key] = true;
    io().KeyCtrl = ctrl;
    io().KeyShift = shift;
    pressed_.push_back(key);
  }

  // Pointer and key input (see FrameInput), each step one frame of the update with `also` drawn
  // after it as in frame().
  testing::FrameInput input(const std::function<void()>& also = {}) {
    return testing::FrameInput{[this, also] { frame({}, also); }};
  }
  void pointer(ImVec2 at, bool down, const std::function<void()>& also = {}) { input(also).pointer(at, down); }
  void click(ImVec2 at, const std::function<void()>& also = {}) { input(also).click(at); }
  void drag(ImVec2 from, ImVec2 to, const std::function<void()>& also = {}) { input(also).drag(from, to); }
  // A press of `key` with the whole frame drawn while it is down and after it went up (press()
  // draws nothing in its key-up frame, and windows missing for a frame lose a focus request).
  void tap(int key, bool ctrl = false, const std::function<void()>& also = {}) { input(also).key(key, ctrl); }
  void type(const char* utf8, const std::function<void()>& also = {}) { input(also).type(utf8); }

  // One frame of the update; `setup` fills the frame's input first, `also` draws more widgets in
  // the same frame after the update.
  FrameContext frame(const std::function<void(FrameContext&)>& setup = {}, const std::function<void()>& also = {}) {
    FrameContext f;
    f.paint = &paint_;
    if (setup) setup(f);
    ImGui::NewFrame();
    app->update(f);
    if (also) also();
    ImGui::Render();
    paint_.prepare_all(device);
    paint_.clear();
    // A press lasts one frame: the key goes up in a frame of its own (with the same extra
    // widgets), so that the next press counts as new.
    if (!pressed_.empty()) {
      for (int k : pressed_) io().KeysDown[k] = false;
      pressed_.clear();
      io().KeyCtrl = io().KeyShift = false;
      ImGui::NewFrame();
      if (also) also();
      ImGui::EndFrame();
    }
    return f;
  }

  // One frame of the update with the widgets the panels name recorded.
  ItemProbe probed_frame() {
    ItemProbe probe;
    item_probe() = &probe;
    frame();
    item_probe() = nullptr;
    return probe;
  }

  // The context first, so that it outlives the app.
 private:
  testing::ImGuiFrames ui_;

 public:
  gpu::RecordingDevice device;
  std::shared_ptr<testing::ScriptedDialogs> dialogs;
  std::unique_ptr<App> app;

 private:
  viewport::PaintCallbacks paint_;
  std::vector<int> pressed_;
};

}  // namespace palvex::frame_testing
