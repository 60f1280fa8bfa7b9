// Recursive-descent parser for the WGSL subset. Constructs outside the subset are
// recognised here, as early as their first token, so that the refusal names them and their line
// instead of reporting a confusing syntax error further on.
#include "gpu/wgsl_internal.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace palvex::gpu::wgsl {
namespace {

// WGSL words that start constructs outside the subset, with the refusal each gets.
struct Refusal {
  std::string_view word;
  std::string_view message;
};
constexpr Refusal REFUSED_WORDS[] = {
    {"for", "`for` loops are not supported"},
    {"while", "`while` loops are not supported"},
    {"loop", "`loop` is not supported"},
    {"switch", "`switch` is not supported"},
    {"break", "`break` is not supported"},
    {"continue", "`continue` is not supported"},
    {"continuing", "`continuing` is not supported"},
    {"discard", "`discard` is not supported"},
    {"const", "`const` declarations are not supported"},
    {"const_assert", "`const_assert` is not supported"},
    {"override", "`override` declarations are not supported"},
    {"alias", "`alias` declarations are not supported"},
    {"enable", "`enable` directives are not supported"},
    {"requires", "`requires` directives are not supported"},
    {"diagnostic", "`diagnostic` directives are not supported"},
    {"array", "arrays are not supported"},
    {"ptr", "pointers are not supported"},
    {"atomic", "atomics are not supported"},
    {"f16", "`f16` is not supported"},
    {"sampler_comparison", "comparison samplers are not supported"},
};

// Table words are compared whole, so `format` passes although it begins with `for`. fail() throws,
// so returning from here means the token is not refused. identifier() calls this as well, which
// keeps these words from being used as names of variables, members or parameters.
void refuse_word(const Token& t) {
  if (t.kind != Tok::Ident) return;
  for (const Refusal& r : REFUSED_WORDS)
    if (t.text == r.word) fail(t.line, std::string(r.message));
  // A prefix test covers the other texture types without listing them, for example `texture_cube`
  // or `texture_depth_2d`.
  if (t.text.starts_with("texture_") && t.text != "texture_2d")
    fail(t.line, code(t.text) + " textures are not supported");
}

// Matches the bare operators only. A token such as `%=` has a different text and passes on to
// statement(), which refuses it with its own message.
bool is_refused_operator(std::string_view p) {
  return p == "%" || p == "&" || p == "|" || p == "^" || p == "<<" || p == ">>";
}

struct Attribute {
  std::string_view name;
  // Line of the `@`, where complaints about this attribute are reported.
  uint32_t line = 0;
  // Holds Ident and Int tokens only, which attributes() ensures. How many arguments an attribute
  // needs, and of which kind, is checked where it is read, as in int_argument().
  std::vector<Token> args;
};

// Reads `vecN`, `vecNf`/`i`/`u`, `matCxR`, `matCxRf` without any template.
struct TypeWord {
  Type type;
  bool needs_template = false;  // the element type follows as <T>
};

// Returns nullopt for a word that is not a built-in type of the subset, which type() then takes as
// a struct name. `vec3u` gives a finished vector of U32, `vec3` gives a vector that still needs
// its template, and `vec5` fails the digit test.
std::optional<TypeWord> type_word(std::string_view w) {
  if (w == "f32") return TypeWord{Type::scalar_of(Scalar::F32)};
  if (w == "i32") return TypeWord{Type::scalar_of(Scalar::I32)};
  if (w == "u32") return TypeWord{Type::scalar_of(Scalar::U32)};
  if (w == "bool") return TypeWord{Type::scalar_of(Scalar::Bool)};
  auto digit = [](char c) { return c >= '2' && c <= '4'; };
  std::optional<Scalar> suffix_scalar;
  // An `h` passes without setting a scalar and is turned into nullopt further down. The call
  // stands last in both conditions because it writes suffix_scalar and because the size tests
  // before it keep substr() in range.
  auto suffix = [&](std::string_view rest) -> bool {
    if (rest.empty()) return true;
    if (rest.size() != 1) return false;
    if (rest[0] == 'f')
      suffix_scalar = Scalar::F32;
    else if (rest[0] == 'i')
      suffix_scalar = Scalar::I32;
    else if (rest[0] == 'u')
      suffix_scalar = Scalar::U32;
    else if (rest[0] != 'h')
      return false;
    return true;
  };
  if (w.size() >= 4 && w.starts_with("vec") && digit(w[3]) && suffix(w.substr(4))) {
    const auto n = static_cast<uint8_t>(w[3] - '0');
    if (w.size() == 5 && w[4] == 'h') return std::nullopt;  // f16, refused by the caller
    // For a bare `vecN` the F32 is only a default: needs_template is set, and type() overwrites
    // the scalar with the one given in <T>.
    return TypeWord{Type::vector_of(suffix_scalar.value_or(Scalar::F32), n), w.size() == 4};
  }
  if (w.size() >= 6 && w.starts_with("mat") && digit(w[3]) && w[4] == 'x' && digit(w[5]) && suffix(w.substr(6))) {
    // Matrices hold floats only, so `mat2x2i` is no type word even though its suffix was accepted
    // above.
    if (w.size() == 7 && w[6] != 'f') return std::nullopt;
    // The first digit is the number of columns and the second the number of rows, so `mat2x3` has
    // two columns of three.
    return TypeWord{Type::matrix_of(static_cast<uint8_t>(w[3] - '0'), static_cast<uint8_t>(w[5] - '0')),
                    w.size() == 6};
  }
  return std::nullopt;
}

// Replaces the final `h` by `f` and asks type_word() about the result. `vec3h` is tested as
// `vec3f` and matches, while a user name like `vecmath` becomes `vecmatf` and does not.
bool is_f16_word(std::string_view w) {
  return (w.starts_with("vec") || w.starts_with("mat")) && w.size() > 4 && w.back() == 'h' &&
         type_word(std::string(w.substr(0, w.size() - 1)) + "f").has_value();
}

// Deeper nesting than any real shader has; it bounds the recursion of parser and checker.
constexpr int MAX_NESTING = 256;

class Parser {
 public:
  // The token vector must not be empty and must finish with a Tok::End token: peek() and next()
  // use size() - 1 as the last index, and module() runs until it sees End.
  explicit Parser(std::vector<Token> tokens) : t_(std::move(tokens)) {}

  // Chooses the declaration parser from the first token after the attributes, which have to be
  // read first because they precede the keyword. There is no recovery: the first failure throws,
  // so the caller gets a whole module or none.
  Module module() {
    Module m;
    while (peek().kind != Tok::End) {
      if (accept(";")) continue;
      std::vector<Attribute> attrs = attributes();
      refuse_word(peek());
      if (is("struct")) {
        no_attributes(attrs);
        m.structs.push_back(struct_decl());
      } else if (is("fn")) {
        m.functions.push_back(function(attrs));
      } else if (is("var")) {
        m.globals.push_back(global(attrs));
      } else if (is("let")) {
        fail(peek().line, "module-scope `let` is not supported");
      } else {
        fail(peek().line, "expected a declaration but found " + describe(peek()));
      }
    }
    return m;
  }

 private:
  // The index is clamped to the last token, so looking ahead near the end yields End again instead
  // of reading past the vector.
  const Token& peek(size_t k = 0) const { return t_[std::min(pos_ + k, t_.size() - 1)]; }
  Token next() {
    Token t = peek();
    // The position stays on the last token, so further calls at the end of the input keep
    // returning End.
    if (pos_ < t_.size() - 1) ++pos_;
    return t;
  }
  // Compares the whole token text, so `<` does not match a `<=` token. Number tokens never match,
  // whatever their text.
  bool is(std::string_view text, size_t k = 0) const {
    const Token& t = peek(k);
    return (t.kind == Tok::Punct || t.kind == Tok::Ident) && t.text == text;
  }
  bool accept(std::string_view text) {
    if (!is(text)) return false;
    next();
    return true;
  }
  static std::string describe(const Token& t) { return t.kind == Tok::End ? "the end of the input" : code(t.text); }
  Token expect(std::string_view text) {
    if (!is(text)) fail(peek().line, "expected " + code(text) + " but found " + describe(peek()));
    return next();
  }
  Token identifier() {
    refuse_word(peek());
    if (peek().kind != Tok::Ident) fail(peek().line, "expected a name but found " + describe(peek()));
    return next();
  }

  // Counts one level of nesting for as long as it lives.
  class Nesting {
   public:
    explicit Nesting(Parser& p) : p_(p) {
      // A `return` in a function's outer block uses one level for statement(), one for
      // expression() and one for unary(), and each pair of parentheses adds two. 126 pairs thus
      // reach 255 and pass, while the 127th would need 257. When this throws, the destructor does
      // not run, but the exception ends the parse anyway.
      if (++p_.depth_ > MAX_NESTING) fail(p_.peek().line, "the code is nested too deeply");
    }
    ~Nesting() { --p_.depth_; }
    // A copy would run the destructor a second time and lower depth_ too far.
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;

   private:
    Parser& p_;
  };

  // ---- attributes ----

  std::vector<Attribute> attributes() {
    // Names are checked here against the set that some declaration accepts. Whether an attribute
    // fits its place is decided later by no_attributes(), io_attributes(), global() or function(),
    // which know what it is attached to.
    std::vector<Attribute> out;
    while (is("@")) {
      const uint32_t line = next().line;
      const Token name = identifier();
      Attribute a{name.text, line, {}};
      for (const Attribute& seen : out)
        if (seen.name == a.name) fail(line, code("@" + std::string(a.name)) + " is given twice");
      if (accept("(")) {
        // Testing for `)` at the top of the loop permits a trailing comma, as in `@location(0,)`.
        // Without a comma the loop ends and expect() demands the parenthesis. Struct members,
        // parameters and call arguments are read in the same pattern.
        while (!is(")")) {
          if (peek().kind != Tok::Ident && peek().kind != Tok::Int)
            fail(peek().line, "expected a name or integer in " + code("@" + std::string(a.name)) + " but found " +
                                  describe(peek()));
          a.args.push_back(next());
          if (!accept(",")) break;
        }
        expect(")");
      }
      if (a.name == "compute") fail(line, "compute shaders are not supported");
      if (a.name != "location" && a.name != "builtin" && a.name != "interpolate" && a.name != "group" &&
          a.name != "binding" && a.name != "vertex" && a.name != "fragment")
        fail(line, code("@" + std::string(a.name)) + " is not supported");
      out.push_back(std::move(a));
    }
    return out;
  }

  static void no_attributes(const std::vector<Attribute>& attrs) {
    if (!attrs.empty()) fail(attrs[0].line, code("@" + std::string(attrs[0].name)) + " cannot be used here");
  }

  static uint32_t int_argument(const Attribute& a) {
    if (a.args.size() != 1 || a.args[0].kind != Tok::Int)
      fail(a.line, code("@" + std::string(a.name)) + " needs one integer");
    std::string_view text = a.args[0].text;
    // `1u` is read as 1. Only decimal digits may remain: for `0x1` from_chars stops at the `x`,
    // which the pointer check catches, and 4294967296 overflows uint32_t and sets r.ec.
    if (text.ends_with('i') || text.ends_with('u')) text.remove_suffix(1);
    uint32_t v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size())
      fail(a.line, code("@" + std::string(a.name)) + " needs a small non-negative integer");
    return v;
  }

  static std::string_view word_argument(const Attribute& a) {
    if (a.args.size() != 1 || a.args[0].kind != Tok::Ident)
      fail(a.line, code("@" + std::string(a.name)) + " needs one name");
    return a.args[0].text;
  }

  // The attributes of a struct member, parameter or return type.
  static IoAttrs io_attributes(const std::vector<Attribute>& attrs) {
    IoAttrs io;
    uint32_t interpolate_line = 0;
    for (const Attribute& a : attrs) {
      if (a.name == "location") {
        io.location = int_argument(a);
      } else if (a.name == "builtin") {
        const std::string_view w = word_argument(a);
        if (w == "position")
          io.builtin = Builtin::Position;
        else if (w == "vertex_index")
          io.builtin = Builtin::VertexIndex;
        else
          fail(a.line, code("@builtin(" + std::string(w) + ")") + " is not supported");
      } else if (a.name == "interpolate") {
        // The argument list may be empty, so args[0] is read only after testing for that.
        // `@interpolate(flat, either)` is refused because exactly one argument is allowed.
        const std::string_view w = a.args.empty() ? std::string_view() : a.args[0].text;
        if (a.args.size() != 1 || w != "flat") {
          std::string shown;
          for (const Token& t : a.args) shown += (shown.empty() ? "" : ", ") + std::string(t.text);
          fail(a.line, code("@interpolate(" + shown + ")") + " is not supported");
        }
        io.flat = true;
        interpolate_line = a.line;
      } else {
        fail(a.line, code("@" + std::string(a.name)) + " cannot be used here");
      }
    }
    // These checks wait until the loop has seen the whole list, because attributes may come in
    // either order: `@interpolate(flat) @location(1)` is as valid as the reverse.
    if (io.location && io.builtin) fail(attrs[0].line, "`@location` and `@builtin` cannot be combined");
    if (io.flat && !io.location) fail(interpolate_line, "`@interpolate` needs `@location`");
    return io;
  }

  // ---- types ----

  ParsedType type() {
    refuse_word(peek());
    const Token w = identifier();
    ParsedType out;
    out.line = w.line;
    // This has to come before the fallback at the end. type_word() returns nullopt for `vec3h`,
    // which would otherwise be taken for the name of a struct.
    if (is_f16_word(w.text)) fail(w.line, "`f16` is not supported");
    if (w.text == "sampler") {
      out.type.kind = Type::Kind::Sampler;
      return out;
    }
    if (w.text == "texture_2d") {
      expect("<");
      const Token e = identifier();
      if (e.text != "f32") fail(e.line, "only `texture_2d<f32>` is supported");
      expect(">");
      out.type.kind = Type::Kind::Texture;
      return out;
    }
    if (const auto tw = type_word(w.text)) {
      out.type = tw->type;
      if (tw->needs_template) {
        expect("<");
        const Token e = identifier();
        if (is_f16_word(e.text)) fail(e.line, "`f16` is not supported");
        const auto element = type_word(e.text);
        // Only a scalar can be a component, so `vec3<vec2f>` is refused, as is a user's type name.
        // `bool` is accepted for vectors, and the next check limits matrices to `f32`.
        if (!element || !element->type.is_scalar()) fail(e.line, code(e.text) + " cannot be a component type");
        if (out.type.kind == Type::Kind::Matrix && element->type.scalar != Scalar::F32)
          fail(e.line, "matrices must hold `f32`");
        out.type.scalar = element->type.scalar;
        expect(">");
      }
      return out;
    }
    // The parser keeps no table of declarations, so it cannot tell whether the name exists. The id
    // 0 carries no meaning here: struct_name is what identifies the struct, which may also be
    // declared further down.
    out.type = Type::struct_of(0);
    out.struct_name = std::string(w.text);
    return out;
  }

  // ---- declarations ----

  StructDecl struct_decl() {
    expect("struct");
    const Token name = identifier();
    StructDecl s{std::string(name.text), name.line, {}};
    expect("{");
    while (!is("}")) {
      const std::vector<Attribute> attrs = attributes();
      const Token member = identifier();
      expect(":");
      // Braced initialisers are evaluated from left to right, so type() reads its tokens before
      // the attributes are checked. io_attributes() consumes no tokens itself.
      s.members.push_back({std::string(member.text), type(), io_attributes(attrs), member.line});
      if (!accept(",")) break;
    }
    expect("}");
    return s;
  }

  GlobalDecl global(const std::vector<Attribute>& attrs) {
    const uint32_t line = expect("var").line;
    GlobalDecl g;
    g.line = line;
    std::optional<std::string_view> space;
    if (accept("<")) {
      space = identifier().text;
      // Tested before the `>` is expected, so that `var<storage, read>` gets this message and not
      // a complaint about the comma.
      if (*space == "storage") fail(line, "storage buffers are not supported");
      if (*space != "uniform")
        fail(line, code("var<" + std::string(*space) + ">") + " is not supported at module scope");
      expect(">");
    }
    const Token name = identifier();
    g.name = std::string(name.text);
    if (!accept(":")) fail(peek().line, "module-scope variable " + code(g.name) + " needs a type");
    g.type = type();
    if (is("=")) fail(peek().line, "module-scope variable " + code(g.name) + " cannot have an initialiser");
    expect(";");
    // Textures and samplers are declared without an address space, so their kind is derived from
    // the type. A plain `var x: f32;` matches none of the branches and is refused.
    if (space) {
      g.kind = GlobalKind::Uniform;
    } else if (g.type.type.kind == Type::Kind::Texture) {
      g.kind = GlobalKind::Texture;
    } else if (g.type.type.kind == Type::Kind::Sampler) {
      g.kind = GlobalKind::Sampler;
    } else {
      fail(line, "module-scope variables must be `var<uniform>`, a texture or a sampler");
    }
    for (const Attribute& a : attrs) {
      if (a.name == "group")
        g.group = int_argument(a);
      else if (a.name == "binding")
        g.binding = int_argument(a);
      else
        fail(a.line, code("@" + std::string(a.name)) + " cannot be used here");
    }
    if (!g.group || !g.binding) fail(line, code(g.name) + " needs `@group` and `@binding`");
    return g;
  }

  FunctionDecl function(const std::vector<Attribute>& attrs) {
    FunctionDecl f;
    f.line = expect("fn").line;
    for (const Attribute& a : attrs) {
      // The stage test refuses the second attribute of `@vertex @fragment fn`, since a function
      // can be the entry point of one stage only.
      if (!a.args.empty() || (a.name != "vertex" && a.name != "fragment") || f.stage != Stage::None)
        fail(a.line, code("@" + std::string(a.name)) + " cannot be used here");
      f.stage = a.name == "vertex" ? Stage::Vertex : Stage::Fragment;
    }
    f.name = std::string(identifier().text);
    expect("(");
    while (!is(")")) {
      const std::vector<Attribute> pattrs = attributes();
      const Token name = identifier();
      expect(":");
      f.params.push_back({std::string(name.text), type(), io_attributes(pattrs), name.line});
      if (!accept(",")) break;
    }
    expect(")");
    if (accept("->")) {
      const std::vector<Attribute> rattrs = attributes();
      f.ret_io = io_attributes(rattrs);
      f.ret = type();
    }
    f.body = block();
    // block() has just consumed the closing brace, so the token before pos_ is that brace. An End
    // token still follows it, so next() really did advance.
    f.end_line = t_[pos_ - 1].line;
    return f;
  }

  // ---- statements ----

  std::vector<Stmt> block() {
    expect("{");
    std::vector<Stmt> out;
    while (!is("}")) {
      // Without this test the end of the input would go to statement() and be reported as a
      // missing expression instead of a missing `}`.
      if (peek().kind == Tok::End) expect("}");
      // Empty statements leave no entry in the body.
      if (accept(";")) continue;
      out.push_back(statement());
    }
    expect("}");
    return out;
  }

  Stmt statement() {
    // Counts nested blocks, since a block inside a block comes back through statement() without
    // passing through expression().
    const Nesting nesting(*this);
    refuse_word(peek());
    Stmt s;
    s.line = peek().line;
    if (is("let") || is("var")) {
      const bool is_var = next().text == "var";
      s.kind = is_var ? Stmt::Kind::Var : Stmt::Kind::Let;
      if (is_var) {
        if (accept("<")) {
          const Token space = identifier();
          // `function` is the only address space accepted for a local variable. Writing it changes
          // nothing, so it is not recorded.
          if (space.text != "function")
            fail(space.line, code("var<" + std::string(space.text) + ">") + " is not supported here");
          expect(">");
        }
      }
      s.name = std::string(identifier().text);
      if (accept(":")) s.type = type();
      // A `let` must have a value, while a `var` may have a type alone, as in `var x: f32;`. In
      // that case s.value stays empty, which readers of the statement have to expect. The same
      // holds for a bare `return;`.
      if (accept("="))
        s.value = expression();
      else if (!is_var)
        fail(peek().line, "`let " + s.name + "` needs an initialiser");
      else if (!s.type)
        fail(peek().line, "`var " + s.name + "` needs a type or an initialiser");
      expect(";");
      return s;
    }
    if (is("if")) return if_statement();
    if (accept("return")) {
      s.kind = Stmt::Kind::Return;
      if (!is(";")) s.value = expression();
      expect(";");
      return s;
    }
    if (is("{")) {
      s.kind = Stmt::Kind::Block;
      s.body = block();
      return s;
    }
    if (is("_") && is("=", 1)) fail(s.line, "phony assignments `_ =` are not supported");
    // What does not start with a keyword or brace is read as the left side of an assignment. It is
    // parsed as a full expression, and whether it can be assigned to is not checked here.
    ExprPtr target = expression();
    if (is("++") || is("--")) fail(s.line, "the " + code(peek().text) + " statement is not supported");
    // Recognises compound assignments by shape: two or more characters ending in `=`. The four
    // comparisons have that shape too and are excluded. `%=` or `<<=` enter this branch and are
    // refused at its end.
    if (peek().kind == Tok::Punct && peek().text.size() >= 2 && peek().text.ends_with('=') && peek().text != "==" &&
        peek().text != "!=" && peek().text != "<=" && peek().text != ">=") {
      const std::string_view op = peek().text;
      if (op == "+=")
        s.compound = Op::Add;
      else if (op == "-=")
        s.compound = Op::Sub;
      else if (op == "*=")
        s.compound = Op::Mul;
      else if (op == "/=")
        s.compound = Op::Div;
      else
        fail(s.line, "the " + code(op) + " operator is not supported");
      next();
    } else if (!accept("=")) {
      // A lone call such as `f(x);` gets a message of its own. Other leftovers fail in expect(),
      // which names the missing `=`.
      if (target->kind == Expr::Kind::Call && is(";"))
        fail(s.line, "calls whose result is unused are not supported");
      expect("=");
    }
    s.kind = Stmt::Kind::Assign;
    s.target = std::move(target);
    s.value = expression();
    expect(";");
    return s;
  }

  Stmt if_statement() {
    const Nesting nesting(*this);
    Stmt s;
    s.kind = Stmt::Kind::If;
    s.line = expect("if").line;
    // Parentheses around the condition are optional: primary() handles them if present, and
    // otherwise the expression ends at the `{`.
    s.value = expression();
    s.body = block();
    if (accept("else")) {
      if (is("if")) {
        // `else if` is stored as a single If statement in else_body. The flag tells it from `else
        // { if ... }`, whose body could look the same. if_statement() calls itself directly, so it
        // needs its own Nesting to limit long chains.
        s.else_is_if = true;
        s.else_body.push_back(if_statement());
      } else {
        s.else_body = block();
      }
    }
    return s;
  }

  // ---- expressions ----

  static ExprPtr make(Expr::Kind kind, uint32_t line) {
    auto e = std::make_unique<Expr>();
    e->kind = kind;
    e->line = line;
    return e;
  }

  static ExprPtr binary(Op op, ExprPtr a, ExprPtr b, uint32_t line) {
    ExprPtr e = make(Expr::Kind::Binary, line);
    e->op = op;
    e->args.push_back(std::move(a));
    e->args.push_back(std::move(b));
    return e;
  }

  // Start of the precedence ladder, from `||` as the loosest operator down to unary() and
  // postfix(). Each level reads its operands from the next tighter one, so `a + b * c < d && e`
  // becomes `((a + (b * c)) < d) && e`. Parentheses and call arguments re-enter here.
  ExprPtr expression() {
    const Nesting nesting(*this);
    ExprPtr e = logical_and();
    while (is("||")) {
      const uint32_t line = next().line;
      e = binary(Op::Or, std::move(e), logical_and(), line);
    }
    return e;
  }

  ExprPtr logical_and() {
    ExprPtr e = relational();
    while (is("&&")) {
      const uint32_t line = next().line;
      e = binary(Op::And, std::move(e), relational(), line);
    }
    return e;
  }

  ExprPtr relational() {
    ExprPtr e = additive();
    static constexpr std::pair<std::string_view, Op> OPS[] = {{"==", Op::Eq}, {"!=", Op::Ne}, {"<", Op::Lt},
                                                              {"<=", Op::Le}, {">", Op::Gt},  {">=", Op::Ge}};
    // The six comparisons share one level, so the table is scanned again from its start after each
    // match and the loop ends when a scan finds nothing. The order of the entries does not matter
    // because is() compares whole tokens.
    for (bool found = true; found;) {
      found = false;
      for (const auto& [text, op] : OPS) {
        if (is(text)) {
          const uint32_t line = next().line;
          e = binary(op, std::move(e), additive(), line);
          found = true;
          break;
        }
      }
    }
    return e;
  }

  ExprPtr additive() {
    ExprPtr e = multiplicative();
    while (is("+") || is("-")) {
      const Token t = next();
      // The tree built so far becomes the left operand, which makes the operators
      // left-associative: `8 - 4 - 2` is `(8 - 4) - 2`, so 2 and not 6.
      e = binary(t.text == "+" ? Op::Add : Op::Sub, std::move(e), multiplicative(), t.line);
    }
    return e;
  }

  ExprPtr multiplicative() {
    ExprPtr e = unary();
    for (;;) {
      // Operands of the looser levels pass through this loop, so a refused operator is caught
      // right after the operand before it, whatever its precedence in WGSL. A `&` in front of an
      // operand goes to unary() instead.
      if (peek().kind == Tok::Punct && is_refused_operator(peek().text))
        fail(peek().line, "the " + code(peek().text) + " operator is not supported");
      if (!is("*") && !is("/")) return e;
      const Token t = next();
      e = binary(t.text == "*" ? Op::Mul : Op::Div, std::move(e), unary(), t.line);
    }
  }

  ExprPtr unary() {
    // Needed besides the count in expression(), because a run such as `!!!!x` recurses through
    // unary() alone.
    const Nesting nesting(*this);
    if (is("-") || is("!")) {
      const Token t = next();
      ExprPtr e = make(Expr::Kind::Unary, t.line);
      e->op = t.text == "-" ? Op::Neg : Op::Not;
      // The operand is read by unary() and postfix(), so `-a.x` negates `a.x`, and `-a * b` is
      // `(-a) * b`.
      e->args.push_back(unary());
      return e;
    }
    if (is("&") || is("*")) fail(peek().line, "pointers are not supported");
    if (is("~")) fail(peek().line, "the `~` operator is not supported");
    return postfix();
  }

  ExprPtr postfix() {
    ExprPtr e = primary();
    for (;;) {
      if (is("[")) fail(peek().line, "indexing is not supported");
      if (!is(".")) return e;
      const uint32_t line = next().line;
      // Each `.` wraps what has been read so far, so `a.b.c` is a Member `c` around a Member `b`
      // around the name `a`. Struct fields and swizzles such as `.xyz` produce the same node.
      ExprPtr m = make(Expr::Kind::Member, line);
      m->name = std::string(identifier().text);
      m->args.push_back(std::move(e));
      e = std::move(m);
    }
  }

  std::vector<ExprPtr> arguments() {
    std::vector<ExprPtr> out;
    expect("(");
    while (!is(")")) {
      out.push_back(expression());
      if (!accept(",")) break;
    }
    expect(")");
    return out;
  }

  ExprPtr primary() {
    const Token t = peek();
    if (t.kind == Tok::Int || t.kind == Tok::Float) {
      next();
      return literal(t);
    }
    if (accept("(")) {
      // Parentheses leave no node of their own. Grouping survives only in the shape of the tree,
      // so code that prints it must work out the parentheses again.
      ExprPtr e = expression();
      expect(")");
      return e;
    }
    if (t.kind != Tok::Ident) fail(t.line, "expected an expression but found " + describe(t));
    refuse_word(t);
    if (t.text == "true" || t.text == "false") {
      next();
      ExprPtr e = make(Expr::Kind::Literal, t.line);
      e->literal_type = Scalar::Bool;
      e->bool_value = t.text == "true";
      return e;
    }
    if (t.text == "bitcast") fail(t.line, "the built-in `bitcast` is not supported");
    if (is_f16_word(t.text)) fail(t.line, "`f16` is not supported");
    // Type words must be handled before plain names. In `vec3<f32>(x)` type() has to consume the
    // `<`, which relational() would otherwise read as a comparison.
    if (type_word(t.text)) {
      ExprPtr e = make(Expr::Kind::Call, t.line);
      // `vec3(1, 2, 3)` leaves out the template, so type() would fail on the missing `<`. The F32
      // taken from type_word() is then only its default, and the `true` marks this case.
      if (type_word(t.text)->needs_template && !is("<", 1)) {
        next();
        e->ctor_type = ParsedType{type_word(t.text)->type, {}, true, t.line};
      } else {
        e->ctor_type = type();
      }
      e->name = std::string(t.text);
      if (!is("(")) fail(peek().line, "expected `(` after the type " + code(t.text));
      e->args = arguments();
      return e;
    }
    next();
    // Functions, built-ins and struct constructors look alike at this point. They become calls
    // with a name but without a ctor_type.
    if (is("(")) {
      ExprPtr e = make(Expr::Kind::Call, t.line);
      e->name = std::string(t.text);
      e->args = arguments();
      return e;
    }
    ExprPtr e = make(Expr::Kind::Name, t.line);
    e->name = std::string(t.text);
    return e;
  }

  static ExprPtr literal(const Token& t) {
    ExprPtr e = make(Expr::Kind::Literal, t.line);
    std::string_view text = t.text;
    const char suffix = text.back();
    if (t.kind == Tok::Float) {
      if (suffix == 'h') fail(t.line, "`f16` is not supported");
      if (suffix == 'f') text.remove_suffix(1);
      double v = 0;
      const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
      // from_chars reports a value like `1e400`, which does not fit a double, through r.ec.
      if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(v))
        fail(t.line, "the literal " + code(t.text) + " is out of range");
      // `1e39f` fits a double but not a float, so it needs a separate test. Without the suffix
      // `1e39` is accepted as an AbstractFloat.
      if (suffix == 'f' && std::fabs(v) > std::numeric_limits<float>::max())
        fail(t.line, "the literal " + code(t.text) + " is out of range");
      e->literal_type = suffix == 'f' ? Scalar::F32 : Scalar::AbstractFloat;
      e->float_value = v;
      return e;
    }
    if (suffix == 'i' || suffix == 'u') text.remove_suffix(1);
    int base = 10;
    // from_chars does not understand the `0x` prefix, so it is cut off and the base passed
    // instead. The suffix is already gone, so `0u` is a single `0` here and escapes the leading
    // zero test, which `012` does not.
    if (text.size() > 2 && (text[1] == 'x' || text[1] == 'X')) {
      text.remove_prefix(2);
      base = 16;
    } else if (text.size() > 1 && text[0] == '0') {
      fail(t.line, "the literal " + code(t.text) + " has a leading zero");
    }
    uint64_t v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v, base);
    // The limit is that of the positive range, because a minus sign is a separate unary operator.
    // `2147483647i` is the largest `i` literal, and `-2147483648i` fails on its digits. Unsuffixed
    // literals may go up to the int64_t maximum.
    const uint64_t limit = suffix == 'i'   ? uint64_t{std::numeric_limits<int32_t>::max()}
                           : suffix == 'u' ? uint64_t{std::numeric_limits<uint32_t>::max()}
                                           : uint64_t{std::numeric_limits<int64_t>::max()};
    if (r.ec != std::errc() || v > limit) fail(t.line, "the literal " + code(t.text) + " is out of range");
    e->literal_type = suffix == 'i' ? Scalar::I32 : suffix == 'u' ? Scalar::U32 : Scalar::AbstractInt;
    e->int_value = v;
    return e;
  }

  std::vector<Token> t_;
  // Index of the next unread token. It only moves forward and stays below t_.size().
  size_t pos_ = 0;
  // Number of Nesting objects alive, and so back at 0 between declarations.
  int depth_ = 0;
};

}  // namespace

Module parse_module(std::string_view source) { return Parser(tokenize(source)).module(); }

}  // namespace palvex::gpu::wgsl
