// The two stages' GLSL: the declarations each entry point reaches, its interface as GLSL `in` /
// `out` variables, and a `main` that feeds the entry function and stores what it returns.
#include "gpu/wgsl.h"

#include "gpu/wgsl_internal.h"

#include <algorithm>

namespace palvex::gpu {

std::string WgslError::text() const {
  if (line == 0) return message;
  return "line " + wgsl::number_text(line) + ": " + message;
}

namespace wgsl {
namespace {

// One value on an entry point's interface: a parameter or the return value, or one member of
// such a struct. `access` reaches it from the parameter or return value in GLSL.
struct IoValue {
  Type type;
  IoAttrs io;
  uint32_t line = 0;
  // Empty for a value that carries its own attribute, so `palvex_r` + `access` works for struct
  // members and bare values alike.
  std::string access;
};

std::string location_text(uint32_t location) { return "`@location(" + number_text(location) + ")`"; }

// Integer varyings cannot be interpolated: GLSL demands `flat` for them.
bool is_flat(const IoValue& v) { return v.io.flat || is_integer(v.type.scalar); }

enum class Side : uint8_t { VertexIn, VertexOut, FragmentIn, FragmentOut };

// Flattens one parameter or return value into interface values, then checks each against its side.
// A struct without attributes of its own is opened one level, and its members stay in declaration
// order because `call_entry` passes them to a constructor in that order. Anything else becomes a
// single value. Problems leave through `fail`, so a returned list has passed all of these checks.
std::vector<IoValue> interface_values(const CheckedModule& m, const FunctionInfo& f, const Type& t,
                                      const IoAttrs& io, uint32_t line, const std::string& what, Side side) {
  std::vector<IoValue> out;
  if (t.kind == Type::Kind::Struct && !io.any()) {
    const StructInfo& s = m.structs[t.struct_id];
    for (const MemberInfo& member : s.members) {
      if (!member.io.any())
        fail(member.line, "the member " + code(member.name) + " of " + code(s.name) +
                              " needs `@location` or `@builtin` on the interface of " + code(f.name));
      out.push_back({member.type, member.io, member.line, "." + user_name(member.name)});
    }
  } else {
    if (!io.any()) fail(line, what + " of " + code(f.name) + " needs `@location` or `@builtin`");
    out.push_back({t, io, line, ""});
  }
  for (const IoValue& v : out) {
    if (v.io.location) {
      if (!is_io_type(v.type))
        fail(v.line, location_text(*v.io.location) + " must be a scalar or vector of f32, i32 or u32, not " +
                         type_name(m, v.type));
      continue;
    }
    // Values with a location have already moved on, and the steps above refused those with no
    // attribute, so `builtin` is expected to be set here.
    if (*v.io.builtin == Builtin::Position) {
      if (side == Side::VertexIn) fail(v.line, "`@builtin(position)` is not a vertex input");
      if (side == Side::FragmentOut) fail(v.line, "`@builtin(position)` is not a fragment output");
      if (v.type != Type::vector_of(Scalar::F32, 4)) fail(v.line, "`@builtin(position)` must be vec4<f32>");
    } else {
      // This branch takes every builtin other than position for `vertex_index`; a further builtin
      // needs a branch of its own.
      if (side != Side::VertexIn) fail(v.line, "`@builtin(vertex_index)` is only a vertex input");
      if (v.type != Type::scalar_of(Scalar::U32)) fail(v.line, "`@builtin(vertex_index)` must be u32");
    }
  }
  return out;
}

// The values of one side of an entry point, with their locations checked for clashes.
struct Interface {
  std::vector<std::vector<IoValue>> params;  // one list per parameter
  // Stays empty when the entry point returns nothing.
  std::vector<IoValue> ret;
  // Gathers the values with a location from all parameters, or from the return value, and leaves
  // builtins out. The ascending order is what lets `check_unique_locations` compare neighbours
  // only.
  std::vector<IoValue> locations(bool of_ret) const {
    std::vector<IoValue> out;
    if (of_ret) {
      for (const IoValue& v : ret)
        if (v.io.location) out.push_back(v);
    } else {
      for (const auto& p : params)
        for (const IoValue& v : p)
          if (v.io.location) out.push_back(v);
    }
    std::sort(out.begin(), out.end(),
              [](const IoValue& a, const IoValue& b) { return *a.io.location < *b.io.location; });
    return out;
  }
};

void check_unique_locations(const std::vector<IoValue>& sorted, const std::string& what) {
  // Needs a list sorted by location: in 0, 2, 2 the repeated 2s are adjacent. Starting at 1 makes
  // empty and single-value lists pass.
  for (size_t i = 1; i < sorted.size(); ++i)
    if (*sorted[i].io.location == *sorted[i - 1].io.location)
      fail(sorted[i].line, location_text(*sorted[i].io.location) + " is used twice in " + what);
}

Interface entry_interface(const CheckedModule& m, const FunctionInfo& f) {
  const bool vertex = f.stage == Stage::Vertex;
  Interface out;
  for (size_t i = 0; i < f.params.size(); ++i)
    out.params.push_back(interface_values(m, f, f.params[i], f.param_io[i], f.param_lines[i],
                                          "the parameter " + code(f.param_names[i]),
                                          vertex ? Side::VertexIn : Side::FragmentIn));
  if (f.ret.kind != Type::Kind::Void)
    out.ret = interface_values(m, f, f.ret, f.ret_io, f.line, "the return value",
                               vertex ? Side::VertexOut : Side::FragmentOut);
  // Inputs and outputs are separate number spaces, so location 0 may appear in both, but two
  // parameters may not share a location.
  check_unique_locations(out.locations(false), "the inputs of " + code(f.name));
  check_unique_locations(out.locations(true), "the outputs of " + code(f.name));
  if (vertex) {
    // The generated `main` adjusts `gl_Position` after storing it, so exactly one value must
    // supply it. A vertex entry point that returns nothing counts zero and fails here as well.
    const auto positions = std::count_if(out.ret.begin(), out.ret.end(),
                                         [](const IoValue& v) { return v.io.builtin == Builtin::Position; });
    if (positions != 1)
      fail(f.line, "the vertex entry point " + code(f.name) + " must return one `@builtin(position)`");
  }
  return out;
}

// Both name and stage must match, so a fragment function's name given as the vertex entry is not
// found. `index` is set only on success, and the reference points into `m`, which must outlive it.
const FunctionInfo& find_entry(const CheckedModule& m, std::string_view name, Stage stage, size_t& index) {
  for (size_t i = 0; i < m.functions.size(); ++i) {
    if (m.functions[i].name == name && m.functions[i].stage == stage) {
      index = i;
      return m.functions[i];
    }
  }
  fail(0, std::string("no ") + (stage == Stage::Vertex ? "@vertex" : "@fragment") + " function named \"" +
              std::string(name) + "\"");
}

std::string uniform_block_name(const GlobalInfo& g) {
  // Group 1, binding 0 gives `palvex_g1_b0`. The declaration and the reported binding both use
  // this function, which keeps the two names equal.
  return "palvex_g" + number_text(g.group) + "_b" + number_text(g.binding);
}

// What one stage reaches from its entry point: functions callees first, globals and structs.
struct Reach {
  std::vector<size_t> functions;
  std::vector<bool> globals;
  std::vector<bool> structs;
};

// Walks the call graph depth first and adds each function after its callees, since GLSL wants a
// function declared before it is called. If the entry calls a and b, and both call c, the order is
// c, a, b, entry.
Reach reach(const CheckedModule& m, size_t entry) {
  Reach r{{}, std::vector<bool>(m.globals.size(), false), std::vector<bool>(m.structs.size(), false)};
  std::vector<bool> seen(m.functions.size(), false);
  auto visit = [&](auto&& self, size_t i) -> void {
    // Marked before the callees are visited, so a shared callee is listed once and a call cycle
    // could not recurse without end.
    seen[i] = true;
    for (const auto& [callee, line] : m.functions[i].callees)
      if (!seen[callee]) self(self, callee);
    r.functions.push_back(i);
  };
  visit(visit, entry);
  // A global or struct is needed as soon as one reached function uses it; what only unreached
  // functions use gets no declaration in this stage.
  for (const size_t f : r.functions) {
    for (size_t g = 0; g < m.globals.size(); ++g) r.globals[g] = r.globals[g] || m.functions[f].uses_global[g];
    for (size_t s = 0; s < m.structs.size(); ++s) r.structs[s] = r.structs[s] || m.functions[f].uses_struct[s];
  }
  // A uniform block declares its struct's members itself; struct types among them need
  // declarations too.
  for (size_t g = 0; g < m.globals.size(); ++g)
    if (r.globals[g] && m.globals[g].kind == GlobalKind::Uniform)
      for (const MemberInfo& member : m.structs[m.globals[g].type.struct_id].members)
        if (member.type.kind == Type::Kind::Struct) r.structs[member.type.struct_id] = true;
  return r;
}

// Struct declarations, each after the structs it holds, as GLSL wants them declared before use.
std::string struct_declarations(const CheckedModule& m, std::vector<bool> wanted) {
  std::string out;
  std::vector<bool> done(m.structs.size(), false);
  auto emit = [&](auto&& self, size_t i) -> void {
    done[i] = true;
    // Held structs are emitted even if `wanted` does not mark them. `reach` relies on this, as it
    // marks only the direct struct members of a uniform block.
    for (const MemberInfo& member : m.structs[i].members)
      if (member.type.kind == Type::Kind::Struct && !done[member.type.struct_id]) self(self, member.type.struct_id);
    out += "struct " + user_name(m.structs[i].name) + " {\n";
    for (const MemberInfo& member : m.structs[i].members)
      out += "  " + glsl_type(m, member.type) + " " + user_name(member.name) + ";\n";
    out += "};\n\n";
  };
  for (size_t i = 0; i < m.structs.size(); ++i)
    if (wanted[i] && !done[i]) emit(emit, i);
  return out;
}

std::string global_declarations(const CheckedModule& m, const std::vector<bool>& used) {
  std::string out;
  for (size_t g = 0; g < m.globals.size(); ++g) {
    if (!used[g]) continue;
    const GlobalInfo& global = m.globals[g];
    if (global.kind == GlobalKind::Uniform) {
      // The struct's members are written straight into the block and the global's name becomes the
      // instance name, so member access on the global keeps its form.
      out += "layout(std140) uniform " + uniform_block_name(global) + " {\n";
      for (const MemberInfo& member : m.structs[global.type.struct_id].members)
        out += "  " + glsl_type(m, member.type) + " " + user_name(member.name) + ";\n";
      out += "} " + user_name(global.name) + ";\n\n";
    } else if (global.kind == GlobalKind::Texture) {
      // GLSL 3.30 joins texture and sampler in one `sampler2D`, so the sampler global gets no
      // declaration. `translate` builds this same name for the binding, and the two must stay
      // equal.
      out +=
          "uniform sampler2D palvex_t_g" + number_text(global.group) + "_b" + number_text(global.binding) + ";\n\n";
    }
  }
  return out;
}

std::string stage_text(const CheckedModule& m, const Reach& r, const std::string& io, const std::string& main) {
  // GLSL requires `#version` ahead of any other code. The remaining parts follow in order of use:
  // structs, globals, interface variables, functions, then `main`.
  std::string out = "#version 330 core\n\n";
  out += struct_declarations(m, r.structs);
  out += global_declarations(m, r.globals);
  out += io + "\n";
  for (const size_t f : r.functions) out += m.functions[f].glsl + "\n";
  return out + main;
}

// The statements that build the entry function's arguments and call it into `palvex_r`.
std::string call_entry(const CheckedModule& m, const FunctionInfo& f, const Interface& in,
                       std::string (*source)(const IoValue&)) {
  std::string out;
  std::vector<std::string> args;
  for (size_t i = 0; i < f.params.size(); ++i) {
    const std::string arg = "palvex_p" + number_text(i);
    std::string init;
    // This must remain the same test as in `interface_values`; otherwise the other branch would
    // pass only the first member of a flattened struct.
    if (f.params[i].kind == Type::Kind::Struct && !f.param_io[i].any()) {
      std::vector<std::string> parts;
      for (const IoValue& v : in.params[i]) parts.push_back(source(v));
      for (const std::string& p : parts) init += (init.empty() ? "" : ", ") + p;
      // A struct type T with two members at locations 0 and 1 gives, in the vertex stage, `T
      // palvex_p0 = T(palvex_in_0, palvex_in_1);`.
      init = glsl_type(m, f.params[i]) + "(" + init + ")";
    } else {
      init = source(in.params[i][0]);
    }
    out += "  " + glsl_type(m, f.params[i]) + " " + arg + " = " + init + ";\n";
    args.push_back(arg);
  }
  std::string call = user_name(f.name) + "(";
  for (size_t i = 0; i < args.size(); ++i) call += (i ? ", " : "") + args[i];
  call += ")";
  // Without a return value there is no `palvex_r`, and none is read, because the interface's `ret`
  // is then empty too.
  if (f.ret.kind == Type::Kind::Void) return out + "  " + call + ";\n";
  return out + "  " + glsl_type(m, f.ret) + " palvex_r = " + call + ";\n";
}

std::string vertex_source(const IoValue& v) {
  // `vertex_index` is the one builtin that `interface_values` lets into this stage. `gl_VertexID`
  // is an int and the entry expects u32, hence the conversion.
  if (v.io.builtin) return "uint(gl_VertexID)";
  return "palvex_in_" + number_text(*v.io.location);
}

std::string fragment_source(const IoValue& v) {
  // Position is the only builtin that gets past the checks for a fragment input.
  if (v.io.builtin) return "gl_FragCoord";
  return "palvex_v_" + number_text(*v.io.location);
}

// Both stages declare varyings here, named by location, because GLSL 3.30 links them by name. A
// u32 at location 1 leaves the vertex stage as `flat out uint palvex_v_1;`.
std::string varying(const CheckedModule& m, const IoValue& v, std::string_view direction) {
  return std::string(is_flat(v) ? "flat " : "") + std::string(direction) + " " + glsl_type(m, v.type) +
         " palvex_v_" + number_text(*v.io.location) + ";\n";
}

// A fragment input must be a vertex output of the same type and interpolation, or GL links
// the program with an undefined input.
void match_varyings(const CheckedModule& m, const std::vector<IoValue>& outputs,
                    const std::vector<IoValue>& inputs) {
  // Checked in one direction only: a vertex output that the fragment stage does not read is
  // allowed.
  for (const IoValue& in : inputs) {
    const auto out = std::find_if(outputs.begin(), outputs.end(),
                                  [&](const IoValue& o) { return *o.io.location == *in.io.location; });
    const std::string where = location_text(*in.io.location);
    if (out == outputs.end()) fail(in.line, "the fragment input " + where + " is not an output of the vertex stage");
    if (out->type != in.type)
      fail(in.line, where + " is " + type_name(m, out->type) + " out of the vertex stage but " +
                        type_name(m, in.type) + " into the fragment stage");
    // Types are equal by now and integers count as flat in both stages, so only floating-point
    // values can differ here.
    if (is_flat(*out) != is_flat(in)) fail(in.line, where + " is `@interpolate(flat)` in one stage only");
  }
}

GlslProgram translate(std::string_view source, std::string_view vertex_entry, std::string_view fragment_entry) {
  const Module ast = parse_module(source);
  const CheckedModule m = check_module(ast);
  size_t vs_index = 0;
  size_t fs_index = 0;
  const FunctionInfo& vs = find_entry(m, vertex_entry, Stage::Vertex, vs_index);
  const FunctionInfo& fs = find_entry(m, fragment_entry, Stage::Fragment, fs_index);
  // Both interfaces are checked before any text is built; the code below reads locations and
  // builtins without testing them again.
  const Interface vs_io = entry_interface(m, vs);
  const Interface fs_io = entry_interface(m, fs);
  const std::vector<IoValue> attributes = vs_io.locations(false);
  const std::vector<IoValue> vs_out = vs_io.locations(true);
  const std::vector<IoValue> fs_in = fs_io.locations(false);
  const std::vector<IoValue> fs_out = fs_io.locations(true);
  match_varyings(m, vs_out, fs_in);

  const Reach vr = reach(m, vs_index);
  const Reach fr = reach(m, fs_index);
  // textureSample picks its level of detail from screen-space derivatives, which only
  // fragments have.
  for (const size_t f : vr.functions)
    if (m.functions[f].texture_sample_line != 0)
      fail(m.functions[f].texture_sample_line, "textureSample cannot be used in the vertex stage");

  GlslProgram program;
  std::string io;
  for (const IoValue& a : attributes)
    io += "layout(location = " + number_text(*a.io.location) + ") in " + glsl_type(m, a.type) + " palvex_in_" +
          number_text(*a.io.location) + ";\n";
  for (const IoValue& v : vs_out) io += varying(m, v, "out");
  // -1 when drawing into a texture, so that row 0 of every texture is the image top; +1 for the window.
  io += "uniform float palvex_flip_y;\n";
  std::string main = "void main() {\n" + call_entry(m, vs, vs_io, vertex_source);
  // Goes through all returned values, not just `vs_out`, because the position has no location and
  // is missing from that list.
  for (const IoValue& v : vs_io.ret) {
    const std::string target = v.io.builtin ? "gl_Position" : "palvex_v_" + number_text(*v.io.location);
    main += "  " + target + " = palvex_r" + v.access + ";\n";
  }
  // WebGPU's clip depth runs 0..1, GL's -1..1.
  main += "  gl_Position.z = 2.0 * gl_Position.z - gl_Position.w;\n";
  // Runs after the position is stored, like the depth line above it. With w = 1, that line takes z
  // 0, 0.5 and 1 to -1, 0 and 1.
  main += "  gl_Position.y = gl_Position.y * palvex_flip_y;\n}\n";
  program.vertex = stage_text(m, vr, io, main);

  // The vertex text already holds its own copy, so the string can be reused for the fragment
  // stage.
  io.clear();
  for (const IoValue& v : fs_in) io += varying(m, v, "in");
  for (const IoValue& o : fs_out)
    io += "layout(location = " + number_text(*o.io.location) + ") out " + glsl_type(m, o.type) + " palvex_out_" +
          number_text(*o.io.location) + ";\n";
  // Each returned value has a location at this point, since `interface_values` refuses both
  // builtins as fragment outputs; the stores below depend on that.
  main = "void main() {\n" + call_entry(m, fs, fs_io, fragment_source);
  for (const IoValue& o : fs_io.ret)
    main += "  palvex_out_" + number_text(*o.io.location) + " = palvex_r" + o.access + ";\n";
  main += "}\n";
  program.fragment = stage_text(m, fr, io, main);

  // Listed in ascending location order. A vec3<f32> at location 2 gives 2, false, 3, and a scalar
  // counts as one component.
  for (const IoValue& a : attributes)
    program.vertex_inputs.push_back(
        {*a.io.location, is_integer(a.type.scalar), a.type.is_vector() ? a.type.size : 1u});
  // Only location 0 decides this flag. Without an output there, it keeps the default from
  // `GlslProgram`.
  for (const IoValue& o : fs_out)
    if (*o.io.location == 0) program.fragment_output_uint = o.type.scalar == Scalar::U32;

  // Looked up before the loop, so a texture declared ahead of the sampler can still be paired with
  // it.
  const GlobalInfo* sampler = nullptr;
  for (const GlobalInfo& g : m.globals)
    if (g.kind == GlobalKind::Sampler) sampler = &g;
  for (size_t i = 0; i < m.globals.size(); ++i) {
    // A global reached by either stage is listed once, in module order; one that neither reaches
    // is left out.
    if (!vr.globals[i] && !fr.globals[i]) continue;
    const GlobalInfo& g = m.globals[i];
    GlslBinding b;
    b.group = g.group;
    b.binding = g.binding;
    switch (g.kind) {
      case GlobalKind::Uniform:
        b.kind = GlslBindingKind::UniformBlock;
        b.glsl_name = uniform_block_name(g);
        // Computed with the std140 rules that the block's declaration asks for.
        b.block_size = std140_layout(m, g.type).size;
        break;
      case GlobalKind::Texture:
        b.kind = GlslBindingKind::Texture;
        b.glsl_name = "palvex_t_g" + number_text(g.group) + "_b" + number_text(g.binding);
        // Only one sampler exists, and textureSample is the only use of a texture.
        PALVEX_CHECK(sampler, "a texture reached without a sampler");
        b.sampler_group = sampler->group;
        b.sampler_binding = sampler->binding;
        break;
      case GlobalKind::Sampler:
        // No `glsl_name` is set, as the sampler has no GLSL variable; only its group and binding
        // are reported.
        b.kind = GlslBindingKind::Sampler;
        break;
    }
    program.bindings.push_back(std::move(b));
  }
  return program;
}

}  // namespace
}  // namespace wgsl

Result<GlslProgram, WgslError> translate_wgsl(std::string_view source, std::string_view vertex_entry,
                                              std::string_view fragment_entry) {
  // Errors raised by `fail` at any depth of the translation end here and become the error result.
  // Only `WgslError` is caught, so other exceptions reach the caller.
  try {
    return wgsl::translate(source, vertex_entry, fragment_entry);
  } catch (WgslError& e) {
    return err(std::move(e));
  }
}

}  // namespace palvex::gpu
