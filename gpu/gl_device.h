// The GPU layer on OpenGL 3.3 core, drawing with the GL context that is current when the device
// is made (the window's, or an offscreen `EglContext`). Every GL call happens on that thread.
//
// WebGPU's conventions are kept on top of GL's: shaders see clip depth 0..1 and textures store
// their top row first (the translated vertex stage flips y for texture targets, so the winding
// of front faces flips with it); viewport and scissor rectangles are given from the top-left.
// After each submission the GL state that Dear ImGui's GL 3 renderer assumes is restored, so the
// interface can draw into the same frame.
#pragma once

#include "base/result.h"
#include "gpu/gpu.h"

#include <memory>
#include <string>

namespace palvex::gpu {

// The first row, counted from the bottom as GL counts, of a rectangle `y` pixels below the top
// of a target `target_height` pixels high. Only the window's framebuffer needs it: textures
// already keep their top row at GL's row 0.
int gl_rows_from_bottom(int y, int height, int target_height);

class GlDevice final : public Device {
 public:
  // Reads the limits from the current context. Fails when no context is current or it offers
  // less than OpenGL 3.3.
  static Result<std::unique_ptr<GlDevice>, std::string> create();
  ~GlDevice() override;

  struct Internal;

 protected:
  void on_create_buffer(Buffer& buffer, std::span<const std::byte> contents) override;
  void on_create_texture(Texture& texture) override;
  void on_create_sampler(Sampler& sampler) override;
  std::optional<std::string> on_create_shader_module(ShaderModule& module) override;
  std::optional<std::string> on_create_render_pipeline(RenderPipeline& pipeline) override;
  void on_write_buffer(Buffer& buffer, uint64_t offset, std::span<const std::byte> data) override;
  void on_submit(const CommandBuffer& buffer) override;
  void on_map_async(const BufferRef& buffer) override;
  void on_poll() override;

 private:
  explicit GlDevice(Limits limits);
  std::unique_ptr<Internal> internal_;
};

}  // namespace palvex::gpu
