/*
 * Writes indented JSON text and reads JSON by pulling one value at a time out of a text, without
 * building a tree. The writer keeps a stack of open containers with their entry counts, from which
 * before_value and key place commas, line breaks and indents. The reader moves one index forward;
 * a caller asks next_key or next_element what follows, parses it, and closes with end_object or
 * end_array. Failure comes back as false or Next::Fail, while fail() keeps the first error.
 * Skipping a value checks less than reading it.
 */
#include "core/json.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

#include "base/text.h"

namespace palvex {

namespace {

// Shortest round-trip digits (no point) and the decimal exponent of the first digit.
template <typename F>
void shortest_digits(F v, std::string& digits, int& exp10) {
  char buf[64];
  // Scientific form puts one digit before the point, so the printed exponent is that of the first
  // digit: 125 prints as 1.25e+02 and yields the digits "125" and exponent 2.
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view t(buf, static_cast<size_t>(res.ptr - buf));
  size_t e = t.find('e');
  digits.clear();
  for (char c : t.substr(0, e))
    if (c != '.') digits += c;
  std::string_view ex = t.substr(e + 1);
  bool neg = ex[0] == '-';
  int x = 0;
  // std::from_chars does not accept a leading plus sign, so the sign is read by hand and skipped.
  std::from_chars(ex.data() + 1, ex.data() + ex.size(), x);
  exp10 = neg ? -x : x;
}

// Lays the shortest digits out in plain form when the exponent lies in lo..hi, else in exponent
// form. NaN and the infinities have no JSON number and become null. The sign is taken with
// signbit, so -0.0 keeps it.
template <typename F>
std::string float_text(F v, int lo, int hi) {
  if (!std::isfinite(v)) return "null";
  std::string out = std::signbit(v) ? "-" : "";
  if (v == 0) return out + "0.0";
  std::string d;
  int e = 0;
  shortest_digits(std::fabs(v), d, e);
  int n = static_cast<int>(d.size());
  if (e >= lo && e <= hi) {
    // No digit falls after the point: 1200 has the digits "12" and e = 3, so e - n + 1 = 2 zeros
    // follow. The ".0" keeps the text recognisable as a float when it is read back.
    if (n - 1 <= e) {
      out += d;
      out.append(static_cast<size_t>(e - n + 1), '0');
      out += ".0";
    } else if (e >= 0) {
      // The point falls inside the digits: 12.5 has "125" and e = 1, so two digits go before it.
      out += d.substr(0, static_cast<size_t>(e + 1));
      out += '.';
      out += d.substr(static_cast<size_t>(e + 1));
    } else {
      // Below 1, zeros fill the gap after the point: 0.00125 has "125" and e = -3, hence two
      // zeros.
      out += "0.";
      out.append(static_cast<size_t>(-e - 1), '0');
      out += d;
    }
  } else {
    // Exponent form takes a point only when there is a second digit: 1e+20, but 1.5e+20.
    out += d[0];
    if (n > 1) {
      out += '.';
      out += d.substr(1);
    }
    out += e < 0 ? "e-" : "e+";
    out += std::to_string(e < 0 ? -e : e);
  }
  return out;
}

const char HEX[] = "0123456789abcdef";

// The branches follow the UTF-8 length classes, with six payload bits in each continuation byte.
// U+20AC takes three bytes, E2 82 AC.
void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Takes an int so that the -1 standing for the end of the text is simply not a digit.
bool is_digit(int c) { return c >= '0' && c <= '9'; }

int hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string json_f64_text(double v) { return float_text(v, -5, 15); }
std::string json_f32_text(float v) { return float_text(v, -6, 12); }

std::string json_quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  for (char ch : s) {
    // Without the unsigned cast, bytes of a multi-byte character could be negative where char is
    // signed, and would pass for control characters below.
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += HEX[c >> 4];
          out += HEX[c & 15];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

// ---- writer ---------------------------------------------------------------------------

void JsonWriter::newline_indent(size_t depth) {
  out_ += '\n';
  out_.append(depth * 2, ' ');
}

// Called ahead of every value, containers included. After a key the separator is already written,
// so it just clears the flag; at top level there is nothing to separate; in an array it writes the
// comma and the new line.
void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (stack_.empty()) return;
  Frame& f = stack_.back();
  if (f.count++ > 0) out_ += ',';
  newline_indent(stack_.size());
}

// Needs an open container, since the top frame is read without a test. The entry is counted here,
// and after_key_ keeps the value that follows from being counted or separated again.
void JsonWriter::key(std::string_view k) {
  Frame& f = stack_.back();
  if (f.count++ > 0) out_ += ',';
  newline_indent(stack_.size());
  out_ += json_quote(k);
  out_ += ": ";
  after_key_ = true;
}

void JsonWriter::begin_object() {
  before_value();
  out_ += '{';
  // Pushed after before_value, so that the separator and the count go to the parent container.
  stack_.push_back({true, 0});
}

void JsonWriter::begin_array() {
  before_value();
  out_ += '[';
  stack_.push_back({false, 0});
}

void JsonWriter::end_object() {
  size_t count = stack_.back().count;
  // Popped before the indent is written, which lines the closing brace up with the line that
  // opened the object. An empty object stays "{}" on one line.
  stack_.pop_back();
  if (count > 0) newline_indent(stack_.size());
  out_ += '}';
}

void JsonWriter::end_array() {
  size_t count = stack_.back().count;
  stack_.pop_back();
  if (count > 0) newline_indent(stack_.size());
  out_ += ']';
}

void JsonWriter::string(std::string_view s) {
  before_value();
  out_ += json_quote(s);
}

void JsonWriter::number(double v) {
  before_value();
  out_ += json_f64_text(v);
}

void JsonWriter::number_f32(float v) {
  before_value();
  out_ += json_f32_text(v);
}

void JsonWriter::integer(uint64_t v) {
  before_value();
  out_ += std::to_string(v);
}

void JsonWriter::integer(int64_t v) {
  before_value();
  out_ += std::to_string(v);
}

void JsonWriter::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
}

void JsonWriter::null() {
  before_value();
  out_ += "null";
}

// ---- reader ---------------------------------------------------------------------------

std::string JsonError::to_string() const {
  if (line == 0) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::string JsonNumber::describe() const {
  switch (kind) {
    case Kind::U64: return "integer `" + std::to_string(u) + "`";
    case Kind::I64: return "integer `" + std::to_string(i) + "`";
    case Kind::F64: break;
  }
  return "floating point `" + json_f64_text(f) + "`";
}

namespace {

JsonError positioned(std::string_view s, size_t i, std::string message) {
  size_t start = 0;
  size_t nl = s.substr(0, i).rfind('\n');
  if (nl != std::string_view::npos) start = nl + 1;
  size_t line = 1 + static_cast<size_t>(std::count(s.begin(), s.begin() + static_cast<long>(start), '\n'));
  return JsonError{std::move(message), line, i - start};
}

}  // namespace

// Points at the byte consumed last, as i_ already stands behind it.
JsonError JsonReader::error_here(std::string message) const {
  return positioned(s_, i_, std::move(message));
}

// Points at the next byte, still unread; at the end of the text it is capped to the last one.
JsonError JsonReader::error_peek(std::string message) const {
  return positioned(s_, std::min(s_.size(), i_ + 1), std::move(message));
}

bool JsonReader::fail(JsonError e) {
  // Later failures do not replace the first, which lies nearest the cause. The constant false lets
  // callers fail and return in one statement.
  if (!failed_) {
    failed_ = true;
    error_ = std::move(e);
  }
  return false;
}

void JsonReader::fix_position() {
  if (failed_ && error_.line == 0) error_ = error_here(std::move(error_.message));
}

// Consumes the blanks but not the character it returns. The unsigned cast keeps a byte such as
// 0xFF apart from the -1 that means the end.
int JsonReader::peek_nonblank() {
  while (i_ < s_.size()) {
    char c = s_[i_];
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
    ++i_;
  }
  return -1;
}

// Returns the index without moving i_, so parse_string can still copy the stretch in between.
size_t JsonReader::skip_to_escape() const {
  size_t i = i_;
  while (i < s_.size()) {
    unsigned char c = static_cast<unsigned char>(s_[i]);
    if (c == '"' || c == '\\' || c < 0x20) break;
    ++i;
  }
  return i;
}

bool JsonReader::decode_hex(uint16_t& n) {
  // Moving to the end first makes the error point at the end of the text, not at the start of the
  // digits.
  if (i_ + 4 > s_.size()) {
    i_ = s_.size();
    return fail(error_here("EOF while parsing a string"));
  }
  n = 0;
  for (int k = 0; k < 4; ++k) {
    int v = hex_value(static_cast<unsigned char>(s_[i_]));
    ++i_;
    if (v < 0) return fail(error_here("invalid escape"));
    n = static_cast<uint16_t>((n << 4) + v);
  }
  return true;
}

// After a reverse solidus; appends the decoded character to *out when out is given.
bool JsonReader::parse_escape(std::string* out) {
  if (i_ >= s_.size()) return fail(error_here("EOF while parsing a string"));
  char c = s_[i_++];
  char simple = 0;
  switch (c) {
    case '"': simple = '"'; break;
    case '\\': simple = '\\'; break;
    case '/': simple = '/'; break;
    case 'b': simple = '\b'; break;
    case 'f': simple = '\f'; break;
    case 'n': simple = '\n'; break;
    case 'r': simple = '\r'; break;
    case 't': simple = '\t'; break;
    case 'u': break;
    default: return fail(error_here("invalid escape"));
  }
  if (c != 'u') {
    if (out) *out += simple;
    return true;
  }
  uint16_t n1 = 0;
  if (!decode_hex(n1)) return false;
  if (!out) return true;  // a skipped string is not checked further
  // A low surrogate may only come second in a pair, so one met first is refused.
  if (n1 >= 0xDC00 && n1 <= 0xDFFF) return fail(error_here("lone leading surrogate in hex escape"));
  if (n1 < 0xD800 || n1 > 0xDBFF) {
    append_utf8(*out, n1);
    return true;
  }
  for (char want : {'\\', 'u'}) {
    if (i_ >= s_.size()) return fail(error_here("EOF while parsing a string"));
    bool match = s_[i_] == want;
    ++i_;
    if (!match) return fail(error_here("unexpected end of hex escape"));
  }
  uint16_t n2 = 0;
  if (!decode_hex(n2)) return false;
  if (n2 < 0xDC00 || n2 > 0xDFFF) return fail(error_here("lone leading surrogate in hex escape"));
  // Each half carries ten bits. D83D and DE00 give 0x3D << 10 | 0x200 = 0xF600, and adding 0x10000
  // makes U+1F600.
  append_utf8(*out, ((static_cast<uint32_t>(n1 - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000);
  return true;
}

// Starts behind the opening quote and consumes the closing one. Stretches without escapes are
// copied whole, with start marking where the current one begins.
bool JsonReader::parse_string(std::string& out) {
  out.clear();
  size_t start = i_;
  for (;;) {
    i_ = skip_to_escape();
    if (i_ == s_.size()) return fail(error_here("EOF while parsing a string"));
    char c = s_[i_];
    if (c == '"') {
      out.append(s_.substr(start, i_ - start));
      ++i_;
      // Checked once on the finished text; parse_escape adds only whole code points, so a failure
      // comes from the raw bytes.
      if (!is_valid_utf8(out)) return fail(error_here("invalid unicode code point"));
      return true;
    }
    if (c == '\\') {
      out.append(s_.substr(start, i_ - start));
      ++i_;
      if (!parse_escape(&out)) return false;
      start = i_;
      continue;
    }
    // Stepped over first, so that the error points at the control character itself.
    ++i_;
    return fail(error_here("control character (\\u0000-\\u001F) found while parsing a string"));
  }
}

// Keeps the syntax checks of parse_string, but not the UTF-8 and surrogate checks.
bool JsonReader::ignore_string() {
  for (;;) {
    i_ = skip_to_escape();
    if (i_ == s_.size()) return fail(error_here("EOF while parsing a string"));
    char c = s_[i_];
    if (c == '"') {
      ++i_;
      return true;
    }
    if (c == '\\') {
      ++i_;
      if (!parse_escape(nullptr)) return false;
      continue;
    }
    return fail(error_here("control character (\\u0000-\\u001F) found while parsing a string"));
  }
}

// Matches the letters after the first, which the caller has consumed. What follows the word is not
// looked at: the x of "nullx" is left for the next separator check.
bool JsonReader::parse_ident(const char* rest) {
  for (const char* p = rest; *p; ++p) {
    if (i_ >= s_.size()) return fail(error_here(JSON_EOF_VALUE));
    char c = s_[i_++];
    if (c != *p) return fail(error_here("expected ident"));
  }
  return true;
}

// The caller has consumed any minus sign and passes positive = false. Plain integers come out as
// U64 or I64; a fraction, an exponent or too many digits make an F64.
bool JsonReader::parse_number(bool positive, JsonNumber& out) {
  // Integer part.
  if (i_ >= s_.size()) return fail(error_here(JSON_EOF_VALUE));
  size_t int_start = i_;
  char c = s_[i_++];
  uint64_t sig = 0;
  bool overflow = false;  // the digits no longer fit a u64
  if (c == '0') {
    if (is_digit(peek())) return fail(error_peek("invalid number"));
  } else if (c >= '1' && c <= '9') {
    sig = static_cast<uint64_t>(c - '0');
    while (is_digit(peek())) {
      uint64_t d = static_cast<uint64_t>(peek() - '0');
      // The division asks whether sig * 10 + d still fits without computing it. With sig =
      // 1844674407370955161 a 5 reaches exactly UINT64_MAX and passes, while a 6 overflows.
      if (!overflow && (sig > (UINT64_MAX - d) / 10)) overflow = true;
      if (!overflow) sig = sig * 10 + d;
      ++i_;
    }
  } else {
    return fail(error_here("invalid number"));
  }
  size_t int_end = i_;
  bool is_float = overflow;
  bool any_nonzero = false;
  for (size_t k = int_start; k < int_end; ++k) any_nonzero |= s_[k] != '0';
  // Decimal exponent of the first nonzero digit, before the explicit exponent.
  long first_exp = static_cast<long>(int_end - int_start) - 1;
  size_t frac_start = i_, frac_end = i_;
  if (peek() == '.') {
    ++i_;
    frac_start = i_;
    while (is_digit(peek())) ++i_;
    frac_end = i_;
    if (frac_end == frac_start) {
      return fail(error_peek(peek() < 0 ? JSON_EOF_VALUE : "invalid number"));
    }
    if (!any_nonzero) {
      for (size_t k = frac_start; k < frac_end; ++k) {
        if (s_[k] != '0') {
          any_nonzero = true;
          // In 0.005 the first nonzero digit has offset 2 in the fraction, so its exponent is -3.
          first_exp = -static_cast<long>(k - frac_start) - 1;
          break;
        }
      }
    }
    is_float = true;
  }
  long exp = 0;
  if (peek() == 'e' || peek() == 'E') {
    ++i_;
    bool exp_positive = true;
    if (peek() == '+' || peek() == '-') {
      exp_positive = peek() == '+';
      ++i_;
    }
    if (i_ >= s_.size()) return fail(error_here(JSON_EOF_VALUE));
    char e0 = s_[i_++];
    if (!is_digit(e0)) return fail(error_here("invalid number"));
    long x = e0 - '0';
    while (is_digit(peek())) {
      long d = peek() - '0';
      ++i_;
      // Tests against 2147483647 before the digit is added: 214748364 may take a 7 but not an 8.
      if (x >= INT32_MAX / 10 && (x > INT32_MAX / 10 || d > INT32_MAX % 10)) {
        // An exponent beyond 32 bits: infinite unless the number is zero or tiny.
        if (any_nonzero && exp_positive) return fail(error_here("number out of range"));
        while (is_digit(peek())) ++i_;
        out.kind = JsonNumber::Kind::F64;
        out.f = positive ? 0.0 : -0.0;
        return true;
      }
      x = x * 10 + d;
    }
    exp = exp_positive ? x : -x;
    is_float = true;
  }
  if (!is_float) {
    if (positive) {
      out.kind = JsonNumber::Kind::U64;
      out.u = sig;
    } else if (sig != 0 && sig <= (uint64_t{1} << 63)) {
      out.kind = JsonNumber::Kind::I64;
      // The magnitude 2^63 has no positive int64_t, so negating it after the cast would not work;
      // INT64_MIN is given directly.
      out.i = sig == (uint64_t{1} << 63) ? INT64_MIN : -static_cast<int64_t>(sig);
    } else {
      // "-0" and integers below the i64 range are floating-point numbers (-0.0 keeps its sign).
      out.kind = JsonNumber::Kind::F64;
      out.f = -static_cast<double>(sig);
    }
    return true;
  }
  double v = 0.0;
  auto res = std::from_chars(s_.data() + int_start, s_.data() + i_, v);
  if (res.ec == std::errc::result_out_of_range) {
    // std::from_chars reports too large and too small alike, so the decimal exponent of the
    // leading digit decides. 1e400 gives 0 + 400 and is refused; 0.001e-400 gives -3 - 400 and
    // becomes zero.
    if (any_nonzero && first_exp + exp >= 0) return fail(error_here("number out of range"));
    v = 0.0;
  } else if (res.ec != std::errc() || std::isinf(v)) {
    return fail(error_here("number out of range"));
  }
  out.kind = JsonNumber::Kind::F64;
  // The converted text begins behind the minus sign, so the sign goes on here, to a zero as well.
  out.f = positive ? v : -v;
  return true;
}

// Skipped numbers are checked for their form only, not for their range.
bool JsonReader::ignore_number() {
  // At the end of the text 0 stands in for the character; it is no digit and falls through to the
  // error.
  int c = i_ < s_.size() ? static_cast<unsigned char>(s_[i_++]) : 0;
  if (c == '0') {
    if (is_digit(peek())) return fail(error_peek("invalid number"));
  } else if (c >= '1' && c <= '9') {
    while (is_digit(peek())) ++i_;
  } else {
    return fail(error_here("invalid number"));
  }
  if (peek() == '.') {
    ++i_;
    if (!is_digit(peek())) return fail(error_peek("invalid number"));
    while (is_digit(peek())) ++i_;
  }
  if (peek() == 'e' || peek() == 'E') {
    ++i_;
    if (peek() == '+' || peek() == '-') ++i_;
    int d = i_ < s_.size() ? static_cast<unsigned char>(s_[i_++]) : 0;
    if (!is_digit(d)) return fail(error_here("invalid number"));
    while (is_digit(peek())) ++i_;
  }
  return true;
}

bool JsonReader::parse_colon() {
  int c = peek_nonblank();
  if (c == ':') {
    eat();
    return true;
  }
  return fail(error_peek(c < 0 ? "EOF while parsing an object" : "expected `:`"));
}

bool JsonReader::end_array() {
  int c = peek_nonblank();
  if (c == ']') {
    eat();
    return true;
  }
  if (c == ',') {
    // The comma is consumed to see whether a bracket follows, which is a trailing comma, or a
    // further element the caller did not expect.
    eat();
    int d = peek_nonblank();
    return fail(error_peek(d == ']' ? "trailing comma" : "trailing characters"));
  }
  return fail(error_peek(c < 0 ? "EOF while parsing a list" : "trailing characters"));
}

bool JsonReader::end_object() {
  int c = peek_nonblank();
  if (c == '}') {
    eat();
    return true;
  }
  if (c == ',') return fail(error_peek("trailing comma"));
  return fail(error_peek(c < 0 ? "EOF while parsing an object" : "trailing characters"));
}

bool JsonReader::end() {
  if (peek_nonblank() >= 0) return fail(error_peek("trailing characters"));
  return true;
}

bool JsonReader::enter() {
  // The budget is lowered before the test, so the level that brings it to 0 is refused: a budget
  // of 3 allows two nested levels.
  if (--depth_left_ == 0) return fail(error_peek("recursion limit exceeded"));
  return true;
}

// Consumes a scalar in order to name its value in the message, so a malformed one reports its own
// syntax error instead. Arrays and objects are named from their opening bracket and left unread.
bool JsonReader::invalid_type(std::string_view expected) {
  std::string found;
  int c = peek();
  switch (c) {
    case 'n':
      eat();
      if (!parse_ident("ull")) return false;
      found = "null";
      break;
    case 't':
      eat();
      if (!parse_ident("rue")) return false;
      found = "boolean `true`";
      break;
    case 'f':
      eat();
      if (!parse_ident("alse")) return false;
      found = "boolean `false`";
      break;
    case '"': {
      eat();
      std::string s;
      if (!parse_string(s)) return false;
      found = "string " + debug_quoted(s);
      break;
    }
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    default: {
      if (c == '-' || is_digit(c)) {
        bool positive = c != '-';
        if (!positive) eat();
        JsonNumber n;
        if (!parse_number(positive, n)) return false;
        found = n.describe();
        break;
      }
      return fail(error_peek("expected value"));
    }
  }
  return fail(error_here("invalid type: " + found + ", expected " + std::string(expected)));
}

// The caller starts with first = true for each array and parses one value after every Item. The
// closing bracket is left for end_array. A comma before any element is not consumed here but left
// for the value parser to meet.
JsonReader::Next JsonReader::next_element(bool& first) {
  int c = peek_nonblank();
  if (c == ']') return Next::End;
  if (c == ',' && !first) {
    eat();
    c = peek_nonblank();
  } else if (c >= 0) {
    if (!first) {
      fail(error_peek("expected `,` or `]`"));
      return Next::Fail;
    }
    first = false;
  } else {
    fail(error_peek("EOF while parsing a list"));
    return Next::Fail;
  }
  // Reached with a bracket only after a comma, since a bracket met at once has already returned
  // End.
  if (c == ']') {
    fail(error_peek("trailing comma"));
    return Next::Fail;
  }
  if (c < 0) {
    fail(error_peek(JSON_EOF_VALUE));
    return Next::Fail;
  }
  return Next::Item;
}

// Works like next_element, but Item also promises that the next character is the opening quote of
// a key, still unread.
JsonReader::Next JsonReader::next_key(bool& first) {
  int c = peek_nonblank();
  if (c == '}') return Next::End;
  if (c == ',' && !first) {
    eat();
    c = peek_nonblank();
  } else if (c >= 0) {
    if (!first) {
      fail(error_peek("expected `,` or `}`"));
      return Next::Fail;
    }
    first = false;
  } else {
    fail(error_peek("EOF while parsing an object"));
    return Next::Fail;
  }
  if (c == '"') return Next::Item;
  if (c == '}') {
    fail(error_peek("trailing comma"));
  } else if (c >= 0) {
    fail(error_peek("key must be a string"));
  } else {
    fail(error_peek(JSON_EOF_VALUE));
  }
  return Next::Fail;
}

// Walks nested containers with its own stack instead of recursion, so deep nesting uses heap
// memory rather than call stack, and depth_left_ is not touched.
bool JsonReader::ignore_value() {
  std::vector<char> stack;  // the open containers, innermost last
  for (;;) {
    // One value starts here.
    int c = peek_nonblank();
    if (c < 0) return fail(error_peek(JSON_EOF_VALUE));
    bool opened = false;
    switch (c) {
      case 'n': eat(); if (!parse_ident("ull")) return false; break;
      case 't': eat(); if (!parse_ident("rue")) return false; break;
      case 'f': eat(); if (!parse_ident("alse")) return false; break;
      case '"': eat(); if (!ignore_string()) return false; break;
      case '[':
      case '{':
        eat();
        stack.push_back(static_cast<char>(c));
        opened = true;
        break;
      default: {
        if (c != '-' && !is_digit(c)) return fail(error_peek("expected value"));
        if (c == '-') eat();
        if (!ignore_number()) return false;
      }
    }
    // Close finished containers until one wants another element.
    bool accept_comma = !opened;
    for (;;) {
      if (stack.empty()) return true;
      char frame = stack.back();
      int d = peek_nonblank();
      // A comma counts only after a finished value, so "[,": is refused. After it, the outer loop
      // expects another value.
      if (d == ',' && accept_comma) {
        eat();
        break;
      }
      if ((d == ']' && frame == '[') || (d == '}' && frame == '{')) {
        eat();
        stack.pop_back();
        // The closed container is itself a finished value of its parent, so a comma may follow. In
        // [[1],2] the inner bracket leads here and the comma then ends the inner loop.
        accept_comma = true;
        continue;
      }
      if (d < 0) {
        return fail(error_peek(frame == '[' ? "EOF while parsing a list" : "EOF while parsing an object"));
      }
      if (accept_comma) {
        return fail(error_peek(frame == '[' ? "expected `,` or `]`" : "expected `,` or `}`"));
      }
      break;  // the first element of a fresh container
    }
    // In an object the key and colon are consumed here, on the first entry and after each comma,
    // so that the outer loop always starts at a value.
    if (stack.back() == '{') {
      int d = peek_nonblank();
      if (d == '"') {
        eat();
      } else {
        return fail(error_peek(d < 0 ? "EOF while parsing an object" : "key must be a string"));
      }
      if (!ignore_string()) return false;
      if (!parse_colon()) return false;
    }
  }
}

}  // namespace palvex
