// The GL back end's own data: the GL objects behind each layer object and the device's state
// between submissions. Shared by gl_device.cpp (objects, mapping) and gl_commands.cpp (replay).
#pragma once

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include "gpu/gl_device.h"
#include "gpu/wgsl.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace palvex::gpu::gl {

// GL binding points and texture units per bind group: group g, binding b uses g * 8 + b, which
// keeps four groups within GL 3.3's 36 uniform buffer bindings and 48 texture units.
inline constexpr uint32_t BINDINGS_PER_GROUP = 8;
inline constexpr uint32_t MAX_GROUPS = 4;
// GL 3.3 promises 16 vertex attributes.
inline constexpr uint32_t MAX_VERTEX_LOCATIONS = 16;
// The vertices a pass draws between two flushes: a few pieces for a large scene, so that a
// rasterizer working beside the caller begins early without reloading its targets for every
// small draw.
inline constexpr uint64_t FLUSH_VERTICES = 32768;
inline constexpr const char* FLIP_Y_UNIFORM = "palvex_flip_y";

// Framebuffer objects for the attachment sets in use, keyed by the textures' serial numbers
// (GL names are reused after deletion, serials are not). A texture's destruction drops the
// framebuffers it is part of.
class FramebufferCache {
 public:
  ~FramebufferCache();
  // key: colour serials in attachment order, then the depth serial or 0.
  GLuint find(const std::vector<uint64_t>& key) const;
  void add(std::vector<uint64_t> key, GLuint framebuffer) { framebuffers_.emplace(std::move(key), framebuffer); }
  void forget(uint64_t serial);

 private:
  std::map<std::vector<uint64_t>, GLuint> framebuffers_;
};

struct GlBuffer final : NativeObject {
  GLuint name = 0;
  ~GlBuffer() override { glDeleteBuffers(1, &name); }
};

// The storage of a texture is made, zeroed as WebGPU's textures start, when the texture is
// first drawn into, sampled or copied from: a view's targets include the pick pass's, which many
// sessions never draw, and the driver's allocation of each is a large share of the first frame.
struct GlTexture final : NativeObject {
  GLuint name = 0;
  uint64_t serial = 0;
  std::weak_ptr<FramebufferCache> framebuffers;
  GLint internal_format = 0;
  GLenum format = 0, type = 0;
  GLsizei width = 0, height = 0;
  uint32_t texel_bytes = 0;
  // Whether glClearTexImage can zero the storage (else zeros are uploaded).
  bool clear_texture = false;
  mutable bool allocated = false;
  ~GlTexture() override;
  // Makes the zeroed storage unless it is already made; the 2-D texture binding is kept.
  void ensure_storage() const;
};

struct GlSampler final : NativeObject {
  GLuint name = 0;
  ~GlSampler() override { glDeleteSamplers(1, &name); }
};

// One linked program: a module's vertex and fragment entry points.
struct GlProgram {
  GLuint name = 0;
  GlslProgram glsl;
  GLint flip_y_location = -1;
  ~GlProgram() { glDeleteProgram(name); }
};

// The programs linked from one module, per (vertex entry, fragment entry).
struct GlShaderModule final : NativeObject {
  std::map<std::pair<std::string, std::string>, std::shared_ptr<GlProgram>> programs;
};

struct GlAttribute {
  GLuint location = 0;
  GLint components = 0;
  bool integer = false;
  uint64_t offset = 0;
};
struct GlVertexBuffer {
  GLsizei stride = 0;
  bool per_instance = false;
  std::vector<GlAttribute> attributes;
};
// A texture unit and the bind group entry of the sampler that filters it.
struct GlSamplerUnit {
  GLuint unit = 0;
  uint32_t group = 0;
  uint32_t binding = 0;
};

struct GlPipeline final : NativeObject {
  std::shared_ptr<GlProgram> program;
  std::vector<GlVertexBuffer> vertex_buffers;
  std::vector<GlSamplerUnit> sampler_units;
  GLenum mode = GL_TRIANGLES;
  bool front_ccw = true;
  GLenum cull_face = 0;  // 0: no culling
  bool depth_test = false;
  bool depth_write = false;
  GLenum depth_func = GL_ALWAYS;
  bool blend = false;
  GLenum blend_src_rgb = GL_ONE, blend_dst_rgb = GL_ZERO, blend_src_alpha = GL_ONE, blend_dst_alpha = GL_ZERO;
  GLenum blend_op_rgb = GL_FUNC_ADD, blend_op_alpha = GL_FUNC_ADD;
  std::vector<std::array<GLboolean, 4>> write_masks;  // per colour target
};

// A mapped read in flight: the buffer and the fence after the work it waits for.
struct PendingMap {
  std::weak_ptr<Buffer> buffer;
  GLsync fence = nullptr;
};

}  // namespace palvex::gpu::gl

namespace palvex::gpu {

struct GlDevice::Internal {
  GLuint vertex_array = 0;
  // The programs linked so far per (WGSL text, vertex entry, fragment entry), while a module or
  // pipeline holds them: modules of one text share a program instead of compiling it again.
  std::map<std::tuple<std::string, std::string, std::string>, std::weak_ptr<gl::GlProgram>> programs;
  std::shared_ptr<gl::FramebufferCache> framebuffers = std::make_shared<gl::FramebufferCache>();
  uint64_t next_texture_serial = 1;
  // glClearTexImage (GL 4.4 or ARB_clear_texture) zeroes new textures without an upload.
  bool clear_texture = false;
  std::vector<gl::PendingMap> pending;
  // Vertex attribute arrays enabled on `vertex_array`, as a bit per location.
  uint32_t enabled_attributes = 0;
};

namespace gl {
// Replays one command buffer (gl_commands.cpp).
void execute(Device& device, GlDevice::Internal& state, const CommandBuffer& buffer);
// The framebuffer with these attachments, made and cached on first use; 0 with an error text
// in `error` when GL cannot render to them.
GLuint framebuffer_for(GlDevice::Internal& state, const std::vector<const Texture*>& colors, const Texture* depth,
                       std::string& error);
}  // namespace gl

}  // namespace palvex::gpu
