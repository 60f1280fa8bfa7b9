/*
 * Pins the exact text that the JSON code writes and the exact errors that it reads out. The first
 * tests cover number text, layout and escaping on the writing side, then the UTF-8 helpers. The
 * rest drive JsonReader, whose calls return false on a refusal and leave the reason, with line and
 * column, in error(). Small helpers turn a whole read into one string, so that a table can hold
 * successes and errors side by side.
 */
#include "core/json.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "base/text.h"

namespace palvex {
namespace {

TEST(JsonNumberText, F64NotationTable) {
  // Digits are the shortest that read back to the same double. 1e-5 and 1e15 are still written out
  // plainly, while 1e-6 and 1e16 go over to an exponent, with a plus sign when it is positive.
  // Whole numbers keep a ".0" and so stay recognisable as floating point.
  struct Case {
    double v;
    const char* text;
  } cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {5.0, "5.0"},
      {1040.0, "1040.0"},
      {-0.5, "-0.5"},
      {0.05, "0.05"},
      {0.001, "0.001"},
      {1e-5, "0.00001"},
      {1e-6, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {1.5e20, "1.5e+20"},
      {0.1 + 0.2, "0.30000000000000004"},
      {2.9670597283903604, "2.9670597283903604"},
      {123456.789, "123456.789"},
      {5e-324, "5e-324"},
      {DBL_MAX, "1.7976931348623157e+308"},
      {-1e-300, "-1e-300"},
  };
  for (const Case& c : cases) EXPECT_EQ(json_f64_text(c.v), c.text) << c.text;
  // JSON has no spelling for NaN or infinity, so both become null and cannot be told apart
  // afterwards.
  EXPECT_EQ(json_f64_text(std::nan("")), "null");
  EXPECT_EQ(json_f64_text(-INFINITY), "null");
}

TEST(JsonNumberText, F32UsesItsOwnShortestDigits) {
  // The plain range differs from that of f64: 1e-6 is still written out here, and the exponent
  // already starts at 1e13.
  struct Case {
    float v;
    const char* text;
  } cases[] = {
      {0.77f, "0.77"},  // not the digits of its f64 widening (0.7699999809265137)
      {1.0f, "1.0"},
      {0.0f, "0.0"},
      {-0.0f, "-0.0"},
      {1e-6f, "0.000001"},
      {1e-7f, "1e-7"},
      {1e12f, "1000000000000.0"},
      {1e13f, "1e+13"},
      {0.15f, "0.15"},
  };
  for (const Case& c : cases) EXPECT_EQ(json_f32_text(c.v), c.text) << c.text;
}

TEST(JsonWriter, PrettyLayoutWithEmptyContainers) {
  std::string out;
  // The writer appends to the caller's string, which has to outlive it. Commas, line breaks and
  // indents come from the writer itself; the caller only keeps begin and end calls paired and
  // gives a key before a member's value.
  JsonWriter w(out);
  w.begin_object();
  w.key("a");
  w.integer(uint64_t{1});
  w.key("empty_obj");
  w.begin_object();
  w.end_object();
  w.key("empty_arr");
  w.begin_array();
  w.end_array();
  w.key("list");
  w.begin_array();
  w.number(0.5);
  w.begin_object();
  w.key("x");
  w.null();
  w.end_object();
  w.boolean(true);
  w.end_array();
  w.key("neg");
  w.integer(int64_t{-3});
  w.end_object();
  EXPECT_EQ(out,
            "{\n"
            "  \"a\": 1,\n"
            "  \"empty_obj\": {},\n"
            "  \"empty_arr\": [],\n"
            "  \"list\": [\n"
            "    0.5,\n"
            "    {\n"
            "      \"x\": null\n"
            "    },\n"
            "    true\n"
            "  ],\n"
            "  \"neg\": -3\n"
            "}");
}

TEST(JsonWriter, StringEscapesOnlyQuoteBackslashAndControls) {
  EXPECT_EQ(json_quote("a\"b\\c\td\xC3\xA9"), "\"a\\\"b\\\\c\\td\xC3\xA9\"");
  // The explicit length of 8 covers the control bytes. Only bytes below 0x20 need escaping in
  // JSON, so 0x7F and the slash go out as they are.
  EXPECT_EQ(json_quote(std::string("\b\f\n\r\x1f\x01/\x7f", 8)),
            "\"\\b\\f\\n\\r\\u001f\\u0001/\x7f\"");
}

TEST(Utf8, ValidityAndLossyDisplay) {
  EXPECT_TRUE(is_valid_utf8("plain \xC3\xA9 \xE2\x86\x92 \xF0\x9F\x98\x80"));
  // In turn: an overlong form, an encoded surrogate, a code point above U+10FFFF, a sequence cut
  // short, and a byte that UTF-8 never uses.
  for (const char* bad : {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x86", "\xFF"})
    EXPECT_FALSE(is_valid_utf8(bad)) << bad;
  // The literal is split because "\xFFb" would be read as one longer hex escape.
  EXPECT_EQ(lossy_utf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(lossy_utf8("x\xE2\x86y"), "x\xEF\xBF\xBDy");  // one truncated sequence, one mark
}

// Reads one value of any kind from `text` and returns the error text, or "" on success.
std::string skip_error(std::string_view text) {
  JsonReader r(text);
  // ignore_value stops after one value, so end() is what catches the leftover in "{} x".
  if (!r.ignore_value() || !r.end()) return r.error().to_string();
  return "";
}

TEST(JsonReader, SkipsWellFormedValuesAndRefusesMalformedOnes) {
  // Columns count bytes from 1 and point at the offending byte: in "[1,]" the bracket is the
  // fourth. At the end of input they give the number of bytes read on that line, so an empty text
  // fails at column 0. A byte order mark is not skipped, and a line break starts the count again.
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"{\"a\": [1, 2.5e3, -0, true, false, null, \"x\\u00e9\"], \"b\": {}}", ""},
      {"1e400", ""},  // a skipped number is not converted
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"[1,]", "expected value at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\":1 \"b\"}", "expected `,` or `}` at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[1,\n  nul]", "expected ident at line 2 column 6"},
      {"[\"a\\x\"]", "invalid escape at line 1 column 5"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"01", "invalid number at line 1 column 2"},
      {"1.", "invalid number at line 1 column 2"},
      {"-", "invalid number at line 1 column 1"},
      {"{} x", "trailing characters at line 1 column 4"},
  };
  for (const Case& c : cases) EXPECT_EQ(skip_error(c.text), c.error) << c.text;
}

TEST(JsonReader, SkipsDeepNestingWithoutRecursion) {
  // A reader that called itself for each level would risk running out of stack at this depth.
  std::string deep(200000, '[');
  deep += std::string(200000, ']');
  EXPECT_EQ(skip_error(deep), "");
  // This one stops at the second byte, since an object must start with a key; the unclosed lists
  // below are what reach full depth at the end of input.
  std::string open(200000, '{');
  EXPECT_EQ(skip_error(open), "key must be a string at line 1 column 2");
  std::string unclosed(200000, '[');
  EXPECT_EQ(skip_error(unclosed), "EOF while parsing a list at line 1 column 200000");
}

// Parses a number token (optionally signed) and returns its description or error.
std::string number(std::string_view text) {
  JsonReader r(text);
  // parse_number expects the minus sign to be consumed already and learns of it through the flag.
  bool positive = r.peek() != '-';
  if (!positive) r.eat();
  JsonNumber n;
  if (!r.parse_number(positive, n)) return r.error().to_string();
  return n.describe();
}

TEST(JsonReader, NumberKindsAndRange) {
  // Integers are kept exact from -2^63 to 2^64 - 1, and one step beyond either end turns into
  // floating point. "-0" does so too, as an integer could not hold its sign. Too small a number
  // rounds to a signed zero, but too large a one is refused, unless its digits are zero as in
  // 0e99999999999.
  struct Case {
    const char* text;
    const char* result;
  } cases[] = {
      {"0", "integer `0`"},
      {"-0", "floating point `-0.0`"},  // the sign of zero survives
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"18446744073709551616", "floating point `1.8446744073709552e+19`"},
      {"-9223372036854775808", "integer `-9223372036854775808`"},
      {"-9223372036854775809", "floating point `-9.223372036854776e+18`"},
      {"1.0", "floating point `1.0`"},
      {"-0.0", "floating point `-0.0`"},
      {"1E2", "floating point `100.0`"},
      {"1e-400", "floating point `0.0`"},
      {"-1e-400", "floating point `-0.0`"},
      {"1e400", "number out of range at line 1 column 5"},
      {"1e99999999999", "number out of range at line 1 column 12"},
      {"0e99999999999", "floating point `0.0`"},
      {"1.7976931348623157e308", "floating point `1.7976931348623157e+308`"},
      {"1.8e308", "number out of range at line 1 column 7"},
      {"5e-324", "floating point `5e-324`"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1ex", "invalid number at line 1 column 3"},
      {"1.x", "invalid number at line 1 column 3"},
  };
  for (const Case& c : cases) EXPECT_EQ(number(c.text), c.result) << c.text;
}

std::string string_result(std::string_view text) {
  JsonReader r(text);
  // parse_string starts behind the opening quote, so that is consumed here.
  r.eat();
  std::string s;
  if (!r.parse_string(s)) return "error: " + r.error().to_string();
  return s;
}

TEST(JsonReader, StringEscapesAndRefusals) {
  struct Case {
    const char* text;
    const char* result;
  } cases[] = {
      {"\"a\\\"\\\\\\/\\b\\f\\n\\r\\t\"", "a\"\\/\b\f\n\r\t"},
      {"\"\\u00e9\\uD83D\\uDE00\"", "\xC3\xA9\xF0\x9F\x98\x80"},
      {"\"\\uDE00\"", "error: lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\uD83Dx\"", "error: unexpected end of hex escape at line 1 column 8"},
      {"\"\\uD83D\\u0041\"", "error: lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\u00\"", "error: EOF while parsing a string at line 1 column 6"},
      {"\"\\u00g0\"", "error: invalid escape at line 1 column 6"},
      {"\"a\x01\"", "error: control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\xFF\"", "error: invalid unicode code point at line 1 column 3"},
  };
  for (const Case& c : cases) EXPECT_EQ(string_result(c.text), c.result) << c.text;
}

TEST(JsonReader, InvalidTypeDescribesTheFoundValue) {
  // To describe a scalar the reader consumes it, so the column is at its end. Lists and objects
  // are named without being entered, which leaves column 0. The number is shown as parsed, 2.50 as
  // 2.5. Where the text is not valid JSON, as in "nul", the syntax error is given in place of the
  // type error.
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"null", "invalid type: null, expected f64 at line 1 column 4"},
      {"true", "invalid type: boolean `true`, expected f64 at line 1 column 4"},
      {"\"a\\\"b\\n\"", "invalid type: string \"a\\\"b\\n\", expected f64 at line 1 column 8"},
      {"[1]", "invalid type: sequence, expected f64 at line 1 column 0"},
      {"{}", "invalid type: map, expected f64 at line 1 column 0"},
      {"-3", "invalid type: integer `-3`, expected f64 at line 1 column 2"},
      {"2.50", "invalid type: floating point `2.5`, expected f64 at line 1 column 4"},
      // Control characters, C0 and C1 alike, are shown by their code point.
      {"\"\\u0000\\u0001\x7f\xC2\x85\xC3\xA9\"", "invalid type: string \"\\0\\u{1}\\u{7f}\\u{85}\xC3\xA9\", expected f64 at line 1 column 19"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"}", "expected value at line 1 column 1"},
  };
  for (const Case& c : cases) {
    JsonReader r(c.text);
    EXPECT_FALSE(r.invalid_type("f64"));
    EXPECT_EQ(r.error().to_string(), c.error) << c.text;
  }
}

TEST(JsonReader, FirstRefusalIsKeptAndPositionsAreFixedLater) {
  JsonReader r("[1,\n 2]");
  r.eat();
  EXPECT_FALSE(r.fail("invalid length 1, expected something"));
  // This error has a position of its own, yet it does not displace the earlier one.
  EXPECT_FALSE(r.fail(r.error_here("later")));
  EXPECT_EQ(r.error().to_string(), "invalid length 1, expected something");
  while (r.offset() < 6) r.eat();
  r.fix_position();
  EXPECT_EQ(r.error().to_string(), "invalid length 1, expected something at line 2 column 2");
}

}  // namespace
}  // namespace palvex
