// The WGSL translator's inner stages, shared by its parser, checker and GLSL writer:
// tokens (wgsl_lex.cpp) -> syntax tree (wgsl_parse.cpp) -> typed functions with their GLSL text
// (wgsl_check.cpp, wgsl_expr.cpp) -> one GLSL program per stage (wgsl.cpp).
//
// Failures inside the translator are thrown as WgslError and caught in translate_wgsl, which
// returns them as a Result: a recursive-descent parser and checker have a failure point in
// nearly every function, and none of them may leave the module as an exception.
#pragma once

#include "gpu/wgsl.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace palvex::gpu::wgsl {

[[noreturn]] void fail(uint32_t line, std::string message);

// "`text`", the way messages quote source text.
std::string code(std::string_view text);
std::string number_text(uint64_t v);

// ---- Tokens -------------------------------------------------------------------------------

enum class Tok : uint8_t { Ident, Int, Float, Punct, End };

struct Token {
  Tok kind = Tok::End;
  std::string_view text;
  uint32_t line = 0;
};

// The tokens of a module, ending with one End token; comments and white space are dropped.
std::vector<Token> tokenize(std::string_view source);

// ---- Types ----------------------------------------------------------------------------------

// Literals without a suffix are "abstract" until the expression around them fixes their type.
enum class Scalar : uint8_t { Bool, I32, U32, F32, AbstractInt, AbstractFloat };

struct Type {
  enum class Kind : uint8_t { Void, Scalar, Vector, Matrix, Struct, Texture, Sampler };
  Kind kind = Kind::Void;
  Scalar scalar = Scalar::F32;  // element of a Scalar, Vector or Matrix
  uint8_t size = 0;             // Vector: components; Matrix: columns
  uint8_t rows = 0;             // Matrix
  size_t struct_id = 0;         // Struct: index into the module's structs

  static Type scalar_of(Scalar s) { return {Kind::Scalar, s, 0, 0, 0}; }
  static Type vector_of(Scalar s, uint8_t n) { return {Kind::Vector, s, n, 0, 0}; }
  static Type matrix_of(uint8_t columns, uint8_t rows) { return {Kind::Matrix, Scalar::F32, columns, rows, 0}; }
  static Type struct_of(size_t id) { return {Kind::Struct, Scalar::F32, 0, 0, id}; }

  bool is_scalar() const { return kind == Kind::Scalar; }
  bool is_vector() const { return kind == Kind::Vector; }
  bool is_abstract() const {
    return kind == Kind::Scalar && (scalar == Scalar::AbstractInt || scalar == Scalar::AbstractFloat);
  }
  bool operator==(const Type&) const = default;
};

bool is_integer(Scalar s);
// f32, i32 or u32 (concrete numbers, the only element types arithmetic and I/O take).
bool is_number(Scalar s);
// Scalars and vectors of numbers: what vertex attributes, varyings and colour outputs carry.
bool is_io_type(const Type& t);

// A type as written: built-in types are complete; a struct is named and resolved by the checker.
struct ParsedType {
  Type type;
  std::string struct_name;
  bool infer_element = false;  // `vec3(...)` without its component type
  uint32_t line = 0;
};

// ---- Syntax tree ----------------------------------------------------------------------------

enum class Op : uint8_t { Add, Sub, Mul, Div, Eq, Ne, Lt, Le, Gt, Ge, And, Or, Neg, Not };
std::string_view op_text(Op op);

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

struct Expr {
  enum class Kind : uint8_t { Literal, Name, Member, Unary, Binary, Call };
  Kind kind = Kind::Literal;
  uint32_t line = 0;
  // Literal: its type (maybe abstract) and value.
  Scalar literal_type = Scalar::AbstractInt;
  uint64_t int_value = 0;
  double float_value = 0;
  bool bool_value = false;
  std::string name;                     // Name, Member (the member), Call (the function)
  std::optional<ParsedType> ctor_type;  // Call of a built-in type's constructor
  Op op = Op::Add;                      // Unary, Binary
  std::vector<ExprPtr> args;            // operands, the Member's base, call arguments
};

struct Stmt {
  enum class Kind : uint8_t { Let, Var, Assign, If, Return, Block };
  Kind kind = Kind::Block;
  uint32_t line = 0;
  std::string name;                // Let, Var
  std::optional<ParsedType> type;  // Let, Var
  ExprPtr target;                  // Assign
  std::optional<Op> compound;      // Assign: `+=` and friends
  ExprPtr value;                   // Let, Var, Assign, Return; the If's condition
  std::vector<Stmt> body;          // If (then), Block
  std::vector<Stmt> else_body;     // If
  bool else_is_if = false;         // `else if`: else_body is that one If
};

enum class Builtin : uint8_t { Position, VertexIndex };

// The attributes that place a value on a stage's interface.
struct IoAttrs {
  std::optional<uint32_t> location;
  std::optional<Builtin> builtin;
  bool flat = false;
  bool any() const { return location || builtin; }
};

struct StructMember {
  std::string name;
  ParsedType type;
  IoAttrs io;
  uint32_t line = 0;
};

struct StructDecl {
  std::string name;
  uint32_t line = 0;
  std::vector<StructMember> members;
};

enum class GlobalKind : uint8_t { Uniform, Texture, Sampler };

struct GlobalDecl {
  std::string name;
  uint32_t line = 0;
  GlobalKind kind = GlobalKind::Uniform;
  ParsedType type;
  std::optional<uint32_t> group;
  std::optional<uint32_t> binding;
};

enum class Stage : uint8_t { None, Vertex, Fragment };

struct Param {
  std::string name;
  ParsedType type;
  IoAttrs io;
  uint32_t line = 0;
};

struct FunctionDecl {
  std::string name;
  uint32_t line = 0;
  uint32_t end_line = 0;  // of the closing brace
  Stage stage = Stage::None;
  std::vector<Param> params;
  std::optional<ParsedType> ret;
  IoAttrs ret_io;
  std::vector<Stmt> body;
};

// Module-scope declarations in source order, each kind in its own list.
struct Module {
  std::vector<StructDecl> structs;
  std::vector<GlobalDecl> globals;
  std::vector<FunctionDecl> functions;
};

Module parse_module(std::string_view source);

// ---- Checked module -------------------------------------------------------------------------

struct MemberInfo {
  std::string name;
  Type type;
  IoAttrs io;
  uint32_t line = 0;
};

struct StructInfo {
  std::string name;
  std::vector<MemberInfo> members;
};

struct GlobalInfo {
  std::string name;
  GlobalKind kind = GlobalKind::Uniform;
  Type type;
  uint32_t group = 0;
  uint32_t binding = 0;
};

struct FunctionInfo {
  std::string name;
  uint32_t line = 0;
  Stage stage = Stage::None;
  std::vector<Type> params;
  std::vector<std::string> param_names;
  std::vector<IoAttrs> param_io;
  std::vector<uint32_t> param_lines;
  Type ret;
  IoAttrs ret_io;
  std::string glsl;                    // the whole GLSL definition
  std::map<size_t, uint32_t> callees;  // function index -> line of the first call
  std::vector<bool> uses_global;       // by global index
  std::vector<bool> uses_struct;       // by struct index, as a value type
  uint32_t texture_sample_line = 0;    // first textureSample, 0 for none
};

struct CheckedModule {
  std::vector<StructInfo> structs;
  std::vector<GlobalInfo> globals;
  std::vector<FunctionInfo> functions;
};

CheckedModule check_module(const Module& module);

// WGSL's spelling of a type, for messages.
std::string type_name(const CheckedModule& m, const Type& t);
// GLSL's spelling of a type.
std::string glsl_type(const CheckedModule& m, const Type& t);
// std140 alignment and size in bytes.
struct Layout {
  uint32_t align = 0;
  uint32_t size = 0;
};
Layout std140_layout(const CheckedModule& m, const Type& t);
// WGSL's alignment and size in bytes, as the host lays out buffer data.
Layout wgsl_layout(const CheckedModule& m, const Type& t);

// GLSL names: every WGSL name gets a prefix that no GLSL keyword or built-in has.
inline std::string user_name(std::string_view wgsl_name) { return "w_" + std::string(wgsl_name); }

}  // namespace palvex::gpu::wgsl
