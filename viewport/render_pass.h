// The viewport's GPU objects, offscreen targets and per-frame paint callback.
//
// `create_render_objects` makes the long-lived buffers, layouts, bind groups, the eight
// pipelines and the sampler once; `create_render_targets` makes the colour, depth, pick-id and
// pick-depth targets of one view size. Each frame the widget fills a `ViewportPaintCallback`:
// its `prepare` writes the frame's uniforms and records the scene pass (background, opaque
// meshes, translucent collision meshes, hover and selection washes, the corner axes triad) and,
// when a pick was asked for, records and submits the pick pass with its read-back; its `paint`
// blits the colour target into the view. Every GPU object carries a "palvex-viewport" label.
#pragma once

#include "base/math.h"
#include "gpu/gpu.h"
#include "viewport/math_f32.h"
#include "viewport/paint_callback.h"
#include "viewport/picking.h"

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace palvex::viewport {

inline constexpr uint32_t INSTANCE_RECORD_BYTES = 80;
inline constexpr uint32_t INITIAL_INSTANCE_CAPACITY = 16;
inline constexpr uint32_t BACKGROUND_UNIFORM_BYTES = 208;
inline constexpr uint32_t AXES_UNIFORM_BYTES = 64;
inline constexpr uint32_t TRIAD_VERTEX_COUNT = 6;
inline constexpr gpu::Color DARK_CLEAR{0.09, 0.1, 0.12, 1.0};
inline constexpr gpu::Color LIGHT_CLEAR{0.88, 0.9, 0.92, 1.0};

// The byte distance of instance records: the smallest multiple of the uniform offset alignment
// (0 counts as 1) that holds one 80-byte record.
uint32_t instance_stride(uint32_t alignment);
// The model-uniform capacity for `count` visible instances: unchanged while it suffices, else the
// smallest power of two at or above the count.
uint32_t grown_capacity(uint32_t capacity, uint32_t count);

// What the background and the scene need of the camera this frame.
struct FrameCamera {
  Mat4f view_proj{};
  std::array<float, 3> eye{}, up{}, right{}, forward{};
  bool orthographic = false;
  float aspect = 1.0f;
  bool dark_mode = false;
};
// The 208 bytes of the background uniforms: view_proj, its inverse, eye (w 1), up, right,
// forward (w 0), and (is_ortho, aspect, is_dark_mode, 0).
std::array<std::byte, BACKGROUND_UNIFORM_BYTES> background_uniform_bytes(const FrameCamera& camera);

// One 80-byte instance record (model matrix as f32, colour) per instance at `stride` bytes; the
// bytes between records are zero.
struct InstanceRecord {
  Mat4 model{};
  std::array<float, 4> color{};
};
std::vector<std::byte> instance_record_bytes(const std::vector<InstanceRecord>& records, uint32_t stride);

// The triad's six vertices (position, colour; 24 bytes each): red x, green y, blue z.
std::array<std::byte, 144> triad_vertex_bytes();

// Objects made once by `Viewport::new`.
struct RenderObjects {
  gpu::TextureFormat target_format = gpu::TextureFormat::Rgba8Unorm;
  gpu::BufferRef uniforms;
  gpu::BindGroupLayoutRef uniform_layout;
  gpu::BindGroupRef uniform_bind_group;
  // The pick pass's projection, cropped to its read window (`pick_window_crop`).
  gpu::BufferRef pick_uniforms;
  gpu::BindGroupRef pick_uniform_bind_group;
  gpu::BindGroupLayoutRef model_layout;
  gpu::BufferRef model_uniforms;
  gpu::BindGroupRef model_bind_group;
  gpu::RenderPipelineRef background_pipeline, scene_pipeline, translucent_pipeline, pick_pipeline, hover_pipeline,
      select_pipeline;
  gpu::BufferRef axes_uniforms;
  gpu::BindGroupRef axes_bind_group;
  gpu::RenderPipelineRef axes_pipeline;
  gpu::BufferRef triad;
  gpu::BindGroupLayoutRef blit_layout;
  gpu::PipelineLayoutRef blit_pipeline_layout;
  gpu::ShaderModuleRef blit_shader;
  gpu::RenderPipelineRef blit_pipeline;
  gpu::SamplerRef blit_sampler;
  uint32_t instance_stride = 256;
  uint32_t instance_capacity = INITIAL_INSTANCE_CAPACITY;
};
RenderObjects create_render_objects(gpu::Device& device, gpu::TextureFormat target_format);
// Replaces the model uniforms buffer and its bind group (same labels and layout) by one of
// `capacity` records.
void replace_model_uniforms(gpu::Device& device, RenderObjects& objects, uint32_t capacity);

// The mesh and pick pipelines, built from WGSL under one label for the module, the layout and
// the pipeline.
gpu::RenderPipelineRef create_opaque_pipeline(gpu::Device& device, const std::string& label,
                                              const std::vector<gpu::BindGroupLayoutRef>& layouts,
                                              std::string_view wgsl, const gpu::VertexBufferLayout& vertex_layout,
                                              gpu::TextureFormat color_format);
gpu::RenderPipelineRef create_translucent_pipeline(gpu::Device& device, const std::string& label,
                                                   const std::vector<gpu::BindGroupLayoutRef>& layouts,
                                                   std::string_view wgsl, gpu::TextureFormat color_format);

// The offscreen targets of one view size. The pick targets are a PICK_WINDOW_MAX square: the
// pick pass draws only its read window, moved into them.
struct RenderTargets {
  uint32_t width = 0, height = 0;
  gpu::TextureRef color, depth, pick_ids, pick_depth;
  gpu::TextureViewRef color_view, depth_view, pick_ids_view, pick_depth_view;
  gpu::BindGroupRef blit_bind_group;
};
RenderTargets create_render_targets(gpu::Device& device, const RenderObjects& objects, uint32_t width,
                                    uint32_t height);

// One visible instance of the frame, in scene order.
struct DrawItem {
  gpu::BufferRef vertices, indices, pick_vertices;
  uint32_t dynamic_offset = 0;
  uint32_t index_count = 0;
  uint32_t triangle_count = 0;
  bool collision = false;
  // Whether the instance's projected bounds reach the pick window; the pick pass draws only
  // those (the result is the same, the work much smaller).
  bool in_pick_window = true;
  bool operator==(const DrawItem&) const = default;
};

// Corner rectangle of the triad in pixels.
struct PixelRect {
  uint32_t x = 0, y = 0, width = 1, height = 1;
  bool operator==(const PixelRect&) const = default;
};
// The triad's corner: s = min(90, W / 2, H / 2), 10 pixels from the bottom-left corner.
PixelRect triad_rect(uint32_t width, uint32_t height);

// What a scene pass draws into the colour target, from the frame's callback: the targets, the
// uniform bytes, the draw items with their buffers, the hover and selection washes, the triad and
// the clear colour. A pass with the same key draws the same pixels. It holds the buffers and
// views it names, so that none of them is freed and another made in its place while it is kept.
struct ScenePassKey {
  gpu::TextureViewRef color, depth;
  gpu::BindGroupRef model_bind_group;
  std::array<std::byte, BACKGROUND_UNIFORM_BYTES> background{};
  Mat4f axes_view_proj{};
  std::vector<std::byte> instance_records;
  std::vector<DrawItem> items;  // without what only the pick pass reads
  std::optional<size_t> hover_item, selection_item;
  PixelRect triad;
  bool dark_mode = false;
  bool operator==(const ScenePassKey&) const = default;
};

// Everything one frame draws, holding the GPU objects it uses until the frame has been drawn.
class ViewportPaintCallback : public PaintCallback {
 public:
  ViewportPaintCallback(const RenderObjects& objects, const RenderTargets& targets);

  std::array<std::byte, BACKGROUND_UNIFORM_BYTES> background{};
  Mat4f axes_view_proj{};
  Mat4f view_proj{};  // the scene's, which the pick pass crops to its window
  std::vector<std::byte> instance_records;
  std::vector<DrawItem> items;
  std::optional<size_t> hover_item, selection_item;
  PixelRect triad;
  std::optional<PickRequest> pick;
  bool dark_mode = false;
  // The scene pass drawn last into the targets, shared by the frames that draw into them. When
  // set, `prepare` records no scene pass for a key equal to it: the colour target still holds
  // that image, and `paint` blits it as it is. Then it holds this frame's key.
  std::shared_ptr<std::optional<ScenePassKey>> last_scene;

  std::vector<gpu::CommandBuffer> prepare(gpu::Device& device, gpu::Queue& queue,
                                          gpu::CommandEncoder& encoder) override;
  void paint(gpu::RenderPassEncoder& pass) override;
  // The scene pass was left out: the colour target holds the image of the frame before.
  bool paints_as_before() const override { return kept_scene_; }

 private:
  void draw_mesh(gpu::RenderPassEncoder& pass, const DrawItem& item) const;
  ScenePassKey scene_key() const;
  void record_scene_pass(gpu::CommandEncoder& encoder) const;
  RenderObjects objects_;  // shared references: replacing them later never touches this frame
  RenderTargets targets_;
  bool kept_scene_ = false;
};

}  // namespace palvex::viewport
