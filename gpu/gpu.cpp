/*
 * Checks GPU requests against WebGPU-style rules and passes the ones that hold to a back end
 * through the device's on_ hooks. Creation calls report a problem and return null, while recording
 * calls mark their encoder invalid. A render pass collects commands until end() moves it into its
 * CommandEncoder, finish() turns the recording into a CommandBuffer, and Queue::submit() hands
 * valid ones to on_submit(). Buffer mapping runs from Unmapped through Pending to Mapped, and the
 * queue refuses writes and copies into a buffer in either of the last two states. Problems end in
 * Device::report_error(), which calls the installed handler or stops the process.
 */
#include "gpu/gpu.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace palvex::gpu {

namespace {

// The largest 64-bit value has 20 digits, so 24 characters hold any input and the conversion's
// error code needs no test. to_chars writes no terminating zero, hence the string is built from
// the end pointer it returns.
std::string num(uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string quoted(const std::string& label) { return "\"" + label + "\""; }

}  // namespace

// copy_texture_to_buffer() sizes rows and checks buffer offsets with this. The return after the
// switch covers a value outside the enumeration.
uint32_t texel_bytes(TextureFormat format) {
  switch (format) {
    case TextureFormat::Rgba8Unorm:
    case TextureFormat::Depth32Float:
    case TextureFormat::R32Uint:
      return 4;
  }
  return 4;
}

// create_render_pipeline() adds this to an attribute's offset to find where the attribute ends
// within the stride.
uint32_t vertex_format_bytes(VertexFormat format) {
  switch (format) {
    case VertexFormat::Float32x2:
      return 8;
    case VertexFormat::Float32x3:
      return 12;
    case VertexFormat::Float32x4:
      return 16;
    case VertexFormat::Uint32:
      return 4;
  }
  return 4;
}

std::string format_name(TextureFormat format) {
  switch (format) {
    case TextureFormat::Rgba8Unorm:
      return "rgba8unorm";
    case TextureFormat::Depth32Float:
      return "depth32float";
    case TextureFormat::R32Uint:
      return "r32uint";
  }
  return "?";
}

// Joins the names of the set flags in table order, whatever order the caller combined them in:
// CopyDst with MapRead gives "map_read|copy_dst". A flag missing from the table is left out of the
// text, so a new usage needs an entry here.
std::string usage_text(BufferUsage usage) {
  static const std::pair<BufferUsage, const char*> NAMES[] = {
      {BufferUsage::MapRead, "map_read"}, {BufferUsage::CopySrc, "copy_src"}, {BufferUsage::CopyDst, "copy_dst"},
      {BufferUsage::Index, "index"},      {BufferUsage::Vertex, "vertex"},    {BufferUsage::Uniform, "uniform"},
  };
  std::string out;
  for (const auto& [flag, name] : NAMES) {
    if (has(usage, flag)) {
      if (!out.empty()) out += '|';
      out += name;
    }
  }
  return out.empty() ? "none" : out;
}

// Rounds up by integer division, so the alignment need not be a power of two: 10 at alignment 4
// gives 13 / 4 * 4 = 12, and 12 stays 12. An alignment of 0 counts as 1. The sum before the
// division must fit in 64 bits.
uint64_t align_up(uint64_t size, uint64_t alignment) {
  if (alignment == 0) alignment = 1;
  return (size + alignment - 1) / alignment * alignment;
}

// Expects colours not yet multiplied by their alpha. A source alpha of 0.25 gives 0.25 * source +
// 0.75 * target for colour. Alpha takes factor One instead, so that it is not multiplied by
// itself: 0.25 over 0.5 gives 0.25 + 0.75 * 0.5 = 0.625.
BlendState BlendState::alpha_blending() {
  BlendState s;
  s.color = {BlendOperation::Add, BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha};
  s.alpha = {BlendOperation::Add, BlendFactor::One, BlendFactor::OneMinusSrcAlpha};
  return s;
}

// set_bind_group() demands exactly this many offsets from its caller.
uint32_t BindGroupLayout::dynamic_offset_count() const {
  uint32_t n = 0;
  for (const auto& e : desc_.entries) n += e.has_dynamic_offset ? 1 : 0;
  return n;
}

// An empty label falls back to the texture's own. shared_from_this() needs the texture to be held
// by a shared pointer already, as create_texture() makes it. The false marks the view as not being
// the window surface.
TextureViewRef Texture::create_view(std::string label) {
  return std::make_shared<TextureView>(label.empty() ? desc_.label : std::move(label), shared_from_this(), false,
                                       desc_.size, desc_.format, desc_.usage);
}

// ---- Buffer mapping ---------------------------------------------------------------------------

void Buffer::map_async(uint64_t offset, uint64_t size, std::function<void(MapAsyncStatus)> callback) {
  // The tests run in order and the first failure gives the message. Comparing the offset with the
  // buffer's size first keeps the later subtraction from wrapping below zero. A refused request
  // goes to report_error() and its callback is not called.
  std::string problem;
  if (!has(desc_.usage, BufferUsage::MapRead)) {
    problem = "buffer " + quoted(desc_.label) + " cannot be mapped: its usage lacks map_read";
  } else if (map_state_ != BufferMapState::Unmapped) {
    problem = "buffer " + quoted(desc_.label) + " is already mapped or being mapped";
  } else if (offset % 8 != 0 || size % 4 != 0 || offset > desc_.size || size > desc_.size - offset) {
    problem = "map range " + num(offset) + "+" + num(size) + " of buffer " + quoted(desc_.label) + " (" +
              num(desc_.size) + " bytes) is misaligned or out of range";
  }
  if (!problem.empty()) {
    device_->report_error(problem);
    return;
  }
  // The state and the request are stored before the back end hears of them, because complete_map()
  // ignores a buffer that is not pending. The device's list holds a weak pointer, so a waiting
  // request does not keep its buffer alive.
  map_state_ = BufferMapState::Pending;
  pending_map_ = MapRequest{offset, size, std::move(callback)};
  device_->pending_maps_.push_back(weak_from_this());
  device_->on_map_async(shared_from_this());
}

// Settles a pending request with the bytes read, or as failed when there are none. A result that
// arrives after unmap() gave the request up finds the state changed and is dropped, so the
// callback does not run twice.
void Buffer::complete_map(std::optional<std::vector<std::byte>> bytes) {
  if (map_state_ != BufferMapState::Pending || !pending_map_) return;
  // The request leaves the member before its callback runs, so the callback may unmap the buffer
  // or ask for a new mapping without disturbing the one being finished.
  MapRequest request = std::move(*pending_map_);
  pending_map_.reset();
  if (bytes) {
    map_state_ = BufferMapState::Mapped;
    mapped_offset_ = request.offset;
    mapped_ = std::move(*bytes);
    // The mapped range gets exactly the requested length: surplus bytes are cut and missing ones
    // become zero.
    mapped_.resize(request.size);
  } else {
    map_state_ = BufferMapState::Unmapped;
  }
  // Moving the vector out above leaves the optional engaged, so it still tells success from
  // failure here. The state is already settled, which lets the callback call get_mapped_range() at
  // once.
  if (request.callback) request.callback(bytes ? MapAsyncStatus::Success : MapAsyncStatus::Error);
}

// Offsets count from the start of the buffer, not of the mapping. With 64 bytes mapped at 256, a
// request for 16 bytes at 272 returns the mapped bytes 16 to 31. A range that leaves the mapping,
// or a buffer that is not mapped, gives an empty span without a report.
std::span<const std::byte> Buffer::get_mapped_range(uint64_t offset, uint64_t size) const {
  if (map_state_ != BufferMapState::Mapped || offset < mapped_offset_ ||
      offset - mapped_offset_ > mapped_.size() || size > mapped_.size() - (offset - mapped_offset_)) {
    return {};
  }
  return std::span<const std::byte>(mapped_).subspan(offset - mapped_offset_, size);
}

void Buffer::unmap() {
  if (map_state_ == BufferMapState::Pending && pending_map_) {
    // A mapping given up before it completed reports failure, as WebGPU's abort does.
    auto callback = std::move(pending_map_->callback);
    // Request and state are cleared before the callback is called, so it sees an unmapped buffer
    // and may map it again.
    pending_map_.reset();
    map_state_ = BufferMapState::Unmapped;
    if (callback) callback(MapAsyncStatus::Error);
    return;
  }
  map_state_ = BufferMapState::Unmapped;
  // Spans handed out by get_mapped_range() point into this storage and must not be used after
  // this. Clearing alone would keep the memory, so the capacity is given back as well.
  mapped_.clear();
  mapped_.shrink_to_fit();
}

// ---- Device -------------------------------------------------------------------------------------

Device::Device(Limits limits) : limits_(limits), queue_(this) {}
Device::~Device() = default;

// Returns to the caller when a handler is installed, so each caller must leave its own operation
// after reporting. Without a handler the message goes to the error stream and the process aborts.
void Device::report_error(const std::string& message) {
  if (error_handler_) {
    error_handler_(message);
    return;
  }
  std::string line = "palvex: GPU error: " + message + "\n";
  std::fputs(line.c_str(), stderr);
  // abort() need not flush open streams, so the message is pushed out first.
  std::fflush(stderr);
  std::abort();
}

// The view has no texture behind it, and its surface flag is set so that create_bind_group() can
// refuse it. Its size is what the caller passes, and begin_render_pass() compares the other
// attachments with that.
TextureViewRef Device::surface_view(uint32_t width, uint32_t height) {
  return std::make_shared<TextureView>("surface", nullptr, true, Extent3d{width, height, 1}, surface_format(),
                                       TextureUsage::RenderAttachment);
}

// The buffer receives a plain pointer to this device and reports and maps through it, so it must
// not be mapped once the device is gone.
BufferRef Device::create_buffer(const BufferDescriptor& desc) {
  if (desc.size == 0) {
    report_error("buffer " + quoted(desc.label) + " has size 0");
    return nullptr;
  }
  if (desc.usage == BufferUsage::None) {
    report_error("buffer " + quoted(desc.label) + " has no usage");
    return nullptr;
  }
  // Masks off the two permitted flags and refuses whatever is left: MapRead with CopyDst leaves
  // nothing, MapRead with Vertex leaves Vertex.
  if (has(desc.usage, BufferUsage::MapRead) &&
      (uint32_t(desc.usage) & ~uint32_t(BufferUsage::MapRead | BufferUsage::CopyDst)) != 0) {
    report_error("buffer " + quoted(desc.label) + ": map_read combines only with copy_dst, not " +
                 usage_text(desc.usage));
    return nullptr;
  }
  auto buffer = std::make_shared<Buffer>(this, desc);
  on_create_buffer(*buffer, {});
  return buffer;
}

// The buffer can be larger than its contents: 10 bytes make a buffer of 12, while the hook still
// receives a span of 10.
BufferRef Device::create_buffer_init(const std::string& label, BufferUsage usage,
                                     std::span<const std::byte> contents) {
  if (contents.empty()) {
    report_error("buffer " + quoted(label) + " has size 0");
    return nullptr;
  }
  // Sizes stay multiples of 4 bytes, as queue writes and copies require. The back ends zero
  // what the contents leave of a buffer, so the contents reach them without a copy.
  BufferDescriptor desc{label, align_up(contents.size(), 4), usage};
  if (usage == BufferUsage::None) {
    report_error("buffer " + quoted(label) + " has no usage");
    return nullptr;
  }
  auto buffer = std::make_shared<Buffer>(this, desc);
  on_create_buffer(*buffer, contents);
  return buffer;
}

TextureRef Device::create_texture(const TextureDescriptor& desc) {
  const auto& s = desc.size;
  // The layer count must be exactly 1, so this also refuses array and volume textures.
  if (s.width == 0 || s.height == 0 || s.depth_or_array_layers != 1) {
    report_error("texture " + quoted(desc.label) + " has size " + num(s.width) + "x" + num(s.height) + "x" +
                 num(s.depth_or_array_layers));
    return nullptr;
  }
  if (s.width > limits_.max_texture_dimension_2d || s.height > limits_.max_texture_dimension_2d) {
    report_error("texture " + quoted(desc.label) + " of " + num(s.width) + "x" + num(s.height) +
                 " exceeds the largest size " + num(limits_.max_texture_dimension_2d));
    return nullptr;
  }
  if (desc.usage == TextureUsage::None || desc.mip_level_count != 1 || desc.sample_count != 1) {
    report_error("texture " + quoted(desc.label) + " needs a usage, one mip level and one sample");
    return nullptr;
  }
  // Refused here already, since create_bind_group() accepts no format but Rgba8Unorm for a texture
  // binding.
  if (desc.format == TextureFormat::Depth32Float && has(desc.usage, TextureUsage::TextureBinding)) {
    report_error("texture " + quoted(desc.label) + ": depth textures are not sampled here");
    return nullptr;
  }
  auto texture = std::make_shared<Texture>(desc);
  on_create_texture(*texture);
  return texture;
}

SamplerRef Device::create_sampler(const SamplerDescriptor& desc) {
  // The comparisons are written as negations so that a NaN, for which each comparison is false, is
  // refused too.
  if (!(desc.lod_min_clamp >= 0) || !(desc.lod_max_clamp >= desc.lod_min_clamp)) {
    report_error("sampler " + quoted(desc.label) + " has an invalid level-of-detail range");
    return nullptr;
  }
  auto sampler = std::make_shared<Sampler>(desc);
  on_create_sampler(*sampler);
  return sampler;
}

// Compares each entry with those before it, so binding numbers are unique in a finished layout.
// create_bind_group() relies on this when it matches entries by number and count.
BindGroupLayoutRef Device::create_bind_group_layout(const BindGroupLayoutDescriptor& desc) {
  for (size_t i = 0; i < desc.entries.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (desc.entries[i].binding == desc.entries[j].binding) {
        report_error("bind group layout " + quoted(desc.label) + " has binding " + num(desc.entries[i].binding) +
                     " twice");
        return nullptr;
      }
    }
    // set_bind_group() reads the buffer of each entry with a dynamic offset, and a texture or
    // sampler entry need not have one.
    if (desc.entries[i].has_dynamic_offset && desc.entries[i].type != BindingType::UniformBuffer) {
      report_error("bind group layout " + quoted(desc.label) + ": only uniform buffers take dynamic offsets");
      return nullptr;
    }
  }
  auto layout = std::make_shared<BindGroupLayout>(desc);
  on_create_bind_group_layout(*layout);
  return layout;
}

BindGroupRef Device::create_bind_group(const BindGroupDescriptor& desc) {
  // Reports under the group's label and returns a null pointer, so a check can report and leave in
  // one statement.
  auto fail = [&](const std::string& why) {
    report_error("bind group " + quoted(desc.label) + ": " + why);
    return nullptr;
  };
  if (!desc.layout) return fail("no layout");
  const auto& layout_entries = desc.layout->entries();
  // Equal counts, together with finding each of the layout's distinct bindings below, rule out
  // surplus and duplicate entries in the group.
  if (desc.entries.size() != layout_entries.size()) {
    return fail("has " + num(desc.entries.size()) + " entries, its layout " + num(layout_entries.size()));
  }
  for (const auto& le : layout_entries) {
    const BindGroupEntry* entry = nullptr;
    for (const auto& e : desc.entries) {
      if (e.binding == le.binding) entry = &e;
    }
    if (!entry) return fail("binding " + num(le.binding) + " is missing");
    switch (le.type) {
      case BindingType::UniformBuffer: {
        if (!entry->buffer) return fail("binding " + num(le.binding) + " needs a buffer");
        const Buffer& b = *entry->buffer;
        if (!has(b.usage(), BufferUsage::Uniform)) {
          return fail("buffer " + quoted(b.label()) + " lacks uniform usage");
        }
        if (entry->offset % limits_.min_uniform_buffer_offset_alignment != 0) {
          return fail("offset " + num(entry->offset) + " is not a multiple of " +
                      num(limits_.min_uniform_buffer_offset_alignment));
        }
        // From here on the offset lies below the buffer's size, so the subtractions that follow
        // cannot wrap.
        if (entry->offset >= b.size()) return fail("offset " + num(entry->offset) + " is past the buffer's end");
        // Size 0 means the rest of the buffer: offset 256 in a buffer of 1024 bytes binds 768. The
        // minimum and the limit below are tested against this resolved size, not against the 0.
        uint64_t size = entry->size == 0 ? b.size() - entry->offset : entry->size;
        if (size > b.size() - entry->offset) {
          return fail("range " + num(entry->offset) + "+" + num(size) + " exceeds the " + num(b.size()) +
                      " bytes of buffer " + quoted(b.label()));
        }
        if (size < le.min_binding_size) {
          return fail("binding size " + num(size) + " is below the layout's minimum " + num(le.min_binding_size));
        }
        if (size > limits_.max_uniform_buffer_binding_size) {
          return fail("binding size " + num(size) + " exceeds the limit " +
                      num(limits_.max_uniform_buffer_binding_size));
        }
        break;
      }
      case BindingType::Texture:
        // The surface view is refused because it has no texture to read from.
        if (!entry->texture_view || entry->texture_view->is_surface()) {
          return fail("binding " + num(le.binding) + " needs a texture view");
        }
        if (!has(entry->texture_view->usage(), TextureUsage::TextureBinding)) {
          return fail("texture " + quoted(entry->texture_view->label()) + " lacks texture-binding usage");
        }
        // The layout has no separate kind for integer textures, so R32Uint, which cannot be
        // filtered, is refused with the rest.
        if (entry->texture_view->format() != TextureFormat::Rgba8Unorm) {
          return fail("texture " + quoted(entry->texture_view->label()) + " is not a filterable float texture");
        }
        break;
      case BindingType::Sampler:
        if (!entry->sampler) return fail("binding " + num(le.binding) + " needs a sampler");
        break;
    }
  }
  auto group = std::make_shared<BindGroup>(desc);
  on_create_bind_group(*group);
  return group;
}

PipelineLayoutRef Device::create_pipeline_layout(const PipelineLayoutDescriptor& desc) {
  if (desc.bind_group_layouts.size() > limits_.max_bind_groups) {
    report_error("pipeline layout " + quoted(desc.label) + " has more than " + num(limits_.max_bind_groups) +
                 " bind groups");
    return nullptr;
  }
  // Null layouts are refused here so that later users of the pipeline layout need not test each
  // one.
  for (const auto& l : desc.bind_group_layouts) {
    if (!l) {
      report_error("pipeline layout " + quoted(desc.label) + " has an empty bind group layout");
      return nullptr;
    }
  }
  auto layout = std::make_shared<PipelineLayout>(desc);
  on_create_pipeline_layout(*layout);
  return layout;
}

// The hook returns a text on failure and nothing on success. Its text is reported behind the
// module's label, and the module is then dropped.
ShaderModuleRef Device::create_shader_module(const std::string& label, const std::string& wgsl) {
  auto module = std::make_shared<ShaderModule>(label, wgsl);
  if (auto problem = on_create_shader_module(*module)) {
    report_error("shader module " + quoted(label) + ": " + *problem);
    return nullptr;
  }
  return module;
}

RenderPipelineRef Device::create_render_pipeline(const RenderPipelineDescriptor& desc) {
  auto fail = [&](const std::string& why) {
    report_error("render pipeline " + quoted(desc.label) + ": " + why);
    return nullptr;
  };
  if (!desc.layout) return fail("no pipeline layout");
  if (!desc.vertex_module || !desc.fragment_module) return fail("no shader module");
  // Later code reads targets[0] without a test, here for the blend check and in set_pipeline() for
  // the format check.
  if (desc.targets.size() != 1) return fail("needs exactly one colour target");
  if (desc.sample_count != 1) return fail("only one sample is supported");
  for (size_t i = 0; i < desc.vertex_buffers.size(); ++i) {
    const auto& vb = desc.vertex_buffers[i];
    for (const auto& a : vb.attributes) {
      // An attribute may end exactly at the stride: a Float32x3 at offset 12 ends at 24 and fits a
      // stride of 24, but not one of 20.
      if (a.offset + vertex_format_bytes(a.format) > vb.array_stride) {
        return fail("attribute at location " + num(a.shader_location) + " runs past the stride " +
                    num(vb.array_stride) + " of vertex buffer " + num(i));
      }
      if (a.offset % 4 != 0) return fail("attribute offset " + num(a.offset) + " is not a multiple of 4");
    }
  }
  if (desc.targets[0].blend && desc.targets[0].format == TextureFormat::R32Uint) {
    return fail("integer targets cannot blend");
  }
  if (desc.depth_stencil && desc.depth_stencil->format != TextureFormat::Depth32Float) {
    return fail("the depth format must be depth32float");
  }
  auto pipeline = std::make_shared<RenderPipeline>(desc);
  // The back end comes last, so it sees a description that passed the checks above. Its failure
  // text takes the same path as theirs.
  if (auto problem = on_create_render_pipeline(*pipeline)) return fail(*problem);
  return pipeline;
}

CommandEncoder Device::create_command_encoder(const std::string& label) { return CommandEncoder(this, label); }

void Device::poll() {
  // The back end goes first, so a mapping that it settles leaves the list in this same call.
  on_poll();
  // Forget requests whose buffer is gone or whose mapping has settled.
  std::erase_if(pending_maps_, [](const std::weak_ptr<Buffer>& w) {
    auto b = w.lock();
    return !b || b->map_state() != BufferMapState::Pending;
  });
}

// ---- Queue --------------------------------------------------------------------------------------

void Queue::write_buffer(const BufferRef& buffer, uint64_t offset, std::span<const std::byte> data) {
  // Checks the write against the buffer's usage, range and mapping state before the back end sees
  // it. Offset and length must both be multiples of 4, which is why create_buffer_init() rounds
  // its sizes up.
  if (!buffer) {
    device_->report_error("write to no buffer");
    return;
  }
  const Buffer& b = *buffer;
  if (!has(b.usage(), BufferUsage::CopyDst)) {
    device_->report_error("write to buffer " + quoted(b.label()) + " whose usage lacks copy_dst");
    return;
  }
  if (offset % 4 != 0 || data.size() % 4 != 0 || offset > b.size() || data.size() > b.size() - offset) {
    device_->report_error("write of " + num(data.size()) + " bytes at " + num(offset) + " into buffer " +
                          quoted(b.label()) + " (" + num(b.size()) + " bytes) is misaligned or out of range");
    return;
  }
  // A pending mapping blocks the write as well as a finished one, so the data a read is waiting
  // for cannot be replaced meanwhile.
  if (b.map_state() != BufferMapState::Unmapped) {
    device_->report_error("write to buffer " + quoted(b.label()) + " while it is mapped");
    return;
  }
  // Comes after the checks, so an empty write with a bad offset or usage is still reported.
  if (data.empty()) return;
  device_->on_write_buffer(*buffer, offset, data);
}

// Hands the buffers over in the order given. An invalid one is skipped without a new report, as
// misuse was reported during encoding.
void Queue::submit(std::vector<CommandBuffer> buffers) {
  for (const auto& cb : buffers) {
    if (!cb.valid()) continue;
    bool ok = true;
    for (const auto& c : cb.commands()) {
      if (const auto* copy = std::get_if<cmd::CopyTextureToBuffer>(&c)) {
        // Tested at submission because the buffer may have been mapped after the copy was
        // recorded. One such copy holds back its whole command buffer, while the others in the
        // list still go out.
        if (copy->destination.buffer->map_state() != BufferMapState::Unmapped) {
          device_->report_error("command buffer " + quoted(cb.label()) + " copies into buffer " +
                                quoted(copy->destination.buffer->label()) + " while it is mapped");
          ok = false;
        }
      }
    }
    if (ok) device_->on_submit(cb);
  }
}

// ---- Command encoding ----------------------------------------------------------------------------

void CommandEncoder::report(const std::string& message) {
  // Only the first misuse is reported: later ones usually follow from it.
  if (!valid_) return;
  // finish() passes this flag on to the command buffer, so a single misuse makes submit() skip the
  // whole recording. It is cleared before the handler is called.
  valid_ = false;
  device_->report_error("command encoder " + quoted(label_) + ": " + message);
}

// Returns a pass encoder even after a misuse, so callers can go on recording without a test. The
// invalid flag then keeps the result from being submitted.
RenderPassEncoder CommandEncoder::begin_render_pass(const RenderPassDescriptor& desc) {
  cmd::RenderPass pass{desc, {}};
  if (pass_open_) report("a render pass is already open");
  pass_open_ = true;
  std::optional<Extent3d> size;
  // The first attachment with a view sets the size, and later ones must match it in width and
  // height. A missing view is reported and leaves the size as it was.
  auto check_size = [&](const TextureViewRef& view) {
    if (!view) {
      report("render pass " + quoted(desc.label) + " has an attachment without a view");
      return;
    }
    if (!has(view->usage(), TextureUsage::RenderAttachment)) {
      report("texture " + quoted(view->label()) + " lacks render-attachment usage");
    }
    Extent3d s = view->size();
    if (size && (size->width != s.width || size->height != s.height)) {
      report("render pass " + quoted(desc.label) + " has attachments of different sizes");
    }
    size = s;
  };
  // Misuse does not stop the checks: the loop below accepts an empty list, and the recording is
  // invalid by then.
  if (desc.color_attachments.size() != 1) report("render pass " + quoted(desc.label) + " needs one colour attachment");
  for (const auto& a : desc.color_attachments) {
    check_size(a.view);
    if (a.view && a.view->format() == TextureFormat::Depth32Float) {
      report("texture " + quoted(a.view->label()) + " is a depth texture, used as colour");
    }
  }
  if (desc.depth_stencil_attachment) {
    check_size(desc.depth_stencil_attachment->view);
    const auto& v = desc.depth_stencil_attachment->view;
    if (v && v->format() != TextureFormat::Depth32Float) {
      report("texture " + quoted(v->label()) + " is not a depth texture");
    }
  }
  return RenderPassEncoder(this, std::move(pass));
}

// Each failed check leaves before anything is recorded. The copy itself happens once submit()
// passes the command buffer to the back end.
void CommandEncoder::copy_texture_to_buffer(const cmd::ImageCopyTexture& source,
                                            const cmd::ImageCopyBuffer& destination, Extent3d size) {
  if (pass_open_) {
    report("copy recorded while a render pass is open");
    return;
  }
  if (!source.texture || !destination.buffer) {
    report("copy without a texture or a buffer");
    return;
  }
  const auto& td = source.texture->descriptor();
  const Buffer& b = *destination.buffer;
  uint32_t texel = texel_bytes(td.format);
  if (!has(td.usage, TextureUsage::CopySrc)) {
    report("texture " + quoted(td.label) + " lacks copy-source usage");
    return;
  }
  if (!has(b.usage(), BufferUsage::CopyDst)) {
    report("buffer " + quoted(b.label()) + " lacks copy_dst usage");
    return;
  }
  if (source.mip_level != 0 || size.depth_or_array_layers != 1 || source.origin.z != 0) {
    report("copies read one layer of mip level 0");
    return;
  }
  // The sums are made in 64 bits, since a large origin plus a width could wrap in 32 bits and seem
  // to fit.
  if (uint64_t(source.origin.x) + size.width > td.size.width ||
      uint64_t(source.origin.y) + size.height > td.size.height) {
    report("copy of " + num(size.width) + "x" + num(size.height) + " at (" + num(source.origin.x) + ", " +
           num(source.origin.y) + ") leaves texture " + quoted(td.label) + " of " + num(td.size.width) + "x" +
           num(td.size.height));
    return;
  }
  // Rows in the buffer are padded to 256 bytes: 100 texels of 4 bytes fill 400 bytes, so the
  // smallest row pitch is 512.
  if (destination.bytes_per_row % COPY_BYTES_PER_ROW_ALIGNMENT != 0) {
    report("bytes per row " + num(destination.bytes_per_row) + " is not a multiple of 256");
    return;
  }
  if (uint64_t(destination.bytes_per_row) < uint64_t(size.width) * texel ||
      destination.rows_per_image < size.height) {
    report("bytes per row " + num(destination.bytes_per_row) + " or rows per image " +
           num(destination.rows_per_image) + " cannot hold " + num(size.width) + "x" + num(size.height) +
           " texels");
    return;
  }
  if (destination.offset % texel != 0) {
    report("buffer offset " + num(destination.offset) + " is not a multiple of the texel size");
    return;
  }
  // The last row needs no padding. For 100x3 texels at 512 bytes per row this is 512 * 2 + 400 =
  // 1424 bytes, not 1536. A height of 0 is handled apart because height - 1 would wrap.
  uint64_t needed = size.height == 0 ? 0
                                     : uint64_t(destination.bytes_per_row) * (size.height - 1) +
                                           uint64_t(size.width) * texel;
  // The offset is compared first so that the subtraction cannot wrap.
  if (destination.offset > b.size() || needed > b.size() - destination.offset) {
    report("copy needs " + num(needed) + " bytes at " + num(destination.offset) + " of buffer " + quoted(b.label()) +
           " (" + num(b.size()) + " bytes)");
    return;
  }
  commands_.emplace_back(std::in_place_type<cmd::CopyTextureToBuffer>, cmd::CopyTextureToBuffer{source, destination, size});
}

// A pass takes its place in the command order when it ends. Copies are refused while it is open,
// so none can slip in ahead of it.
void CommandEncoder::add_pass(cmd::RenderPass&& pass) {
  commands_.emplace_back(std::in_place_type<cmd::RenderPass>, std::move(pass));
}

CommandBuffer CommandEncoder::finish() {
  if (pass_open_) report("finished with a render pass still open");
  // The commands and the valid flag are handed over before both are reset. A second finish()
  // therefore returns an empty, invalid command buffer, and later misuse of this encoder is not
  // reported.
  CommandBuffer cb(label_, std::move(commands_), valid_);
  commands_.clear();
  valid_ = false;  // an encoder is finished once
  return cb;
}

// ---- Render pass encoding ------------------------------------------------------------------------

RenderPassEncoder::~RenderPassEncoder() {
  // A pass destroyed without end() never reaches add_pass(), so its commands are lost and the
  // encoder becomes invalid. The encoder must still exist at this point, as the pass reports
  // through a pointer to it.
  if (!ended_ && encoder_) {
    encoder_->report("render pass " + quoted(pass_.desc.label) + " was never ended");
    encoder_->pass_open_ = false;
  }
}

// The constant false lets draw_ready() report and return in one statement; the recording methods
// ignore it and return by themselves.
bool RenderPassEncoder::fail(const std::string& message) {
  encoder_->report("render pass " + quoted(pass_.desc.label) + ": " + message);
  return false;
}

void RenderPassEncoder::set_pipeline(const RenderPipelineRef& pipeline) {
  if (!pipeline) {
    fail("no pipeline");
    return;
  }
  const auto& d = pipeline->descriptor();
  const auto& color = pass_.desc.color_attachments;
  // Formats must be equal. Index 0 exists in the pipeline's targets because
  // create_render_pipeline() demands exactly one.
  if (!color.empty() && color[0].view && d.targets[0].format != color[0].view->format()) {
    fail("pipeline " + quoted(d.label) + " writes " + format_name(d.targets[0].format) + " into a " +
         format_name(color[0].view->format()) + " attachment");
    return;
  }
  // Both must have depth or both lack it; a pipeline that ignores depth cannot be used in a pass
  // with a depth attachment.
  if (d.depth_stencil.has_value() != pass_.desc.depth_stencil_attachment.has_value()) {
    fail("pipeline " + quoted(d.label) + " and the pass disagree on having depth");
    return;
  }
  // Kept beside the recorded command so that draw_ready() knows which groups and vertex buffers
  // the next draw needs.
  pipeline_ = pipeline;
  pass_.commands.push_back(cmd::SetPipeline{pipeline});
}

void RenderPassEncoder::set_bind_group(uint32_t index, const BindGroupRef& group,
                                       std::vector<uint32_t> dynamic_offsets) {
  if (!group) {
    fail("no bind group");
    return;
  }
  const Device& device = *encoder_->device();
  uint32_t alignment = device.limits().min_uniform_buffer_offset_alignment;
  if (dynamic_offsets.size() != group->layout()->dynamic_offset_count()) {
    fail("bind group " + quoted(group->label()) + " takes " + num(group->layout()->dynamic_offset_count()) +
         " dynamic offsets, given " + num(dynamic_offsets.size()));
    return;
  }
  // Offsets are used up in the order of the layout's entries, skipping those without a dynamic
  // offset. The order of the group's own entries and the binding numbers play no part.
  size_t next = 0;
  for (const auto& le : group->layout()->entries()) {
    if (!le.has_dynamic_offset) continue;
    uint32_t off = dynamic_offsets[next++];
    if (off % alignment != 0) {
      fail("dynamic offset " + num(off) + " of bind group " + quoted(group->label()) + " is not a multiple of " +
           num(alignment));
      return;
    }
    for (const auto& e : group->entries()) {
      if (e.binding != le.binding) continue;
      // Size 0 again means the rest of the buffer after the static offset, which leaves no room to
      // move. With 1024 bytes bound whole, a dynamic offset of 256 asks for 1280 and is refused; a
      // group meant for dynamic offsets needs an explicit size.
      uint64_t size = e.size == 0 ? e.buffer->size() - e.offset : e.size;
      if (e.offset + off + size > e.buffer->size()) {
        fail("dynamic offset " + num(off) + " of bind group " + quoted(group->label()) + " reads past the " +
             num(e.buffer->size()) + " bytes of buffer " + quoted(e.buffer->label()));
        return;
      }
    }
  }
  // The list grows to the highest index used, and slots skipped on the way count as not set.
  if (groups_set_.size() <= index) groups_set_.resize(index + 1, false);
  groups_set_[index] = true;
  pass_.commands.push_back(cmd::SetBindGroup{index, group, std::move(dynamic_offsets)});
}

void RenderPassEncoder::set_vertex_buffer(uint32_t slot, const BufferRef& buffer, uint64_t offset, uint64_t size) {
  if (!buffer || !has(buffer->usage(), BufferUsage::Vertex)) {
    fail("vertex buffer slot " + num(slot) + " needs a buffer with vertex usage");
    return;
  }
  // Size 0 selects everything from the offset to the end. An offset past the end leaves the size
  // at 0 rather than wrapping, and the next check then reports it.
  if (size == 0) size = offset <= buffer->size() ? buffer->size() - offset : 0;
  if (offset > buffer->size() || size > buffer->size() - offset) {
    fail("vertex buffer range exceeds buffer " + quoted(buffer->label()));
    return;
  }
  if (vertex_set_.size() <= slot) vertex_set_.resize(slot + 1, false);
  vertex_set_[slot] = true;
  pass_.commands.push_back(cmd::SetVertexBuffer{slot, buffer, offset, size});
}

void RenderPassEncoder::set_index_buffer(const BufferRef& buffer, IndexFormat format, uint64_t offset,
                                         uint64_t size) {
  if (!buffer || !has(buffer->usage(), BufferUsage::Index)) {
    fail("the index buffer needs index usage");
    return;
  }
  if (size == 0) size = offset <= buffer->size() ? buffer->size() - offset : 0;
  if (offset > buffer->size() || size > buffer->size() - offset) {
    fail("index buffer range exceeds buffer " + quoted(buffer->label()));
    return;
  }
  index_set_ = true;
  index_format_ = format;
  // The length of the bound range, not of the whole buffer: draw_indexed() counts its first index
  // from the start of this range.
  index_bytes_ = size;
  pass_.commands.push_back(cmd::SetIndexBuffer{buffer, format, offset, size});
}

void RenderPassEncoder::set_viewport(float x, float y, float width, float height, float min_depth,
                                     float max_depth) {
  Extent3d s = pass_.desc.color_attachments.empty() || !pass_.desc.color_attachments[0].view
                   ? Extent3d{}
                   : pass_.desc.color_attachments[0].view->size();
  // Written as a negation so that a NaN in the position or the size is refused as well. The
  // rectangle may touch the attachment's edges but not cross them.
  if (!(x >= 0 && y >= 0 && width >= 0 && height >= 0 && x + width <= float(s.width) &&
        y + height <= float(s.height))) {
    fail("viewport leaves the " + num(s.width) + "x" + num(s.height) + " attachment");
    return;
  }
  if (!(min_depth >= 0 && max_depth <= 1 && min_depth <= max_depth)) {
    fail("viewport depth range must lie in 0..1");
    return;
  }
  pass_.commands.push_back(cmd::SetViewport{x, y, width, height, min_depth, max_depth});
}

void RenderPassEncoder::set_scissor_rect(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  Extent3d s = pass_.desc.color_attachments.empty() || !pass_.desc.color_attachments[0].view
                   ? Extent3d{}
                   : pass_.desc.color_attachments[0].view->size();
  // Widened to 64 bits: x = 4294967295 with width 1 would wrap to 0 in 32 bits and pass.
  if (uint64_t(x) + width > s.width || uint64_t(y) + height > s.height) {
    fail("scissor rectangle leaves the " + num(s.width) + "x" + num(s.height) + " attachment");
    return;
  }
  pass_.commands.push_back(cmd::SetScissorRect{x, y, width, height});
}

// Tests that a pipeline is set and that each bind group and vertex buffer slot it declares has
// been filled in this pass. Slots stay filled when the pipeline changes, so shared groups need not
// be set again. The argument names the kind of draw in the error text.
bool RenderPassEncoder::draw_ready(const char* what) {
  if (!pipeline_) return fail(std::string(what) + " without a pipeline");
  const auto& d = pipeline_->descriptor();
  const auto& layouts = d.layout->bind_group_layouts();
  for (uint32_t i = 0; i < layouts.size(); ++i) {
    if (i >= groups_set_.size() || !groups_set_[i]) {
      return fail(std::string(what) + " with pipeline " + quoted(d.label) + ": bind group " + num(i) + " is not set");
    }
  }
  for (uint32_t i = 0; i < d.vertex_buffers.size(); ++i) {
    if (i >= vertex_set_.size() || !vertex_set_[i]) {
      return fail(std::string(what) + " with pipeline " + quoted(d.label) + ": vertex buffer " + num(i) +
                  " is not set");
    }
  }
  return true;
}

void RenderPassEncoder::draw(uint32_t vertex_count, uint32_t instance_count, uint32_t first_vertex,
                             uint32_t first_instance) {
  if (!draw_ready("draw")) return;
  pass_.commands.push_back(cmd::Draw{vertex_count, instance_count, first_vertex, first_instance});
}

void RenderPassEncoder::draw_indexed(uint32_t index_count, uint32_t instance_count, uint32_t first_index,
                                     int32_t base_vertex, uint32_t first_instance) {
  if (!draw_ready("indexed draw")) return;
  if (!index_set_) {
    fail("indexed draw without an index buffer");
    return;
  }
  // The end of the index range is computed in 64 bits and compared in bytes. A 12-byte range of
  // 16-bit indices holds 6: a count of 3 from index 3 needs 12 bytes and passes, a count of 4
  // needs 14 and is refused.
  uint64_t index_size = index_format_ == IndexFormat::Uint32 ? 4 : 2;
  if ((uint64_t(first_index) + index_count) * index_size > index_bytes_) {
    fail("indexed draw of " + num(index_count) + " indices from " + num(first_index) + " exceeds the index buffer");
    return;
  }
  pass_.commands.push_back(cmd::DrawIndexed{index_count, instance_count, first_index, base_vertex, first_instance});
}

void RenderPassEncoder::end() {
  if (ended_) {
    fail("ended twice");
    return;
  }
  // Marks the pass as ended so that the destructor stays silent, and reopens the encoder for
  // copies and further passes. The recorded commands then move into the encoder, so nothing may be
  // recorded on this pass afterwards.
  ended_ = true;
  encoder_->pass_open_ = false;
  encoder_->add_pass(std::move(pass_));
}

}  // namespace palvex::gpu
