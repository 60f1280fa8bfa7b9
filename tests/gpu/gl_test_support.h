// Small WGSL programs and the fixture of the GL back end's tests: a device on an offscreen
// context, targets, the pipelines of the test programs and read-back through mapped buffers.
#pragma once

#include "gpu/egl_context.h"
#include "gpu/gl_device.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "viewport/shaders.h"
#include <vector>

namespace palvex::gpu::test {

// Positions given in clip space, shifted and coloured by one uniform record, so that a test
// can place triangles and pick their colour per draw (or per dynamic offset).
inline constexpr std::string_view FLAT_WGSL = R"(struct Instance {
  color: vec4<f32>,
  shift: vec4<f32>,
};

@group(0) @binding(0) var<uniform> instance: Instance;

struct VertexInput {
  @location(0) position: vec3<f32>,
};

@vertex
fn vs_main(in: VertexInput) -> @builtin(position) vec4<f32> {
  return vec4<f32>(in.position + instance.shift.xyz, 1.0);
}

@fragment
fn fs_main() -> @location(0) vec4<f32> {
  return instance.color;
}
)";

// An integer per vertex written unchanged into an R32Uint target.
inline constexpr std::string_view UINT_WGSL = R"(struct VertexInput {
  @location(0) position: vec3<f32>,
  @location(1) value: u32,
};

struct VertexOutput {
  @builtin(position) clip: vec4<f32>,
  @location(0) @interpolate(flat) value: u32,
};

@vertex
fn vs_main(in: VertexInput) -> VertexOutput {
  var out: VertexOutput;
  out.clip = vec4<f32>(in.position, 1.0);
  out.value = in.value;
  return out;
}

@fragment
fn fs_main(in: VertexOutput) -> @location(0) u32 {
  return in.value;
}
)";

// A full-target triangle that samples a texture: the viewport's own blit program.
inline constexpr std::string_view SAMPLE_WGSL = viewport::BLIT_WGSL;

using Rgba = std::array<uint8_t, 4>;

template <typename T>
std::span<const std::byte> bytes_of(const std::vector<T>& v) {
  return std::as_bytes(std::span<const T>(v));
}

// A clip-space quad from (x0, y0) to (x1, y1) at depth z, as two triangles.
inline std::vector<float> quad(float x0, float y0, float x1, float y1, float z = 0.5f) {
  return {x0, y0, z, x1, y0, z, x1, y1, z, x0, y0, z, x1, y1, z, x0, y1, z};
}

// The shifted, coloured record FLAT_WGSL reads.
struct FlatRecord {
  float color[4];
  float shift[4];
};

class GlDeviceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto made = EglContext::create();
    if (made) {
      context_ = new EglContext(std::move(made).value());
    } else {
      problem_ = made.error();
    }
  }
  static void TearDownTestSuite() {
    delete context_;
    context_ = nullptr;
  }

  // Without an offscreen context the tests fail in CI, which has one, and skip elsewhere.
  void SetUp() override {
    if (context_ == nullptr) {
      if (std::getenv("CI") != nullptr) FAIL() << "no GL context: " << problem_;
      GTEST_SKIP() << "no GL context: " << problem_;
    }
    auto made = GlDevice::create();
    ASSERT_TRUE(made.ok()) << made.error();
    device_ = std::move(made).value();
    device_->set_error_handler([this](const std::string& m) { errors_.push_back(m); });
  }
  void TearDown() override {
    if (!device_) return;
    EXPECT_THAT(errors_, ::testing::IsEmpty());
    device_.reset();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }

  TextureRef target(TextureFormat format, uint32_t w, uint32_t h) {
    TextureUsage usage = TextureUsage::RenderAttachment | TextureUsage::CopySrc;
    if (format != TextureFormat::Depth32Float) usage = usage | TextureUsage::TextureBinding;
    return device_->create_texture({"target", {w, h, 1}, format, usage});
  }

  // Copies a texture into a mappable buffer and maps it, polling until it is done.
  std::vector<std::byte> read_back(const TextureRef& texture, uint32_t bytes_per_row = 0) {
    const Extent3d size = texture->descriptor().size;
    if (bytes_per_row == 0) bytes_per_row = uint32_t(align_up(size.width * 4, COPY_BYTES_PER_ROW_ALIGNMENT));
    const uint64_t total = uint64_t(bytes_per_row) * size.height;
    auto buffer = device_->create_buffer({"readback", total, BufferUsage::MapRead | BufferUsage::CopyDst});
    auto encoder = device_->create_command_encoder("copy");
    encoder.copy_texture_to_buffer({texture, 0, {}}, {buffer, 0, bytes_per_row, size.height}, size);
    std::vector<CommandBuffer> work;
    work.push_back(encoder.finish());
    device_->queue().submit(std::move(work));
    std::optional<MapAsyncStatus> status;
    buffer->map_async(0, total, [&](MapAsyncStatus s) { status = s; });
    EXPECT_FALSE(status.has_value());
    for (int i = 0; i < 10000 && !status; ++i) device_->poll();
    EXPECT_EQ(status, MapAsyncStatus::Success);
    auto range = buffer->get_mapped_range(0, total);
    std::vector<std::byte> out(range.begin(), range.end());
    buffer->unmap();
    last_bytes_per_row_ = bytes_per_row;
    return out;
  }

  // Rgba8 texel (x, y) of a read-back image.
  Rgba texel(const std::vector<std::byte>& image, uint32_t x, uint32_t y) const {
    Rgba t;
    std::memcpy(t.data(), image.data() + size_t(y) * last_bytes_per_row_ + x * 4, 4);
    return t;
  }
  uint32_t texel_u32(const std::vector<std::byte>& image, uint32_t x, uint32_t y) const {
    uint32_t v;
    std::memcpy(&v, image.data() + size_t(y) * last_bytes_per_row_ + x * 4, 4);
    return v;
  }

  ShaderModuleRef module(std::string_view wgsl) {
    return device_->create_shader_module("test module", std::string(wgsl));
  }

  struct FlatOptions {
    TextureFormat format = TextureFormat::Rgba8Unorm;
    std::optional<BlendState> blend = std::nullopt;
    ColorWrite write_mask = ColorWrite::All;
    std::optional<DepthStencilState> depth = std::nullopt;
    bool dynamic = false;
  };
  // The pipeline and uniform layout for FLAT_WGSL.
  struct Flat {
    BindGroupLayoutRef layout;
    RenderPipelineRef pipeline;
  };
  Flat flat_pipeline(const FlatOptions& o) {
    Flat f;
    f.layout = device_->create_bind_group_layout(
        {"instance", {{0, ShaderStage::Vertex | ShaderStage::Fragment, BindingType::UniformBuffer, o.dynamic,
                       sizeof(FlatRecord)}}});
    RenderPipelineDescriptor d;
    d.label = "flat";
    d.layout = device_->create_pipeline_layout({"flat", {f.layout}});
    d.vertex_module = d.fragment_module = module(FLAT_WGSL);
    d.vertex_buffers = {{12, VertexStepMode::Vertex, {{VertexFormat::Float32x3, 0, 0}}}};
    d.depth_stencil = o.depth;
    d.targets = {{o.format, o.blend, o.write_mask}};
    f.pipeline = device_->create_render_pipeline(d);
    return f;
  }
  // SAMPLE_WGSL drawing into an Rgba8 target, with its texture and sampler layout.
  struct Sample {
    BindGroupLayoutRef layout;
    RenderPipelineRef pipeline;
    SamplerRef sampler;
  };
  Sample sample_pipeline() {
    Sample s;
    s.layout = device_->create_bind_group_layout({"sample",
                                                  {{0, ShaderStage::Fragment, BindingType::Texture, false, 0},
                                                   {1, ShaderStage::Fragment, BindingType::Sampler, false, 0}}});
    RenderPipelineDescriptor d;
    d.label = "sample";
    d.layout = device_->create_pipeline_layout({"sample", {s.layout}});
    d.vertex_module = d.fragment_module = module(SAMPLE_WGSL);
    d.targets = {{TextureFormat::Rgba8Unorm, std::nullopt, ColorWrite::All}};
    s.pipeline = device_->create_render_pipeline(d);
    s.sampler = device_->create_sampler({});
    return s;
  }
  // `source` sampled over the whole of `target`, which is cleared to `clear` first.
  void draw_sampled(const Sample& s, const TextureRef& source, const TextureRef& target, Color clear) {
    auto group = device_->create_bind_group({"sample", s.layout, {{0, {}, 0, 0, source->create_view(), {}},
                                                                  {1, {}, 0, 0, {}, s.sampler}}});
    auto encoder = device_->create_command_encoder("sample");
    auto rp = encoder.begin_render_pass({"sample", {{target->create_view(), LoadOp::Clear, StoreOp::Store, clear, 0}}, {}});
    rp.set_pipeline(s.pipeline);
    rp.set_bind_group(0, group);
    rp.draw(3);
    rp.end();
    submit(encoder);
  }
  BindGroupRef record_group(const Flat& f, const std::vector<FlatRecord>& records, uint64_t stride = 0) {
    std::vector<std::byte> data(std::max<uint64_t>(stride * records.size(), sizeof(FlatRecord)));
    for (size_t i = 0; i < records.size(); ++i) std::memcpy(data.data() + i * stride, &records[i], sizeof(FlatRecord));
    auto buffer = device_->create_buffer_init("records", BufferUsage::Uniform, data);
    return device_->create_bind_group({"records", f.layout, {{0, buffer, 0, sizeof(FlatRecord), {}, {}}}});
  }
  BufferRef vertices(const std::vector<float>& v) {
    return device_->create_buffer_init("vertices", BufferUsage::Vertex, bytes_of(v));
  }

  void submit(CommandEncoder& encoder) {
    std::vector<CommandBuffer> work;
    work.push_back(encoder.finish());
    device_->queue().submit(std::move(work));
  }

  // One pass that clears `color_target` to `clear` and draws `triangles` (clip-space xyz) once
  // per record with FLAT_WGSL.
  void draw_flat(const TextureRef& color_target, const Flat& f, Color clear, const std::vector<float>& triangles,
                 const std::vector<FlatRecord>& records, const TextureRef& depth = nullptr) {
    auto vb = vertices(triangles);
    std::vector<BindGroupRef> groups;
    for (const FlatRecord& r : records) groups.push_back(record_group(f, {r}));
    auto encoder = device_->create_command_encoder("draw");
    RenderPassDescriptor pass{"pass", {{color_target->create_view(), LoadOp::Clear, StoreOp::Store, clear, 0}}, {}};
    if (depth) pass.depth_stencil_attachment = RenderPassDepthStencilAttachment{depth->create_view()};
    {
      auto rp = encoder.begin_render_pass(pass);
      rp.set_pipeline(f.pipeline);
      rp.set_vertex_buffer(0, vb);
      for (const BindGroupRef& g : groups) {
        rp.set_bind_group(0, g);
        rp.draw(uint32_t(triangles.size() / 3));
      }
      rp.end();
    }
    submit(encoder);
  }

  static inline EglContext* context_ = nullptr;
  static inline std::string problem_;
  std::unique_ptr<GlDevice> device_;
  std::vector<std::string> errors_;
  uint32_t last_bytes_per_row_ = 0;
};

}  // namespace palvex::gpu::test
