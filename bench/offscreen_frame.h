// One whole frame of the viewport widget, offscreen: a Dear ImGui context of the given size, the
// widget over all of it with a hover pick under the centre, the shell's prepare step, and the
// paint step into a window-sized target as Dear ImGui's renderer would run it. For benchmarks.
#pragma once

#include "gpu/gpu.h"
#include "imgui.h"
#include "viewport/viewport.h"

namespace palvex::bench {

class OffscreenFrame {
 public:
  OffscreenFrame(gpu::Device& device, uint32_t width, uint32_t height) : device_(device), width_(width), height_(height) {
    context_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(float(width), float(height));
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels = nullptr;
    int tw = 0, th = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &tw, &th);
    ImGui::GetStyle().WindowPadding = ImVec2(0, 0);
    ImGui::GetStyle().WindowBorderSize = 0;
    io.MousePos = ImVec2(width / 2.0f + 3, height / 2.0f + 3);
    window_ = device.create_texture({"bench window", {width, height, 1}, gpu::TextureFormat::Rgba8Unorm,
                                     gpu::TextureUsage::RenderAttachment})
                  ->create_view();
  }
  ~OffscreenFrame() { ImGui::DestroyContext(context_); }
  OffscreenFrame(const OffscreenFrame&) = delete;
  OffscreenFrame& operator=(const OffscreenFrame&) = delete;

  // Draws one frame of `view`; a fresh hover pick goes out every frame, as when the pointer moves.
  void draw(viewport::Viewport& view) {
    view.scene.picks.pick_key.reset();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("central", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    view.show(callbacks_, {});
    ImGui::End();
    ImGui::Render();
    callbacks_.prepare_all(device_);
    auto encoder = device_.create_command_encoder("bench paint");
    gpu::RenderPassColorAttachment color;
    color.view = window_;
    {
      auto pass = encoder.begin_render_pass({"bench paint pass", {color}, std::nullopt});
      pass.set_viewport(0, 0, float(width_), float(height_), 0, 1);
      view.last_callback()->paint(pass);
      pass.end();
    }
    device_.queue().submit({encoder.finish()});
    callbacks_.clear();
  }

 private:
  gpu::Device& device_;
  uint32_t width_, height_;
  ImGuiContext* context_;
  gpu::TextureViewRef window_;
  viewport::PaintCallbacks callbacks_;
};

}  // namespace palvex::bench
