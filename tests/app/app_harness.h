// An App in a headless Dear ImGui context on the recording GPU device: frames run the real
// update with input injected through ImGuiIO, and native dialogs are answered by the test.
#pragma once

#include "app/app.h"
#include "gpu/recording_device.h"
#include "imgui.h"

#include <deque>
#include <memory>

namespace palvex::testing {

// Dialog answers queued by the test; an empty queue answers "cancelled".
struct ScriptedDialogs : DialogProvider {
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

class WindowHarness {
 public:
  explicit WindowHarness(float width = 1000, float height = 700) {
    ctx_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = ImVec2(width, height);
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    ImGui::StyleColorsDark();
    dialogs = std::make_shared<ScriptedDialogs>();
    app = std::make_unique<App>(device, nullptr, std::chrono::steady_clock::now(), dialogs);
  }
  ~WindowHarness() {
    app.reset();
    ImGui::DestroyContext(ctx_);
  }
  WindowHarness(const WindowHarness&) = delete;
  WindowHarness& operator=(const WindowHarness&) = delete;

  ImGuiIO& io() { return ImGui::GetIO(); }

  // Presses `key` (a GLFW key code) with the modifiers for the next frame only.
  void press(int key, bool ctrl = false, bool shift = false) {
    io().KeysDown[key] = true;
    io().KeyCtrl = ctrl;
    io().KeyShift = shift;
    pressed_.push_back(key);
  }

  // One frame of the update; `setup` fills the frame's input first.
  FrameContext frame(const std::function<void(FrameContext&)>& setup = {}) {
    FrameContext f;
    f.paint = &paint_;
    if (setup) setup(f);
    ImGui::NewFrame();
    app->update(f);
    ImGui::Render();
    paint_.prepare_all(device);
    paint_.clear();
    // A press lasts one frame: the key goes up before the next.
    for (int k : pressed_) io().KeysDown[k] = false;
    pressed_.clear();
    io().KeyCtrl = io().KeyShift = false;
    ImGui::NewFrame();
    ImGui::EndFrame();
    return f;
  }

  gpu::RecordingDevice device;
  std::shared_ptr<ScriptedDialogs> dialogs;
  std::unique_ptr<App> app;

 private:
  ImGuiContext* ctx_;
  viewport::PaintCallbacks paint_;
  std::vector<int> pressed_;
};

}  // namespace palvex::testing
