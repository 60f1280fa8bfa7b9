// Small WGSL programs and helpers for the GL back end's tests.
#pragma once

#include <string_view>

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

// A full-target triangle that samples a texture, row 0 at the top as the viewport's blit does.
inline constexpr std::string_view SAMPLE_WGSL = R"(@group(0) @binding(0) var t_color: texture_2d<f32>;
@group(0) @binding(1) var s_color: sampler;

struct VertexOutput {
  @builtin(position) clip: vec4<f32>,
  @location(0) uv: vec2<f32>,
};

@vertex
fn vs_main(@builtin(vertex_index) vertex_index: u32) -> VertexOutput {
  var p = vec2<f32>(-1.0, -1.0);
  if (vertex_index == 1u) {
    p.x = 3.0;
  }
  if (vertex_index == 2u) {
    p.y = 3.0;
  }
  var out: VertexOutput;
  out.clip = vec4<f32>(p, 0.0, 1.0);
  out.uv = vec2<f32>(p.x * 0.5 + 0.5, 1.0 - (p.y * 0.5 + 0.5));
  return out;
}

@fragment
fn fs_main(in: VertexOutput) -> @location(0) vec4<f32> {
  return textureSample(t_color, s_color, in.uv);
}
)";

}  // namespace palvex::gpu::test
