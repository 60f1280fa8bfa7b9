// Typing of expressions: conversions of abstract literals, operators, member access, calls,
// constructors and built-ins, each producing its GLSL text.
#include "gpu/wgsl_checker.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace palvex::gpu::wgsl::check {
namespace {

// WGSL built-ins outside the subset, refused by name rather than as unknown functions.
// clang-format off
constexpr std::string_view UNSUPPORTED_BUILTINS[] = {
    "sin", "cos", "tan", "asin", "acos", "atan", "atan2", "sinh", "cosh", "tanh", "pow", "exp", "exp2", "log",
    "log2", "sqrt", "inverseSqrt", "floor", "ceil", "round", "trunc", "fract", "sign", "step", "smoothstep",
    "select", "any", "all", "distance", "reflect", "refract", "faceForward", "fma", "modf", "frexp", "ldexp",
    "determinant", "transpose", "saturate", "degrees", "radians", "countOneBits", "reverseBits", "dpdx",
    "dpdy", "fwidth", "textureLoad", "textureSampleLevel", "textureSampleBias", "textureSampleGrad",
    "textureSampleCompare", "textureDimensions", "textureGather", "textureStore", "pack4x8unorm",
    "unpack4x8unorm", "arrayLength", "workgroupBarrier", "storageBarrier"};
// clang-format on

}  // namespace

std::string float_text(float f) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, f);
  std::string s(buf, r.ptr);
  // GLSL reads a number without a point or exponent as an integer.
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

std::string decimal(int64_t v) {
  // The longest value, -9223372036854775808, takes 20 characters, so the result always fits.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string int_text(int64_t v) {
  // GLSL has no negative literals: -2147483648 would be the negation of an out-of-range int.
  if (v == std::numeric_limits<int32_t>::min()) return "(-2147483647 - 1)";
  return decimal(v);
}

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : ", ") + p;
  return out;
}

// For use where something else already delimits the text, such as an argument list or the right
// side of an assignment. The first and last characters are not proof of one pair: in `(a) + (b)`
// the depth is back to 0 at the third character, before the end, so the text is returned
// unchanged.
std::string unwrap(const std::string& text) {
  if (text.size() < 2 || text.front() != '(' || text.back() != ')') return text;
  int depth = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    depth += text[i] == '(' ? 1 : text[i] == ')' ? -1 : 0;
    if (depth == 0 && i + 1 < text.size()) return text;
  }
  return text.substr(1, text.size() - 2);
}

// Turns an abstract number into a value of scalar type `to`, writing its text only now that the
// type is known. Callers must have asked converts_implicitly first, as other pairs end in the
// unreachable line. A number out of range is reported here, at the line given.
Value Checker::concretise(const Value& v, Scalar to, uint32_t line) const {
  Value out{Type::scalar_of(to), {}};
  if (v.type.scalar == Scalar::AbstractInt) {
    const int64_t x = v.int_value;
    switch (to) {
      case Scalar::I32:
        if (x < std::numeric_limits<int32_t>::min() || x > std::numeric_limits<int32_t>::max())
          fail(line, "the constant " + decimal(x) + " does not fit in i32");
        // The range test has passed, so int_text sees an int32_t value, including the lowest one
        // with its special form.
        out.text = int_text(x);
        return out;
      case Scalar::U32:
        if (x < 0 || x > int64_t{std::numeric_limits<uint32_t>::max()})
          fail(line, "the constant " + decimal(x) + " does not fit in u32");
        out.text = int_text(x) + "u";
        return out;
      case Scalar::F32:
        // Every int64_t is within the range of a float but may lose digits: 16777217 is written as
        // `16777216.0`.
        out.text = float_text(static_cast<float>(x));
        return out;
      case Scalar::AbstractFloat:
        // The result is still abstract, so it carries a number and no text.
        out.float_value = static_cast<double>(x);
        return out;
      default:
        break;
    }
  } else if (v.type.scalar == Scalar::AbstractFloat && to == Scalar::F32) {
    if (std::fabs(v.float_value) > std::numeric_limits<float>::max()) fail(line, "the constant does not fit in f32");
    out.text = float_text(static_cast<float>(v.float_value));
    return out;
  } else if (v.type.scalar == Scalar::AbstractFloat && to == Scalar::AbstractFloat) {
    return v;
  }
  PALVEX_UNREACHABLE("an abstract value converted where WGSL does not convert it");
}

// An abstract integer goes to any other number type, an abstract float only to f32. Two different
// concrete types do not convert, so an i32 variable is refused where an f32 is wanted, although
// GLSL would take it.
bool Checker::converts_implicitly(Scalar from, Scalar to) {
  if (from == to) return true;
  if (from == Scalar::AbstractInt) return to != Scalar::Bool;
  return from == Scalar::AbstractFloat && to == Scalar::F32;
}

// `v` as a value of type `to`, where WGSL converts implicitly (only abstract values convert).
std::optional<Value> Checker::convert(const Value& v, const Type& to, uint32_t line) const {
  // An empty result means that the types do not fit, and the caller words the message. A literal
  // of a fitting kind but out of range does not come back: `let a: u32 = -1;` fails inside
  // concretise with the range message.
  if (v.type == to) return v;
  if (v.type.is_abstract() && to.is_scalar() && converts_implicitly(v.type.scalar, to.scalar))
    return concretise(v, to.scalar, line);
  return std::nullopt;
}

// The type an abstract value takes when nothing around it decides: i32 or f32.
Value Checker::concrete(const Value& v, uint32_t line) const {
  // The range of the default type applies: `let a = 3000000000;` fails because the number does not
  // fit in i32.
  if (!v.type.is_abstract()) return v;
  return concretise(v, v.type.scalar == Scalar::AbstractInt ? Scalar::I32 : Scalar::F32, line);
}

// Builds the GLSL text for a value with every component zero. Structs recurse member by member in
// declaration order, as the GLSL constructor takes them.
std::string Checker::zero_value(const Type& t) const {
  switch (t.kind) {
    case Type::Kind::Scalar:
      return t.scalar == Scalar::Bool  ? "false"
             : t.scalar == Scalar::I32 ? "0"
             : t.scalar == Scalar::U32 ? "0u"
                                       : "0.0";
    case Type::Kind::Vector:
      return glsl_type(out_, t) + "(" + zero_value(Type::scalar_of(t.scalar)) + ")";
    case Type::Kind::Matrix:
      // One scalar fills the diagonal of a GLSL matrix and the rest is zero, so 0.0 gives the zero
      // matrix.
      return glsl_type(out_, t) + "(0.0)";
    case Type::Kind::Struct: {
      std::vector<std::string> parts;
      for (const MemberInfo& m : out_.structs[t.struct_id].members) parts.push_back(zero_value(m.type));
      return glsl_type(out_, t) + "(" + join(parts) + ")";
    }
    default:
      PALVEX_UNREACHABLE("a zero value of a type without values");
  }
}

// Fails if `v` names a uniform, texture or sampler directly. v.global is meaningful only when a
// handle is set, so the None test has to come before the lookup of the name.
void Checker::reject_handle(const Value& v, uint32_t line) const {
  if (v.handle == Value::Handle::None) return;
  const std::string& name = out_.globals[v.global].name;
  switch (v.handle) {
    case Value::Handle::None:
      return;
    case Value::Handle::Uniform:
      fail(line, "the uniform " + code(name) + " can only be used through its members");
    case Value::Handle::Texture:
    case Value::Handle::Sampler:
      fail(line, code(name) + " can only be passed to textureSample");
  }
}

// The normal way to type a subexpression: it refuses resources and records the struct type of the
// result. Only member() and texture_sample() call expr() directly, where a resource is allowed.
Value Checker::value(const Expr& e) {
  Value v = expr(e);
  reject_handle(v, e.line);
  note_type(v.type);
  return v;
}

Value Checker::expr(const Expr& e) {
  switch (e.kind) {
    case Expr::Kind::Literal:
      return literal(e);
    case Expr::Kind::Name:
      return name(e);
    case Expr::Kind::Member:
      return member(e);
    case Expr::Kind::Unary:
      return unary(e);
    case Expr::Kind::Binary:
      // C++ leaves open which of the two operands is typed first. Neither writes to text_, so the
      // generated expression is the same either way.
      return binary(e.op, value(*e.args[0]), value(*e.args[1]), e.line);
    case Expr::Kind::Call:
      return call(e);
  }
  PALVEX_UNREACHABLE("an expression of no kind");
}

// A literal with a concrete type gets its GLSL text at once, so `2u` becomes `2u`. An abstract one
// keeps only its number, and its text stays empty until concretise gives it a type.
Value Checker::literal(const Expr& e) {
  Value v{Type::scalar_of(e.literal_type), {}};
  switch (e.literal_type) {
    case Scalar::Bool:
      v.text = e.bool_value ? "true" : "false";
      break;
    case Scalar::I32:
      v.text = int_text(static_cast<int64_t>(e.int_value));
      break;
    case Scalar::U32:
      v.text = int_text(static_cast<int64_t>(e.int_value)) + "u";
      break;
    case Scalar::F32:
      v.text = float_text(static_cast<float>(e.float_value));
      break;
    case Scalar::AbstractInt:
      v.int_value = static_cast<int64_t>(e.int_value);
      break;
    case Scalar::AbstractFloat:
      v.float_value = e.float_value;
      break;
  }
  return v;
}

// Locals are searched before module-scope names, so a local hides a global of the same name. A
// resource comes back with its handle set, and the caller decides whether it may be used there.
Value Checker::name(const Expr& e) {
  if (const Local* l = find_local(e.name)) return {l->type, l->glsl};
  const auto it = symbols_.find(e.name);
  if (it == symbols_.end()) fail(e.line, "unknown identifier " + code(e.name));
  const auto [kind, index] = it->second;
  if (kind == SymbolKind::Struct) fail(e.line, code(e.name) + " is a type, not a value");
  if (kind == SymbolKind::Function) fail(e.line, code(e.name) + " is a function, not a value");
  // Only resources get this far, so index is a position in out_.globals and fits uses_global.
  fn_->uses_global[index] = true;
  const GlobalInfo& g = out_.globals[index];
  Value v{g.type, {}};
  v.global = index;
  switch (g.kind) {
    case GlobalKind::Uniform:
      v.handle = Value::Handle::Uniform;
      v.text = user_name(g.name);
      break;
    case GlobalKind::Texture:
      v.handle = Value::Handle::Texture;
      v.text = "palvex_t_g" + number_text(g.group) + "_b" + number_text(g.binding);
      break;
    // A sampler gets no text, since no GLSL object stands for it.
    case GlobalKind::Sampler:
      v.handle = Value::Handle::Sampler;
      break;
  }
  return v;
}

// The reference points into out_.structs, which does not change size after resolve_structs, so it
// can be held while a body is checked.
const MemberInfo& Checker::member_of(const Type& t, const std::string& name, uint32_t line) const {
  for (const MemberInfo& m : out_.structs[t.struct_id].members)
    if (m.name == name) return m;
  fail(line, "struct " + code(out_.structs[t.struct_id].name) + " has no member " + code(name));
}

// Tries one letter set at a time, so that a mixture such as `.xg` fits neither and is refused.
// Letters may repeat, and the length of the name sets the size of the result: `.xyxy` on a
// vec2<f32> is a vec4<f32>. A single letter gives a scalar.
Type Checker::swizzle(const Type& t, const std::string& name, uint32_t line) const {
  for (const std::string_view set : {std::string_view("xyzw"), std::string_view("rgba")}) {
    bool ok = !name.empty() && name.size() <= 4;
    for (const char c : name) {
      const size_t at = set.find(c);
      // The position of the letter must lie inside the vector: `z` is at 2, which is not below the
      // size of a vec2.
      ok = ok && at != std::string_view::npos && at < t.size;
    }
    if (ok)
      return name.size() == 1 ? Type::scalar_of(t.scalar)
                              : Type::vector_of(t.scalar, static_cast<uint8_t>(name.size()));
  }
  fail(line, "invalid swizzle " + code("." + name) + " on " + type_name(out_, t));
}

// Types the base with expr() because a uniform may stand before a dot. resolve_globals has made
// sure that a uniform is a struct, so it takes the struct branch and gives text such as
// `w_u.w_color`. Swizzle letters are the same in GLSL and are copied without a prefix.
Value Checker::member(const Expr& e) {
  Value base = expr(*e.args[0]);
  if (base.handle != Value::Handle::Uniform) reject_handle(base, e.line);
  if (base.type.kind == Type::Kind::Struct) {
    const MemberInfo& m = member_of(base.type, e.name, e.line);
    return {m.type, base.text + "." + user_name(m.name)};
  }
  if (base.type.is_vector()) return {swizzle(base.type, e.name, e.line), base.text + "." + e.name};
  fail(e.line, type_name(out_, base.type) + " has no member " + code(e.name));
}

Value Checker::unary(const Expr& e) {
  const Value v = value(*e.args[0]);
  const Type& t = v.type;
  if (e.op == Op::Neg) {
    // Negation is done on the number, before any range test. In `-2147483648` the literal alone
    // would not fit in i32, but its negation does.
    if (t.scalar == Scalar::AbstractInt) {
      // The lowest int64_t has no positive counterpart, and negating it would be undefined in C++.
      if (v.int_value == std::numeric_limits<int64_t>::min()) fail(e.line, "the constant expression overflows");
      Value out = v;
      out.int_value = -v.int_value;
      return out;
    }
    if (t.scalar == Scalar::AbstractFloat) {
      Value out = v;
      out.float_value = -v.float_value;
      return out;
    }
    // A u32 is left out, so negating one ends in the error below, although GLSL would accept it.
    if ((t.is_scalar() || t.is_vector()) && (t.scalar == Scalar::F32 || t.scalar == Scalar::I32))
      return {t, "(-" + v.text + ")"};
  } else {
    if (t == Type::scalar_of(Scalar::Bool)) return {t, "(!" + v.text + ")"};
    // GLSL's `!` takes a single bool; for vectors it has the function not().
    if (t.is_vector() && t.scalar == Scalar::Bool) return {t, "not(" + v.text + ")"};
  }
  fail(e.line, "cannot apply " + code(op_text(e.op)) + " to " + type_name(out_, t));
}

// Computes an arithmetic operation on two abstract values. Two integers stay integer, so 7 / 2 is
// 3; with a float on either side both are taken as double, so 7 / 2.0 is 3.5. The result is
// abstract again and takes its final type from what surrounds it.
Value Checker::fold(Op op, const Value& a, const Value& b, uint32_t line) const {
  if (a.type.scalar == Scalar::AbstractInt && b.type.scalar == Scalar::AbstractInt) {
    int64_t r = 0;
    bool overflow = false;
    switch (op) {
      case Op::Add:
        overflow = __builtin_add_overflow(a.int_value, b.int_value, &r);
        break;
      case Op::Sub:
        overflow = __builtin_sub_overflow(a.int_value, b.int_value, &r);
        break;
      case Op::Mul:
        overflow = __builtin_mul_overflow(a.int_value, b.int_value, &r);
        break;
      // Only Div is left here, as binary() calls this for the four arithmetic operators alone.
      default:
        if (b.int_value == 0) fail(line, "division by zero");
        // The one integer quotient that does not fit in int64_t. It has to be found before
        // dividing, since the division itself would be undefined.
        overflow = a.int_value == std::numeric_limits<int64_t>::min() && b.int_value == -1;
        if (!overflow) r = a.int_value / b.int_value;
    }
    if (overflow) fail(line, "the constant expression overflows");
    Value out{a.type, {}};
    out.int_value = r;
    return out;
  }
  const double x = a.type.scalar == Scalar::AbstractInt ? static_cast<double>(a.int_value) : a.float_value;
  const double y = b.type.scalar == Scalar::AbstractInt ? static_cast<double>(b.int_value) : b.float_value;
  if (op == Op::Div && y == 0) fail(line, "division by zero");
  const double r = op == Op::Add ? x + y : op == Op::Sub ? x - y : op == Op::Mul ? x * y : x / y;
  // The limit here is that of double. `1e30 * 1e30 * 1e-30` passes through 1e60, which no f32
  // holds, and is still accepted because the final 1e30 fits.
  if (!std::isfinite(r)) fail(line, "the constant expression overflows");
  Value out{Type::scalar_of(Scalar::AbstractFloat), {}};
  out.float_value = r;
  return out;
}

// Types a binary operator and writes it in parentheses, so that the text can be placed inside a
// larger expression without regard to precedence.
Value Checker::binary(Op op, Value a, Value b, uint32_t line) const {
  // Built before the operands are converted, so that the message names the types as they were
  // written.
  const std::string mismatch =
      "cannot apply " + code(op_text(op)) + " to " + type_name(out_, a.type) + " and " + type_name(out_, b.type);
  const bool arithmetic = op == Op::Add || op == Op::Sub || op == Op::Mul || op == Op::Div;
  const Type BOOL = Type::scalar_of(Scalar::Bool);
  if (op == Op::And || op == Op::Or) {
    if (a.type != BOOL || b.type != BOOL) fail(line, mismatch);
    return {BOOL, "(" + a.text + " " + std::string(op_text(op)) + " " + b.text + ")"};
  }
  if (a.type.is_abstract() && b.type.is_abstract()) {
    if (arithmetic) return fold(op, a, b, line);
    // A comparison of two literals is not folded but written out, so both need one concrete type:
    // `1 < 2.5` compares as f32 and becomes `(1.0 < 2.5)`.
    const Scalar s =
        a.type.scalar == Scalar::AbstractFloat || b.type.scalar == Scalar::AbstractFloat ? Scalar::F32 : Scalar::I32;
    a = concretise(a, s, line);
    b = concretise(b, s, line);
  }
  // An abstract operand takes the component type of the other one.
  auto adopt = [&](Value& v, const Type& other) {
    if (!v.type.is_abstract()) return;
    const bool has_element = other.is_scalar() || other.is_vector() || other.kind == Type::Kind::Matrix;
    // A struct has no component type to adopt. A float literal beside a u32 or i32 is refused as
    // well, so `n * 2.5` with a u32 `n` is a mismatch.
    if (!has_element || !converts_implicitly(v.type.scalar, other.scalar)) fail(line, mismatch);
    v = concretise(v, other.scalar, line);
  };
  // At most one operand is still abstract at this point, so the order of the two calls does not
  // matter.
  adopt(a, b.type);
  adopt(b, a.type);
  const Type& A = a.type;
  const Type& B = b.type;
  // Has to follow the adoption, because an abstract operand has no text before it.
  const std::string text = "(" + a.text + " " + std::string(op_text(op)) + " " + b.text + ")";
  auto numeric = [](const Type& t) { return (t.is_scalar() || t.is_vector()) && is_number(t.scalar); };
  if (arithmetic) {
    if (A == B && numeric(A)) return {A, text};
    // One scalar and one vector of the same component type: the scalar applies to each component
    // and the vector gives the result type.
    if (numeric(A) && numeric(B) && A.scalar == B.scalar && (A.is_scalar() != B.is_scalar()))
      return {A.is_vector() ? A : B, text};
    const bool a_mat = A.kind == Type::Kind::Matrix;
    const bool b_mat = B.kind == Type::Kind::Matrix;
    const Type F32 = Type::scalar_of(Scalar::F32);
    // Only equal matrix types can be added or subtracted. GLSL would also add a scalar to a matrix
    // or divide two matrices component by component, and both end in the mismatch here.
    if ((op == Op::Add || op == Op::Sub) && a_mat && A == B) return {A, text};
    if (op == Op::Mul) {
      if (a_mat && B == F32) return {A, text};
      if (A == F32 && b_mat) return {B, text};
      // In a matrix type `size` is the number of columns and `rows` the number of rows. A mat4x3
      // times a vec4 gives a vec3, and a vec3 times a mat4x3 gives a vec4 on the next line.
      if (a_mat && B == Type::vector_of(Scalar::F32, A.size)) return {Type::vector_of(Scalar::F32, A.rows), text};
      if (b_mat && A == Type::vector_of(Scalar::F32, B.rows)) return {Type::vector_of(Scalar::F32, B.size), text};
      // The columns of the left matrix must match the rows of the right one: a mat4x3 times a
      // mat2x4 has 4 on both sides and gives two columns of three rows.
      if (a_mat && b_mat && A.size == B.rows) return {Type::matrix_of(B.size, A.rows), text};
    }
    fail(line, mismatch);
  }
  // Comparisons: WGSL compares vectors component by component; GLSL does that with functions.
  const bool ordering = op != Op::Eq && op != Op::Ne;
  // Both sides must have the same type by now, so comparing a vector with a scalar is refused.
  // Bools can be tested for equality but have no order.
  if (A != B || !(A.is_scalar() || A.is_vector()) || (ordering && !is_number(A.scalar))) fail(line, mismatch);
  if (A.is_scalar()) return {BOOL, text};
  // `==` on two GLSL vectors gives a single bool, whereas the type returned here has one bool for
  // each component.
  static constexpr std::pair<Op, std::string_view> FUNCTIONS[] = {
      {Op::Eq, "equal"},         {Op::Ne, "notEqual"},    {Op::Lt, "lessThan"},
      {Op::Le, "lessThanEqual"}, {Op::Gt, "greaterThan"}, {Op::Ge, "greaterThanEqual"}};
  for (const auto& [o, fname] : FUNCTIONS)
    if (o == op)
      return {Type::vector_of(Scalar::Bool, A.size), std::string(fname) + "(" + a.text + ", " + b.text + ")"};
  PALVEX_UNREACHABLE("a comparison without a GLSL function");
}

std::string Checker::types_text(const std::vector<Value>& args) const {
  std::vector<std::string> names;
  for (const Value& v : args) names.push_back(type_name(out_, v.type));
  return "(" + join(names) + ")";
}

// The commas of the argument list separate the texts, so outer parentheses can go. Call it after
// abstract arguments have been made concrete, since their text is empty until then.
std::vector<std::string> Checker::texts(const std::vector<Value>& args) {
  std::vector<std::string> out;
  for (const Value& v : args) out.push_back(unwrap(v.text));
  return out;
}

// The loop types the arguments from left to right, so the leftmost error is the one reported.
std::vector<Value> Checker::values(const Expr& e) {
  std::vector<Value> out;
  for (const ExprPtr& a : e.args) out.push_back(value(*a));
  return out;
}

// Decides what the name before the parentheses means. Locals come first, then module-scope names
// and then built-ins, so a function named `max` in the module hides the built-in.
Value Checker::call(const Expr& e) {
  if (e.ctor_type) return construct(e);
  if (find_local(e.name)) fail(e.line, code(e.name) + " is not a function");
  if (const auto it = symbols_.find(e.name); it != symbols_.end()) {
    const auto [kind, index] = it->second;
    if (kind == SymbolKind::Function) return user_call(e, index);
    if (kind == SymbolKind::Struct) return struct_construct(e, Type::struct_of(index));
    fail(e.line, code(e.name) + " is not a function");
  }
  if (e.name == "textureSample") return texture_sample(e);
  for (const std::string_view n : {"normalize", "dot", "cross", "length", "max", "min", "clamp", "mix", "abs"})
    if (e.name == n) return builtin(e);
  for (const std::string_view n : UNSUPPORTED_BUILTINS)
    if (e.name == n) fail(e.line, "the built-in " + code(e.name) + " is not supported");
  fail(e.line, "unknown function " + code(e.name));
}

// Checks a call against the signature alone, so the callee's body may still be unchecked. Each
// argument converts to its parameter's type: `f(2)` with an f32 parameter is written with `2.0`.
Value Checker::user_call(const Expr& e, size_t index) {
  const FunctionInfo& callee = out_.functions[index];
  if (callee.stage != Stage::None) fail(e.line, "the entry point " + code(callee.name) + " cannot be called");
  if (e.args.size() != callee.params.size())
    fail(e.line, code(callee.name) + " takes " + number_text(callee.params.size()) + " arguments, not " +
                     number_text(e.args.size()));
  std::vector<std::string> args;
  for (size_t i = 0; i < e.args.size(); ++i) {
    const Value v = value(*e.args[i]);
    const auto c = convert(v, callee.params[i], e.line);
    if (!c)
      fail(e.line, "argument " + number_text(i + 1) + " of " + code(callee.name) + " must be " +
                       type_name(out_, callee.params[i]) + ", not " + type_name(out_, v.type));
    args.push_back(unwrap(c->text));
  }
  if (callee.ret.kind == Type::Kind::Void) fail(e.line, code(callee.name) + " does not return a value");
  // Recorded for check_recursion, which runs after all bodies.
  fn_->callees.emplace(index, e.line);
  return {callee.ret, user_name(callee.name) + "(" + join(args) + ")"};
}

// Arguments match members by position and convert to their types. No arguments at all means the
// zero value; that is unambiguous, because resolve_structs refuses a struct without members.
Value Checker::struct_construct(const Expr& e, const Type& t) {
  const StructInfo& s = out_.structs[t.struct_id];
  note_type(t);
  if (e.args.empty()) return {t, zero_value(t)};
  if (e.args.size() != s.members.size())
    fail(e.line,
         code(s.name) + " has " + number_text(s.members.size()) + " members, not " + number_text(e.args.size()));
  std::vector<std::string> args;
  for (size_t i = 0; i < e.args.size(); ++i) {
    const Value v = value(*e.args[i]);
    const auto c = convert(v, s.members[i].type, e.line);
    if (!c)
      fail(e.line, "the member " + code(s.members[i].name) + " of " + code(s.name) + " must be " +
                       type_name(out_, s.members[i].type) + ", not " + type_name(out_, v.type));
    args.push_back(unwrap(c->text));
  }
  return {t, glsl_type(out_, t) + "(" + join(args) + ")"};
}

// An explicit conversion of an abstract constant, which may also narrow: `i32(2.5)` is 2.
Value Checker::convert_constant(const Value& v, Scalar to, uint32_t line) const {
  // Integer constants to number types and floats to f32 take the usual path with its range test.
  // What remains is any constant to bool, and a float to i32 or u32.
  if (converts_implicitly(v.type.scalar, to)) return concretise(v, to, line);
  const double x = v.float_value;
  if (to == Scalar::Bool) {
    const bool nonzero = v.type.scalar == Scalar::AbstractInt ? v.int_value != 0 : x != 0;
    return {Type::scalar_of(Scalar::Bool), nonzero ? "true" : "false"};
  }
  // The fraction is cut off before the range test, so `u32(-0.5)` is 0 while `u32(-1.5)` becomes
  // -1 and is refused.
  const double t = std::trunc(x);
  const double lo = to == Scalar::I32 ? double{std::numeric_limits<int32_t>::min()} : 0.0;
  const double hi =
      to == Scalar::I32 ? double{std::numeric_limits<int32_t>::max()} : double{std::numeric_limits<uint32_t>::max()};
  if (t < lo || t > hi) fail(line, "the constant does not fit in " + type_name(out_, Type::scalar_of(to)));
  // Passing through an abstract integer lets concretise write the text, with the `u` for a u32.
  Value i{Type::scalar_of(Scalar::AbstractInt), {}};
  i.int_value = static_cast<int64_t>(t);
  return concretise(i, to, line);
}

// Types a constructor of a built-in type. Arguments are typed first because the component type may
// depend on them; scalars, vectors and matrices then follow their own rules, which are narrower
// than those of the GLSL constructors that the text ends up using.
Value Checker::construct(const Expr& e) {
  const ParsedType& parsed = *e.ctor_type;
  Type t = parsed.type;
  std::vector<Value> args = values(e);
  if (parsed.infer_element) {
    // `vec3(...)` takes its component type from its arguments.
    std::optional<Scalar> element;
    bool any_float = false;
    for (const Value& v : args) {
      // The first concrete argument decides. With an f32 `x`, `vec3(1, x, 2)` is written
      // `vec3(1.0, w_x, 2.0)`. With literals alone a single float is enough: `vec2(1, 2.5)` is f32
      // and `vec2(1, 2)` is i32.
      if ((v.type.is_scalar() || v.type.is_vector()) && !v.type.is_abstract() && !element) element = v.type.scalar;
      any_float = any_float || v.type.scalar == Scalar::AbstractFloat;
    }
    // Matrices hold f32 alone, so integer literals in `mat2x2(1, 0, 0, 1)` must not make it an
    // integer type.
    if (t.kind == Type::Kind::Matrix) element = Scalar::F32;
    if (!element && args.empty()) fail(e.line, code(e.name + "()") + " needs its component type");
    t.scalar = element.value_or(any_float ? Scalar::F32 : Scalar::I32);
  }
  // Follows the inference so that it names the final type, and precedes the conversions so that it
  // names the arguments as written.
  const std::string cannot = "cannot build " + type_name(out_, t) + " from " + types_text(args);
  if (args.empty()) return {t, zero_value(t)};
  const std::string glsl = glsl_type(out_, t);
  if (t.is_scalar()) {
    if (args.size() != 1 || !args[0].type.is_scalar()) fail(e.line, cannot);
    if (args[0].type.is_abstract()) return convert_constant(args[0], t.scalar, e.line);
    if (args[0].type == t) return args[0];
    return {t, glsl + "(" + unwrap(args[0].text) + ")"};
  }
  const Scalar element = t.scalar;
  // Returns how many components an argument supplies and, on the way, rewrites an abstract one in
  // place with the element type. A concrete argument of another component type is refused, not
  // converted.
  auto component_count = [&](Value& v) -> uint32_t {
    if (v.type.is_abstract()) {
      if (!converts_implicitly(v.type.scalar, element)) fail(e.line, cannot);
      v = concretise(v, element, e.line);
    }
    if (v.type.is_scalar() && v.type.scalar == element) return 1;
    if (v.type.is_vector() && v.type.scalar == element) return v.type.size;
    fail(e.line, cannot);
  };
  if (t.is_vector()) {
    // One vector of the same size converts its components.
    if (args.size() == 1 && args[0].type.is_vector() && args[0].type.size == t.size) {
      // This case has to come before component_count, which would refuse the vector for its
      // different component type.
      if (args[0].type == t) return args[0];
      return {t, glsl + "(" + unwrap(args[0].text) + ")"};
    }
    uint32_t n = 0;
    for (Value& v : args) n += component_count(v);
    // The components must add up exactly, as in `vec4(p, 1.0)` with a vec3 `p`: 3 + 1 = 4. The
    // exception is one scalar alone, which fills all components. GLSL would cut a vec4 down to a
    // vec3; here 4 is not 3 and it is refused.
    if (n != t.size && !(args.size() == 1 && n == 1)) fail(e.line, cannot);
    return {t, glsl + "(" + join(texts(args)) + ")"};
  }
  // A matrix: the same matrix, one vector per column, or every component column by column.
  if (args.size() == 1 && args[0].type == t) return args[0];
  const Type column = Type::vector_of(Scalar::F32, t.rows);
  bool columns = args.size() == t.size;
  for (const Value& v : args) columns = columns && v.type == column;
  // Without one vector per column, only scalars are accepted, and there must be one for each cell:
  // a mat3x2 needs 3 * 2 = 6. The count also keeps out a single scalar, which GLSL would spread
  // along the diagonal.
  if (!columns) {
    uint32_t n = 0;
    for (Value& v : args) {
      if (!v.type.is_scalar() && !v.type.is_abstract()) fail(e.line, cannot);
      n += component_count(v);
    }
    if (n != uint32_t{t.size} * t.rows) fail(e.line, cannot);
  }
  return {t, glsl + "(" + join(texts(args)) + ")"};
}

// The first two arguments go through expr(), because value() refuses the very resources wanted
// here; the coordinates are an ordinary value. The sampler is checked by its handle, but nothing
// of it enters the GLSL.
Value Checker::texture_sample(const Expr& e) {
  const std::string wrong = "textureSample takes (texture_2d<f32>, sampler, vec2<f32>)";
  if (e.args.size() != 3) fail(e.line, wrong);
  const Value t = expr(*e.args[0]);
  const Value s = expr(*e.args[1]);
  const Value uv = value(*e.args[2]);
  if (t.handle != Value::Handle::Texture || s.handle != Value::Handle::Sampler ||
      uv.type != Type::vector_of(Scalar::F32, 2))
    fail(e.line, wrong);
  // Keeps the line of the first sampling typed in this function; 0 stands for none so far.
  if (fn_->texture_sample_line == 0) fn_->texture_sample_line = e.line;
  // GLSL 330 has no separate samplers: the texture's sampler2D carries the sampling state.
  return {Type::vector_of(Scalar::F32, 4), "texture(" + t.text + ", " + unwrap(uv.text) + ")"};
}

// Brings all arguments to concrete types, then tries each overload in turn; whatever matches none
// gets the same message. The built-ins handled here have the same names in GLSL, so the WGSL name
// is written as it is.
Value Checker::builtin(const Expr& e) {
  const std::string& n = e.name;
  std::vector<Value> args = values(e);
  const bool float_only = n == "normalize" || n == "dot" || n == "cross" || n == "length" || n == "mix";
  const std::string no_overload = "no overload of " + code(n) + " takes " + types_text(args);
  // Abstract arguments take the component type of the first concrete one.
  std::optional<Scalar> element;
  bool any_float = false;
  for (const Value& v : args) {
    if ((v.type.is_scalar() || v.type.is_vector()) && !v.type.is_abstract() && !element) element = v.type.scalar;
    any_float = any_float || v.type.scalar == Scalar::AbstractFloat;
  }
  // With literals alone, `max(1, 2)` is i32, `max(1, 2.5)` is f32, and the float-only functions
  // take f32 even for `length(3)`. With an f32 `x`, `clamp(x, 0, 1)` is written `clamp(w_x, 0.0,
  // 1.0)`.
  const Scalar s = element.value_or(float_only || any_float ? Scalar::F32 : Scalar::I32);
  for (Value& v : args) {
    if (!v.type.is_abstract()) continue;
    if (!converts_implicitly(v.type.scalar, s)) fail(e.line, no_overload);
    v = concretise(v, s, e.line);
  }
  auto floats = [](const Type& t) { return (t.is_scalar() || t.is_vector()) && t.scalar == Scalar::F32; };
  auto numbers = [](const Type& t) { return (t.is_scalar() || t.is_vector()) && is_number(t.scalar); };
  const size_t count = args.size();
  auto arg = [&](size_t i) -> const Type& { return args[i].type; };
  // Has to come after the conversion loop, when every argument has its text.
  const std::string text = n + "(" + join(texts(args)) + ")";
  const Type F32 = Type::scalar_of(Scalar::F32);
  // In this and the following tests the count stands before the first arg(i), which indexes args
  // without a bounds check.
  if (n == "normalize" && count == 1 && arg(0).is_vector() && floats(arg(0))) return {arg(0), text};
  if (n == "length" && count == 1 && floats(arg(0))) return {F32, text};
  if (n == "dot" && count == 2 && arg(0).is_vector() && floats(arg(0)) && arg(0) == arg(1)) return {F32, text};
  if (n == "cross" && count == 2 && arg(0) == Type::vector_of(Scalar::F32, 3) && arg(1) == arg(0))
    return {arg(0), text};
  if (n == "abs" && count == 1 && numbers(arg(0))) {
    // GLSL has no abs for unsigned integers, which are their own absolute value.
    if (arg(0).scalar == Scalar::U32) return args[0];
    return {arg(0), text};
  }
  // The types must be equal, so `max(v, 0.0)` with a vector `v` is refused although GLSL has that
  // overload.
  if ((n == "max" || n == "min") && count == 2 && numbers(arg(0)) && arg(0) == arg(1)) return {arg(0), text};
  if (n == "clamp" && count == 3 && numbers(arg(0)) && arg(0) == arg(1) && arg(0) == arg(2)) return {arg(0), text};
  // The blend factor is the one argument that may differ: it has either the type of the other two
  // or is a single f32 for all components.
  if (n == "mix" && count == 3 && floats(arg(0)) && arg(0) == arg(1) && (arg(2) == arg(0) || arg(2) == F32))
    return {arg(0), text};
  fail(e.line, no_overload);
}

}  // namespace palvex::gpu::wgsl::check
