// A GPU device without a GPU, for logic tests: it validates like any device, keeps a CPU copy of
// every buffer, and writes one log line per creation, queue write, submitted command and mapping,
// so a test can check object order and labels, pass and draw order, uniform bytes and offsets.
#pragma once

#include "gpu/gpu.h"

#include <functional>
#include <span>
#include <string>
#include <vector>

namespace palvex::gpu {

class RecordingDevice : public Device {
 public:
  explicit RecordingDevice(Limits limits = Limits{});

  // One line per event, e.g. `create buffer "palvex-viewport uniforms" 208 uniform|copy_dst`,
  // `write "palvex-viewport uniforms" 0 208`, `submit "enc"`, `begin pass "p"`,
  // `set pipeline "x"`, `set bind group 1 "g" [256]`, `draw indexed 36`, `end pass`.
  const std::vector<std::string>& log() const { return log_; }
  void clear_log() { log_.clear(); }
  // Every command buffer submitted so far, in order.
  const std::vector<CommandBuffer>& submitted() const { return submitted_; }

  // The CPU copy of a buffer's contents (creation contents, then queue writes).
  std::span<const std::byte> contents(const Buffer& buffer) const;
  // Replaces bytes of the CPU copy, as a copy into the buffer would (for read-back tests).
  void set_contents(const Buffer& buffer, uint64_t offset, std::span<const std::byte> bytes);

  // Whether a poll completes the mappings asked for before it (with the CPU copy's bytes).
  // Off: mappings stay pending, as on a GPU that never answers.
  void set_complete_maps(bool complete) { complete_maps_ = complete; }

 protected:
  void on_create_buffer(Buffer& buffer, std::span<const std::byte> contents) override;
  void on_create_texture(Texture& texture) override;
  void on_create_sampler(Sampler& sampler) override;
  void on_create_bind_group_layout(BindGroupLayout& layout) override;
  void on_create_bind_group(BindGroup& group) override;
  void on_create_pipeline_layout(PipelineLayout& layout) override;
  std::optional<std::string> on_create_shader_module(ShaderModule& module) override;
  std::optional<std::string> on_create_render_pipeline(RenderPipeline& pipeline) override;
  void on_write_buffer(Buffer& buffer, uint64_t offset, std::span<const std::byte> data) override;
  void on_submit(const CommandBuffer& buffer) override;
  void on_map_async(const BufferRef& buffer) override;
  void on_poll() override;

 private:
  std::vector<std::string> log_;
  std::vector<CommandBuffer> submitted_;
  // Mappings asked for and not yet settled; the next poll settles them.
  std::vector<std::weak_ptr<Buffer>> maps_asked_;
  bool complete_maps_ = true;
};

}  // namespace palvex::gpu
