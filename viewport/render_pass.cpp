/*
 * Builds the GPU objects of the 3-D view and records its frames. Long-lived objects come from
 * create_render_objects, the textures and their bind group from create_render_targets, and
 * ViewportPaintCallback draws with both. Its prepare uploads the uniforms, redraws the scene into
 * an offscreen colour texture unless the scene's key is unchanged, and draws a requested pick into
 * small targets of its own; paint then puts the colour texture into the window. The byte layouts
 * written here must agree with the WGSL sources, and the items' dynamic offsets with the instance
 * stride.
 */
#include "viewport/render_pass.h"

#include "viewport/shaders.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace palvex::viewport {

namespace {

template <typename T>
void put(std::byte* out, const T& value) {
  std::memcpy(out, &value, sizeof value);
}

void put_vec4(std::byte* out, const std::array<float, 3>& v, float w) {
  const float f[4] = {v[0], v[1], v[2], w};
  std::memcpy(out, f, sizeof f);
}

// Stride 24 is two packed triples of floats, the second at byte 12; triad_vertex_bytes packs a
// position and a colour to fit it.
gpu::VertexBufferLayout mesh_vertex_layout() {
  return {24, gpu::VertexStepMode::Vertex,
          {{gpu::VertexFormat::Float32x3, 0, 0}, {gpu::VertexFormat::Float32x3, 12, 1}}};
}

// Stride 16 is a float triple and a 32-bit integer. Pick meshes are drawn without an index buffer,
// three vertices to a triangle, so triangles share no vertex and each can carry a value of its
// own.
gpu::VertexBufferLayout pick_vertex_layout() {
  return {16, gpu::VertexStepMode::Vertex, {{gpu::VertexFormat::Float32x3, 0, 0}, {gpu::VertexFormat::Uint32, 12, 1}}};
}

gpu::BindGroupRef model_bind_group(gpu::Device& device, const RenderObjects& o) {
  gpu::BindGroupEntry e;
  e.binding = 0;
  e.buffer = o.model_uniforms;
  e.offset = 0;
  // The binding spans one record, not the whole buffer, because the dynamic offset slides it along
  // and its end must stay inside the buffer.
  e.size = INSTANCE_RECORD_BYTES;
  return device.create_bind_group({"palvex-viewport model bind group", o.model_layout, {e}});
}

// One WGSL module serves both stages, so the source must hold a vertex and a fragment entry point.
// An empty `depth` gives a pipeline for passes without a depth attachment.
gpu::RenderPipelineRef make_pipeline(gpu::Device& device, const std::string& label,
                                     const std::vector<gpu::BindGroupLayoutRef>& layouts, std::string_view wgsl,
                                     std::vector<gpu::VertexBufferLayout> vertex_buffers,
                                     gpu::PrimitiveTopology topology, gpu::ColorTargetState target,
                                     std::optional<gpu::DepthStencilState> depth) {
  auto module = device.create_shader_module(label, std::string(wgsl));
  auto layout = device.create_pipeline_layout({label, layouts});
  gpu::RenderPipelineDescriptor d;
  d.label = label;
  d.layout = layout;
  d.vertex_module = module;
  d.fragment_module = module;
  d.vertex_buffers = std::move(vertex_buffers);
  d.primitive.topology = topology;
  d.depth_stencil = depth;
  d.targets = {target};
  return device.create_render_pipeline(d);
}

}  // namespace

// Dynamic offsets must be multiples of the device's alignment: an 80-byte record at alignment 256
// takes 256. An alignment of 0 counts as 1 and leaves the size as it is.
uint32_t instance_stride(uint32_t alignment) {
  return uint32_t(gpu::align_up(INSTANCE_RECORD_BYTES, alignment == 0 ? 1 : alignment));
}

// Growing to powers of two keeps reallocations rare: with a capacity of 64, any count from 65 to
// 128 gives 128. The capacity never shrinks.
uint32_t grown_capacity(uint32_t capacity, uint32_t count) {
  if (count <= capacity) return capacity;
  uint32_t c = 1;
  while (c < count) c *= 2;
  return c;
}

// The two matrices take bytes 0 to 127, four vec4 the next 64, and the last vec4 starts at 192
// with the flags as 1 or 0, so the block needs 208 bytes. The eye has w = 1 as a point, the
// directions w = 0.
std::array<std::byte, BACKGROUND_UNIFORM_BYTES> background_uniform_bytes(const FrameCamera& c) {
  std::array<std::byte, BACKGROUND_UNIFORM_BYTES> out{};
  put(out.data(), c.view_proj.m);
  put(out.data() + 64, inverse_or_identity(c.view_proj).m);
  put_vec4(out.data() + 128, c.eye, 1.0f);
  put_vec4(out.data() + 144, c.up, 0.0f);
  put_vec4(out.data() + 160, c.right, 0.0f);
  put_vec4(out.data() + 176, c.forward, 0.0f);
  const float params[4] = {c.orthographic ? 1.0f : 0.0f, c.aspect, c.dark_mode ? 1.0f : 0.0f, 0.0f};
  std::memcpy(out.data() + 192, params, sizeof params);
  return out;
}

// Record i starts at i × stride, with the matrix in 64 bytes and the colour in the next 16: at
// stride 256, record 2 has its colour at byte 576. The stride must be at least 80; the gap between
// records stays zero.
std::vector<std::byte> instance_record_bytes(const std::vector<InstanceRecord>& records, uint32_t stride) {
  std::vector<std::byte> out(records.size() * size_t(stride), std::byte{0});
  for (size_t i = 0; i < records.size(); ++i) {
    float model[16];
    for (int k = 0; k < 16; ++k) model[k] = float(records[i].model[k]);
    std::memcpy(out.data() + i * stride, model, sizeof model);
    std::memcpy(out.data() + i * stride + 64, records[i].color.data(), 16);
  }
  return out;
}

// Six vertices of six floats make 36 × 4 = 144 bytes. Each axis is a line from the origin to 1
// with the same colour at both ends, in the order the line-list axes pipeline reads them.
std::array<std::byte, 144> triad_vertex_bytes() {
  const float v[36] = {
      0, 0, 0, 0.9f,  0.25f, 0.25f, 1, 0, 0, 0.9f,  0.25f, 0.25f,  // x
      0, 0, 0, 0.35f, 0.85f, 0.35f, 0, 1, 0, 0.35f, 0.85f, 0.35f,  // y
      0, 0, 0, 0.3f,  0.55f, 0.95f, 0, 0, 1, 0.3f,  0.55f, 0.95f,  // z
  };
  std::array<std::byte, 144> out{};
  std::memcpy(out.data(), v, sizeof v);
  return out;
}

// Places the triad at the bottom left with a margin of 10: 800 × 600 gives size 90 at y 500, 100 ×
// 60 gives size 30 at y 20. A size of 0 is raised to 1 so that the viewport is never empty.
PixelRect triad_rect(uint32_t width, uint32_t height) {
  uint32_t s = std::min({90u, width / 2, height / 2});
  uint32_t y = height > s + 10 ? height - s - 10 : 0;
  return PixelRect{10, y, std::max(s, 1u), std::max(s, 1u)};
}

// Depth is written and tested with Less, so the nearest surface wins whatever order the meshes
// come in. There is no blending, which an integer target such as the pick ids could not take.
gpu::RenderPipelineRef create_opaque_pipeline(gpu::Device& device, const std::string& label,
                                              const std::vector<gpu::BindGroupLayoutRef>& layouts,
                                              std::string_view wgsl, const gpu::VertexBufferLayout& vertex_layout,
                                              gpu::TextureFormat color_format) {
  return make_pipeline(device, label, layouts, wgsl, {vertex_layout}, gpu::PrimitiveTopology::TriangleList,
                       gpu::ColorTargetState{color_format, std::nullopt, gpu::ColorWrite::All},
                       gpu::DepthStencilState{gpu::TextureFormat::Depth32Float, true, gpu::CompareFunction::Less});
}

// Depth is tested but not written, so translucent surfaces do not hide one another. LessEqual
// matters to the highlights: they draw a mesh again at the depth its opaque draw stored, which
// Less would reject.
gpu::RenderPipelineRef create_translucent_pipeline(gpu::Device& device, const std::string& label,
                                                   const std::vector<gpu::BindGroupLayoutRef>& layouts,
                                                   std::string_view wgsl, gpu::TextureFormat color_format) {
  return make_pipeline(
      device, label, layouts, wgsl, {mesh_vertex_layout()}, gpu::PrimitiveTopology::TriangleList,
      gpu::ColorTargetState{color_format, gpu::BlendState::alpha_blending(), gpu::ColorWrite::All},
      gpu::DepthStencilState{gpu::TextureFormat::Depth32Float, false, gpu::CompareFunction::LessEqual});
}

RenderObjects create_render_objects(gpu::Device& device, gpu::TextureFormat target_format) {
  using gpu::BufferUsage;
  RenderObjects o;
  o.target_format = target_format;
  o.instance_stride = instance_stride(device.limits().min_uniform_buffer_offset_alignment);
  o.instance_capacity = INITIAL_INSTANCE_CAPACITY;

  o.uniforms = device.create_buffer(
      {"palvex-viewport uniforms", BACKGROUND_UNIFORM_BYTES, BufferUsage::Uniform | BufferUsage::CopyDst});
  gpu::BindGroupLayoutEntry uniform_entry;
  uniform_entry.binding = 0;
  uniform_entry.visibility = gpu::ShaderStage::Vertex | gpu::ShaderStage::Fragment;
  // The camera, pick and axes buffers differ in size but share this layout, so group 0 has the
  // same shape in every pipeline built on it.
  o.uniform_layout = device.create_bind_group_layout({"palvex-viewport uniform layout", {uniform_entry}});
  gpu::BindGroupEntry ue;
  ue.binding = 0;
  ue.buffer = o.uniforms;
  o.uniform_bind_group = device.create_bind_group({"palvex-viewport uniform bind group", o.uniform_layout, {ue}});
  // Kept apart from `uniforms` because the scene pass is submitted after the pick matrix is
  // written: in a shared buffer that matrix would replace the scene's camera.
  o.pick_uniforms = device.create_buffer(
      {"palvex-viewport pick uniforms", sizeof(Mat4f::m), BufferUsage::Uniform | BufferUsage::CopyDst});
  gpu::BindGroupEntry pe = ue;
  pe.buffer = o.pick_uniforms;
  o.pick_uniform_bind_group =
      device.create_bind_group({"palvex-viewport pick uniform bind group", o.uniform_layout, {pe}});

  gpu::BindGroupLayoutEntry model_entry = uniform_entry;
  model_entry.has_dynamic_offset = true;
  model_entry.min_binding_size = INSTANCE_RECORD_BYTES;
  o.model_layout = device.create_bind_group_layout({"palvex-viewport model layout", {model_entry}});
  o.model_uniforms = device.create_buffer({"palvex-viewport model uniforms",
                                           uint64_t(INITIAL_INSTANCE_CAPACITY) * o.instance_stride,
                                           BufferUsage::Uniform | BufferUsage::CopyDst});
  o.model_bind_group = model_bind_group(device, o);

  const std::vector<gpu::BindGroupLayoutRef> uniform_only{o.uniform_layout};
  const std::vector<gpu::BindGroupLayoutRef> with_model{o.uniform_layout, o.model_layout};
  // Always without depth writes: the background passes everywhere and leaves the depth buffer
  // untouched for the meshes that follow. With no vertex buffers, the shader has to make its own
  // positions.
  o.background_pipeline =
      make_pipeline(device, "palvex-viewport background pipeline", uniform_only, BACKGROUND_WGSL, {},
                    gpu::PrimitiveTopology::TriangleList, gpu::ColorTargetState{target_format, std::nullopt},
                    gpu::DepthStencilState{gpu::TextureFormat::Depth32Float, false, gpu::CompareFunction::Always});
  o.scene_pipeline = create_opaque_pipeline(device, "palvex-viewport scene pipeline", with_model, SCENE_WGSL,
                                            mesh_vertex_layout(), target_format);
  o.translucent_pipeline =
      create_translucent_pipeline(device, "palvex-viewport translucent pipeline", with_model, SCENE_WGSL, target_format);
  o.pick_pipeline = create_opaque_pipeline(device, "palvex-viewport pick pipeline", with_model, PICK_WGSL,
                                           pick_vertex_layout(), gpu::TextureFormat::R32Uint);
  o.hover_pipeline =
      create_translucent_pipeline(device, "palvex-viewport hover pipeline", with_model, HOVER_WGSL, target_format);
  o.select_pipeline =
      create_translucent_pipeline(device, "palvex-viewport select pipeline", with_model, SELECT_WGSL, target_format);

  o.axes_uniforms = device.create_buffer(
      {"palvex-viewport axes uniforms", AXES_UNIFORM_BYTES, BufferUsage::Uniform | BufferUsage::CopyDst});
  gpu::BindGroupEntry ae;
  ae.binding = 0;
  ae.buffer = o.axes_uniforms;
  o.axes_bind_group = device.create_bind_group({"palvex-viewport axes uniform bind group", o.uniform_layout, {ae}});
  // Depth is ignored so that no mesh hides the triad, but the format must still be named because
  // the triad is drawn in the scene pass, which has a depth attachment.
  o.axes_pipeline =
      make_pipeline(device, "palvex-viewport axes pipeline", uniform_only, AXES_WGSL, {mesh_vertex_layout()},
                    gpu::PrimitiveTopology::LineList, gpu::ColorTargetState{target_format, std::nullopt},
                    gpu::DepthStencilState{gpu::TextureFormat::Depth32Float, false, gpu::CompareFunction::Always});
  const auto triad = triad_vertex_bytes();
  o.triad = device.create_buffer_init("palvex-viewport axes triad", BufferUsage::Vertex, triad);

  gpu::BindGroupLayoutEntry tex_entry;
  tex_entry.binding = 0;
  tex_entry.visibility = gpu::ShaderStage::Fragment;
  tex_entry.type = gpu::BindingType::Texture;
  gpu::BindGroupLayoutEntry sampler_entry;
  sampler_entry.binding = 1;
  sampler_entry.visibility = gpu::ShaderStage::Fragment;
  sampler_entry.type = gpu::BindingType::Sampler;
  o.blit_layout = device.create_bind_group_layout({"palvex-viewport blit layout", {tex_entry, sampler_entry}});
  o.blit_pipeline_layout = device.create_pipeline_layout({"palvex-viewport blit pipeline layout", {o.blit_layout}});
  o.blit_shader = device.create_shader_module("palvex-viewport blit shader", std::string(BLIT_WGSL));
  gpu::RenderPipelineDescriptor blit;
  blit.label = "palvex-viewport blit pipeline";
  blit.layout = o.blit_pipeline_layout;
  blit.vertex_module = o.blit_shader;
  blit.fragment_module = o.blit_shader;
  // This pipeline runs in the window's pass, so the window surface must have target_format too;
  // that pass has no depth attachment, hence no depth state.
  blit.targets = {gpu::ColorTargetState{target_format, std::nullopt}};
  o.blit_pipeline = device.create_render_pipeline(blit);
  gpu::SamplerDescriptor sampler;
  sampler.label = "palvex-viewport blit sampler";
  o.blit_sampler = device.create_sampler(sampler);
  return o;
}

// The old bind group refers to the old buffer, so both are replaced together. Records are not
// carried over, since prepare uploads them again. The new bind group also changes the scene key,
// which forces a redraw.
void replace_model_uniforms(gpu::Device& device, RenderObjects& o, uint32_t capacity) {
  o.model_uniforms = device.create_buffer({"palvex-viewport model uniforms", uint64_t(capacity) * o.instance_stride,
                                           gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
  o.model_bind_group = model_bind_group(device, o);
  o.instance_capacity = capacity;
}

// Needed again for each new size; the blit bind group holds the colour view and has to be rebuilt
// with it. The pick textures stay PICK_WINDOW_MAX texels square at every size, because the pick
// projection is cropped to the window.
RenderTargets create_render_targets(gpu::Device& device, const RenderObjects& o, uint32_t width, uint32_t height) {
  using gpu::TextureUsage;
  RenderTargets t;
  t.width = width;
  t.height = height;
  const gpu::Extent3d size{width, height, 1};
  t.color = device.create_texture({"palvex-viewport color", size, o.target_format,
                                   TextureUsage::RenderAttachment | TextureUsage::TextureBinding});
  t.depth = device.create_texture(
      {"palvex-viewport depth", size, gpu::TextureFormat::Depth32Float, TextureUsage::RenderAttachment});
  t.color_view = t.color ? t.color->create_view() : nullptr;
  t.depth_view = t.depth ? t.depth->create_view() : nullptr;
  gpu::BindGroupEntry tex;
  tex.binding = 0;
  tex.texture_view = t.color_view;
  gpu::BindGroupEntry smp;
  smp.binding = 1;
  smp.sampler = o.blit_sampler;
  t.blit_bind_group = device.create_bind_group({"palvex-viewport blit bind group", o.blit_layout, {tex, smp}});
  const gpu::Extent3d pick_size{PICK_WINDOW_MAX, PICK_WINDOW_MAX, 1};
  t.pick_ids = device.create_texture({"palvex-viewport pick ids", pick_size, gpu::TextureFormat::R32Uint,
                                      TextureUsage::RenderAttachment | TextureUsage::CopySrc});
  t.pick_depth = device.create_texture(
      {"palvex-viewport pick depth", pick_size, gpu::TextureFormat::Depth32Float, TextureUsage::RenderAttachment});
  t.pick_ids_view = t.pick_ids ? t.pick_ids->create_view() : nullptr;
  t.pick_depth_view = t.pick_depth ? t.pick_depth->create_view() : nullptr;
  return t;
}

ViewportPaintCallback::ViewportPaintCallback(const RenderObjects& objects, const RenderTargets& targets)
    : objects_(objects), targets_(targets) {}

void ViewportPaintCallback::draw_mesh(gpu::RenderPassEncoder& pass, const DrawItem& item) const {
  pass.set_bind_group(0, objects_.uniform_bind_group);
  pass.set_bind_group(1, objects_.model_bind_group, {item.dynamic_offset});
  pass.set_vertex_buffer(0, item.vertices);
  pass.set_index_buffer(item.indices, gpu::IndexFormat::Uint32);
  pass.draw_indexed(item.index_count, 1, 0, 0, 0);
}

// A per-frame input that record_scene_pass draws from has to be in the key, or a change to it
// would leave the old picture on the screen.
ScenePassKey ViewportPaintCallback::scene_key() const {
  ScenePassKey key;
  key.color = targets_.color_view;
  key.depth = targets_.depth_view;
  key.model_bind_group = objects_.model_bind_group;
  key.background = background;
  key.axes_view_proj = axes_view_proj;
  key.instance_records = instance_records;
  key.items = items;
  // These fields matter to the pick pass alone; neutral values keep a pick from forcing a redraw
  // of the scene.
  for (DrawItem& item : key.items) {
    item.pick_vertices = nullptr;
    item.triangle_count = 0;
    item.in_pick_window = true;
  }
  key.hover_item = hover_item;
  key.selection_item = selection_item;
  key.triad = triad;
  key.dark_mode = dark_mode;
  return key;
}

void ViewportPaintCallback::record_scene_pass(gpu::CommandEncoder& encoder) const {
  gpu::RenderPassColorAttachment color;
  color.view = targets_.color_view;
  color.clear_value = dark_mode ? DARK_CLEAR : LIGHT_CLEAR;
  gpu::RenderPassDepthStencilAttachment depth;
  depth.view = targets_.depth_view;
  {
    auto pass = encoder.begin_render_pass({"palvex-viewport scene pass", {color}, depth});
    pass.set_pipeline(objects_.background_pipeline);
    pass.set_bind_group(0, objects_.uniform_bind_group);
    pass.draw(3);

    bool pipeline_set = false;
    for (const auto& item : items) {
      if (item.collision) continue;
      if (!pipeline_set) pass.set_pipeline(objects_.scene_pipeline);
      pipeline_set = true;
      draw_mesh(pass, item);
    }
    // Collision geometry after every opaque mesh, so it never hides what lies behind it.
    pipeline_set = false;
    for (const auto& item : items) {
      if (!item.collision) continue;
      if (!pipeline_set) pass.set_pipeline(objects_.translucent_pipeline);
      pipeline_set = true;
      draw_mesh(pass, item);
    }
    // An index past the end is ignored. Hover comes before selection, so an item that is both gets
    // the selection blended on top.
    if (hover_item && *hover_item < items.size()) {
      pass.set_pipeline(objects_.hover_pipeline);
      draw_mesh(pass, items[*hover_item]);
    }
    if (selection_item && *selection_item < items.size()) {
      pass.set_pipeline(objects_.select_pipeline);
      draw_mesh(pass, items[*selection_item]);
    }
    // The viewport stays changed until the pass ends, so the triad must come last; a mesh drawn
    // after it would shrink into the corner.
    pass.set_viewport(float(triad.x), float(triad.y), float(triad.width), float(triad.height), 0.0f, 1.0f);
    pass.set_pipeline(objects_.axes_pipeline);
    pass.set_bind_group(0, objects_.axes_bind_group);
    pass.set_vertex_buffer(0, objects_.triad);
    pass.draw(TRIAD_VERTEX_COUNT);
    pass.end();
  }
}

std::vector<gpu::CommandBuffer> ViewportPaintCallback::prepare(gpu::Device& device, gpu::Queue& queue,
                                                               gpu::CommandEncoder& encoder) {
  // Queue writes take effect before command buffers submitted afterwards, so these uploads reach
  // both the pick submitted below and the shared encoder submitted later.
  queue.write_buffer(objects_.uniforms, 0, background);
  queue.write_buffer(objects_.axes_uniforms, 0, std::as_bytes(std::span(axes_view_proj.m)));
  if (!items.empty()) queue.write_buffer(objects_.model_uniforms, 0, instance_records);

  ScenePassKey key = scene_key();
  // Without last_scene there is nothing to compare and the scene is drawn every time. With an
  // equal key the colour texture still holds the right picture, and paint shows it again.
  kept_scene_ = last_scene && *last_scene == key;
  if (!kept_scene_) {
    record_scene_pass(encoder);
    if (last_scene) *last_scene = std::move(key);
  }

  if (pick) {
    const PickWindow& win = pick->window;
    // The crop stands on the left, so it acts after the view projection, on clip coordinates.
    const Mat4f pick_view_proj = pick_window_crop(win, targets_.width, targets_.height) * view_proj;
    queue.write_buffer(objects_.pick_uniforms, 0, std::as_bytes(std::span(pick_view_proj.m)));
    // The pick needs its own encoder: the shared one is submitted after prepare returns, but the
    // mapping must be requested after its copy has been submitted.
    auto pick_encoder = device.create_command_encoder("palvex-viewport pick encoder");
    gpu::RenderPassColorAttachment ids;
    ids.view = targets_.pick_ids_view;
    ids.clear_uint = 0;
    gpu::RenderPassDepthStencilAttachment pick_depth;
    pick_depth.view = targets_.pick_depth_view;
    {
      auto pass = pick_encoder.begin_render_pass({"palvex-viewport pick pass", {ids}, pick_depth});
      pass.set_pipeline(objects_.pick_pipeline);
      // A window at the view's edge is smaller than the targets: the scissor keeps the rest out.
      pass.set_scissor_rect(0, 0, win.width, win.height);
      for (const auto& item : items) {
        if (item.collision || !item.in_pick_window) continue;  // collision geometry is never pickable
        pass.set_bind_group(0, objects_.pick_uniform_bind_group);
        pass.set_bind_group(1, objects_.model_bind_group, {item.dynamic_offset});
        pass.set_vertex_buffer(0, item.pick_vertices);
        pass.draw(3 * item.triangle_count);
      }
      pass.end();
    }
    // Rows lie PICK_ROW_PITCH bytes apart in the buffer, the same pitch on_mapped reads with.
    pick_encoder.copy_texture_to_buffer({targets_.pick_ids, 0, {0, 0, 0}},
                                        {pick->readback, 0, PICK_ROW_PITCH, win.height}, {win.width, win.height, 1});
    queue.submit({pick_encoder.finish()});
    map_pick_readback(*pick);
  }
  return {};
}

// Draws the offscreen picture over the current viewport. draw_callback has already set the
// viewport and scissor, so nothing here depends on where the shape lies.
void ViewportPaintCallback::paint(gpu::RenderPassEncoder& pass) {
  pass.set_pipeline(objects_.blit_pipeline);
  pass.set_bind_group(0, targets_.blit_bind_group);
  pass.draw(3);
}

}  // namespace palvex::viewport
