// Types of the WGSL subset: their WGSL and GLSL spellings and their std140 layout.
#include "gpu/wgsl_internal.h"

#include <algorithm>
#include <charconv>

namespace palvex::gpu::wgsl {

// Does not return. Callers rely on this and go on after a failed check as if the condition held.
void fail(uint32_t line, std::string message) { throw WgslError{line, std::move(message)}; }

std::string code(std::string_view text) { return "`" + std::string(text) + "`"; }

std::string number_text(uint64_t v) {
  // The largest uint64_t, 18446744073709551615, has 20 digits, so the buffer suffices and r.ec
  // needs no test. to_chars writes no terminating zero, hence the string is built from the two
  // pointers.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string_view op_text(Op op) {
  switch (op) {
    case Op::Add:
      return "+";
    case Op::Sub:
      return "-";
    case Op::Mul:
      return "*";
    case Op::Div:
      return "/";
    case Op::Eq:
      return "==";
    case Op::Ne:
      return "!=";
    case Op::Lt:
      return "<";
    case Op::Le:
      return "<=";
    case Op::Gt:
      return ">";
    case Op::Ge:
      return ">=";
    case Op::And:
      return "&&";
    case Op::Or:
      return "||";
    case Op::Neg:
      return "-";
    case Op::Not:
      return "!";
  }
  PALVEX_UNREACHABLE("an operator without text");
}

// Counts the abstract integer of unsuffixed literals, unlike is_number(), which accepts concrete
// types only.
bool is_integer(Scalar s) { return s == Scalar::I32 || s == Scalar::U32 || s == Scalar::AbstractInt; }

bool is_number(Scalar s) { return s == Scalar::I32 || s == Scalar::U32 || s == Scalar::F32; }

// Leaves out bool and the abstract scalars through is_number(), and matrices and structs through
// the kind.
bool is_io_type(const Type& t) { return (t.is_scalar() || t.is_vector()) && is_number(t.scalar); }

namespace {

std::string_view scalar_name(Scalar s) {
  switch (s) {
    case Scalar::Bool:
      return "bool";
    case Scalar::I32:
      return "i32";
    case Scalar::U32:
      return "u32";
    case Scalar::F32:
      return "f32";
    case Scalar::AbstractInt:
      return "AbstractInt";
    case Scalar::AbstractFloat:
      return "AbstractFloat";
  }
  PALVEX_UNREACHABLE("a scalar without a name");
}

std::string_view glsl_scalar(Scalar s) {
  switch (s) {
    case Scalar::Bool:
      return "bool";
    case Scalar::I32:
      return "int";
    case Scalar::U32:
      return "uint";
    case Scalar::F32:
      return "float";
    case Scalar::AbstractInt:
    case Scalar::AbstractFloat:
      break;
  }
  // Abstract types exist only for literals without a suffix and have no GLSL spelling, so they
  // must have been made concrete before this is called.
  PALVEX_UNREACHABLE("an abstract type reached GLSL");
}

std::string_view glsl_vector_prefix(Scalar s) {
  switch (s) {
    case Scalar::Bool:
      return "b";
    case Scalar::I32:
      return "i";
    case Scalar::U32:
      return "u";
    default:
      return "";
  }
}

// Works for a single digit only, which suffices for vector and matrix sizes of 2 to 4.
std::string digit(uint8_t n) { return std::string(1, static_cast<char>('0' + n)); }

}  // namespace

std::string type_name(const CheckedModule& m, const Type& t) {
  switch (t.kind) {
    case Type::Kind::Void:
      return "nothing";
    case Type::Kind::Scalar:
      return std::string(scalar_name(t.scalar));
    case Type::Kind::Vector:
      return "vec" + digit(t.size) + "<" + std::string(scalar_name(t.scalar)) + ">";
    case Type::Kind::Matrix:
      return "mat" + digit(t.size) + "x" + digit(t.rows) + "<f32>";
    case Type::Kind::Struct:
      return m.structs[t.struct_id].name;
    case Type::Kind::Texture:
      return "texture_2d<f32>";
    case Type::Kind::Sampler:
      return "sampler";
  }
  PALVEX_UNREACHABLE("a type without a name");
}

std::string glsl_type(const CheckedModule& m, const Type& t) {
  switch (t.kind) {
    case Type::Kind::Void:
      return "void";
    case Type::Kind::Scalar:
      return std::string(glsl_scalar(t.scalar));
    case Type::Kind::Vector:
      return std::string(glsl_vector_prefix(t.scalar)) + "vec" + digit(t.size);
    // GLSL, like WGSL, names matrices columns first.
    case Type::Kind::Matrix:
      // A square matrix gets the short form `mat3`, while two columns of three rows give `mat2x3`.
      return t.size == t.rows ? "mat" + digit(t.size) : "mat" + digit(t.size) + "x" + digit(t.rows);
    case Type::Kind::Struct:
      return user_name(m.structs[t.struct_id].name);
    case Type::Kind::Texture:
    case Type::Kind::Sampler:
      break;
  }
  PALVEX_UNREACHABLE("a type that GLSL declares apart");
}

Layout std140_layout(const CheckedModule& m, const Type& t) {
  switch (t.kind) {
    case Type::Kind::Scalar:
      return {4, 4};
    case Type::Kind::Vector:
      // A vec3 is aligned to 16 but takes only 12 bytes, so a scalar that follows it fits in at
      // offset 12.
      return {t.size == 2 ? 8u : 16u, 4u * t.size};
    // Each column is laid out as a vec4-aligned array element.
    case Type::Kind::Matrix:
      // The number of rows does not matter: a matrix of two columns and two rows takes 32 bytes,
      // where wgsl_layout() gives 16.
      return {16, 16u * t.size};
    case Type::Kind::Struct: {
      uint32_t offset = 0;
      uint32_t align = 16;  // std140 rounds a struct's alignment up to a vec4's
      for (const MemberInfo& member : m.structs[t.struct_id].members) {
        const Layout l = std140_layout(m, member.type);
        // Rounds the offset up to the member's alignment, then adds its size. For f32, vec3, f32
        // the offset goes to 4, then to 16 + 12 = 28, then to 28 + 4 = 32. Nested structs recurse,
        // so a struct must not contain itself.
        offset = (offset + l.align - 1) / l.align * l.align + l.size;
        align = std::max(align, l.align);
      }
      // The size is rounded up to the alignment, so a struct holding one f32 takes 16 bytes here
      // but 4 in wgsl_layout().
      return {align, (offset + align - 1) / align * align};
    }
    case Type::Kind::Void:
    case Type::Kind::Texture:
    case Type::Kind::Sampler:
      break;
  }
  PALVEX_UNREACHABLE("a type that has no buffer layout");
}

Layout wgsl_layout(const CheckedModule& m, const Type& t) {
  switch (t.kind) {
    case Type::Kind::Scalar:
      return {4, 4};
    case Type::Kind::Vector:
      return {t.size == 2 ? 8u : 16u, 4u * t.size};
    case Type::Kind::Matrix: {
      const Layout column = wgsl_layout(m, Type::vector_of(Scalar::F32, t.rows));
      // The alignment serves as the distance between columns, because a column's size rounded up
      // to its alignment equals that alignment: 8 for two rows, 16 for three or four. Four columns
      // of three rows take 64 bytes.
      return {column.align, column.align * t.size};
    }
    case Type::Kind::Struct: {
      uint32_t offset = 0;
      // Starts at 1 where std140_layout() starts at 16, so the members alone decide: a struct of
      // one vec2 is aligned to 8 and takes 8 bytes.
      uint32_t align = 1;
      for (const MemberInfo& member : m.structs[t.struct_id].members) {
        const Layout l = wgsl_layout(m, member.type);
        offset = (offset + l.align - 1) / l.align * l.align + l.size;
        align = std::max(align, l.align);
      }
      return {align, (offset + align - 1) / align * align};
    }
    case Type::Kind::Void:
    case Type::Kind::Texture:
    case Type::Kind::Sampler:
      break;
  }
  PALVEX_UNREACHABLE("a type that has no buffer layout");
}

}  // namespace palvex::gpu::wgsl
