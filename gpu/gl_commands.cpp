// Replay of recorded command buffers on GL. Pass state is set in full at each pass and pipeline,
// so nothing is assumed about what other GL users (the interface renderer) left behind; at the
// end the state they assume is put back.
#include "gpu/gl_internal.h"

#include <cmath>

namespace palvex::gpu::gl {

namespace {

// Gives null both for a null object and for one of another type, so callers test the result once.
// The cast drops const because the objects are reached through const handles.
template <typename T>
T* native_of(const NativeObject* n) {
  return const_cast<T*>(dynamic_cast<const T*>(n));
}

// Falls back to 0, GL's name for "no buffer", when there is no buffer or it has no GL object.
GLuint buffer_name(const Buffer* b) {
  auto* n = b != nullptr ? native_of<GlBuffer>(b->native()) : nullptr;
  return n != nullptr ? n->name : 0;
}
GLuint buffer_name(const BufferRef& b) { return buffer_name(b.get()); }

// The command buffer being replayed keeps what these point at alive.
struct BoundVertexBuffer {
  const Buffer* buffer = nullptr;
  uint64_t offset = 0;
};

// Replays one render pass.
class PassReplay {
 public:
  // Holds references only, so the pass must outlive the replay; execute() uses the object as a
  // temporary for one pass.
  PassReplay(Device& device, GlDevice::Internal& state, const cmd::RenderPass& pass)
      : device_(device), state_(state), pass_(pass) {}

  // A pass whose target cannot be set up is dropped whole: its draws would otherwise land in
  // whatever framebuffer is bound. The type of each command picks the apply() overload.
  void run() {
    if (!begin()) return;
    for (const cmd::PassCommand& c : pass_.commands) {
      std::visit([this](const auto& command) { apply(command); }, c);
    }
  }

 private:
  // Binds the target, does the clears and sets the default viewport. On false no command of the
  // pass may run.
  bool begin() {
    const RenderPassDescriptor& d = pass_.desc;
    // The first colour attachment, or the depth attachment in a depth-only pass, decides the size
    // and whether the pass draws to the window.
    const TextureView* first = !d.color_attachments.empty() ? d.color_attachments[0].view.get()
                               : d.depth_stencil_attachment ? d.depth_stencil_attachment->view.get()
                                                            : nullptr;
    if (first == nullptr) return false;
    const Extent3d size = first->size();
    width_ = int(size.width);
    height_ = int(size.height);
    surface_ = first->is_surface();

    // Name 0 is the window's own framebuffer and stays in use for a surface; textures get a
    // framebuffer from the device's cache.
    GLuint fbo = 0;
    if (!surface_) {
      std::vector<const Texture*> colors;
      for (const RenderPassColorAttachment& a : d.color_attachments) colors.push_back(a.view->texture().get());
      const Texture* depth = d.depth_stencil_attachment ? d.depth_stencil_attachment->view->texture().get() : nullptr;
      std::string error;
      fbo = framebuffer_for(state_, colors, depth, error);
      if (fbo == 0) {
        device_.report_error("render pass \"" + d.label + "\": " + error);
        return false;
      }
    }
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    // Only the window needs this check, as framebuffer_for has already tested the framebuffers it
    // hands out.
    if (surface_ && glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      device_.report_error("render pass \"" + d.label + "\": the window's framebuffer is not complete");
      return false;
    }

    // Clears write every channel of the whole attachment, whatever the last pipeline's masks
    // and the scissor say.
    glDisable(GL_SCISSOR_TEST);
    for (size_t i = 0; i < d.color_attachments.size(); ++i) {
      const RenderPassColorAttachment& a = d.color_attachments[i];
      if (a.load_op != LoadOp::Clear) continue;
      glColorMaski(GLuint(i), GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      // Integer attachments need the unsigned clear call; GL leaves the result of the float one
      // undefined for them.
      if (a.view->format() == TextureFormat::R32Uint) {
        const GLuint value[4] = {a.clear_uint, 0, 0, 0};
        glClearBufferuiv(GL_COLOR, GLint(i), value);
      } else {
        const GLfloat value[4] = {float(a.clear_value.r), float(a.clear_value.g), float(a.clear_value.b),
                                  float(a.clear_value.a)};
        glClearBufferfv(GL_COLOR, GLint(i), value);
      }
    }
    if (d.depth_stencil_attachment && d.depth_stencil_attachment->depth_load_op == LoadOp::Clear) {
      // Depth clears obey the depth mask, which the last pipeline may have left off.
      glDepthMask(GL_TRUE);
      const GLfloat depth = d.depth_stencil_attachment->depth_clear_value;
      glClearBufferfv(GL_DEPTH, 0, &depth);
    }
    // Holds until the pass sets its own viewport. The scissor test is off by now and stays off
    // until a SetScissorRect turns it on.
    glViewport(0, 0, width_, height_);
    glDepthRange(0.0, 1.0);
    return true;
  }

  // GL's first row of a rectangle given from the top: textures keep the top row at GL row 0.
  int gl_y(int y, int h) const { return surface_ ? gl_rows_from_bottom(y, h, height_) : y; }

  void apply(const cmd::SetPipeline& c) {
    // A pipeline without a GL object leaves pipeline_ null, and prepare() then skips the draws
    // that follow.
    pipeline_ = native_of<GlPipeline>(c.pipeline->native());
    if (pipeline_ == nullptr) return;
    const GlPipeline& p = *pipeline_;
    glUseProgram(p.program->name);
    // Texture targets are drawn upside down so that their row 0 is the image top; the mirror
    // turns every triangle's winding around.
    if (p.program->flip_y_location >= 0) glUniform1f(p.program->flip_y_location, surface_ ? 1.0f : -1.0f);
    // Counter-clockwise fronts stay GL_CCW on the window. On a texture the mirrored image turns
    // them, so front_ccw true gives true != true and thus GL_CW.
    glFrontFace(p.front_ccw != !surface_ ? GL_CCW : GL_CW);
    if (p.cull_face != 0) {
      glEnable(GL_CULL_FACE);
      glCullFace(p.cull_face);
    } else {
      glDisable(GL_CULL_FACE);
    }
    if (p.depth_test) {
      glEnable(GL_DEPTH_TEST);
      glDepthFunc(p.depth_func);
      glDepthMask(p.depth_write ? GL_TRUE : GL_FALSE);
    } else {
      // GL writes no depth while the test is off; the mask is cleared as well so that both states
      // agree.
      glDisable(GL_DEPTH_TEST);
      glDepthMask(GL_FALSE);
    }
    if (p.blend) {
      glEnable(GL_BLEND);
      glBlendFuncSeparate(p.blend_src_rgb, p.blend_dst_rgb, p.blend_src_alpha, p.blend_dst_alpha);
      glBlendEquationSeparate(p.blend_op_rgb, p.blend_op_alpha);
    } else {
      glDisable(GL_BLEND);
    }
    for (size_t i = 0; i < p.write_masks.size(); ++i) {
      const auto& m = p.write_masks[i];
      glColorMaski(GLuint(i), m[0], m[1], m[2], m[3]);
    }
    // The new pipeline may read the same buffers with other strides, offsets or locations, so the
    // arrays must be specified again.
    vertex_dirty_ = true;
  }

  // Uniform buffers and textures are bound at once, at slots that depend on group and binding
  // alone and so hold across pipelines. Samplers wait for prepare(), as the program decides which
  // unit each one serves.
  void apply(const cmd::SetBindGroup& c) {
    if (c.index >= MAX_GROUPS || !c.group) return;
    const std::vector<BindGroupLayoutEntry>& layout = c.group->layout()->entries();
    for (const BindGroupLayoutEntry& le : layout) {
      // Dynamic offsets go to the dynamic entries in the order of their binding numbers.
      uint64_t dynamic = 0;
      if (le.type == BindingType::UniformBuffer && le.has_dynamic_offset) {
        size_t index = 0;
        for (const BindGroupLayoutEntry& other : layout) {
          // With dynamic offsets on bindings 0, 2 and 5, binding 5 counts two lower ones and takes
          // dynamic_offsets[2]. The order of the layout's entries does not matter.
          index += other.has_dynamic_offset && other.binding < le.binding ? 1 : 0;
        }
        dynamic = index < c.dynamic_offsets.size() ? c.dynamic_offsets[index] : 0;
      }
      const BindGroupEntry* entry = nullptr;
      for (const BindGroupEntry& e : c.group->entries()) {
        if (e.binding == le.binding) entry = &e;
      }
      if (entry == nullptr || le.binding >= BINDINGS_PER_GROUP) continue;
      // The same formula as in link_program, which points the program's blocks and samplers at
      // these slots; the two must change together.
      const GLuint slot = c.index * BINDINGS_PER_GROUP + le.binding;
      if (le.type == BindingType::UniformBuffer && entry->buffer) {
        // Size 0 means the rest of the buffer: 1024 bytes with an offset of 256 bind 768.
        const uint64_t size = entry->size != 0 ? entry->size : entry->buffer->size() - entry->offset;
        glBindBufferRange(GL_UNIFORM_BUFFER, slot, buffer_name(entry->buffer), GLintptr(entry->offset + dynamic),
                          GLsizeiptr(size));
      } else if (le.type == BindingType::Texture && entry->texture_view && entry->texture_view->texture()) {
        auto* t = native_of<GlTexture>(entry->texture_view->texture()->native());
        // A texture that was never rendered to may have no storage yet; this gives it zeroed
        // texels before it is sampled.
        if (t != nullptr) t->ensure_storage();
        glActiveTexture(GL_TEXTURE0 + slot);
        glBindTexture(GL_TEXTURE_2D, t != nullptr ? t->name : 0);
      }
    }
    // Kept for prepare(), which looks up the samplers in it.
    groups_[c.index] = c.group.get();
  }

  void apply(const cmd::SetVertexBuffer& c) {
    if (c.slot >= vertex_buffers_.size()) vertex_buffers_.resize(c.slot + 1);
    // Only recorded here: GL ties a buffer to an attribute when the pointer is set, and that needs
    // the pipeline's layout.
    vertex_buffers_[c.slot] = {c.buffer.get(), c.offset};
    vertex_dirty_ = true;
  }

  void apply(const cmd::SetIndexBuffer& c) {
    index_buffer_ = c.buffer.get();
    index_format_ = c.format;
    index_offset_ = c.offset;
    index_dirty_ = true;
  }

  void apply(const cmd::SetViewport& c) {
    // GL's viewport takes whole pixels, so the edges are rounded to the nearest: x 10.6 becomes
    // 11.
    const int x = int(std::lround(c.x)), y = int(std::lround(c.y));
    const int w = int(std::lround(c.width)), h = int(std::lround(c.height));
    glViewport(x, gl_y(y, h), w, h);
    glDepthRange(c.min_depth, c.max_depth);
  }

  void apply(const cmd::SetScissorRect& c) {
    glEnable(GL_SCISSOR_TEST);
    // A scissor from row 10, 100 high, on a window of 600 rows starts at GL row 490; on a texture
    // it starts at row 10.
    glScissor(GLint(c.x), gl_y(int(c.y), int(c.height)), GLsizei(c.width), GLsizei(c.height));
  }

  void apply(const cmd::Draw& c) {
    if (!prepare(c.first_instance)) return;
    glDrawArraysInstanced(pipeline_->mode, GLint(c.first_vertex), GLsizei(c.vertex_count), GLsizei(c.instance_count));
    // Widened before the multiplication, as the product of two 32-bit counts can overflow 32 bits.
    flush_after(uint64_t(c.vertex_count) * c.instance_count);
  }

  void apply(const cmd::DrawIndexed& c) {
    if (!prepare(c.first_instance) || !index_buffer_) return;
    // The index binding belongs to the vertex array object, which stays bound for the whole
    // replay, so it is renewed only after a SetIndexBuffer.
    if (index_dirty_) {
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer_name(index_buffer_));
      index_dirty_ = false;
    }
    const bool wide = index_format_ == IndexFormat::Uint32;
    // The offset is in bytes: first index 10 after an index offset of 64 gives 84 for 16-bit and
    // 104 for 32-bit indices.
    const uint64_t start = index_offset_ + uint64_t(c.first_index) * (wide ? 4 : 2);
    glDrawElementsInstancedBaseVertex(pipeline_->mode, GLsizei(c.index_count),
                                      wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                                      reinterpret_cast<const void*>(uintptr_t(start)), GLsizei(c.instance_count),
                                      c.base_vertex);
    flush_after(uint64_t(c.index_count) * c.instance_count);
  }

  // A driver that rasterizes in software on other threads starts on a pass's draws only at a
  // flush: a long pass is handed over in pieces, so that the first draws are rasterized while
  // the later ones are still being set up. A flush between two draws changes nothing drawn.
  void flush_after(uint64_t vertices) {
    vertices_since_flush_ += vertices;
    if (vertices_since_flush_ < FLUSH_VERTICES) return;
    glFlush();
    vertices_since_flush_ = 0;
  }

  // Samplers follow the textures they filter, which the program decides; the vertex arrays
  // are specified again whenever the pipeline or a buffer changed.
  bool prepare(uint32_t first_instance) {
    // False means there is nothing to draw with; the caller must then skip the draw, as it reads
    // pipeline_ next.
    if (pipeline_ == nullptr) return false;
    for (const GlSamplerUnit& s : pipeline_->sampler_units) {
      // Name 0 unbinds the unit, which then filters by the texture's own parameters.
      GLuint name = 0;
      if (s.group < MAX_GROUPS && groups_[s.group] != nullptr) {
        for (const BindGroupEntry& e : groups_[s.group]->entries()) {
          auto* n = e.binding == s.binding && e.sampler ? native_of<GlSampler>(e.sampler->native()) : nullptr;
          if (n != nullptr) name = n->name;
        }
      }
      glBindSampler(s.unit, name);
    }
    // The first instance is baked into the array pointers, so a change of it forces a new
    // specification even when no buffer changed.
    if (!vertex_dirty_ && first_instance == specified_first_instance_) return true;
    uint32_t wanted = 0;
    for (size_t slot = 0; slot < pipeline_->vertex_buffers.size(); ++slot) {
      const GlVertexBuffer& vb = pipeline_->vertex_buffers[slot];
      if (slot >= vertex_buffers_.size() || !vertex_buffers_[slot].buffer) continue;
      // GL 3.3 has no base instance: the instance-rate arrays start at the first instance instead.
      const uint64_t base = vertex_buffers_[slot].offset + (vb.per_instance ? uint64_t(first_instance) * vb.stride : 0);
      glBindBuffer(GL_ARRAY_BUFFER, buffer_name(vertex_buffers_[slot].buffer));
      for (const GlAttribute& a : vb.attributes) {
        const void* pointer = reinterpret_cast<const void*>(uintptr_t(base + a.offset));
        if (a.integer) {
          glVertexAttribIPointer(a.location, a.components, GL_UNSIGNED_INT, vb.stride, pointer);
        } else {
          glVertexAttribPointer(a.location, a.components, GL_FLOAT, GL_FALSE, vb.stride, pointer);
        }
        glVertexAttribDivisor(a.location, vb.per_instance ? 1 : 0);
        wanted |= 1u << a.location;
      }
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // Only the differences reach GL: with locations 1 and 2 enabled and 0, 1 and 3 wanted, it
    // enables 0 and 3 and disables 2.
    for (GLuint location = 0; location < MAX_VERTEX_LOCATIONS; ++location) {
      const uint32_t bit = 1u << location;
      if ((wanted & bit) != 0 && (state_.enabled_attributes & bit) == 0) glEnableVertexAttribArray(location);
      if ((wanted & bit) == 0 && (state_.enabled_attributes & bit) != 0) glDisableVertexAttribArray(location);
    }
    // Kept in the device state, not in the pass, because the vertex array object and its enabled
    // locations outlive the pass.
    state_.enabled_attributes = wanted;
    vertex_dirty_ = false;
    specified_first_instance_ = first_instance;
    return true;
  }

  Device& device_;
  GlDevice::Internal& state_;
  const cmd::RenderPass& pass_;
  int width_ = 0, height_ = 0;
  bool surface_ = false;
  GlPipeline* pipeline_ = nullptr;
  // Plain pointers, kept alive by the command buffer under replay.
  const BindGroup* groups_[MAX_GROUPS] = {};
  std::vector<BoundVertexBuffer> vertex_buffers_;
  const Buffer* index_buffer_ = nullptr;
  IndexFormat index_format_ = IndexFormat::Uint32;
  uint64_t index_offset_ = 0;
  // Both flags start true, so the first draw of a pass takes nothing over from the pass before.
  bool vertex_dirty_ = true;
  bool index_dirty_ = true;
  uint32_t specified_first_instance_ = 0;
  uint64_t vertices_since_flush_ = 0;
};

struct ReadFormat {
  GLenum format, type;
};
ReadFormat read_format(TextureFormat f) {
  switch (f) {
    case TextureFormat::Rgba8Unorm: return {GL_RGBA, GL_UNSIGNED_BYTE};
    case TextureFormat::Depth32Float: return {GL_DEPTH_COMPONENT, GL_FLOAT};
    case TextureFormat::R32Uint: return {GL_RED_INTEGER, GL_UNSIGNED_INT};
  }
  PALVEX_UNREACHABLE("texture format");
}

// Reads through a framebuffer into a bound pixel-pack buffer, so GL can queue the copy and the
// call need not wait for the pixels. A depth texture goes in as the depth attachment, any other
// format as colour 0.
void copy_texture_to_buffer(Device& device, GlDevice::Internal& state, const cmd::CopyTextureToBuffer& c) {
  const Texture* texture = c.source.texture.get();
  if (texture == nullptr || !c.destination.buffer) return;
  const TextureFormat format = texture->descriptor().format;
  const bool depth = format == TextureFormat::Depth32Float;
  std::string error;
  const GLuint fbo = depth ? framebuffer_for(state, {}, texture, error) : framebuffer_for(state, {texture}, nullptr, error);
  if (fbo == 0) {
    device.report_error("copy from texture \"" + texture->label() + "\": " + error);
    return;
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  // A depth-only framebuffer has its read buffer set to GL_NONE when it is built, so this is for
  // colour alone.
  if (!depth) glReadBuffer(GL_COLOR_ATTACHMENT0);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer_name(c.destination.buffer));
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  // GL counts the row length in texels: 256 bytes per row at 4 bytes a texel make 64. A narrower
  // copy leaves the rest of each row untouched.
  glPixelStorei(GL_PACK_ROW_LENGTH, GLint(c.destination.bytes_per_row / texel_bytes(format)));
  const ReadFormat rf = read_format(format);
  // Rows are stored top first, as GL's row 0 holds the image top: the copy needs no flip.
  glReadPixels(GLint(c.source.origin.x), GLint(c.source.origin.y), GLsizei(c.size.width), GLsizei(c.size.height),
               rf.format, rf.type, reinterpret_cast<void*>(uintptr_t(c.destination.offset)));
}

void restore_shared_state() {
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDepthMask(GL_TRUE);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_CULL_FACE);
  glUseProgram(0);
  glBindVertexArray(0);
  // With a pack buffer left bound, a later glReadPixels would take its memory pointer for an
  // offset into that buffer.
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glDepthRange(0.0, 1.0);
  glActiveTexture(GL_TEXTURE0);
}

}  // namespace

void execute(Device& device, GlDevice::Internal& state, const CommandBuffer& buffer) {
  // Core profile GL takes vertex attributes only with a vertex array object bound, so this comes
  // before any pass.
  glBindVertexArray(state.vertex_array);
  // No command of a pass sets these four, so once per buffer is enough.
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_PRIMITIVE_RESTART);
  glDisable(GL_RASTERIZER_DISCARD);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  for (const cmd::Command& c : buffer.commands()) {
    if (const auto* pass = std::get_if<cmd::RenderPass>(&c)) {
      // A fresh replay for each pass: pipeline, groups and buffers set in one pass do not carry
      // over to the next.
      PassReplay(device, state, *pass).run();
    } else if (const auto* copy = std::get_if<cmd::CopyTextureToBuffer>(&c)) {
      copy_texture_to_buffer(device, state, *copy);
    }
  }
  restore_shared_state();
}

}  // namespace palvex::gpu::gl
