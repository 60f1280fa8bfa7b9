// JSON text of palvex's own files: a pretty-printing writer and a pull reader.
//
// JsonWriter appends one JSON value to a string: two-blank indent, ": " after keys, one
// member or element per line, "{}" and "[]" for empty containers. Numbers use the notation
// of the document format (json_f64_text / json_f32_text); a non-finite number is written
// as null (callers that must not lose data check for it first). Usage:
//
//   std::string out;
//   JsonWriter w(out);
//   w.begin_object();
//   w.key("name");  w.string("arm");
//   w.key("sizes"); w.begin_array(); w.number(1.0); w.number(0.5); w.end_array();
//   w.end_object();
//
// JsonReader is a pull parser over bytes held in memory. It hands out tokens one by one
// (strings, numbers, literals, brackets) and builds refusals with a line and column, in
// the message texts that users see ("expected `,` or `}` at line 3 column 5"). Skipping a
// value is iterative, so no nesting depth can exhaust the stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace palvex {

// The text of a finite f64: shortest round-trip digits, plain for decimal exponents -5..15
// ("0.0", "-0.0", "1040.0", "0.00001"), else with an exponent ("1e+16", "1.5e-7").
// A non-finite value gives "null".
std::string json_f64_text(double v);
// The same for an f32 by its own shortest digits, plain for decimal exponents -6..12.
std::string json_f32_text(float v);
// `s` as a JSON string with its quotes: only the quotation mark, the reverse solidus and
// control characters are escaped; every other byte is copied unchanged.
std::string json_quote(std::string_view s);

class JsonWriter {
 public:
  // Appends to `out`, which must outlive the writer.
  explicit JsonWriter(std::string& out) : out_(out) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // The key of the next member; only inside an object, before each value.
  void key(std::string_view k);
  void string(std::string_view s);
  void number(double v);     // f64 notation; null when not finite
  void number_f32(float v);  // f32 notation; null when not finite
  void integer(uint64_t v);
  void integer(int64_t v);
  void boolean(bool b);
  void null();

 private:
  void before_value();
  void newline_indent(size_t depth);

  struct Frame {
    bool object;
    size_t count;
  };
  std::string& out_;
  std::vector<Frame> stack_;
  bool after_key_ = false;
};

// A refusal of the reader: message and position (line counted from 1; line 0 = none).
struct JsonError {
  std::string message;
  size_t line = 0;
  size_t column = 0;
  bool operator==(const JsonError&) const = default;
  // "{message} at line {line} column {column}", or the message alone without a position.
  std::string to_string() const;
};

// A number as read: an integer without fraction or exponent stays exact, except "-0",
// which is the float -0.0 (its sign survives), and a negative one below the i64 range.
struct JsonNumber {
  enum class Kind { U64, I64, F64 };
  Kind kind = Kind::U64;
  uint64_t u = 0;
  int64_t i = 0;
  double f = 0.0;
  // "integer `5`", "integer `-5`" or "floating point `1.5`" (for invalid type/value texts).
  std::string describe() const;
};

// The pull reader. Every operation returns false after a refusal; the first refusal is
// kept (later ones are dropped) and is available from error().
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : s_(text) {}

  // Skips blanks, tabs, line feeds and carriage returns; the next byte without consuming
  // it, or -1 at the end of the text.
  int peek_nonblank();
  int peek() const { return i_ < s_.size() ? static_cast<unsigned char>(s_[i_]) : -1; }
  void eat() { ++i_; }
  size_t offset() const { return i_; }

  // A refusal positioned at the last consumed byte.
  JsonError error_here(std::string message) const;
  // A refusal positioned at the next byte (the peeked one).
  JsonError error_peek(std::string message) const;
  // Records the refusal (unless one is already recorded) and returns false.
  bool fail(JsonError e);
  // Records a refusal without position; fix_position gives it the current one later.
  bool fail(std::string message) { return fail(JsonError{std::move(message), 0, 0}); }
  // Gives a recorded refusal without position the current position.
  void fix_position();
  bool failed() const { return failed_; }
  const JsonError& error() const { return error_; }

  // After the opening quote: the decoded string, which must be valid UTF-8.
  bool parse_string(std::string& out);
  // After the opening quote: skips a string (escapes checked, UTF-8 not).
  bool ignore_string();
  // After the first letter of a literal: the remaining letters ("ull" for null).
  bool parse_ident(const char* rest);
  // A number whose '-' (when negative) has been consumed; the next byte is its first digit.
  bool parse_number(bool positive, JsonNumber& out);
  // Skips one whole value of any depth, without recursion.
  bool ignore_value();
  // ':' after an object key.
  bool parse_colon();
  // The closing bracket of an array or object whose elements were read.
  bool end_array();
  bool end_object();
  // Only white space may follow the top value.
  bool end();
  // Refuses the next value as being of the wrong kind: "invalid type: {found}, expected
  // {expected}" (scalars are consumed to describe them; a malformed one gives its own error).
  bool invalid_type(std::string_view expected);
  // Enters an array or object while typed values are read; refuses at 128 levels.
  bool enter();
  void leave() { ++depth_left_; }

  enum class Next { Item, End, Fail };
  // Before an element of an array: Item (the element starts at the next byte), End at
  // the closing bracket (not consumed), or Fail. `first` is true before the first one.
  Next next_element(bool& first);
  // Before a key of an object: Item (a '"' follows, not consumed), End at '}' (not
  // consumed), or Fail.
  Next next_key(bool& first);

 private:
  bool parse_escape(std::string* out);
  bool ignore_number();
  bool decode_hex(uint16_t& n);
  size_t skip_to_escape() const;

  std::string_view s_;
  size_t i_ = 0;
  int depth_left_ = 128;
  bool failed_ = false;
  JsonError error_;
};

// The message for a value that the text ends before.
inline constexpr const char* JSON_EOF_VALUE = "EOF while parsing a value";

}  // namespace palvex
