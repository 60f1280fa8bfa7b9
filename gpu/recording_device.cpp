/*
 * Stands in for a GPU by giving each buffer a block of CPU memory and turning device events into
 * log lines. Creation attaches that memory to the buffer, and queue writes change it. Draws and
 * copies in a submission are only logged, never carried out, so a read-back test supplies the
 * result through `set_contents`. A mapping request waits in a list until a poll hands over the
 * bytes the CPU copy holds at that moment.
 */
#include "gpu/recording_device.h"

#include "base/check.h"

#include <charconv>
#include <cstring>

namespace palvex::gpu {

namespace {

// Attached to its buffer as the native object and sized once, at creation; the bounds check in
// `set_contents` relies on that size.
struct Shadow : NativeObject {
  std::vector<std::byte> bytes;
};

std::string num(uint64_t v) {
  char buf[24];
  // The largest uint64_t has 20 digits, so 24 bytes always suffice. `to_chars` writes no
  // terminator, hence the string ends at `r.ptr`.
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string num_f(float v) {
  char buf[32];
  // Without a precision, `to_chars` gives the shortest text that reads back as the same float, in
  // any locale: 1.0f logs as `1`, 0.5f as `0.5`.
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string q(const std::string& s) { return "\"" + s + "\""; }

std::string pass_line(const cmd::PassCommand& c) {
  struct Visitor {
    std::string operator()(const cmd::SetPipeline& c) { return "set pipeline " + q(c.pipeline->label()); }
    std::string operator()(const cmd::SetBindGroup& c) {
      std::string s = "set bind group " + num(c.index) + " " + q(c.group->label());
      if (!c.dynamic_offsets.empty()) {
        s += " [";
        // Offsets 256 and 512 come out as ` [256 512]`; with no offsets the brackets are left out
        // altogether.
        for (size_t i = 0; i < c.dynamic_offsets.size(); ++i) s += (i ? " " : "") + num(c.dynamic_offsets[i]);
        s += "]";
      }
      return s;
    }
    std::string operator()(const cmd::SetVertexBuffer& c) {
      return "set vertex buffer " + num(c.slot) + " " + q(c.buffer->label());
    }
    std::string operator()(const cmd::SetIndexBuffer& c) { return "set index buffer " + q(c.buffer->label()); }
    std::string operator()(const cmd::SetViewport& c) {
      return "set viewport " + num_f(c.x) + " " + num_f(c.y) + " " + num_f(c.width) + " " + num_f(c.height) + " " +
             num_f(c.min_depth) + " " + num_f(c.max_depth);
    }
    std::string operator()(const cmd::SetScissorRect& c) {
      return "set scissor " + num(c.x) + " " + num(c.y) + " " + num(c.width) + " " + num(c.height);
    }
    std::string operator()(const cmd::Draw& c) { return "draw " + num(c.vertex_count); }
    std::string operator()(const cmd::DrawIndexed& c) { return "draw indexed " + num(c.index_count); }
  };
  return std::visit(Visitor{}, c);
}

}  // namespace

RecordingDevice::RecordingDevice(Limits limits) : Device(limits) {}

// The span views the shadow itself, so later writes show through it and it must not outlive the
// buffer's native object. A buffer without a shadow gives an empty span.
std::span<const std::byte> RecordingDevice::contents(const Buffer& buffer) const {
  const auto* shadow = dynamic_cast<const Shadow*>(buffer.native());
  if (!shadow) return {};
  return shadow->bytes;
}

void RecordingDevice::set_contents(const Buffer& buffer, uint64_t offset, std::span<const std::byte> bytes) {
  auto* shadow = dynamic_cast<Shadow*>(buffer.native());
  // Testing `offset` first keeps the subtraction from wrapping. For a 208-byte buffer, 16 bytes at
  // offset 200 fail because only 8 remain.
  PALVEX_CHECK(shadow && offset <= shadow->bytes.size() && bytes.size() <= shadow->bytes.size() - offset,
               "set_contents outside the buffer");
  std::memcpy(shadow->bytes.data() + offset, bytes.data(), bytes.size());
}

void RecordingDevice::on_create_buffer(Buffer& buffer, std::span<const std::byte> contents) {
  auto shadow = std::make_unique<Shadow>();
  // Zero-filling the full size first means contents shorter than the buffer leave a tail of zeros.
  shadow->bytes.assign(buffer.size(), std::byte{0});
  if (!contents.empty()) std::memcpy(shadow->bytes.data(), contents.data(), contents.size());
  buffer.set_native(std::move(shadow));
  log_.push_back("create buffer " + q(buffer.label()) + " " + num(buffer.size()) + " " + usage_text(buffer.usage()));
}

void RecordingDevice::on_create_texture(Texture& texture) {
  const auto& d = texture.descriptor();
  log_.push_back("create texture " + q(d.label) + " " + num(d.size.width) + "x" + num(d.size.height) + " " +
                 format_name(d.format));
}

void RecordingDevice::on_create_sampler(Sampler& sampler) { log_.push_back("create sampler " + q(sampler.label())); }

void RecordingDevice::on_create_bind_group_layout(BindGroupLayout& layout) {
  log_.push_back("create bind group layout " + q(layout.label()));
}

void RecordingDevice::on_create_bind_group(BindGroup& group) {
  log_.push_back("create bind group " + q(group.label()));
}

void RecordingDevice::on_create_pipeline_layout(PipelineLayout& layout) {
  log_.push_back("create pipeline layout " + q(layout.label()));
}

std::optional<std::string> RecordingDevice::on_create_shader_module(ShaderModule& module) {
  log_.push_back("create shader module " + q(module.label()));
  return std::nullopt;
}

std::optional<std::string> RecordingDevice::on_create_render_pipeline(RenderPipeline& pipeline) {
  log_.push_back("create render pipeline " + q(pipeline.label()));
  return std::nullopt;
}

void RecordingDevice::on_write_buffer(Buffer& buffer, uint64_t offset, std::span<const std::byte> data) {
  // Going through `set_contents` gives queue writes the same bounds check, before the line is
  // logged.
  set_contents(buffer, offset, data);
  log_.push_back("write " + q(buffer.label()) + " " + num(offset) + " " + num(data.size()));
}

void RecordingDevice::on_submit(const CommandBuffer& buffer) {
  log_.push_back("submit " + q(buffer.label()));
  for (const auto& c : buffer.commands()) {
    if (const auto* pass = std::get_if<cmd::RenderPass>(&c)) {
      log_.push_back("begin pass " + q(pass->desc.label));
      for (const auto& pc : pass->commands) log_.push_back(pass_line(pc));
      log_.push_back("end pass");
    } else if (const auto* copy = std::get_if<cmd::CopyTextureToBuffer>(&c)) {
      log_.push_back("copy " + q(copy->source.texture->label()) + " (" + num(copy->source.origin.x) + ", " +
                     num(copy->source.origin.y) + ") " + num(copy->size.width) + "x" + num(copy->size.height) +
                     " to " + q(copy->destination.buffer->label()) + " rows of " +
                     num(copy->destination.bytes_per_row));
    }
  }
  submitted_.push_back(buffer);
}

void RecordingDevice::on_map_async(const BufferRef& buffer) {
  log_.push_back("map " + q(buffer->label()));
  // Held weakly, so a waiting request does not keep its buffer alive.
  maps_asked_.push_back(buffer);
}

void RecordingDevice::on_poll() {
  // Leaving early keeps the requests queued, so a poll after completion is switched back on still
  // settles them.
  if (!complete_maps_) return;
  // Taking the list out first lets a request made while a map completes wait for the next poll,
  // instead of changing the vector being walked.
  auto asked = std::move(maps_asked_);
  maps_asked_.clear();
  for (const auto& w : asked) {
    auto buffer = w.lock();
    // Skips buffers that are gone and requests that are no longer pending.
    if (!buffer || buffer->map_state() != BufferMapState::Pending || !buffer->pending_map()) continue;
    auto all = contents(*buffer);
    const auto& req = *buffer->pending_map();
    // A copy of just the requested range: offset 256 and size 16 take bytes 256 to 271.
    std::vector<std::byte> bytes(all.begin() + req.offset, all.begin() + req.offset + req.size);
    buffer->complete_map(std::move(bytes));
  }
}

}  // namespace palvex::gpu
