// Translation of WGSL shader modules into GLSL 330 for the GL back end.
//
// Only the subset that palvex's own shaders use is accepted: structs, `var<uniform>` at a
// group and binding, one `texture_2d<f32>` with one `sampler`, `@vertex` / `@fragment` entry
// points with `@location`, `@builtin(position)`, `@builtin(vertex_index)` and
// `@interpolate(flat)`, `let` / `var` / assignment / `if` / `else` / `return`, scalar, vector and
// matrix arithmetic and comparisons, swizzles, constructors, `f32(u32)`, and the built-ins
// normalize, dot, cross, length, max, min, clamp, mix, abs and textureSample. Anything else is
// refused with the line it is on.
//
// The GLSL follows WebGPU's conventions through two fixed steps at the end of the vertex stage:
// clip depth 0..1 is mapped to GL's −1..1, and y is multiplied by the uniform
// `palvex_flip_y` (−1 when drawing into a texture, so that row 0 of every texture is the image
// top, +1 for the window).
//
// Names in the GLSL that the back end binds: uniform block `palvex_g{G}_b{B}` (std140), the
// texture's `sampler2D palvex_t_g{G}_b{B}` (the back end pairs it with the sampler named in its
// binding), vertex attributes at `layout(location = N)`, colour outputs at
// `layout(location = N)`, and `float palvex_flip_y`. Every WGSL name is prefixed with `w_`.
//
// A fragment's `@builtin(position)` reads gl_FragCoord, whose y counts from the bottom: it
// matches WebGPU's top-down y when drawing into a texture (flip −1), not in the window.
#pragma once

#include "base/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace palvex::gpu {

enum class GlslBindingKind { UniformBlock, Texture, Sampler };

// Where one GLSL uniform block or sampler came from.
struct GlslBinding {
  uint32_t group = 0;
  uint32_t binding = 0;
  GlslBindingKind kind = GlslBindingKind::UniformBlock;
  // The GLSL block name (UniformBlock) or sampler2D uniform name (Texture). A Sampler entry has
  // no GLSL object of its own: GLSL 330 combines it with the texture, whose entry names it in
  // `sampler_group` / `sampler_binding`.
  std::string glsl_name;
  std::optional<uint32_t> sampler_group;
  std::optional<uint32_t> sampler_binding;
  // UniformBlock: the std140 size of the block in bytes.
  uint32_t block_size = 0;
  bool operator==(const GlslBinding&) const = default;
};

// One attribute of the vertex stage.
struct GlslVertexInput {
  uint32_t location = 0;
  // Integer attributes (u32, vecN<u32>, i32) need glVertexAttribIPointer.
  bool integer = false;
  uint32_t components = 1;
  bool operator==(const GlslVertexInput&) const = default;
};

struct GlslProgram {
  std::string vertex;    // "#version 330 core" ...
  std::string fragment;  // "#version 330 core" ...
  // In order of declaration in the WGSL module; only those the two entry points reach.
  std::vector<GlslBinding> bindings;
  std::vector<GlslVertexInput> vertex_inputs;
  // The fragment stage's colour output at location 0 is an unsigned integer (R32Uint targets).
  bool fragment_output_uint = false;
};

struct WgslError {
  uint32_t line = 0;  // from 1; 0 when the error belongs to no line (a missing entry point)
  std::string message;
  // "line {}: {}", or the message alone for line 0.
  std::string text() const;
};

Result<GlslProgram, WgslError> translate_wgsl(std::string_view source, std::string_view vertex_entry = "vs_main",
                                              std::string_view fragment_entry = "fs_main");

}  // namespace palvex::gpu
