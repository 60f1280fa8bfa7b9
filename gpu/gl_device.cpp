/*
 * Implements the device on OpenGL 3.3: each creation hook builds a GL object and hangs it on the
 * device object as its native part, where the replay of a submitted command buffer finds it.
 * Shader text becomes linked programs, shared between modules and pipelines through weak
 * references, and framebuffers are cached by the serials of their attached textures. A mapping
 * request leaves a fence that on_poll tests without waiting. GL calls go to the current context,
 * so one context has to be current whenever the device is used, up to and including its
 * destruction.
 */
#include "gpu/gl_device.h"

#include "gpu/gl_internal.h"

#include <charconv>
#include <cstring>

namespace palvex::gpu {

using namespace gl;

namespace {

std::string number(uint64_t v) {
  // The largest 64-bit value has 20 digits. to_chars writes no terminating zero, so the returned
  // end gives the length.
  char buf[24];
  auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  return std::string(buf, end);
}

// Gives 0, GL's "no object", for null and for kinds other than buffers and textures.
GLuint native_name(const NativeObject* n) {
  if (auto* b = dynamic_cast<const GlBuffer*>(n)) return b->name;
  if (auto* t = dynamic_cast<const GlTexture*>(n)) return t->name;
  return 0;
}

GLint gl_integer(GLenum what) {
  // A failed query leaves v untouched, so an unknown name reads as 0; create() counts on this for
  // old contexts.
  GLint v = 0;
  glGetIntegerv(what, &v);
  return v;
}

GLenum buffer_usage_hint(BufferUsage usage) {
  // The order decides: a readback buffer with both MapRead and CopyDst is meant for reading and
  // gets GL_STREAM_READ. The hint affects speed, not what is allowed.
  if (has(usage, BufferUsage::MapRead)) return GL_STREAM_READ;
  if (has(usage, BufferUsage::CopyDst)) return GL_DYNAMIC_DRAW;
  return GL_STATIC_DRAW;
}

// internal_format is how GL stores the texels; format and type describe the data handed over on
// upload.
struct TextureFormatGl {
  GLenum internal_format, format, type;
};
TextureFormatGl texture_format_gl(TextureFormat f) {
  switch (f) {
    case TextureFormat::Rgba8Unorm: return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
    case TextureFormat::Depth32Float: return {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT};
    case TextureFormat::R32Uint: return {GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT};
  }
  PALVEX_UNREACHABLE("texture format");
}

GLint address_mode_gl(AddressMode m) {
  switch (m) {
    case AddressMode::ClampToEdge: return GL_CLAMP_TO_EDGE;
    case AddressMode::Repeat: return GL_REPEAT;
    case AddressMode::MirrorRepeat: return GL_MIRRORED_REPEAT;
  }
  PALVEX_UNREACHABLE("address mode");
}

// GL packs both choices into one value: linear within a level and nearest between levels is
// GL_LINEAR_MIPMAP_NEAREST.
GLint min_filter_gl(FilterMode min, FilterMode mip) {
  if (min == FilterMode::Nearest) return mip == FilterMode::Nearest ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_LINEAR;
  return mip == FilterMode::Nearest ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_LINEAR;
}

GLenum compare_gl(CompareFunction f) {
  switch (f) {
    case CompareFunction::Never: return GL_NEVER;
    case CompareFunction::Less: return GL_LESS;
    case CompareFunction::Equal: return GL_EQUAL;
    case CompareFunction::LessEqual: return GL_LEQUAL;
    case CompareFunction::Greater: return GL_GREATER;
    case CompareFunction::NotEqual: return GL_NOTEQUAL;
    case CompareFunction::GreaterEqual: return GL_GEQUAL;
    case CompareFunction::Always: return GL_ALWAYS;
  }
  PALVEX_UNREACHABLE("compare function");
}

GLenum blend_factor_gl(BlendFactor f) {
  switch (f) {
    case BlendFactor::Zero: return GL_ZERO;
    case BlendFactor::One: return GL_ONE;
    case BlendFactor::SrcAlpha: return GL_SRC_ALPHA;
    case BlendFactor::OneMinusSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case BlendFactor::DstAlpha: return GL_DST_ALPHA;
    case BlendFactor::OneMinusDstAlpha: return GL_ONE_MINUS_DST_ALPHA;
  }
  PALVEX_UNREACHABLE("blend factor");
}

GLenum blend_op_gl(BlendOperation op) {
  switch (op) {
    case BlendOperation::Add: return GL_FUNC_ADD;
    case BlendOperation::Subtract: return GL_FUNC_SUBTRACT;
    case BlendOperation::ReverseSubtract: return GL_FUNC_REVERSE_SUBTRACT;
    case BlendOperation::Min: return GL_MIN;
    case BlendOperation::Max: return GL_MAX;
  }
  PALVEX_UNREACHABLE("blend operation");
}

GLint vertex_components(VertexFormat f) {
  switch (f) {
    case VertexFormat::Float32x2: return 2;
    case VertexFormat::Float32x3: return 3;
    case VertexFormat::Float32x4: return 4;
    case VertexFormat::Uint32: return 1;
  }
  PALVEX_UNREACHABLE("vertex format");
}

// The compile or link log, trimmed of the trailing newline drivers add.
std::string info_log(GLuint object, bool program) {
  // GL counts the terminating zero in this length and reports 0 when there is no log.
  GLint length = 0;
  if (program) {
    glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
  } else {
    glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
  }
  std::string log(size_t(length > 0 ? length : 0), '\0');
  GLsizei written = 0;
  if (length > 0) {
    if (program) {
      glGetProgramInfoLog(object, length, &written, log.data());
    } else {
      glGetShaderInfoLog(object, length, &written, log.data());
    }
  }
  // The written count leaves out the terminating zero, so this cuts it off.
  log.resize(size_t(written));
  while (!log.empty() && (log.back() == '\n' || log.back() == ' ' || log.back() == '\0')) log.pop_back();
  return log;
}

// Returns 0 and fills error on failure, with the shader object already deleted; on success the
// caller has to delete it.
GLuint compile_stage(GLenum stage, const std::string& source, std::string& error) {
  GLuint shader = glCreateShader(stage);
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    error = std::string(stage == GL_VERTEX_SHADER ? "the vertex stage" : "the fragment stage") +
            " does not compile: " + info_log(shader, false);
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

// Compiles and links one translated entry pair, and points its uniform blocks and samplers at
// their bind group slots.
Result<std::shared_ptr<GlProgram>, std::string> link_program(GlslProgram glsl) {
  auto program = std::make_shared<GlProgram>();
  program->glsl = std::move(glsl);
  // Checked before any GL object exists, so this exit has nothing to clean up.
  for (const GlslBinding& b : program->glsl.bindings) {
    if (b.group >= MAX_GROUPS || b.binding >= BINDINGS_PER_GROUP) {
      return err("@group(" + number(b.group) + ") @binding(" + number(b.binding) +
                 ") is beyond the GL back end's slots (groups below 4, bindings below 8)");
    }
  }
  std::string error;
  GLuint vs = compile_stage(GL_VERTEX_SHADER, program->glsl.vertex, error);
  if (vs == 0) return err(error);
  GLuint fs = compile_stage(GL_FRAGMENT_SHADER, program->glsl.fragment, error);
  if (fs == 0) {
    // The vertex stage did compile, and nothing else would delete it.
    glDeleteShader(vs);
    return err(error);
  }
  program->name = glCreateProgram();
  glAttachShader(program->name, vs);
  glAttachShader(program->name, fs);
  glLinkProgram(program->name);
  // A linked program keeps its own code. A shader still attached would live on after
  // glDeleteShader until the program goes.
  glDetachShader(program->name, vs);
  glDetachShader(program->name, fs);
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = GL_FALSE;
  glGetProgramiv(program->name, GL_LINK_STATUS, &ok);
  if (ok != GL_TRUE) return err("the program does not link: " + info_log(program->name, true));

  // Gives -1 when the program has no such uniform; the replay tests for that before it sets the
  // value.
  program->flip_y_location = glGetUniformLocation(program->name, FLIP_Y_UNIFORM);
  // glUniform1i writes to the current program, so this one is made current for a moment and the
  // old one put back.
  GLint previous = gl_integer(GL_CURRENT_PROGRAM);
  glUseProgram(program->name);
  for (const GlslBinding& b : program->glsl.bindings) {
    // Group 2, binding 3 becomes slot 19 with eight bindings to a group. The replay binds buffers
    // and textures by the same formula.
    const GLuint slot = b.group * BINDINGS_PER_GROUP + b.binding;
    if (b.kind == GlslBindingKind::UniformBlock) {
      GLuint index = glGetUniformBlockIndex(program->name, b.glsl_name.c_str());
      // The GLSL compiler may drop a block or sampler that the shader never reads, so a name it
      // does not find is no error.
      if (index != GL_INVALID_INDEX) glUniformBlockBinding(program->name, index, slot);
    } else if (b.kind == GlslBindingKind::Texture) {
      GLint location = glGetUniformLocation(program->name, b.glsl_name.c_str());
      if (location >= 0) glUniform1i(location, GLint(slot));
    }
  }
  glUseProgram(GLuint(previous));
  return program;
}

// The program linked from this WGSL text and entry pair, while a module or pipeline holds it.
std::shared_ptr<GlProgram> linked_program(GlDevice::Internal& state, const std::string& wgsl, const std::string& vs,
                                          const std::string& fs) {
  // The table holds weak references: lock() gives null once the last module and pipeline with the
  // program are gone, and the caller then builds it anew.
  const auto found = state.programs.find(std::make_tuple(wgsl, vs, fs));
  return found != state.programs.end() ? found->second.lock() : nullptr;
}

// Drops the entries of dead programs on each insertion, so the table, whose keys hold whole shader
// texts, does not grow without end.
void keep_linked_program(GlDevice::Internal& state, const std::string& wgsl, const std::string& vs,
                         const std::string& fs, const std::shared_ptr<GlProgram>& program) {
  for (auto it = state.programs.begin(); it != state.programs.end();) {
    it = it->second.expired() ? state.programs.erase(it) : std::next(it);
  }
  state.programs[std::make_tuple(wgsl, vs, fs)] = program;
}

// What the program reads must be in the pipeline layout with the same kind, and a uniform
// buffer's declared least size must hold the block.
std::optional<std::string> check_bindings(const GlslProgram& glsl, const PipelineLayout& layout) {
  // Returns the first mismatch as a text, or nothing when the layout fits. Entries the program
  // does not read are not looked at.
  for (const GlslBinding& b : glsl.bindings) {
    const std::string where = "@group(" + number(b.group) + ") @binding(" + number(b.binding) + ")";
    const BindGroupLayoutEntry* entry = nullptr;
    // The layout may have fewer groups than the program uses, or an empty place among them; both
    // end as "not in the pipeline layout".
    if (b.group < layout.bind_group_layouts().size() && layout.bind_group_layouts()[b.group]) {
      for (const BindGroupLayoutEntry& e : layout.bind_group_layouts()[b.group]->entries()) {
        if (e.binding == b.binding) entry = &e;
      }
    }
    if (entry == nullptr) return where + " is not in the pipeline layout";
    const BindingType want = b.kind == GlslBindingKind::UniformBlock ? BindingType::UniformBuffer
                             : b.kind == GlslBindingKind::Texture    ? BindingType::Texture
                                                                     : BindingType::Sampler;
    if (entry->type != want) return where + " has another kind in the pipeline layout";
    // A least size of 0 means none was declared and passes. A block of 80 bytes against a declared
    // 64 is refused, as a buffer that satisfies the layout could be too short for it.
    if (want == BindingType::UniformBuffer && entry->min_binding_size != 0 && entry->min_binding_size < b.block_size) {
      return where + " needs " + number(b.block_size) + " bytes; the layout's least size is " +
             number(entry->min_binding_size);
    }
  }
  return std::nullopt;
}

}  // namespace

// ---- Framebuffers -------------------------------------------------------------------------------

FramebufferCache::~FramebufferCache() {
  // The GL names are deleted here, so the context has to be current when the last owner lets go of
  // the cache.
  for (auto& [key, name] : framebuffers_) glDeleteFramebuffers(1, &name);
}

// Returns 0 for a miss; glGenFramebuffers never hands out that name.
GLuint FramebufferCache::find(const std::vector<uint64_t>& key) const {
  auto it = framebuffers_.find(key);
  return it == framebuffers_.end() ? 0 : it->second;
}

// Removes each framebuffer that has the texture as an attachment: forgetting 7 drops the key 5, 7,
// 0 and keeps 5, 6, 0.
void FramebufferCache::forget(uint64_t serial) {
  for (auto it = framebuffers_.begin(); it != framebuffers_.end();) {
    bool uses = false;
    for (uint64_t s : it->first) uses = uses || s == serial;
    if (uses) {
      glDeleteFramebuffers(1, &it->second);
      // erase() returns the next entry, so the iterator moves on in just one of the two branches.
      it = framebuffers_.erase(it);
    } else {
      ++it;
    }
  }
}

GlTexture::~GlTexture() {
  // The framebuffers go before the texture they refer to. The reference is weak because a texture
  // may outlive the device; the lock then fails and there is nothing left to forget.
  if (auto cache = framebuffers.lock()) cache->forget(serial);
  glDeleteTextures(1, &name);
}

void GlTexture::ensure_storage() const {
  // Storage is made once, at the first use as an attachment or for sampling; later calls return
  // here.
  if (allocated) return;
  allocated = true;
  GLint previous = gl_integer(GL_TEXTURE_BINDING_2D);
  glBindTexture(GL_TEXTURE_2D, name);
  // Textures start zeroed as in WebGPU; GL leaves fresh storage undefined.
  std::vector<std::byte> zeros;
  // Widened to size_t before the product is formed: 32768 by 32768 texels of 4 bytes would
  // overflow an int. With glClearTexImage at hand the vector stays empty and no zeros are
  // uploaded.
  if (!clear_texture) zeros.resize(size_t(width) * size_t(height) * texel_bytes);
  // The zeros are packed without gaps, so a row length left by another upload would make GL read
  // past their end.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  // With an unpack buffer bound, GL would take the data pointer for an offset into that buffer.
  GLint unpack = gl_integer(GL_PIXEL_UNPACK_BUFFER_BINDING);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, internal_format, width, height, 0, format, type, zeros.empty() ? nullptr : zeros.data());
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, GLuint(unpack));
  // Null data makes GL fill the level with zeros.
  if (clear_texture) glClearTexImage(name, 0, format, type, nullptr);
  glBindTexture(GL_TEXTURE_2D, GLuint(previous));
}

GLuint gl::framebuffer_for(GlDevice::Internal& state, const std::vector<const Texture*>& colors,
                           const Texture* depth, std::string& error) {
  // The key is the colour serials in order, then the depth serial or 0: colours 3 and 4 with depth
  // 9 give 3, 4, 9. Colour 3 alone gives 3, 0, and depth 3 alone just 3, so the two do not
  // collide.
  std::vector<uint64_t> key;
  for (const Texture* t : colors) {
    auto* native = t != nullptr ? dynamic_cast<const GlTexture*>(t->native()) : nullptr;
    if (native == nullptr) {
      error = "an attachment has no GL texture";
      return 0;
    }
    key.push_back(native->serial);
  }
  auto* depth_native = depth != nullptr ? dynamic_cast<const GlTexture*>(depth->native()) : nullptr;
  if (depth != nullptr && depth_native == nullptr) {
    error = "the depth attachment has no GL texture";
    return 0;
  }
  key.push_back(depth_native != nullptr ? depth_native->serial : 0);
  // A hit does not bind the framebuffer, while building one does, so callers bind the result
  // themselves.
  if (GLuint found = state.framebuffers->find(key)) return found;

  // The casts cannot give null here, as the loop above has tested each texture. Storage has to
  // exist before the completeness check, since an attachment without it is incomplete.
  for (const Texture* t : colors) dynamic_cast<const GlTexture*>(t->native())->ensure_storage();
  if (depth_native != nullptr) depth_native->ensure_storage();
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  // The draw and read buffers are part of the framebuffer object, so setting them once here holds
  // for each later use.
  std::vector<GLenum> draw_buffers;
  for (size_t i = 0; i < colors.size(); ++i) {
    glFramebufferTexture2D(GL_FRAMEBUFFER, GLenum(GL_COLOR_ATTACHMENT0 + i), GL_TEXTURE_2D,
                           native_name(colors[i]->native()), 0);
    draw_buffers.push_back(GLenum(GL_COLOR_ATTACHMENT0 + i));
  }
  if (depth != nullptr) {
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, native_name(depth->native()), 0);
  }
  // GL 3.3 calls a framebuffer incomplete when its draw or read buffer names an attachment that is
  // not there, so a depth-only one must switch both off.
  if (draw_buffers.empty()) {
    glDrawBuffer(GL_NONE);
    glReadBuffer(GL_NONE);
  } else {
    glDrawBuffers(GLsizei(draw_buffers.size()), draw_buffers.data());
    glReadBuffer(GL_COLOR_ATTACHMENT0);
  }
  const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    // The failure is not cached: a later call with the same textures tries again and reports
    // again.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    error = "GL cannot render to these attachments (framebuffer status " + number(status) + ")";
    return 0;
  }
  state.framebuffers->add(std::move(key), fbo);
  return fbo;
}

// ---- Device -------------------------------------------------------------------------------------

int gl_rows_from_bottom(int y, int height, int target_height) { return target_height - y - height; }

Result<std::unique_ptr<GlDevice>, std::string> GlDevice::create() {
  const GLubyte* version = glGetString(GL_VERSION);
  // glGetString returns null when no context is current, and the queries further down would have
  // nothing to ask.
  if (version == nullptr) return err(std::string("no OpenGL context is current"));
  // These queries came with GL 3.0. An older context rejects them, both read as 0, and the version
  // check refuses it.
  const GLint major = gl_integer(GL_MAJOR_VERSION), minor = gl_integer(GL_MINOR_VERSION);
  if (major < 3 || (major == 3 && minor < 3)) {
    return err("OpenGL 3.3 is needed; the context offers " + std::string(reinterpret_cast<const char*>(version)));
  }
  Limits limits;
  // The caller's uniform offsets have to be multiples of this; glBindBufferRange refuses others.
  limits.min_uniform_buffer_offset_alignment = uint32_t(gl_integer(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT));
  limits.max_texture_dimension_2d = uint32_t(gl_integer(GL_MAX_TEXTURE_SIZE));
  limits.max_uniform_buffer_binding_size = uint64_t(gl_integer(GL_MAX_UNIFORM_BLOCK_SIZE));
  limits.max_bind_groups = MAX_GROUPS;
  auto device = std::unique_ptr<GlDevice>(new GlDevice(limits));
  // glClearTexImage is core from GL 4.4 on. Below that the extension list decides, and the loop
  // stops at the first match.
  bool clear_texture = major > 4 || (major == 4 && minor >= 4);
  const GLint extensions = gl_integer(GL_NUM_EXTENSIONS);
  for (GLint i = 0; i < extensions && !clear_texture; ++i) {
    const GLubyte* name = glGetStringi(GL_EXTENSIONS, GLuint(i));
    clear_texture = name != nullptr && std::strcmp(reinterpret_cast<const char*>(name), "GL_ARB_clear_texture") == 0;
  }
  device->internal_->clear_texture = clear_texture;
  return device;
}

// One vertex array object serves the whole device; the replay specifies its attributes again as
// pipelines and buffers change. It is made here, so a context must already be current.
GlDevice::GlDevice(Limits limits) : Device(limits), internal_(std::make_unique<Internal>()) {
  glGenVertexArrays(1, &internal_->vertex_array);
}

GlDevice::~GlDevice() {
  // Requests that on_poll never finished still own their fences. Their buffers get no completion
  // call from here.
  for (PendingMap& p : internal_->pending) glDeleteSync(p.fence);
  glDeleteVertexArrays(1, &internal_->vertex_array);
}

void GlDevice::on_create_buffer(Buffer& buffer, std::span<const std::byte> contents) {
  auto native = std::make_unique<GlBuffer>();
  glGenBuffers(1, &native->name);
  // The copy-write target touches no vertex array or pass state.
  glBindBuffer(GL_COPY_WRITE_BUFFER, native->name);
  const GLsizeiptr size = GLsizeiptr(buffer.size());
  // Contents that cover the buffer go up directly, and any bytes beyond its size are ignored.
  if (!contents.empty() && contents.size() >= buffer.size()) {
    glBufferData(GL_COPY_WRITE_BUFFER, size, contents.data(), buffer_usage_hint(buffer.usage()));
  } else {
    // Buffers start zeroed as in WebGPU, and GL leaves fresh storage undefined.
    std::vector<std::byte> zeros(buffer.size());
    // Contents of 100 bytes in a buffer of 256 leave the last 156 zero.
    if (!contents.empty()) std::memcpy(zeros.data(), contents.data(), contents.size());
    glBufferData(GL_COPY_WRITE_BUFFER, size, zeros.data(), buffer_usage_hint(buffer.usage()));
  }
  glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
  buffer.set_native(std::move(native));
}

// Makes the name and its parameters only. The texels come with ensure_storage() at the first use,
// so a texture that is never used takes no storage for them.
void GlDevice::on_create_texture(Texture& texture) {
  const TextureDescriptor& d = texture.descriptor();
  const TextureFormatGl f = texture_format_gl(d.format);
  auto native = std::make_unique<GlTexture>();
  // Serials only count up, while GL hands out the names of deleted textures again; a cached
  // framebuffer therefore cannot be mistaken for one with a newer texture.
  native->serial = internal_->next_texture_serial++;
  native->framebuffers = internal_->framebuffers;
  native->internal_format = GLint(f.internal_format);
  native->format = f.format;
  native->type = f.type;
  native->width = GLsizei(d.size.width);
  native->height = GLsizei(d.size.height);
  native->texel_bytes = texel_bytes(d.format);
  native->clear_texture = internal_->clear_texture;
  glGenTextures(1, &native->name);
  // The binding is put back below, so creating a texture leaves the active unit as it was.
  GLint previous = gl_integer(GL_TEXTURE_BINDING_2D);
  glBindTexture(GL_TEXTURE_2D, native->name);
  // One level only: without this GL counts the texture incomplete for sampling.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  // These count when no sampler is bound to the unit. Integer textures must have nearest filters,
  // as GL treats them as incomplete with linear ones.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glBindTexture(GL_TEXTURE_2D, GLuint(previous));
  texture.set_native(std::move(native));
}

void GlDevice::on_create_sampler(Sampler& sampler) {
  const SamplerDescriptor& d = sampler.descriptor();
  auto native = std::make_unique<GlSampler>();
  glGenSamplers(1, &native->name);
  // A sampler object overrides the texture's own parameters on the unit where it is bound, so one
  // texture can be read with several filters.
  glSamplerParameteri(native->name, GL_TEXTURE_WRAP_S, address_mode_gl(d.address_mode_u));
  glSamplerParameteri(native->name, GL_TEXTURE_WRAP_T, address_mode_gl(d.address_mode_v));
  glSamplerParameteri(native->name, GL_TEXTURE_WRAP_R, address_mode_gl(d.address_mode_w));
  glSamplerParameteri(native->name, GL_TEXTURE_MAG_FILTER, d.mag_filter == FilterMode::Linear ? GL_LINEAR : GL_NEAREST);
  glSamplerParameteri(native->name, GL_TEXTURE_MIN_FILTER, min_filter_gl(d.min_filter, d.mipmap_filter));
  glSamplerParameterf(native->name, GL_TEXTURE_MIN_LOD, d.lod_min_clamp);
  glSamplerParameterf(native->name, GL_TEXTURE_MAX_LOD, d.lod_max_clamp);
  sampler.set_native(std::move(native));
}

// Returns an error text, or nothing on success. The native part is set only on success, which is
// how the pipeline hook tells that a module failed.
std::optional<std::string> GlDevice::on_create_shader_module(ShaderModule& module) {
  auto native = std::make_unique<GlShaderModule>();
  // The usual entry pair is built now so that errors surface with the module; a module
  // without it (line 0: a missing entry point) may still serve pipelines naming others.
  const std::string vs = "vs_main", fs = "fs_main";
  // A living module or pipeline with the same text has this pair linked already; translation and
  // compilation are then skipped.
  if (auto shared = linked_program(*internal_, module.wgsl(), vs, fs)) {
    native->programs.emplace(std::make_pair(vs, fs), std::move(shared));
    module.set_native(std::move(native));
    return std::nullopt;
  }
  auto translated = translate_wgsl(module.wgsl(), vs, fs);
  if (!translated && translated.error().line != 0) {
    return translated.error().text();
  }
  if (translated) {
    auto program = link_program(std::move(translated).value());
    if (!program) return program.error();
    keep_linked_program(*internal_, module.wgsl(), vs, fs, program.value());
    native->programs.emplace(std::make_pair(vs, fs), std::move(program).value());
  }
  module.set_native(std::move(native));
  return std::nullopt;
}

// Finds or builds the program, checks it against the descriptor and turns the descriptor into GL
// values, so the replay has only to set them. Any mismatch returns a text and leaves the pipeline
// without a native part.
std::optional<std::string> GlDevice::on_create_render_pipeline(RenderPipeline& pipeline) {
  const RenderPipelineDescriptor& d = pipeline.descriptor();
  // The program is translated from one WGSL text with two entry names, so both stages have to be
  // in it. A descriptor without a fragment module passes.
  if (d.fragment_module && d.fragment_module != d.vertex_module) {
    return "the vertex and fragment stages must come from one shader module";
  }
  // A missing module and one without a native part both end as null here.
  auto* module = dynamic_cast<GlShaderModule*>(d.vertex_module ? d.vertex_module->native() : nullptr);
  if (module == nullptr) return "the shader module did not compile";
  auto native = std::make_unique<GlPipeline>();
  const auto entries = std::make_pair(d.vertex_entry, d.fragment_entry);
  // Three places are tried in order: the module's own programs, the device's table, and last a new
  // translation and link.
  auto found = module->programs.find(entries);
  if (found == module->programs.end()) {
    std::shared_ptr<GlProgram> program = linked_program(*internal_, d.vertex_module->wgsl(), d.vertex_entry, d.fragment_entry);
    if (!program) {
      const std::string in_module = "shader module \"" + d.vertex_module->label() + "\": ";
      auto translated = translate_wgsl(d.vertex_module->wgsl(), d.vertex_entry, d.fragment_entry);
      if (!translated) return in_module + translated.error().text();
      auto built = link_program(std::move(translated).value());
      if (!built) return in_module + built.error();
      program = std::move(built).value();
      keep_linked_program(*internal_, d.vertex_module->wgsl(), d.vertex_entry, d.fragment_entry, program);
    }
    // Stored in the module too, so the program stays alive with it and the next pipeline with
    // these entries finds it at once.
    found = module->programs.emplace(entries, std::move(program)).first;
  }
  native->program = found->second;
  // Points into the program, which native->program keeps alive for the rest of this function.
  const GlslProgram& glsl = native->program->glsl;

  // Each input the shader reads must be fed by some attribute. Attributes that no input reads are
  // accepted.
  for (const GlslVertexInput& input : glsl.vertex_inputs) {
    const VertexAttribute* match = nullptr;
    for (const VertexBufferLayout& layout : d.vertex_buffers) {
      for (const VertexAttribute& a : layout.attributes) {
        if (a.shader_location == input.location) match = &a;
      }
    }
    if (match == nullptr) {
      return "the vertex input at location " + number(input.location) + " has no vertex attribute";
    }
    // GL does not convert between the two kinds: an integer input fed through the float call, or
    // the reverse, reads undefined values.
    if (input.integer != (match->format == VertexFormat::Uint32)) {
      return "the vertex attribute at location " + number(input.location) +
             (input.integer ? " must be an integer format" : " must be a float format");
    }
  }
  for (const VertexBufferLayout& layout : d.vertex_buffers) {
    GlVertexBuffer vb;
    vb.stride = GLsizei(layout.array_stride);
    vb.per_instance = layout.step_mode == VertexStepMode::Instance;
    for (const VertexAttribute& a : layout.attributes) {
      // The replay walks locations below this limit only and keeps them as bits of a 32-bit mask,
      // so a higher one must not get through.
      if (a.shader_location >= MAX_VERTEX_LOCATIONS) {
        return "vertex attribute location " + number(a.shader_location) + " is not below " +
               number(MAX_VERTEX_LOCATIONS);
      }
      // A Float32x3 attribute becomes three float components; Uint32 becomes one, marked for the
      // integer pointer call.
      vb.attributes.push_back({a.shader_location, vertex_components(a.format), a.format == VertexFormat::Uint32, a.offset});
    }
    native->vertex_buffers.push_back(std::move(vb));
  }
  if (auto problem = check_bindings(glsl, *d.layout)) return problem;
  for (const GlslBinding& b : glsl.bindings) {
    if (b.kind == GlslBindingKind::Texture && b.sampler_group && b.sampler_binding) {
      // GL reads a texture through one unit for texture and sampler, while WGSL binds them apart.
      // A texture at group 1, binding 2 has unit 10, and the sampler it is used with, say group 0,
      // binding 3, is noted beside it; the replay binds that sampler to unit 10.
      native->sampler_units.push_back({b.group * BINDINGS_PER_GROUP + b.binding, *b.sampler_group, *b.sampler_binding});
    }
  }
  // GL leaves the colour undefined when a float output meets an integer target or the reverse, so
  // both must agree.
  if (!d.targets.empty() && (d.targets[0].format == TextureFormat::R32Uint) != glsl.fragment_output_uint) {
    return "the fragment output and the colour target's format " + format_name(d.targets[0].format) +
           " disagree on integer colour";
  }

  native->mode = d.primitive.topology == PrimitiveTopology::LineList ? GL_LINES : GL_TRIANGLES;
  native->front_ccw = d.primitive.front_face == FrontFace::Ccw;
  // 0 stands for no culling; the replay turns GL_CULL_FACE off on it.
  native->cull_face = d.primitive.cull_mode == CullMode::Front  ? GL_FRONT
                      : d.primitive.cull_mode == CullMode::Back ? GL_BACK
                                                                : 0;
  if (d.depth_stencil) {
    native->depth_test = true;
    native->depth_write = d.depth_stencil->depth_write_enabled;
    native->depth_func = compare_gl(d.depth_stencil->depth_compare);
  }
  // One mask for each target, in order, as the replay uses the position as the draw buffer's
  // index.
  for (const ColorTargetState& t : d.targets) {
    native->write_masks.push_back({GLboolean(has(t.write_mask, ColorWrite::Red)),
                                   GLboolean(has(t.write_mask, ColorWrite::Green)),
                                   GLboolean(has(t.write_mask, ColorWrite::Blue)),
                                   GLboolean(has(t.write_mask, ColorWrite::Alpha))});
  }
  // GL 3.3 has one blend state for all targets; palvex's pipelines have a single target.
  if (!d.targets.empty() && d.targets[0].blend) {
    // Colour and alpha have their own factors and operations, which the replay sets with the
    // Separate calls.
    const BlendState& b = *d.targets[0].blend;
    native->blend = true;
    native->blend_src_rgb = blend_factor_gl(b.color.src_factor);
    native->blend_dst_rgb = blend_factor_gl(b.color.dst_factor);
    native->blend_src_alpha = blend_factor_gl(b.alpha.src_factor);
    native->blend_dst_alpha = blend_factor_gl(b.alpha.dst_factor);
    native->blend_op_rgb = blend_op_gl(b.color.operation);
    native->blend_op_alpha = blend_op_gl(b.alpha.operation);
  }
  pipeline.set_native(std::move(native));
  return std::nullopt;
}

// GL carries this out in order with the commands before it, so draws submitted earlier still see
// the old contents.
void GlDevice::on_write_buffer(Buffer& buffer, uint64_t offset, std::span<const std::byte> data) {
  glBindBuffer(GL_COPY_WRITE_BUFFER, native_name(buffer.native()));
  glBufferSubData(GL_COPY_WRITE_BUFFER, GLintptr(offset), GLsizeiptr(data.size()), data.data());
  glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
}

void GlDevice::on_submit(const CommandBuffer& buffer) { execute(*this, *internal_, buffer); }

// Notes the request with a fence behind the work issued so far; on_poll delivers the bytes. A
// buffer has at most one request in the list.
void GlDevice::on_map_async(const BufferRef& buffer) {
  // A request given up by unmap leaves its fence behind; the new one waits for later work.
  std::erase_if(internal_->pending, [&](const PendingMap& p) {
    // Expired entries lock to null and do not match a live buffer; on_poll removes them.
    const bool same = p.buffer.lock() == buffer;
    if (same) glDeleteSync(p.fence);
    return same;
  });
  // Signals once the commands issued before it are complete, among them the copy that filled this
  // buffer.
  GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  // Without a flush the fence may never reach the GPU, and polls that never wait would not see it.
  glFlush();
  internal_->pending.push_back({buffer, fence});
}

// Delivers the mappings whose fences have signalled and keeps the others for a later poll.
void GlDevice::on_poll() {
  // Collected first: a completion callback may ask for another mapping.
  std::vector<std::pair<BufferRef, std::optional<std::vector<std::byte>>>> done;
  auto& pending = internal_->pending;
  for (auto it = pending.begin(); it != pending.end();) {
    BufferRef buffer = it->buffer.lock();
    // The buffer is gone or its request was given up by unmap: the fence is freed and nobody is
    // called.
    if (!buffer || !buffer->pending_map()) {
      glDeleteSync(it->fence);
      it = pending.erase(it);
      continue;
    }
    // A timeout of 0 asks for the state and returns at once, so polling never waits for the GPU.
    const GLenum state = glClientWaitSync(it->fence, GL_SYNC_FLUSH_COMMANDS_BIT, 0);
    if (state == GL_TIMEOUT_EXPIRED) {
      ++it;
      continue;
    }
    std::optional<std::vector<std::byte>> bytes;
    // A failed wait leaves bytes empty, and the buffer is completed without data instead of
    // staying pending for good.
    if (state != GL_WAIT_FAILED) {
      const Buffer::MapRequest& request = *buffer->pending_map();
      bytes.emplace(request.size);
      glBindBuffer(GL_COPY_READ_BUFFER, native_name(buffer->native()));
      // Copies only the requested range. The fence has passed, so the work recorded before the
      // request is already in the buffer.
      glGetBufferSubData(GL_COPY_READ_BUFFER, GLintptr(request.offset), GLsizeiptr(request.size), bytes->data());
      glBindBuffer(GL_COPY_READ_BUFFER, 0);
    }
    glDeleteSync(it->fence);
    it = pending.erase(it);
    // The strong reference moves along, so the buffer stays alive until its completion has run.
    done.emplace_back(std::move(buffer), std::move(bytes));
  }
  // Runs when the walk over pending is over: a callback that maps again changes that list through
  // on_map_async, which would break the iterator.
  for (auto& [buffer, bytes] : done) buffer->complete_map(std::move(bytes));
}

}  // namespace palvex::gpu
