// Name resolution and type checking of a parsed WGSL module, writing each function's GLSL as
// it goes. Every expression is typed on the way up, so that `let` and `var` without a type get
// a typed GLSL declaration, WGSL's typing rules (which are stricter than GLSL's implicit
// conversions) are enforced here with a line, and literals without a suffix take the type of
// their context: `2` next to an f32 must become `2.0` in GLSL.
#include "gpu/wgsl_checker.h"

#include <algorithm>
#include <limits>

namespace palvex::gpu::wgsl {
namespace check {
namespace {

// A body returns on every path when its last statement does, so only that statement is looked at.
// An `if` counts when both branches return; without an `else` its else_body is empty, which gives
// false. For `if (c) { return 1.0; } else { return 2.0; }` both recursive calls find a Return and
// the result is true.
bool always_returns(const std::vector<Stmt>& body) {
  if (body.empty()) return false;
  const Stmt& last = body.back();
  switch (last.kind) {
    case Stmt::Kind::Return:
      return true;
    case Stmt::Kind::Block:
      return always_returns(last.body);
    case Stmt::Kind::If:
      return always_returns(last.body) && always_returns(last.else_body);
    default:
      return false;
  }
}

}  // namespace

// The order of the passes follows from what each one reads. Names come first, so that a type or
// function can be used above its declaration. Structs come before globals, because the layout of a
// uniform is worked out from its members, and signature() sizes its flag lists by the numbers of
// structs and globals.
CheckedModule Checker::run() {
  declare_module_names();
  resolve_structs();
  resolve_globals();
  // Every signature is in place before the first body, so that user_call can check a call to a
  // function declared further down. The vector must also be complete by then: body() and fn_ refer
  // to its elements, and a later push_back could leave them dangling.
  for (const FunctionDecl& f : ast_.functions) out_.functions.push_back(signature(f));
  for (size_t i = 0; i < ast_.functions.size(); ++i) body(ast_.functions[i], out_.functions[i]);
  // Reads the callees that the bodies recorded, so it has to come after them.
  check_recursion();
  // Moves the result out, which makes a Checker good for one run.
  return std::move(out_);
}

void Checker::check_name(std::string_view name, uint32_t line) {
  if (name == "_") fail(line, "`_` cannot be a name");
  // A leading underscore is refused as well, because the `w_` prefix would turn `_a` into `w__a`.
  if (name.starts_with('_') || name.find("__") != std::string_view::npos)
    fail(line, "the name " + code(name) + " cannot be translated: GLSL reserves names holding `__`");
}

// Structs, globals and functions share one map, so a name can be used once whatever its kind.
// emplace leaves the first entry alone and the second declaration gets the error.
void Checker::declare(const std::string& name, uint32_t line, Symbol s) {
  check_name(name, line);
  if (!symbols_.emplace(name, s).second) fail(line, code(name) + " is declared twice");
}

// The index kept in a symbol is the position in the ast_ list. The out_ lists are filled in the
// same order, so the index serves for both.
void Checker::declare_module_names() {
  for (size_t i = 0; i < ast_.structs.size(); ++i)
    declare(ast_.structs[i].name, ast_.structs[i].line, {SymbolKind::Struct, i});
  for (size_t i = 0; i < ast_.globals.size(); ++i)
    declare(ast_.globals[i].name, ast_.globals[i].line, {SymbolKind::Global, i});
  for (size_t i = 0; i < ast_.functions.size(); ++i)
    declare(ast_.functions[i].name, ast_.functions[i].line, {SymbolKind::Function, i});
}

// An empty struct_name means that the type needs no lookup. Otherwise a local of the same name
// hides the struct, hence the find_local test; at module scope scopes_ is empty and that test
// finds nothing.
Type Checker::resolve(const ParsedType& p) const {
  if (p.struct_name.empty()) return p.type;
  if (find_local(p.struct_name)) fail(p.line, code(p.struct_name) + " is not a type");
  const auto it = symbols_.find(p.struct_name);
  if (it == symbols_.end()) fail(p.line, "unknown type " + code(p.struct_name));
  if (it->second.kind != SymbolKind::Struct) fail(p.line, code(p.struct_name) + " is not a type");
  return Type::struct_of(it->second.index);
}

// Types that values and struct members can have (resources are module-scope only).
bool Checker::is_value_type(const Type& t) {
  return t.kind == Type::Kind::Scalar || t.kind == Type::Kind::Vector || t.kind == Type::Kind::Matrix ||
         t.kind == Type::Kind::Struct;
}

void Checker::resolve_structs() {
  // Sized up front so that `info` stays valid through the loop and a member can name a struct
  // further down, whose index already exists.
  out_.structs.resize(ast_.structs.size());
  for (size_t i = 0; i < ast_.structs.size(); ++i) {
    const StructDecl& s = ast_.structs[i];
    StructInfo& info = out_.structs[i];
    info.name = s.name;
    if (s.members.empty()) fail(s.line, "struct " + code(s.name) + " has no members");
    for (const StructMember& m : s.members) {
      check_name(m.name, m.line);
      for (const MemberInfo& seen : info.members)
        if (seen.name == m.name) fail(m.line, "struct " + code(s.name) + " has two members named " + code(m.name));
      const Type t = resolve(m.type);
      if (!is_value_type(t)) fail(m.line, "a struct member cannot have the type " + type_name(out_, t));
      info.members.push_back({m.name, t, m.io, m.line});
    }
  }
  // A struct that holds itself, directly or not, would have no size.
  std::vector<int> state(out_.structs.size(), 0);
  // A depth-first search: state 0 is not visited, 1 is on the current path, 2 is finished. If A
  // holds B and B holds A, visiting A leads to B, which finds A at 1 and fails on B's member.
  // Meeting a 2 is fine, since two structs may hold the same third one. holds_bool,
  // check_uniform_layout and zero_value recurse without a guard and depend on this check.
  auto visit = [&](auto&& self, size_t i) -> void {
    state[i] = 1;
    // Members were copied in order, so k finds the same member in out_ and in ast_, where the line
    // is taken from.
    for (size_t k = 0; k < out_.structs[i].members.size(); ++k) {
      const Type& t = out_.structs[i].members[k].type;
      if (t.kind != Type::Kind::Struct) continue;
      if (state[t.struct_id] == 1)
        fail(ast_.structs[i].members[k].line, "struct " + code(out_.structs[i].name) + " contains itself");
      if (state[t.struct_id] == 0) self(self, t.struct_id);
    }
    state[i] = 2;
  };
  for (size_t i = 0; i < out_.structs.size(); ++i)
    if (state[i] == 0) visit(visit, i);
}

// Looks into nested structs. Types other than structs, scalars and vectors give false.
bool Checker::holds_bool(const Type& t) const {
  if (t.kind == Type::Kind::Struct) {
    for (const MemberInfo& m : out_.structs[t.struct_id].members)
      if (holds_bool(m.type)) return true;
    return false;
  }
  return (t.is_scalar() || t.is_vector()) && t.scalar == Scalar::Bool;
}

// The host writes uniform buffers in WGSL's layout and GLSL reads them in std140's. WGSL's
// rules for uniform buffers make the two agree except where padding attributes (not in the
// subset) would be needed, and for two-row matrices, whose columns std140 spaces wider.
void Checker::check_uniform_layout(size_t struct_id) const {
  const StructInfo& s = out_.structs[struct_id];
  uint32_t wgsl_offset = 0;
  uint32_t glsl_offset = 0;
  for (const MemberInfo& member : s.members) {
    const Layout w = wgsl_layout(out_, member.type);
    const Layout g = std140_layout(out_, member.type);
    // Rounds up to the next multiple of the alignment. For a vec3<f32> after one f32 the offset is
    // 4 and the alignment 16, so (4 + 15) / 16 * 16 = 16.
    wgsl_offset = (wgsl_offset + w.align - 1) / w.align * w.align;
    glsl_offset = (glsl_offset + g.align - 1) / g.align * g.align;
    // The nested struct is checked from its own offset 0, and before the offset of this member, so
    // that an error inside it is reported at the inner member.
    if (member.type.kind == Type::Kind::Struct) check_uniform_layout(member.type.struct_id);
    if (wgsl_offset != glsl_offset)
      fail(member.line, "the member " + code(member.name) + " of " + code(s.name) + " would be at byte " +
                            number_text(wgsl_offset) + " in WGSL but at byte " + number_text(glsl_offset) +
                            " in GLSL's std140 layout, so it cannot be in a uniform buffer");
    // A matrix can start at the same byte and still differ inside: mat2x2<f32> takes 16 bytes in
    // WGSL and 32 in std140. Structs are exempt because std140 pads their end to a multiple of 16,
    // which matters only to a following member, and the offset test catches that one.
    if (w.size != g.size && member.type.kind != Type::Kind::Struct)
      fail(member.line, type_name(out_, member.type) +
                            " is laid out differently in GLSL's std140 layout, so it cannot be in a uniform buffer");
    wgsl_offset += w.size;
    glsl_offset += g.size;
  }
}

void Checker::resolve_globals() {
  // Uniforms, textures and samplers draw on the same group and binding numbers, so one map covers
  // them. Its value is the name that took the pair first, for the message.
  std::map<std::pair<uint32_t, uint32_t>, std::string> used;
  const GlobalDecl* texture = nullptr;
  const GlobalDecl* sampler = nullptr;
  for (const GlobalDecl& g : ast_.globals) {
    // Group and binding are dereferenced without a test, so a global must have both by the time it
    // gets here.
    GlobalInfo info{g.name, g.kind, resolve(g.type), *g.group, *g.binding};
    if (g.kind == GlobalKind::Uniform) {
      // check_uniform_layout indexes out_.structs by struct_id, so anything but a struct has to be
      // turned away first.
      if (info.type.kind != Type::Kind::Struct)
        fail(g.line, "the uniform " + code(g.name) + " must have a struct type");
      if (holds_bool(info.type)) fail(g.line, "the uniform " + code(g.name) + " cannot hold `bool`");
      check_uniform_layout(info.type.struct_id);
    } else if (g.kind == GlobalKind::Texture) {
      if (texture) fail(g.line, "only one texture is supported");
      texture = &g;
    } else {
      if (sampler) fail(g.line, "only one sampler is supported");
      sampler = &g;
    }
    const auto [it, fresh] = used.emplace(std::pair{info.group, info.binding}, g.name);
    if (!fresh)
      fail(g.line, "@group(" + number_text(info.group) + ") @binding(" + number_text(info.binding) +
                       ") is already used by " + code(it->second));
    out_.globals.push_back(std::move(info));
  }
}

// Works out what a caller needs to know without looking at the body. The four param lists run in
// parallel, one entry per parameter. Struct types of parameters and of the result are marked as
// used here, so they count even if the body does not mention them.
FunctionInfo Checker::signature(const FunctionDecl& f) {
  FunctionInfo info;
  info.name = f.name;
  info.line = f.line;
  info.stage = f.stage;
  info.uses_global.assign(out_.globals.size(), false);
  info.uses_struct.assign(out_.structs.size(), false);
  for (const Param& p : f.params) {
    check_name(p.name, p.line);
    const Type t = resolve(p.type);
    if (!is_value_type(t)) fail(p.line, "a parameter cannot have the type " + type_name(out_, t));
    if (t.kind == Type::Kind::Struct) info.uses_struct[t.struct_id] = true;
    info.params.push_back(t);
    info.param_names.push_back(p.name);
    info.param_io.push_back(p.io);
    info.param_lines.push_back(p.line);
  }
  if (f.ret) {
    info.ret = resolve(*f.ret);
    if (!is_value_type(info.ret)) fail(f.ret->line, "a function cannot return " + type_name(out_, info.ret));
    if (info.ret.kind == Type::Kind::Struct) info.uses_struct[info.ret.struct_id] = true;
  } else if (f.ret_io.any()) {
    fail(f.line, "return attributes need a return type");
  }
  info.ret_io = f.ret_io;
  return info;
}

// Uses the same three states as the search in resolve_structs, over the calls that user_call
// recorded. A function that calls itself is caught at once, because its own state is 1 while its
// callees are walked.
void Checker::check_recursion() const {
  std::vector<int> state(out_.functions.size(), 0);
  auto visit = [&](auto&& self, size_t i) -> void {
    state[i] = 1;
    for (const auto& [callee, line] : out_.functions[i].callees) {
      if (state[callee] == 1)
        fail(line, "recursion is not supported: " + code(out_.functions[i].name) + " calls " +
                       code(out_.functions[callee].name));
      if (state[callee] == 0) self(self, callee);
    }
    state[i] = 2;
  };
  for (size_t i = 0; i < out_.functions.size(); ++i)
    if (state[i] == 0) visit(visit, i);
}

// Sets up the state for one function, checks its statements and wraps the collected text in a GLSL
// definition. Parameters and the outermost statements share one scope, which is why this calls
// statements() and not scoped(): a `let p` directly in the body of a function with a parameter `p`
// is refused.
void Checker::body(const FunctionDecl& f, FunctionInfo& info) {
  fn_ = &info;
  declared_.clear();
  text_.clear();
  indent_ = 1;
  scopes_.assign(1, {});
  std::vector<std::string> params;
  for (size_t i = 0; i < f.params.size(); ++i) {
    const std::string glsl = declare_local(f.params[i].name, f.params[i].line, {info.params[i], {}, false, true});
    params.push_back(glsl_type(out_, info.params[i]) + " " + glsl);
  }
  statements(f.body);
  if (info.ret.kind != Type::Kind::Void && !always_returns(f.body))
    fail(f.end_line, "the function " + code(f.name) + " must end with a `return`");
  info.glsl = glsl_type(out_, info.ret) + " " + user_name(f.name) + "(" + join(params) + ") {\n" + text_ + "}\n";
  scopes_.clear();
  fn_ = nullptr;
}

// Searches from the innermost scope outwards, so the nearest declaration wins. The pointer is good
// until that scope is popped.
const Local* Checker::find_local(std::string_view name) const {
  for (auto it = scopes_.rbegin(); it != scopes_.rend(); ++it)
    if (const auto found = it->find(name); found != it->end()) return &found->second;
  return nullptr;
}

// Gives each declaration of a name in a function its own GLSL name, so that WGSL's shadowing
// never meets GLSL's rule that parameters and the body's outer locals share one scope.
std::string Checker::declare_local(const std::string& name, uint32_t line, Local local) {
  check_name(name, line);
  if (scopes_.back().contains(name)) fail(line, code(name) + " is already declared in this scope");
  // The count covers the whole function and does not go back when a scope ends. An `x` in each of
  // two sibling blocks becomes `w_x` and `palvex_2_x`.
  const int n = ++declared_[name];
  local.glsl = n == 1 ? user_name(name) : "palvex_" + number_text(static_cast<uint64_t>(n)) + "_" + name;
  const std::string glsl = local.glsl;
  scopes_.back().emplace(name, std::move(local));
  return glsl;
}

void Checker::note_type(const Type& t) {
  if (t.kind == Type::Kind::Struct) fn_->uses_struct[t.struct_id] = true;
}

void Checker::statements(const std::vector<Stmt>& body) {
  for (const Stmt& s : body) statement(s);
}

void Checker::scoped(const std::vector<Stmt>& body) {
  scopes_.emplace_back();
  ++indent_;
  statements(body);
  --indent_;
  scopes_.pop_back();
}

void Checker::statement(const Stmt& s) {
  switch (s.kind) {
    case Stmt::Kind::Let:
    case Stmt::Kind::Var:
      return declaration(s);
    case Stmt::Kind::Assign:
      return assignment(s);
    case Stmt::Kind::If:
      return if_statement(s, false);
    case Stmt::Kind::Return:
      return return_statement(s);
    case Stmt::Kind::Block:
      emit("{");
      scoped(s.body);
      emit("}");
      return;
  }
}

// The initialiser is typed before the name is declared, so in a block `let x = x + 1.0;` reads the
// outer `x`. The GLSL is the same for `let` and `var`; the difference is kept in Local::is_var,
// which place() tests.
void Checker::declaration(const Stmt& s) {
  std::optional<Type> declared;
  if (s.type) {
    declared = resolve(*s.type);
    if (!is_value_type(*declared))
      fail(s.line, code(s.name) + " cannot have the type " + type_name(out_, *declared));
  }
  std::string init;
  Type t;
  if (s.value) {
    const Value v = value(*s.value);
    if (declared) {
      const auto c = convert(v, *declared, s.line);
      if (!c)
        fail(s.line, "cannot initialise " + code(s.name) + " of type " + type_name(out_, *declared) + " with " +
                         type_name(out_, v.type));
      init = c->text;
      t = *declared;
    } else {
      // With no written type an abstract value settles here: `let n = 2;` becomes an int and `let
      // n = 2.0;` a float.
      const Value c = concrete(v, s.line);
      init = c.text;
      t = c.type;
    }
  } else {
    // A declaration without a value must have a type, since this dereferences it untested.
    t = *declared;
    // WGSL zero-initialises a `var`; GLSL would leave it undefined.
    init = zero_value(t);
  }
  note_type(t);
  const std::string glsl = declare_local(s.name, s.line, {t, {}, s.kind == Stmt::Kind::Var, false});
  emit(glsl_type(out_, t) + " " + glsl + " = " + init + ";");
}

// Recurses to the variable at the root, which decides whether writing is allowed, and builds the
// GLSL text on the way back. `p.pos.x` needs `p` to be a `var` and gives `w_p.w_pos.x`.
Checker::Place Checker::place(const Expr& e) {
  if (e.kind == Expr::Kind::Name) {
    const Local* l = find_local(e.name);
    if (!l) {
      const auto it = symbols_.find(e.name);
      if (it == symbols_.end()) fail(e.line, "unknown identifier " + code(e.name));
      fail(e.line, "cannot assign to " + code(e.name));
    }
    if (l->is_parameter) fail(e.line, "cannot assign to the parameter " + code(e.name));
    if (!l->is_var) fail(e.line, "cannot assign to " + code(e.name) + ", which is a `let`");
    return {l->type, l->glsl};
  }
  if (e.kind == Expr::Kind::Member) {
    const Place base = place(*e.args[0]);
    if (base.type.kind == Type::Kind::Struct) {
      const MemberInfo& m = member_of(base.type, e.name, e.line);
      return {m.type, base.text + "." + user_name(m.name)};
    }
    if (base.type.is_vector()) {
      const Type t = swizzle(base.type, e.name, e.line);
      if (!t.is_scalar())
        fail(e.line, "cannot assign to the swizzle " + code("." + e.name) + "; assign its components one by one");
      return {t, base.text + "." + e.name};
    }
    fail(e.line, type_name(out_, base.type) + " has no member " + code(e.name));
  }
  fail(e.line, "only variables, their members and their components can be assigned to");
}

void Checker::assignment(const Stmt& s) {
  const Place target = place(*s.target);
  const Value v = value(*s.value);
  // A compound assignment goes through binary(), so its literal adapts: `u += 1` on a u32 gives
  // `w_u = w_u + 1u`. The target's text appears twice, which is harmless because a place holds no
  // calls. The result must keep the target's type, so an f32 times a vec3<f32> is refused.
  if (s.compound) {
    const Value r = binary(*s.compound, Value{target.type, target.text}, v, s.line);
    if (r.type != target.type)
      fail(s.line, "cannot assign " + type_name(out_, r.type) + " to " + type_name(out_, target.type));
    emit(target.text + " = " + unwrap(r.text) + ";");
    return;
  }
  const auto c = convert(v, target.type, s.line);
  if (!c) fail(s.line, "cannot assign " + type_name(out_, v.type) + " to " + type_name(out_, target.type));
  emit(target.text + " = " + c->text + ";");
}

// With is_else_if the caller has already written `} else ` on the current line, so the head is
// appended without indentation.
void Checker::if_statement(const Stmt& s, bool is_else_if) {
  const Value c = value(*s.value);
  if (c.type != Type::scalar_of(Scalar::Bool))
    fail(s.line, "`if` needs a bool condition, not " + type_name(out_, c.type));
  const std::string head = "if (" + unwrap(c.text) + ") {";
  if (is_else_if)
    text_ += head + "\n";
  else
    emit(head);
  scoped(s.body);
  // The nested call writes the rest of the chain with its closing brace. Returning here keeps it
  // to one `}` for the whole chain.
  if (s.else_is_if) {
    text_ += std::string(2 * indent_, ' ') + "} else ";
    if_statement(s.else_body[0], true);
    return;
  }
  if (!s.else_body.empty()) {
    emit("} else {");
    scoped(s.else_body);
  }
  emit("}");
}

void Checker::return_statement(const Stmt& s) {
  const Type& ret = fn_->ret;
  if (ret.kind == Type::Kind::Void) {
    if (s.value) fail(s.line, code(fn_->name) + " has no return type, so its `return` cannot have a value");
    emit("return;");
    return;
  }
  if (!s.value) fail(s.line, code(fn_->name) + " must return " + type_name(out_, ret));
  // The result is a typing context too: `return 1;` in a function returning f32 is written as
  // `return 1.0;`.
  const Value v = value(*s.value);
  const auto c = convert(v, ret, s.line);
  if (!c)
    fail(s.line, code(fn_->name) + " must return " + type_name(out_, ret) + ", not " + type_name(out_, v.type));
  emit("return " + unwrap(c->text) + ";");
}

}  // namespace check

CheckedModule check_module(const Module& module) { return check::Checker(module).run(); }

}  // namespace palvex::gpu::wgsl
