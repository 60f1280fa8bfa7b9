// The checker of wgsl_check.cpp (module scope, statements) and wgsl_expr.cpp (expressions),
// one class whose state is the function being checked.
#pragma once

#include "gpu/wgsl_internal.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace palvex::gpu::wgsl::check {

// A typed expression. Abstract values are constants (WGSL only makes them from literals), kept
// as numbers until their context fixes the type they are written in.
struct Value {
  enum class Handle : uint8_t { None, Uniform, Texture, Sampler };
  Type type;
  std::string text;
  int64_t int_value = 0;
  double float_value = 0;
  Handle handle = Handle::None;  // a module-scope resource, usable only in a few places
  size_t global = 0;
};

struct Local {
  Type type;
  std::string glsl;
  bool is_var = false;
  bool is_parameter = false;
};

enum class SymbolKind : uint8_t { Struct, Global, Function };
struct Symbol {
  SymbolKind kind;
  size_t index;
};

// Texts of numbers: for messages (decimal) and as GLSL literals.
std::string decimal(int64_t v);
std::string float_text(float f);
std::string int_text(int64_t v);
std::string join(const std::vector<std::string>& parts);
// Drops one pair of parentheses around the whole text: `if ((a < b))` reads badly.
std::string unwrap(const std::string& text);

class Checker {
 public:
  explicit Checker(const Module& ast) : ast_(ast) {}
  CheckedModule run();

 private:
  // Module scope (wgsl_check.cpp).
  static void check_name(std::string_view name, uint32_t line);
  void declare(const std::string& name, uint32_t line, Symbol s);
  void declare_module_names();
  Type resolve(const ParsedType& p) const;
  static bool is_value_type(const Type& t);
  void resolve_structs();
  bool holds_bool(const Type& t) const;
  void check_uniform_layout(size_t struct_id) const;
  void resolve_globals();
  FunctionInfo signature(const FunctionDecl& f);
  void check_recursion() const;

  // Function bodies and statements (wgsl_check.cpp).
  void body(const FunctionDecl& f, FunctionInfo& info);
  const Local* find_local(std::string_view name) const;
  std::string declare_local(const std::string& name, uint32_t line, Local local);
  void emit(const std::string& text) { text_ += std::string(2 * indent_, ' ') + text + "\n"; }
  void note_type(const Type& t);
  void statements(const std::vector<Stmt>& body);
  void scoped(const std::vector<Stmt>& body);
  void statement(const Stmt& s);
  void declaration(const Stmt& s);
  // What an assignment writes: its type and GLSL text.
  struct Place {
    Type type;
    std::string text;
  };
  Place place(const Expr& e);
  void assignment(const Stmt& s);
  void if_statement(const Stmt& s, bool is_else_if);
  void return_statement(const Stmt& s);

  // Conversions (wgsl_expr.cpp).
  Value concretise(const Value& v, Scalar to, uint32_t line) const;
  static bool converts_implicitly(Scalar from, Scalar to);
  std::optional<Value> convert(const Value& v, const Type& to, uint32_t line) const;
  Value concrete(const Value& v, uint32_t line) const;
  std::string zero_value(const Type& t) const;

  // Expressions (wgsl_expr.cpp).
  void reject_handle(const Value& v, uint32_t line) const;
  Value value(const Expr& e);
  Value expr(const Expr& e);
  static Value literal(const Expr& e);
  Value name(const Expr& e);
  const MemberInfo& member_of(const Type& t, const std::string& name, uint32_t line) const;
  Type swizzle(const Type& t, const std::string& name, uint32_t line) const;
  Value member(const Expr& e);
  Value unary(const Expr& e);
  Value fold(Op op, const Value& a, const Value& b, uint32_t line) const;
  Value binary(Op op, Value a, Value b, uint32_t line) const;

  // Calls (wgsl_expr.cpp).
  std::string types_text(const std::vector<Value>& args) const;
  static std::vector<std::string> texts(const std::vector<Value>& args);
  std::vector<Value> values(const Expr& e);
  Value call(const Expr& e);
  Value user_call(const Expr& e, size_t index);
  Value struct_construct(const Expr& e, const Type& t);
  Value convert_constant(const Value& v, Scalar to, uint32_t line) const;
  Value construct(const Expr& e);
  Value texture_sample(const Expr& e);
  Value builtin(const Expr& e);

  const Module& ast_;
  CheckedModule out_;
  std::map<std::string, Symbol, std::less<>> symbols_;
  FunctionInfo* fn_ = nullptr;  // the function being checked
  std::vector<std::map<std::string, Local, std::less<>>> scopes_;
  std::map<std::string, int, std::less<>> declared_;  // declarations of each name in the function
  std::string text_;                                  // the function's GLSL body so far
  int indent_ = 1;
};

}  // namespace palvex::gpu::wgsl::check
