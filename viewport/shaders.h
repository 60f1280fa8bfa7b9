// The viewport's seven WGSL programs, kept as text inside the program and compiled when the
// pipelines are built: background, scene (opaque and translucent pipelines), pick, hover, select,
// axes triad and blit. Each has the entry points "vs_main" and "fs_main".
//
// Bindings: group 0 binding 0 is the frame's uniforms (the background reads all 208 bytes, the
// others the view-projection in the first 64); group 1 binding 0 is one 80-byte instance record
// (model matrix, colour) at a dynamic offset; the blit samples group 0 binding 0 with the sampler
// at binding 1.
#pragma once

#include <string_view>

namespace palvex::viewport {

// The struct has to match `background_uniform_bytes` field by field: two matrices of 64 bytes and
// five vectors of 16 make 208. In perspective, each corner's direction is the difference between
// its unprojected points at depth 0 and 1, each divided by its own w. In orthographic mode the top
// edge, p.y = 1, leans by 0.45 of `up`. The fragment stage weights six axis colours by the squared
// components of the unit direction, so the weights sum to 1: (0.6, 0, 0.8) gives 0.36 of `px` and
// 0.64 of `pz`.
inline constexpr std::string_view BACKGROUND_WGSL = R"(struct BackgroundUniforms {
  view_proj: mat4x4<f32>,
  inv_view_proj: mat4x4<f32>,
  eye: vec4<f32>,
  up: vec4<f32>,
  right: vec4<f32>,
  forward: vec4<f32>,
  params: vec4<f32>,
};

@group(0) @binding(0) var<uniform> u: BackgroundUniforms;

struct VertexOutput {
  @builtin(position) clip: vec4<f32>,
  @location(0) world_dir: vec3<f32>,
};

@vertex
fn vs_main(@builtin(vertex_index) vertex_index: u32) -> VertexOutput {
  // One triangle that covers the whole view: (-1, -1), (3, -1), (-1, 3).
  var p = vec2<f32>(-1.0, -1.0);
  if (vertex_index == 1u) {
    p.x = 3.0;
  }
  if (vertex_index == 2u) {
    p.y = 3.0;
  }
  var out: VertexOutput;
  out.clip = vec4<f32>(p, 0.0, 1.0);
  if (u.params.x > 0.5) {
    // Orthographic rays are all parallel; a fan about forward keeps a sense of direction.
    out.world_dir = u.forward.xyz + u.up.xyz * (p.y * 0.45) + u.right.xyz * (p.x * 0.45 * u.params.y);
  } else {
    let near_h = u.inv_view_proj * vec4<f32>(p, 0.0, 1.0);
    let far_h = u.inv_view_proj * vec4<f32>(p, 1.0, 1.0);
    out.world_dir = far_h.xyz / far_h.w - near_h.xyz / near_h.w;
  }
  return out;
}

@fragment
fn fs_main(in: VertexOutput) -> @location(0) vec4<f32> {
  let d = normalize(in.world_dir);
  let dark = clamp(u.params.z, 0.0, 1.0);
  let px = mix(vec3<f32>(0.92, 0.88, 0.84), vec3<f32>(0.20, 0.12, 0.10), dark);
  let nx = mix(vec3<f32>(0.84, 0.90, 0.92), vec3<f32>(0.08, 0.18, 0.19), dark);
  let py = mix(vec3<f32>(0.85, 0.91, 0.86), vec3<f32>(0.10, 0.18, 0.12), dark);
  let ny = mix(vec3<f32>(0.90, 0.85, 0.91), vec3<f32>(0.16, 0.10, 0.18), dark);
  let pz = mix(vec3<f32>(0.91, 0.94, 0.98), vec3<f32>(0.09, 0.14, 0.22), dark);
  let nz = mix(vec3<f32>(0.75, 0.77, 0.80), vec3<f32>(0.05, 0.055, 0.065), dark);
  let wpx = max(d.x, 0.0) * max(d.x, 0.0);
  let wnx = max(-d.x, 0.0) * max(-d.x, 0.0);
  let wpy = max(d.y, 0.0) * max(d.y, 0.0);
  let wny = max(-d.y, 0.0) * max(-d.y, 0.0);
  let wpz = max(d.z, 0.0) * max(d.z, 0.0);
  let wnz = max(-d.z, 0.0) * max(-d.z, 0.0);
  let c = px * wpx + nx * wnx + py * wpy + ny * wny + pz * wpz + nz * wnz;
  return vec4<f32>(c, 1.0);
}
)";

// Normals are transformed with w 0, which leaves the translation out, and normalized again per
// fragment because interpolation shortens them. The light direction is fixed in world space, so
// shading stays the same as the camera turns. Surfaces facing away keep 0.3 of their colour; a
// normal of (0, 0, 1) has a dot product of about 0.74 with the light and gets about 0.82. Alpha
// passes through unlit, for the translucent pipeline.
inline constexpr std::string_view SCENE_WGSL = R"(struct Uniforms {
  view_proj: mat4x4<f32>,
};

struct Instance {
  model: mat4x4<f32>,
  color: vec4<f32>,
};

@group(0) @binding(0) var<uniform> u: Uniforms;
@group(1) @binding(0) var<uniform> instance: Instance;

struct VertexInput {
  @location(0) position: vec3<f32>,
  @location(1) normal: vec3<f32>,
};

struct VertexOutput {
  @builtin(position) clip: vec4<f32>,
  @location(0) normal: vec3<f32>,
};

@vertex
fn vs_main(in: VertexInput) -> VertexOutput {
  var out: VertexOutput;
  out.clip = u.view_proj * instance.model * vec4<f32>(in.position, 1.0);
  // Instances are placed by rigid transforms, so the model matrix itself turns normals.
  out.normal = (instance.model * vec4<f32>(in.normal, 0.0)).xyz;
  return out;
}

@fragment
fn fs_main(in: VertexOutput) -> @location(0) vec4<f32> {
  let light = normalize(vec3<f32>(0.4, -0.6, 0.8));
  let n = normalize(in.normal);
  let diffuse = max(dot(n, light), 0.0);
  return vec4<f32>(instance.color.rgb * (0.3 + 0.7 * diffuse), instance.color.a);
}
)";

// Vertices are placed by the same product as in the scene shader, but `view_proj` here is the
// projection cropped to the pick window. The instance struct stops after the matrix, which is the
// start of the same 80-byte record, since colour plays no part. The id must be `flat`, because
// integers cannot be interpolated, and the `u32` output needs an unsigned integer colour target.
inline constexpr std::string_view PICK_WGSL = R"(struct Uniforms {
  view_proj: mat4x4<f32>,
};

struct Instance {
  model: mat4x4<f32>,
};

@group(0) @binding(0) var<uniform> u: Uniforms;
@group(1) @binding(0) var<uniform> instance: Instance;

struct VertexInput {
  @location(0) position: vec3<f32>,
  @location(1) pick_id: u32,
};

struct VertexOutput {
  @builtin(position) clip: vec4<f32>,
  @location(0) @interpolate(flat) pick_id: u32,
};

@vertex
fn vs_main(in: VertexInput) -> VertexOutput {
  var out: VertexOutput;
  out.clip = u.view_proj * instance.model * vec4<f32>(in.position, 1.0);
  out.pick_id = in.pick_id;
  return out;
}

@fragment
fn fs_main(in: VertexOutput) -> @location(0) u32 {
  return in.pick_id;
}
)";

// The position expression repeats the one in `SCENE_WGSL`, so the wash covers the surface already
// drawn; a change to the placement there has to be made here too. The colour is not multiplied by
// its alpha: blended by source alpha, a grey of 0.5 gets a red of 0.28 + 0.72 * 0.5 = 0.64.
inline constexpr std::string_view HOVER_WGSL = R"(struct Uniforms {
  view_proj: mat4x4<f32>,
};

struct Instance {
  model: mat4x4<f32>,
  color: vec4<f32>,
};

@group(0) @binding(0) var<uniform> u: Uniforms;
@group(1) @binding(0) var<uniform> instance: Instance;

struct VertexInput {
  @location(0) position: vec3<f32>,
  @location(1) normal: vec3<f32>,
};

@vertex
fn vs_main(in: VertexInput) -> @builtin(position) vec4<f32> {
  return u.view_proj * instance.model * vec4<f32>(in.position, 1.0);
}

@fragment
fn fs_main() -> @location(0) vec4<f32> {
  // A translucent yellow wash over the already shaded surface.
  return vec4<f32>(1.0, 0.95, 0.4, 0.28);
}
)";

// Takes the same vertices and placement as the hover wash and differs in its constant colour.
// Blended by source alpha, 0.45 of orange over a grey of 0.5 gives a red of about 0.73 and a blue
// of 0.32, so some of the shading below still shows.
inline constexpr std::string_view SELECT_WGSL = R"(struct Uniforms {
  view_proj: mat4x4<f32>,
};

struct Instance {
  model: mat4x4<f32>,
  color: vec4<f32>,
};

@group(0) @binding(0) var<uniform> u: Uniforms;
@group(1) @binding(0) var<uniform> instance: Instance;

struct VertexInput {
  @location(0) position: vec3<f32>,
  @location(1) normal: vec3<f32>,
};

@vertex
fn vs_main(in: VertexInput) -> @builtin(position) vec4<f32> {
  return u.view_proj * instance.model * vec4<f32>(in.position, 1.0);
}

@fragment
fn fs_main() -> @location(0) vec4<f32> {
  // Stronger than the hover wash, so a selected part stands out under the pointer too.
  return vec4<f32>(1.0, 0.55, 0.1, 0.45);
}
)";

// Has no instance group: positions go straight through `view_proj`, which comes from the triad's
// own 64-byte uniform buffer and not from the scene's. The two inputs are three floats each,
// matching the 24-byte vertices of `triad_vertex_bytes`. Colours are written unlit, so an axis
// looks the same from every side.
inline constexpr std::string_view AXES_WGSL = R"(struct Uniforms {
  view_proj: mat4x4<f32>,
};

@group(0) @binding(0) var<uniform> u: Uniforms;

struct VertexInput {
  @location(0) position: vec3<f32>,
  @location(1) color: vec3<f32>,
};

struct VertexOutput {
  @builtin(position) clip: vec4<f32>,
  @location(0) color: vec3<f32>,
};

@vertex
fn vs_main(in: VertexInput) -> VertexOutput {
  var out: VertexOutput;
  out.clip = u.view_proj * vec4<f32>(in.position, 1.0);
  out.color = in.color;
  return out;
}

@fragment
fn fs_main(in: VertexOutput) -> @location(0) vec4<f32> {
  return vec4<f32>(in.color, 1.0);
}
)";

// Needs a draw of three vertices and no vertex buffer, as the corners come from the vertex index.
// They get the texture coordinates (0, 1), (2, 1) and (0, -1); clipping leaves the part between 0
// and 1, so the whole texture fills the viewport once. The view's top left, p = (-1, 1), samples
// (0, 0). The sampled alpha is passed on unchanged.
inline constexpr std::string_view BLIT_WGSL = R"(@group(0) @binding(0) var t_color: texture_2d<f32>;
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
  // Texture rows run downwards: the top of the view samples row 0.
  out.uv = vec2<f32>(p.x * 0.5 + 0.5, 1.0 - (p.y * 0.5 + 0.5));
  return out;
}

@fragment
fn fs_main(in: VertexOutput) -> @location(0) vec4<f32> {
  return textureSample(t_color, s_color, in.uv);
}
)";

}  // namespace palvex::viewport
