// The GPU layer: a small WebGPU-shaped API that the viewport draws with.
//
// Objects (buffers, textures and views, samplers, bind group layouts and bind groups, pipeline
// layouts, shader modules from WGSL, render pipelines) are made by a `Device` and shared by
// counted references, so a frame in flight keeps what it uses alive. Work is recorded into a
// `CommandEncoder` (render passes, texture-to-buffer copies), finished into a `CommandBuffer`
// and submitted on the `Queue`; `Queue::write_buffer` writes data ordered before the next
// submission. `Buffer::map_async` asks for a mapped read whose completion callback runs only
// during a later `Device::poll`, which never blocks.
//
// The layer validates what WebGPU validates and a GL driver would let through (empty buffers,
// dynamic offsets against the alignment limit, 256-byte copy rows, binding ranges, attachment
// formats): each misuse goes to the device's error handler, fatal unless a test replaces it, and
// the offending operation does nothing.
//
// Two back ends implement it: OpenGL 3.3 core (`gl_device.h`) and a recording back end without a
// GPU for logic tests (`recording_device.h`).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace palvex::gpu {

// ---- Enumerations and flags ---------------------------------------------------------------

enum class BufferUsage : uint32_t {
  None = 0,
  MapRead = 1u << 0,
  CopySrc = 1u << 2,
  CopyDst = 1u << 3,
  Index = 1u << 4,
  Vertex = 1u << 5,
  Uniform = 1u << 6,
};
enum class TextureUsage : uint32_t {
  None = 0,
  CopySrc = 1u << 0,
  CopyDst = 1u << 1,
  TextureBinding = 1u << 2,
  RenderAttachment = 1u << 4,
};
enum class ShaderStage : uint32_t { None = 0, Vertex = 1u << 0, Fragment = 1u << 1 };
enum class ColorWrite : uint32_t { None = 0, Red = 1, Green = 2, Blue = 4, Alpha = 8, All = 15 };

template <typename E>
concept GpuFlags = std::is_same_v<E, BufferUsage> || std::is_same_v<E, TextureUsage> ||
                   std::is_same_v<E, ShaderStage> || std::is_same_v<E, ColorWrite>;
template <GpuFlags E>
constexpr E operator|(E a, E b) {
  return E(uint32_t(a) | uint32_t(b));
}
template <GpuFlags E>
constexpr bool has(E set, E flag) {
  return (uint32_t(set) & uint32_t(flag)) == uint32_t(flag) && uint32_t(flag) != 0;
}

enum class TextureFormat { Rgba8Unorm, Depth32Float, R32Uint };
enum class VertexFormat { Float32x2, Float32x3, Float32x4, Uint32 };
enum class VertexStepMode { Vertex, Instance };
enum class PrimitiveTopology { TriangleList, LineList };
enum class FrontFace { Ccw, Cw };
enum class CullMode { None, Front, Back };
enum class CompareFunction { Never, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always };
enum class BlendFactor { Zero, One, SrcAlpha, OneMinusSrcAlpha, DstAlpha, OneMinusDstAlpha };
enum class BlendOperation { Add, Subtract, ReverseSubtract, Min, Max };
enum class FilterMode { Nearest, Linear };
enum class AddressMode { ClampToEdge, Repeat, MirrorRepeat };
enum class LoadOp { Clear, Load };
enum class StoreOp { Store, Discard };
enum class IndexFormat { Uint16, Uint32 };
enum class MapAsyncStatus { Success, Error };
enum class BufferMapState { Unmapped, Pending, Mapped };

// Texel size in bytes of a format.
uint32_t texel_bytes(TextureFormat format);
// Size in bytes of one vertex attribute of a format.
uint32_t vertex_format_bytes(VertexFormat format);
// Names used in labels, logs and error texts ("r32uint", "uniform|copy_dst" ...).
std::string format_name(TextureFormat format);
std::string usage_text(BufferUsage usage);

// The byte row pitch that texture-to-buffer copies require.
inline constexpr uint32_t COPY_BYTES_PER_ROW_ALIGNMENT = 256;

struct Color {
  double r = 0, g = 0, b = 0, a = 0;
  bool operator==(const Color&) const = default;
};
struct Extent3d {
  uint32_t width = 1, height = 1, depth_or_array_layers = 1;
};
struct Origin3d {
  uint32_t x = 0, y = 0, z = 0;
};

struct Limits {
  uint32_t min_uniform_buffer_offset_alignment = 256;
  uint32_t max_texture_dimension_2d = 8192;
  uint64_t max_uniform_buffer_binding_size = 65536;
  uint32_t max_bind_groups = 4;
};

// ---- Objects --------------------------------------------------------------------------------

class Device;

// Back-end data attached to an object (GL names and the like); destroyed with the object.
struct NativeObject {
  virtual ~NativeObject() = default;
};

struct BufferDescriptor {
  std::string label;
  uint64_t size = 0;
  BufferUsage usage = BufferUsage::None;
};

class Buffer : public std::enable_shared_from_this<Buffer> {
 public:
  const std::string& label() const { return desc_.label; }
  uint64_t size() const { return desc_.size; }
  BufferUsage usage() const { return desc_.usage; }
  BufferMapState map_state() const { return map_state_; }

  // Asks for the whole range [offset, offset + size) to be mapped for reading; the callback runs
  // during a later `Device::poll`, never inside this call. The buffer needs MapRead usage.
  void map_async(uint64_t offset, uint64_t size, std::function<void(MapAsyncStatus)> callback);
  // The mapped bytes, valid while the buffer stays mapped; empty when the range is not mapped.
  std::span<const std::byte> get_mapped_range(uint64_t offset, uint64_t size) const;
  void unmap();

  NativeObject* native() const { return native_.get(); }

  // The pieces below are for the device and its back ends.
  Buffer(Device* device, BufferDescriptor desc) : device_(device), desc_(std::move(desc)) {}
  void set_native(std::unique_ptr<NativeObject> n) { native_ = std::move(n); }
  struct MapRequest {
    uint64_t offset = 0, size = 0;
    std::function<void(MapAsyncStatus)> callback;
  };
  // Called by the back end during a poll when the mapping has completed (bytes = the range) or
  // failed (nullopt).
  void complete_map(std::optional<std::vector<std::byte>> bytes);
  const std::optional<MapRequest>& pending_map() const { return pending_map_; }

 private:
  Device* device_;
  BufferDescriptor desc_;
  std::unique_ptr<NativeObject> native_;
  BufferMapState map_state_ = BufferMapState::Unmapped;
  std::optional<MapRequest> pending_map_;
  uint64_t mapped_offset_ = 0;
  std::vector<std::byte> mapped_;
};
using BufferRef = std::shared_ptr<Buffer>;

struct TextureDescriptor {
  std::string label;
  Extent3d size;
  TextureFormat format = TextureFormat::Rgba8Unorm;
  TextureUsage usage = TextureUsage::None;
  uint32_t mip_level_count = 1;
  uint32_t sample_count = 1;
};

class Texture;
using TextureRef = std::shared_ptr<Texture>;

class TextureView {
 public:
  TextureView(std::string label, TextureRef texture, bool surface, Extent3d size, TextureFormat format,
              TextureUsage usage)
      : label_(std::move(label)),
        texture_(std::move(texture)),
        surface_(surface),
        size_(size),
        format_(format),
        usage_(usage) {}
  const std::string& label() const { return label_; }
  // The viewed texture; null for the window's surface.
  const TextureRef& texture() const { return texture_; }
  bool is_surface() const { return surface_; }
  TextureFormat format() const { return format_; }
  Extent3d size() const { return size_; }
  TextureUsage usage() const { return usage_; }

 private:
  std::string label_;
  TextureRef texture_;
  bool surface_;
  Extent3d size_;
  TextureFormat format_;
  TextureUsage usage_;
};
using TextureViewRef = std::shared_ptr<TextureView>;

class Texture : public std::enable_shared_from_this<Texture> {
 public:
  explicit Texture(TextureDescriptor desc) : desc_(std::move(desc)) {}
  const std::string& label() const { return desc_.label; }
  const TextureDescriptor& descriptor() const { return desc_; }
  TextureViewRef create_view(std::string label = {});
  NativeObject* native() const { return native_.get(); }
  void set_native(std::unique_ptr<NativeObject> n) { native_ = std::move(n); }

 private:
  TextureDescriptor desc_;
  std::unique_ptr<NativeObject> native_;
};

struct SamplerDescriptor {
  std::string label;
  AddressMode address_mode_u = AddressMode::ClampToEdge;
  AddressMode address_mode_v = AddressMode::ClampToEdge;
  AddressMode address_mode_w = AddressMode::ClampToEdge;
  FilterMode mag_filter = FilterMode::Nearest;
  FilterMode min_filter = FilterMode::Nearest;
  FilterMode mipmap_filter = FilterMode::Nearest;
  float lod_min_clamp = 0.0f;
  float lod_max_clamp = 32.0f;
};

class Sampler {
 public:
  explicit Sampler(SamplerDescriptor desc) : desc_(std::move(desc)) {}
  const std::string& label() const { return desc_.label; }
  const SamplerDescriptor& descriptor() const { return desc_; }
  NativeObject* native() const { return native_.get(); }
  void set_native(std::unique_ptr<NativeObject> n) { native_ = std::move(n); }

 private:
  SamplerDescriptor desc_;
  std::unique_ptr<NativeObject> native_;
};
using SamplerRef = std::shared_ptr<Sampler>;

enum class BindingType { UniformBuffer, Texture, Sampler };

struct BindGroupLayoutEntry {
  uint32_t binding = 0;
  ShaderStage visibility = ShaderStage::None;
  BindingType type = BindingType::UniformBuffer;
  // Uniform buffers only.
  bool has_dynamic_offset = false;
  uint64_t min_binding_size = 0;
  // Textures: a filterable float 2-D texture, not multisampled. Samplers: filtering.
};

struct BindGroupLayoutDescriptor {
  std::string label;
  std::vector<BindGroupLayoutEntry> entries;
};

class BindGroupLayout {
 public:
  explicit BindGroupLayout(BindGroupLayoutDescriptor desc) : desc_(std::move(desc)) {}
  const std::string& label() const { return desc_.label; }
  const std::vector<BindGroupLayoutEntry>& entries() const { return desc_.entries; }
  // Number of entries with a dynamic offset, in binding order.
  uint32_t dynamic_offset_count() const;

 private:
  BindGroupLayoutDescriptor desc_;
};
using BindGroupLayoutRef = std::shared_ptr<BindGroupLayout>;

struct BindGroupEntry {
  uint32_t binding = 0;
  // Exactly one of these is set, matching the layout entry's type.
  BufferRef buffer;
  uint64_t offset = 0;
  uint64_t size = 0;  // 0 means the rest of the buffer from offset
  TextureViewRef texture_view;
  SamplerRef sampler;
};

struct BindGroupDescriptor {
  std::string label;
  BindGroupLayoutRef layout;
  std::vector<BindGroupEntry> entries;
};

class BindGroup {
 public:
  explicit BindGroup(BindGroupDescriptor desc) : desc_(std::move(desc)) {}
  const std::string& label() const { return desc_.label; }
  const BindGroupLayoutRef& layout() const { return desc_.layout; }
  const std::vector<BindGroupEntry>& entries() const { return desc_.entries; }

 private:
  BindGroupDescriptor desc_;
};
using BindGroupRef = std::shared_ptr<BindGroup>;

struct PipelineLayoutDescriptor {
  std::string label;
  std::vector<BindGroupLayoutRef> bind_group_layouts;
};

class PipelineLayout {
 public:
  explicit PipelineLayout(PipelineLayoutDescriptor desc) : desc_(std::move(desc)) {}
  const std::string& label() const { return desc_.label; }
  const std::vector<BindGroupLayoutRef>& bind_group_layouts() const { return desc_.bind_group_layouts; }

 private:
  PipelineLayoutDescriptor desc_;
};
using PipelineLayoutRef = std::shared_ptr<PipelineLayout>;

class ShaderModule {
 public:
  ShaderModule(std::string label, std::string wgsl) : label_(std::move(label)), wgsl_(std::move(wgsl)) {}
  const std::string& label() const { return label_; }
  const std::string& wgsl() const { return wgsl_; }
  NativeObject* native() const { return native_.get(); }
  void set_native(std::unique_ptr<NativeObject> n) { native_ = std::move(n); }

 private:
  std::string label_;
  std::string wgsl_;
  std::unique_ptr<NativeObject> native_;
};
using ShaderModuleRef = std::shared_ptr<ShaderModule>;

struct VertexAttribute {
  VertexFormat format = VertexFormat::Float32x3;
  uint64_t offset = 0;
  uint32_t shader_location = 0;
};
struct VertexBufferLayout {
  uint64_t array_stride = 0;
  VertexStepMode step_mode = VertexStepMode::Vertex;
  std::vector<VertexAttribute> attributes;
};
struct BlendComponent {
  BlendOperation operation = BlendOperation::Add;
  BlendFactor src_factor = BlendFactor::One;
  BlendFactor dst_factor = BlendFactor::Zero;
};
struct BlendState {
  BlendComponent color;
  BlendComponent alpha;
  // colour = src × src.a + dst × (1 − src.a); alpha = src.a + dst.a × (1 − src.a).
  static BlendState alpha_blending();
};
struct ColorTargetState {
  TextureFormat format = TextureFormat::Rgba8Unorm;
  std::optional<BlendState> blend;
  ColorWrite write_mask = ColorWrite::All;
};
struct DepthStencilState {
  TextureFormat format = TextureFormat::Depth32Float;
  bool depth_write_enabled = false;
  CompareFunction depth_compare = CompareFunction::Always;
};
struct PrimitiveState {
  PrimitiveTopology topology = PrimitiveTopology::TriangleList;
  FrontFace front_face = FrontFace::Ccw;
  CullMode cull_mode = CullMode::None;
};

struct RenderPipelineDescriptor {
  std::string label;
  PipelineLayoutRef layout;
  ShaderModuleRef vertex_module;
  std::string vertex_entry = "vs_main";
  std::vector<VertexBufferLayout> vertex_buffers;
  PrimitiveState primitive;
  std::optional<DepthStencilState> depth_stencil;
  ShaderModuleRef fragment_module;
  std::string fragment_entry = "fs_main";
  std::vector<ColorTargetState> targets;
  uint32_t sample_count = 1;
};

class RenderPipeline {
 public:
  explicit RenderPipeline(RenderPipelineDescriptor desc) : desc_(std::move(desc)) {}
  const std::string& label() const { return desc_.label; }
  const RenderPipelineDescriptor& descriptor() const { return desc_; }
  NativeObject* native() const { return native_.get(); }
  void set_native(std::unique_ptr<NativeObject> n) { native_ = std::move(n); }

 private:
  RenderPipelineDescriptor desc_;
  std::unique_ptr<NativeObject> native_;
};
using RenderPipelineRef = std::shared_ptr<RenderPipeline>;

// ---- Commands -------------------------------------------------------------------------------

struct RenderPassColorAttachment {
  TextureViewRef view;
  LoadOp load_op = LoadOp::Clear;
  StoreOp store_op = StoreOp::Store;
  Color clear_value;
  // Integer targets clear to this value instead (R32Uint).
  uint32_t clear_uint = 0;
};
struct RenderPassDepthStencilAttachment {
  TextureViewRef view;
  LoadOp depth_load_op = LoadOp::Clear;
  StoreOp depth_store_op = StoreOp::Store;
  float depth_clear_value = 1.0f;
};
struct RenderPassDescriptor {
  std::string label;
  std::vector<RenderPassColorAttachment> color_attachments;
  std::optional<RenderPassDepthStencilAttachment> depth_stencil_attachment;
};

// Recorded commands of a render pass, in order.
namespace cmd {
struct SetPipeline {
  RenderPipelineRef pipeline;
};
struct SetBindGroup {
  uint32_t index = 0;
  BindGroupRef group;
  std::vector<uint32_t> dynamic_offsets;
};
struct SetVertexBuffer {
  uint32_t slot = 0;
  BufferRef buffer;
  uint64_t offset = 0;
  uint64_t size = 0;
};
struct SetIndexBuffer {
  BufferRef buffer;
  IndexFormat format = IndexFormat::Uint32;
  uint64_t offset = 0;
  uint64_t size = 0;
};
// x and y from the top-left corner of the attachment, in pixels.
struct SetViewport {
  float x = 0, y = 0, width = 0, height = 0, min_depth = 0, max_depth = 1;
};
struct SetScissorRect {
  uint32_t x = 0, y = 0, width = 0, height = 0;
};
struct Draw {
  uint32_t vertex_count = 0, instance_count = 1, first_vertex = 0, first_instance = 0;
};
struct DrawIndexed {
  uint32_t index_count = 0, instance_count = 1, first_index = 0;
  int32_t base_vertex = 0;
  uint32_t first_instance = 0;
};
using PassCommand =
    std::variant<SetPipeline, SetBindGroup, SetVertexBuffer, SetIndexBuffer, SetViewport, SetScissorRect, Draw, DrawIndexed>;

struct RenderPass {
  RenderPassDescriptor desc;
  std::vector<PassCommand> commands;
};
struct ImageCopyTexture {
  TextureRef texture;
  uint32_t mip_level = 0;
  Origin3d origin;
};
struct ImageCopyBuffer {
  BufferRef buffer;
  uint64_t offset = 0;
  uint32_t bytes_per_row = 0;
  uint32_t rows_per_image = 0;
};
struct CopyTextureToBuffer {
  ImageCopyTexture source;
  ImageCopyBuffer destination;
  Extent3d size;
};
using Command = std::variant<RenderPass, CopyTextureToBuffer>;
}  // namespace cmd

class CommandBuffer {
 public:
  CommandBuffer() = default;
  CommandBuffer(std::string label, std::vector<cmd::Command> commands, bool valid)
      : label_(std::move(label)), commands_(std::move(commands)), valid_(valid) {}
  const std::string& label() const { return label_; }
  const std::vector<cmd::Command>& commands() const { return commands_; }
  // False when recording reported an error: submitting it does nothing.
  bool valid() const { return valid_; }

 private:
  std::string label_;
  std::vector<cmd::Command> commands_;
  bool valid_ = true;
};

class CommandEncoder;

// Records the commands of one render pass; `end` hands them to the encoder. Each call checks its
// arguments the way WebGPU's validation does and reports a misuse to the device.
class RenderPassEncoder {
 public:
  void set_pipeline(const RenderPipelineRef& pipeline);
  void set_bind_group(uint32_t index, const BindGroupRef& group, std::vector<uint32_t> dynamic_offsets = {});
  // size 0: the rest of the buffer.
  void set_vertex_buffer(uint32_t slot, const BufferRef& buffer, uint64_t offset = 0, uint64_t size = 0);
  void set_index_buffer(const BufferRef& buffer, IndexFormat format, uint64_t offset = 0, uint64_t size = 0);
  void set_viewport(float x, float y, float width, float height, float min_depth, float max_depth);
  void set_scissor_rect(uint32_t x, uint32_t y, uint32_t width, uint32_t height);
  void draw(uint32_t vertex_count, uint32_t instance_count = 1, uint32_t first_vertex = 0, uint32_t first_instance = 0);
  void draw_indexed(uint32_t index_count, uint32_t instance_count = 1, uint32_t first_index = 0,
                    int32_t base_vertex = 0, uint32_t first_instance = 0);
  void end();

  RenderPassEncoder(CommandEncoder* encoder, cmd::RenderPass pass) : encoder_(encoder), pass_(std::move(pass)) {}
  RenderPassEncoder(RenderPassEncoder&& other) noexcept
      : encoder_(std::exchange(other.encoder_, nullptr)),
        pass_(std::move(other.pass_)),
        ended_(other.ended_),
        pipeline_(std::move(other.pipeline_)),
        groups_set_(std::move(other.groups_set_)),
        vertex_set_(std::move(other.vertex_set_)),
        index_set_(other.index_set_),
        index_format_(other.index_format_),
        index_bytes_(other.index_bytes_) {}
  RenderPassEncoder& operator=(RenderPassEncoder&&) = delete;
  ~RenderPassEncoder();

 private:
  bool fail(const std::string& message);
  bool draw_ready(const char* what);
  CommandEncoder* encoder_;
  cmd::RenderPass pass_;
  bool ended_ = false;
  RenderPipelineRef pipeline_;
  std::vector<bool> groups_set_;
  std::vector<bool> vertex_set_;
  bool index_set_ = false;
  IndexFormat index_format_ = IndexFormat::Uint32;
  uint64_t index_bytes_ = 0;
};

class CommandEncoder {
 public:
  CommandEncoder(Device* device, std::string label) : device_(device), label_(std::move(label)) {}
  const std::string& label() const { return label_; }
  RenderPassEncoder begin_render_pass(const RenderPassDescriptor& desc);
  void copy_texture_to_buffer(const cmd::ImageCopyTexture& source, const cmd::ImageCopyBuffer& destination,
                              Extent3d size);
  CommandBuffer finish();

  Device* device() const { return device_; }
  // For the pass encoder: records a finished pass, or marks the encoder invalid.
  void add_pass(cmd::RenderPass&& pass);
  void report(const std::string& message);

 private:
  Device* device_;
  std::string label_;
  std::vector<cmd::Command> commands_;
  bool valid_ = true;
  bool pass_open_ = false;
  friend class RenderPassEncoder;
};

// ---- Device and queue -----------------------------------------------------------------------

class Queue {
 public:
  explicit Queue(Device* device) : device_(device) {}
  // The bytes reach the buffer before the commands of any later submission.
  void write_buffer(const BufferRef& buffer, uint64_t offset, std::span<const std::byte> data);
  void submit(std::vector<CommandBuffer> buffers);

 private:
  Device* device_;
};

class Device {
 public:
  virtual ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  const Limits& limits() const { return limits_; }
  Queue& queue() { return queue_; }
  // The format of the window's frame (the surface), and a view of it for render passes.
  virtual TextureFormat surface_format() const { return TextureFormat::Rgba8Unorm; }
  TextureViewRef surface_view(uint32_t width, uint32_t height);

  BufferRef create_buffer(const BufferDescriptor& desc);
  // A buffer created with its contents in one step (size = contents' size).
  BufferRef create_buffer_init(const std::string& label, BufferUsage usage, std::span<const std::byte> contents);
  TextureRef create_texture(const TextureDescriptor& desc);
  SamplerRef create_sampler(const SamplerDescriptor& desc);
  BindGroupLayoutRef create_bind_group_layout(const BindGroupLayoutDescriptor& desc);
  BindGroupRef create_bind_group(const BindGroupDescriptor& desc);
  PipelineLayoutRef create_pipeline_layout(const PipelineLayoutDescriptor& desc);
  ShaderModuleRef create_shader_module(const std::string& label, const std::string& wgsl);
  RenderPipelineRef create_render_pipeline(const RenderPipelineDescriptor& desc);
  CommandEncoder create_command_encoder(const std::string& label);

  // Runs the completions of mapped reads that have finished; never waits for the GPU.
  void poll();

  // Where validation and device errors go. The default prints "palvex: GPU error: {}" on
  // standard error and stops the process; tests install their own.
  void set_error_handler(std::function<void(const std::string&)> handler) { error_handler_ = std::move(handler); }
  void report_error(const std::string& message);

  // Back-end hooks, called by the layer after it has validated the request.
 protected:
  explicit Device(Limits limits);
  friend class Queue;
  friend class Buffer;
  // `contents` (none, or at most the buffer's size) fill the buffer from its start; the rest of
  // it is zero.
  virtual void on_create_buffer(Buffer& buffer, std::span<const std::byte> contents) = 0;
  virtual void on_create_texture(Texture& texture) = 0;
  virtual void on_create_sampler(Sampler& sampler) = 0;
  virtual void on_create_bind_group_layout(BindGroupLayout&) {}
  virtual void on_create_bind_group(BindGroup&) {}
  virtual void on_create_pipeline_layout(PipelineLayout&) {}
  // Returns an error text when the module does not compile.
  virtual std::optional<std::string> on_create_shader_module(ShaderModule& module) = 0;
  virtual std::optional<std::string> on_create_render_pipeline(RenderPipeline& pipeline) = 0;
  virtual void on_write_buffer(Buffer& buffer, uint64_t offset, std::span<const std::byte> data) = 0;
  virtual void on_submit(const CommandBuffer& buffer) = 0;
  // A buffer asked for a mapping; the back end completes it during a later poll.
  virtual void on_map_async(const BufferRef& buffer) = 0;
  virtual void on_poll() = 0;
  // The buffers with a mapping in flight, for the back end's poll.
  std::vector<std::weak_ptr<Buffer>> pending_maps_;

 private:
  Limits limits_;
  Queue queue_;
  std::function<void(const std::string&)> error_handler_;
};

// The smallest multiple of `alignment` (0 counts as 1) that is at least `size`.
uint64_t align_up(uint64_t size, uint64_t alignment);

}  // namespace palvex::gpu
