/*
 * Checks the WGSL to GLSL translator by the text it produces, by the bindings and vertex inputs it
 * reports, and by the errors it gives for source outside its subset. Accepted sources go through
 * `translated`, are searched for exact pieces of GLSL, and are in many tests then written to a
 * scratch directory and run through the glslang validator. Text searches pin down naming and
 * typing, while the validator shows that the result is legal GLSL. Refused sources go straight to
 * `translate_wgsl`, and their complete message is compared, line number included.
 */
#include "gpu/wgsl.h"

#include "viewport/shaders.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace palvex::gpu {
namespace {

namespace fs = std::filesystem;

// A refusal is recorded as a failure but does not end the test: the caller gets an empty program
// and its own checks then fail with their own context.
GlslProgram translated(std::string_view source) {
  auto r = translate_wgsl(source);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().text());
  // Moving the result lets the two stage texts be taken over instead of copied.
  return r.ok() ? std::move(r).value() : GlslProgram{};
}

// Runs glslangValidator on stages given as (text, extension), linking them when there are
// two; returns its report with the texts, empty when it accepts them.
std::string glslang_complaint(const std::vector<std::pair<std::string, std::string>>& stages) {
  const palvex::testing::TempDir scratch;
  const fs::path& dir = scratch.path();
  const fs::path log = dir / "log.txt";
  // Linking is requested only for more than one stage. The single quotes keep a path with spaces
  // as one word for the shell.
  std::string command = std::string("'") + PALVEX_GLSLANG_VALIDATOR + "'" + (stages.size() > 1 ? " -l" : "");
  std::string texts;
  for (const auto& [glsl, extension] : stages) {
    // The validator tells the stage from the file extension, so it must be one it knows, such as
    // `vert` or `frag`. It is also the one part of the name that differs, so two stages with the
    // same extension would overwrite each other.
    const fs::path file = dir / ("stage." + extension);
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // validator starts.
    std::ofstream(file) << glsl;
    command += " '" + file.string() + "'";
    texts += "\n" + glsl;
  }
  // Standard error is redirected after standard output, which sends both into the log.
  command += " > '" + log.string() + "' 2>&1";
  // A validator that cannot be started also gives a nonzero status, so it counts as a complaint
  // and does not pass unnoticed.
  const int status = std::system(command.c_str());
  const std::string report = palvex::testing::file_text(log);
  if (status == 0) return {};
  // Each text was added behind a newline, so this result is not empty even if the validator
  // printed nothing, and cannot be mistaken for acceptance.
  return report + texts;
}

// Checks one stage by itself, without linking, for tests whose interest lies in that stage.
std::string glslang_complaint(const std::string& glsl, const std::string& extension) {
  return glslang_complaint({{glsl, extension}});
}

// Both stages compile, and link: glslang matches the varyings and uniform blocks across them.
void expect_valid_glsl(const GlslProgram& p, const std::string& what) {
  EXPECT_EQ(glslang_complaint({{p.vertex, "vert"}, {p.fragment, "frag"}}), "") << what;
}

// Builds the expected entry for a uniform block, deriving the GLSL name from its place: block(1,
// 0, 80) is named `palvex_g1_b0`.
GlslBinding block(uint32_t group, uint32_t binding, uint32_t size) {
  GlslBinding b;
  b.group = group;
  b.binding = binding;
  b.kind = GlslBindingKind::UniformBlock;
  b.glsl_name = "palvex_g" + std::to_string(group) + "_b" + std::to_string(binding);
  b.block_size = size;
  return b;
}

// What the translator should report for one shader. The source is a view, so the text behind it
// has to outlive the list.
struct ViewportProgram {
  const char* name;
  std::string_view wgsl;
  std::vector<GlslBinding> bindings;
  std::vector<GlslVertexInput> inputs;
  bool uint_output = false;
};

std::vector<ViewportProgram> viewport_programs() {
  GlslBinding texture;
  texture.kind = GlslBindingKind::Texture;
  texture.glsl_name = "palvex_t_g0_b0";
  texture.sampler_group = 0;
  // The texture entry names the sampler it is sampled with, here group 0 binding 1, which is the
  // place of the sampler entry below.
  texture.sampler_binding = 1;
  GlslBinding sampler;
  sampler.binding = 1;
  // The sampler gets no GLSL name, because GLSL 3.30 joins it with the texture into a single
  // `sampler2D` uniform.
  sampler.kind = GlslBindingKind::Sampler;
  // Each input is a location, whether it is an unsigned integer, and its component count: {0,
  // false, 3} is a vec3 of floats, and {1, true, 1} in the pick shader is a single u32.
  const std::vector<GlslVertexInput> position_normal = {{0, false, 3}, {1, false, 3}};
  return {
      {"background", viewport::BACKGROUND_WGSL, {block(0, 0, 208)}, {}},
      {"scene", viewport::SCENE_WGSL, {block(0, 0, 64), block(1, 0, 80)}, position_normal},
      {"pick", viewport::PICK_WGSL, {block(0, 0, 64), block(1, 0, 64)}, {{0, false, 3}, {1, true, 1}}, true},
      {"hover", viewport::HOVER_WGSL, {block(0, 0, 64), block(1, 0, 80)}, position_normal},
      {"select", viewport::SELECT_WGSL, {block(0, 0, 64), block(1, 0, 80)}, position_normal},
      {"axes", viewport::AXES_WGSL, {block(0, 0, 64)}, position_normal},
      {"blit", viewport::BLIT_WGSL, {texture, sampler}, {}},
  };
}

TEST(WgslViewportPrograms, TranslateWithTheirBindingsAndVertexInputs) {
  for (const ViewportProgram& p : viewport_programs()) {
    const GlslProgram g = translated(p.wgsl);
    // The vectors are compared element by element, so the order of the bindings matters as well as
    // their contents.
    EXPECT_EQ(g.bindings, p.bindings) << p.name;
    EXPECT_EQ(g.vertex_inputs, p.inputs) << p.name;
    EXPECT_EQ(g.fragment_output_uint, p.uint_output) << p.name;
    // GLSL allows nothing but white space and comments before `#version`, so the text has to open
    // with it.
    EXPECT_TRUE(g.vertex.starts_with("#version 330 core\n")) << p.name;
    EXPECT_TRUE(g.fragment.starts_with("#version 330 core\n")) << p.name;
  }
}

TEST(WgslViewportPrograms, PickIdTravelsFlatIntoAnUnsignedOutput) {
  const GlslProgram g = translated(viewport::PICK_WGSL);
  // GLSL requires `flat` on integer fragment inputs, as they cannot be interpolated. Both stages
  // must use the same name, since varyings are matched by name here.
  EXPECT_NE(g.vertex.find("flat out uint palvex_v_0;"), std::string::npos) << g.vertex;
  EXPECT_NE(g.fragment.find("flat in uint palvex_v_0;"), std::string::npos) << g.fragment;
  EXPECT_NE(g.fragment.find("layout(location = 0) out uint palvex_out_0;"), std::string::npos) << g.fragment;
  EXPECT_NE(g.vertex.find("layout(location = 1) in uint palvex_in_1;"), std::string::npos) << g.vertex;
}

TEST(WgslViewportPrograms, GlslIsAcceptedByTheReferenceCompiler) {
  // Compiles and links both stages of each shader, which catches mistakes that the text searches
  // would not.
  for (const ViewportProgram& p : viewport_programs()) expect_valid_glsl(translated(p.wgsl), p.name);
}

TEST(WgslViewportPrograms, BlitSamplesItsTextureThroughTheCombinedSampler) {
  const GlslProgram g = translated(viewport::BLIT_WGSL);
  EXPECT_NE(g.fragment.find("uniform sampler2D palvex_t_g0_b0;"), std::string::npos);
  EXPECT_NE(g.fragment.find("return texture(palvex_t_g0_b0, w_in.w_uv);"), std::string::npos) << g.fragment;
  // The texture is used in the fragment stage alone, so the vertex stage must not declare it.
  EXPECT_EQ(g.vertex.find("sampler2D"), std::string::npos) << g.vertex;
}

// The vertex stage's last two statements map WebGPU's clip space onto GL's.
TEST(WgslVertexStage, EndsWithTheDepthAndFlipSteps) {
  const GlslProgram g = translated(viewport::HOVER_WGSL);
  const std::string& v = g.vertex;
  const size_t position = v.find("  gl_Position = palvex_r;\n");
  // WebGPU clips depth to 0..w and GL to -w..w. With w = 2, depths 0, 1 and 2 become -2, 0 and 2.
  // The step reads back `gl_Position`, so it has to follow the assignment.
  const size_t depth = v.find("  gl_Position.z = 2.0 * gl_Position.z - gl_Position.w;\n");
  const size_t flip = v.find("  gl_Position.y = gl_Position.y * palvex_flip_y;\n}\n");
  ASSERT_NE(position, std::string::npos) << v;
  ASSERT_NE(depth, std::string::npos) << v;
  ASSERT_NE(flip, std::string::npos) << v;
  EXPECT_LT(position, depth);
  EXPECT_LT(depth, flip);
  // Nothing may come after the flip, or a later write to the position could undo it.
  EXPECT_TRUE(v.ends_with("  gl_Position.y = gl_Position.y * palvex_flip_y;\n}\n")) << v;
  // The flip factor is a uniform, so it can be changed between draws without translating again.
  EXPECT_NE(v.find("uniform float palvex_flip_y;"), std::string::npos);
  EXPECT_EQ(g.fragment.find("palvex_flip_y"), std::string::npos);
}

// A fragment stage around one statement, which may use `x` (f32), `v` (vec3<f32>) and `n` (u32).
std::string fragment_with(const std::string& statement) {
  return "@vertex fn vs_main() -> @builtin(position) vec4<f32> { return vec4<f32>(); }\n"
         "@fragment fn fs_main() -> @location(0) vec4<f32> {\n"
         "  let x = 0.5;\n"
         "  var v = vec3<f32>(x, x, x);\n"
         "  let n = 3u;\n"
         "  " + statement + "\n" +
         "  return vec4<f32>(v, x);\n"
         "}\n";
}

TEST(WgslTranslation, LiteralsTakeTheTypeOfTheirContext) {
  const struct {
    std::string wgsl;
    std::string glsl;
  } cases[] = {
      {"let a = 2 * x;", "float w_a = (2.0 * w_x);"},
      {"let a = x + 1;", "float w_a = (w_x + 1.0);"},
      {"let a = vec3<f32>(1, 2, 3);", "vec3 w_a = vec3(1.0, 2.0, 3.0);"},
      {"let a = max(x, 0);", "float w_a = max(w_x, 0.0);"},
      {"let a = clamp(v, vec3f(0), vec3f(1));", "vec3 w_a = clamp(w_v, vec3(0.0), vec3(1.0));"},
      {"let a = v * 2;", "vec3 w_a = (w_v * 2.0);"},
      {"let a = n + 1;", "uint w_a = (w_n + 1u);"},
      {"let a: u32 = 7;", "uint w_a = 7u;"},
      {"let a = 2;", "int w_a = 2;"},
      {"let a = -1.0;", "float w_a = -1.0;"},
      // Constant expressions are folded with WGSL's integer division before they become f32.
      {"let a = 7 / 2 * x;", "float w_a = (3.0 * w_x);"},
      {"let a = 1 + 0.5;", "float w_a = 1.5;"},
      {"let a = f32(n) + 0.25;", "float w_a = (float(w_n) + 0.25);"},
      {"let a = i32(2.75);", "int w_a = 2;"},
      {"v.x = 3;", "w_v.x = 3.0;"},
      {"v *= 2;", "w_v = w_v * 2.0;"},
      {"var a: vec2<f32>;", "vec2 w_a = vec2(0.0);"},
      {"let a = v == v;", "bvec3 w_a = equal(w_v, w_v);"},
      {"let a = x < 1 && n != 0;", "bool w_a = ((w_x < 1.0) && (w_n != 0u));"},
  };
  for (const auto& c : cases) {
    const GlslProgram g = translated(fragment_with(c.wgsl));
    // The indent and the newline in the search string make it match to the end of the statement,
    // so extra text after the expected code would fail.
    EXPECT_NE(g.fragment.find("  " + c.glsl + "\n"), std::string::npos) << c.wgsl << "\n" << g.fragment;
    // The exact text could still be wrong GLSL, so the stage is also compiled.
    EXPECT_EQ(glslang_complaint(g.fragment, "frag"), "") << c.wgsl;
  }
}

// WGSL names that are GLSL keywords or built-ins must not reach GLSL as they are.
TEST(WgslTranslation, NamesThatGlslReservesAreRenamed) {
  // Here the struct, its members, the uniform, the parameters and the locals take names such as
  // `flat`, `sample`, `layout` and `input`, so each kind of declaration is exercised.
  const std::string source = R"(struct flat { sample: vec4<f32>, };
@group(0) @binding(0) var<uniform> texture: flat;
struct out { @builtin(position) smooth: vec4<f32>, @location(0) input: vec4<f32>, };
fn mix2(in: vec4<f32>, output: vec4<f32>) -> vec4<f32> { return in + output; }
@vertex fn vs_main(@builtin(vertex_index) uniform: u32) -> out {
  var layout: out;
  layout.smooth = texture.sample * f32(uniform);
  layout.input = mix2(layout.smooth, texture.sample);
  return layout;
}
@fragment fn fs_main(in: out) -> @location(0) vec4<f32> { return in.input; }
)";
  const GlslProgram g = translated(source);
  // The `w_` prefix is put on entry points too: `fs_main` turns into an ordinary GLSL function
  // that takes the varyings as a struct.
  EXPECT_NE(g.fragment.find("vec4 w_fs_main(w_out w_in) {"), std::string::npos) << g.fragment;
  EXPECT_NE(g.vertex.find("vec4 w_mix2(vec4 w_in, vec4 w_output) {"), std::string::npos) << g.vertex;
  // The prefix also covers the instance name of a uniform block, which otherwise would hide the
  // GLSL function `texture`.
  EXPECT_NE(g.vertex.find("} w_texture;"), std::string::npos) << g.vertex;
  expect_valid_glsl(g, "reserved names");
}

// Uses what the viewport's programs do not: helpers declared after their callers, structs
// declared after their use and nested in a uniform, `else if`, shadowing, compound assignment,
// matrix construction, vector comparisons and integer built-ins.
TEST(WgslTranslation, TheWholeSubsetCompiles) {
  const std::string source = R"(
@vertex
fn vs_main(in: Attributes, @builtin(vertex_index) index: u32) -> Varyings {
  var out: Varyings;
  let m = mat2x2<f32>(vec2<f32>(1.0, 0.0), vec2<f32>(0.0, 1.0));
  let s = mat3x3f(1, 0, 0, 0, 1, 0, 0, 0, 1);
  let p = m * in.position.xy;
  out.clip = frame.view_proj * vec4<f32>(p, (s * in.position).z, 1.0);
  out.tint = shade(in.color, index);
  out.index = index + in.id;
  out.level = abs(in.id) + u32(abs(-3));
  return out;
}

fn shade(c: vec3<f32>, i: u32) -> vec3<f32> {
  var r = c;
  if (i == 0u) {
    r *= frame.light.strength;
  } else if (i < 4u && !(frame.light.strength > 2.0)) {
    let r = c * 0.5;
    return r + vec3<f32>(frame.light.direction.x);
  } else {
    r = min(max(r, vec3<f32>(0.0)), vec3<f32>(1.0));
  }
  {
    let inner = -r;
    r = mix(r, inner, 0.25);
  }
  return normalize(cross(r, vec3<f32>(0.0, 0.0, 1.0))) * length(r) + dot(r, r);
}

@fragment
fn fs_main(in: Varyings) -> @location(0) vec4<f32> {
  let same = all_equal(in.tint, in.tint);
  var c = vec4<f32>(in.tint, 1.0);
  if same {
    c.a = f32(in.index % 1u);
  }
  return c;
}

fn all_equal(a: vec3<f32>, b: vec3<f32>) -> bool {
  let e = a == b;
  return e.x && e.y && e.z;
}

struct Light { direction: vec3<f32>, strength: f32, };
struct Frame { view_proj: mat4x4<f32>, light: Light, };
@group(0) @binding(0) var<uniform> frame: Frame;
struct Attributes { @location(0) position: vec3<f32>, @location(1) color: vec3<f32>, @location(2) id: u32, };
struct Varyings {
  @builtin(position) clip: vec4<f32>,
  @location(0) tint: vec3<f32>,
  @location(1) index: u32,
  @location(2) @interpolate(flat) level: u32,
};
)";
  // `%` is outside the subset: the first attempt must say so, the second compiles.
  const auto refused = translate_wgsl(source);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), "line 37: the `%` operator is not supported");
  std::string fixed = source;
  // The 13 characters are exactly `in.index % 1u`; changing that expression in the source means
  // changing the search text and this count with it.
  fixed.replace(fixed.find("in.index % 1u"), 13, "in.index");
  const GlslProgram g = translated(fixed);
  expect_valid_glsl(g, "whole subset");
  // The vertex index is a built-in and so is not listed among the inputs; the three attributes
  // are.
  EXPECT_EQ(g.vertex_inputs, (std::vector<GlslVertexInput>{{0, false, 3}, {1, false, 3}, {2, true, 1}}));
  ASSERT_EQ(g.bindings.size(), 1u);
  // The matrix takes 64 bytes. In `Light` the direction takes 12 and the strength fits into the
  // remaining 4, so 64 + 16 = 80.
  EXPECT_EQ(g.bindings[0].block_size, 80u);
  // The shadowing `let r` gets a name of its own.
  EXPECT_NE(g.vertex.find("vec3 palvex_2_r = (w_c * 0.5);"), std::string::npos) << g.vertex;
  // Callees and held structs are declared before their users.
  EXPECT_LT(g.vertex.find("vec3 w_shade("), g.vertex.find("w_Varyings w_vs_main("));
  // GLSL needs a type declared before its first use, although the WGSL source puts `Light` near
  // the end.
  EXPECT_LT(g.vertex.find("struct w_Light"), g.vertex.find("uniform palvex_g0_b0"));
}

// Each stage declares only what its entry point reaches; bindings list what either reaches.
TEST(WgslTranslation, StagesHoldOnlyWhatTheirEntryPointReaches) {
  // `fa` is used by `tint` and not by `fs_main` directly, so reach has to be followed through
  // calls. `nobody` is declared but used nowhere.
  const std::string source = R"(struct A { a: vec4<f32>, };
struct Unused { u: f32, };
@group(0) @binding(0) var<uniform> va: A;
@group(0) @binding(1) var<uniform> fa: A;
@group(0) @binding(2) var<uniform> nobody: A;
fn tint() -> vec4<f32> { return fa.a; }
fn never(u: Unused) -> f32 { return u.u; }
@vertex fn vs_main() -> @builtin(position) vec4<f32> { return va.a; }
@fragment fn fs_main() -> @location(0) vec4<f32> { return tint(); }
)";
  const GlslProgram g = translated(source);
  // The unused uniform at binding 2 is left out of the list. The other two hold one vec4 each,
  // which is 16 bytes.
  EXPECT_EQ(g.bindings, (std::vector<GlslBinding>{block(0, 0, 16), block(0, 1, 16)}));
  EXPECT_NE(g.vertex.find("palvex_g0_b0"), std::string::npos);
  // What one stage reaches must not leak into the other: the vertex stage has neither the
  // fragment's block nor its helper.
  EXPECT_EQ(g.vertex.find("palvex_g0_b1"), std::string::npos) << g.vertex;
  EXPECT_EQ(g.vertex.find("w_tint"), std::string::npos) << g.vertex;
  EXPECT_EQ(g.fragment.find("palvex_g0_b0"), std::string::npos) << g.fragment;
  EXPECT_NE(g.fragment.find("vec4 w_tint() {"), std::string::npos) << g.fragment;
  for (const std::string* text : {&g.vertex, &g.fragment}) {
    EXPECT_EQ(text->find("palvex_g0_b2"), std::string::npos);
    EXPECT_EQ(text->find("never"), std::string::npos);
    EXPECT_EQ(text->find("Unused"), std::string::npos);
    // A uniform block declares its members; its struct is not needed as a GLSL type.
    EXPECT_EQ(text->find("struct w_A"), std::string::npos);
  }
  expect_valid_glsl(g, "reach");
}

// A vec3 starts at a multiple of 16 and the whole block is rounded up to 16. For `b: f32, a:
// vec3<f32>` the vector starts at 16 and ends at 28, which gives 32. Each matrix column takes 16
// bytes, so in `a: mat2x3<f32>, x: f32` the scalar sits at 32, ends at 36, and the block is 48.
TEST(WgslTranslation, UniformBlockSizesFollowStd140) {
  const struct {
    std::string members;
    uint32_t size;
  } cases[] = {
      {"a: vec3<f32>, b: f32", 16},  // a scalar packs behind a vec3
      {"b: f32, a: vec3<f32>", 32},
      {"a: vec2<f32>, b: vec3<f32>", 32},
      {"a: f32", 16},
      {"a: mat3x3<f32>", 48},
      {"a: mat2x3<f32>, x: f32", 48},
      {"a: Inner, x: vec4<f32>", 32},  // a struct is aligned to 16
  };
  for (const auto& c : cases) {
    // Every case has a member `a`, read so that the block is reached.
    const std::string source = "struct Inner { f: f32, };\nstruct U { " + c.members +
                               " };\n@group(0) @binding(0) var<uniform> u: U;\n"
                               "@vertex fn vs_main() -> @builtin(position) vec4<f32> {\n"
                               "  let k = u.a;\n  return vec4<f32>();\n}\n"
                               "@fragment fn fs_main() -> @location(0) vec4<f32> { return vec4<f32>(); }\n";
    const GlslProgram g = translated(source);
    // This has to stop the test, because the next line reads the first element.
    ASSERT_EQ(g.bindings.size(), 1u) << c.members;
    EXPECT_EQ(g.bindings[0].block_size, c.size) << c.members;
    // A struct member such as `Inner` is read whole here, so the compile also checks that its type
    // is declared when it is needed.
    EXPECT_EQ(glslang_complaint(g.vertex, "vert"), "") << c.members;
  }
}

TEST(WgslErrors, RefusedConstructsNameTheirLine) {
  const std::string vs = "@vertex fn vs_main() -> @builtin(position) vec4<f32> { return vec4<f32>(); }\n";
  const std::string fs = "@fragment fn fs_main() -> @location(0) vec4<f32> { return vec4<f32>(); }\n";
  const struct {
    std::string source;
    // The complete message, with its line prefix. A missing entry point has no place in the
    // source, so those two cases carry no prefix.
    std::string text;
  } cases[] = {
      {vs + "@fragment fn fs_main() -> @location(0) vec4<f32> {\n  var s = 0.0;\n  for (var i = 0; i < 3; i++) {}\n"
            "  return vec4<f32>(s);\n}\n",
       "line 4: `for` loops are not supported"},
      {vs + fs + "fn f() { while (true) {} }\n", "line 3: `while` loops are not supported"},
      {vs + fs + "fn f(x: i32) { switch x { default: {} } }\n", "line 3: `switch` is not supported"},
      {"struct S {\n  values: array<f32, 4>,\n};\n" + vs + fs, "line 2: arrays are not supported"},
      {"struct S { a: f32, };\n@group(0) @binding(0) var<storage, read> data: S;\n" + vs + fs,
       "line 2: storage buffers are not supported"},
      {vs + fs + "fn f() -> f32 { return foo(1.0); }\n", "line 3: unknown function `foo`"},
      {vs + fs + "fn f() -> f32 { return sin(1.0); }\n", "line 3: the built-in `sin` is not supported"},
      {vs + fs + "fn f() -> f32 {\n  let a = 1.0;\n  return a + b;\n}\n", "line 5: unknown identifier `b`"},
      {vs + fs + "fn f(a: vec3<f32>, b: vec4<f32>) -> vec4<f32> {\n  return a + b;\n}\n",
       "line 4: cannot apply `+` to vec3<f32> and vec4<f32>"},
      {vs + fs + "fn f(a: vec3<f32>) -> f32 {\n  return a;\n}\n", "line 4: `f` must return f32, not vec3<f32>"},
      {vs + fs + "fn f(n: u32) -> f32 {\n  return n * 2.0;\n}\n",
       "line 4: cannot apply `*` to u32 and AbstractFloat"},
      {vs + fs + "fn f() -> u32 {\n  return -1;\n}\n", "line 4: the constant -1 does not fit in u32"},
      {vs + fs + "fn f() {\n  let a = 1.0;\n  a = 2.0;\n}\n", "line 5: cannot assign to `a`, which is a `let`"},
      {vs + fs + "fn f(x: f32) -> f32 {\n  if (x) { return 1.0; }\n  return 0.0;\n}\n",
       "line 4: `if` needs a bool condition, not f32"},
      {vs + fs + "fn f(x: f32) -> f32 {\n  if (x > 0.0) { return 1.0; }\n}\n",
       "line 5: the function `f` must end with a `return`"},
      {vs + fs + "fn f(x: f32) -> f32 { return g(x); }\nfn g(x: f32) -> f32 { return f(x); }\n",
       "line 4: recursion is not supported: `g` calls `f`"},
      {vs + fs + "fn f(x: u32) -> u32 { return x & 1u; }\n", "line 3: the `&` operator is not supported"},
      {"@group(0) @binding(0) var t0: texture_2d<f32>;\n@group(0) @binding(1) var t1: texture_2d<f32>;\n" + vs + fs,
       "line 2: only one texture is supported"},
      {"@group(0) @binding(0) var s0: sampler;\n@group(0) @binding(1) var s1: sampler;\n" + vs + fs,
       "line 2: only one sampler is supported"},
      {"struct Inner { f: f32, };\nstruct U {\n  a: Inner,\n  x: f32,\n};\n"
       "@group(0) @binding(0) var<uniform> u: U;\n" +
           vs + fs,
       "line 4: the member `x` of `U` would be at byte 4 in WGSL but at byte 16 in GLSL's std140 layout, so it "
       "cannot be in a uniform buffer"},
      {"struct U { m: mat2x2<f32>, };\n@group(0) @binding(0) var<uniform> u: U;\n" + vs + fs,
       "line 1: mat2x2<f32> is laid out differently in GLSL's std140 layout, so it cannot be in a uniform buffer"},
      {"@group(0) @binding(0) var t: texture_3d<f32>;\n" + vs + fs,
       "line 1: `texture_3d` textures are not supported"},
      {"struct S { a: f32, };\n@group(0) @binding(0) var<uniform> a: S;\n@group(0) @binding(0) var<uniform> b: "
       "S;\n" +
           vs + fs,
       "line 3: @group(0) @binding(0) is already used by `a`"},
      {"@vertex fn main() -> @builtin(position) vec4<f32> { return vec4<f32>(); }\n" + fs,
       "no @vertex function named \"vs_main\""},
      {vs + "@vertex fn fs_main() -> @builtin(position) vec4<f32> { return vec4<f32>(); }\n",
       "no @fragment function named \"fs_main\""},
      {vs + "\n/* a comment /* nested */ that never\nends\n" + fs, "line 3: unterminated comment"},
      {vs + fs + "fn f() -> f32 {\n  return 1.0 $ 2.0;\n}\n", "line 4: unexpected character `$`"},
      {vs + fs + "fn f() -> f32 { return 1.0; } \xC3\xA9\n", "line 3: unexpected character U+00E9"},
      {vs + fs + "fn f() -> f32 {\n  return " + std::string(200, '(') + "1.0" + std::string(200, ')') + ";\n}\n",
       "line 4: the code is nested too deeply"},
      {"const k = 1.0;\n" + vs + fs, "line 1: `const` declarations are not supported"},
      {"@group(0) @binding(0) var t: texture_2d<f32>;\n@group(0) @binding(1) var s: sampler;\n"
       "@vertex fn vs_main() -> @builtin(position) vec4<f32> {\n  return textureSample(t, s, vec2<f32>());\n}\n" +
           fs,
       "line 4: textureSample cannot be used in the vertex stage"},
      {"struct V { @builtin(position) p: vec4<f32>, @location(0) a: vec3<f32>, };\n"
       "@vertex fn vs_main() -> V { var v: V; return v; }\n"
       "@fragment fn fs_main(@location(1) a: vec3<f32>) -> @location(0) vec4<f32> { return vec4<f32>(a, 1.0); }\n",
       "line 3: the fragment input `@location(1)` is not an output of the vertex stage"},
      {"struct V { @builtin(position) p: vec4<f32>, @location(0) a: vec3<f32>, };\n"
       "@vertex fn vs_main() -> V { var v: V; return v; }\n"
       "@fragment fn fs_main(@location(0) a: vec4<f32>) -> @location(0) vec4<f32> { return a; }\n",
       "line 3: `@location(0)` is vec3<f32> out of the vertex stage but vec4<f32> into the fragment stage"},
      {"struct V { @builtin(position) p: vec4<f32>, @location(0) a: vec3<f32>, };\n"
       "@vertex fn vs_main() -> V { var v: V; return v; }\n"
       "@fragment fn fs_main(@location(0) @interpolate(flat) a: vec3<f32>) -> @location(0) vec4<f32> {\n"
       "  return vec4<f32>(a, 1.0);\n}\n",
       "line 3: `@location(0)` is `@interpolate(flat)` in one stage only"},
      {"struct A {\n  @location(0) p: vec3<f32>,\n  @location(0) q: vec3<f32>,\n};\n"
       "@vertex fn vs_main(a: A) -> @builtin(position) vec4<f32> { return vec4<f32>(a.p, 1.0); }\n" +
           fs,
       "line 3: `@location(0)` is used twice in the inputs of `vs_main`"},
      {"@vertex fn vs_main(@builtin(instance_index) i: u32) -> @builtin(position) vec4<f32> {\n"
       "  return vec4<f32>();\n}\n" +
           fs,
       "line 1: `@builtin(instance_index)` is not supported"},
      {"@vertex fn vs_main() -> @location(0) vec4<f32> { return vec4<f32>(); }\n" + fs,
       "line 1: the vertex entry point `vs_main` must return one `@builtin(position)`"},
      {"struct U { m: mat4x4<f32>, };\n@group(0) @binding(0) var<uniform> u: U;\n"
       "@vertex fn vs_main() -> @builtin(position) vec4<f32> {\n  let copy = u;\n  return copy.m * "
       "vec4<f32>();\n}\n" +
           fs,
       "line 4: the uniform `u` can only be used through its members"},
  };
  for (const auto& c : cases) {
    // The source is translated whole, so the error checked is the one the translator stops at; a
    // case with a second mistake could hide the one it is meant for.
    const auto r = translate_wgsl(c.source);
    // The error is read after this check because only a refused translation has one; the expected
    // text is printed to show which case was accepted.
    ASSERT_FALSE(r.ok()) << c.text;
    // Equality, not a substring search, so a changed word or a line number off by one fails.
    EXPECT_EQ(r.error().text(), c.text) << c.source;
  }
}

TEST(WgslErrors, TextHasTheLineUnlessThereIsNone) {
  // The extra parentheses keep the comma inside the braces from being read as a separator between
  // macro arguments.
  EXPECT_EQ((WgslError{12, "arrays are not supported"}.text()), "line 12: arrays are not supported");
  EXPECT_EQ((WgslError{0, "no @vertex function named \"vs_main\""}.text()), "no @vertex function named \"vs_main\"");
}

}  // namespace
}  // namespace palvex::gpu
