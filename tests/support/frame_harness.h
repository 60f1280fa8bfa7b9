// An App in a headless Dear ImGui context on the recording GPU device: frames run the real
// update with input injected through ImGuiIO, and native dialogs are answered by the test.
#pragma once

#include "app/editor/app.h"
#include "gpu/recording_device.h"
#include "imgui.h"
#include "tests/support/imgui_frames.h"

#include <deque>
#include <memory>

namespace palvex::frame_testing {

// Dialog answers queued by the test; an empty queue answers "cancelled".
struct FrameDialogs : DialogProvider {
  std::deque<std::vector<std::filesystem::path>> open_answers;
  std::deque<std::optional<std::filesystem::path>> save_answers;
  std::deque<bool> replace_answers;
  int opened = 0, saved = 0;
  std::optional<std::filesystem::path> open_file(const std::vector<FileFilter>&) override {
    ++opened;
    if (open_answers.empty() || open_answers.front().empty()) {
      if (!open_answers.empty()) open_answers.pop_front();
      return std::nullopt;
    }
    auto p = open_answers.front().front();
    open_answers.pop_front();
    return p;
  }
  std::vector<std::filesystem::path> open_files(const std::vector<FileFilter>&) override {
    ++opened;
    if (open_answers.empty()) return {};
    auto p = open_answers.front();
    open_answers.pop_front();
    return p;
  }
  std::optional<std::filesystem::path> save_file(const std::vector<FileFilter>&, const std::string&,
                                                 const std::optional<std::filesystem::path>&) override {
    ++saved;
    if (save_answers.empty()) return std::nullopt;
    auto p = save_answers.front();
    save_answers.pop_front();
    return p;
  }
  std::optional<std::filesystem::path> pick_folder(const std::optional<std::filesystem::path>&) override {
    return std::nullopt;
  }
  bool confirm_replace(const std::string&) override {
    if (replace_answers.empty()) return false;
    bool b = replace_answers.front();
    replace_answers.pop_front();
    return b;
  }
};

class FrameHarness {
 public:
  explicit FrameHarness(float width = 1000, float height = 700) : ui_(width, height) {
    dialogs = std::make_shared<FrameDialogs>();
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

  // The context first, so that it outlives the app.
 private:
  testing::ImGuiFrames ui_;

 public:
  gpu::RecordingDevice device;
  std::shared_ptr<FrameDialogs> dialogs;
  std::unique_ptr<App> app;

 private:
  viewport::PaintCallbacks paint_;
  std::vector<int> pressed_;
};

}  // namespace palvex::frame_testing
