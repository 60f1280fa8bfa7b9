/*
 * Turns one text word into a float or double without using the locale. The sign is taken off
 * first, the words for infinity and NaN are matched, and anything else must pass a grammar check
 * before std::from_chars converts it. That check also estimates the power of ten, which settles
 * results out of range. The sign goes back on last, so negative zero survives.
 */
#include "mesh/float_parse.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <system_error>

#include "mesh/text_scan.h"

namespace palvex {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Checks the decimal grammar of an unsigned word and estimates its decimal exponent (the power
// of ten of its leading nonzero digit), which decides overflow against underflow.
bool decimal_shape(std::string_view s, int64_t* magnitude) {
  size_t i = 0;
  size_t int_digits = 0, frac_digits = 0;
  int64_t lead = 0;  // power of ten of the first nonzero digit, relative to the point
  bool seen_nonzero = false;
  for (; i < s.size() && is_digit(s[i]); ++i, ++int_digits) {
    if (!seen_nonzero && s[i] != '0') seen_nonzero = true;
    if (seen_nonzero) ++lead;
  }
  // The loop counted integer digits from the first nonzero one: 250 gives 3, so 2 here. An
  // all-zero integer part leaves the fraction to set it: 0.0012e5 ends as -3 + 5 = 2.
  if (seen_nonzero) --lead;
  if (i < s.size() && s[i] == '.') {
    ++i;
    int64_t pos = -1;
    for (; i < s.size() && is_digit(s[i]); ++i, ++frac_digits, --pos) {
      if (!seen_nonzero && s[i] != '0') {
        seen_nonzero = true;
        lead = pos;
      }
    }
  }
  if (int_digits + frac_digits == 0) return false;
  int64_t exp = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    if (i == s.size()) return false;
    for (; i < s.size() && is_digit(s[i]); ++i) {
      // Stops growing past a billion so that it cannot overflow; the remaining digits are still
      // consumed.
      if (exp < 1000000000) exp = exp * 10 + (s[i] - '0');
    }
    if (neg) exp = -exp;
  }
  if (i != s.size()) return false;
  *magnitude = lead + exp;
  return true;
}

template <typename T>
Result<T, FloatParseError> parse_float(std::string_view word) {
  if (word.empty()) return err(FloatParseError::Empty);
  bool negative = false;
  std::string_view s = word;
  // Stripped here because from_chars takes no leading plus; a second sign then fails the grammar
  // check.
  if (s[0] == '+' || s[0] == '-') {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  T value;
  if (equals_ignore_case(s, "inf") || equals_ignore_case(s, "infinity")) {
    value = std::numeric_limits<T>::infinity();
  } else if (equals_ignore_case(s, "nan")) {
    value = std::numeric_limits<T>::quiet_NaN();
  } else {
    int64_t magnitude = 0;
    if (!decimal_shape(s, &magnitude)) return err(FloatParseError::Invalid);
    const auto res = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    if (res.ec == std::errc::result_out_of_range) {
      // from_chars reports overflow and underflow alike and leaves value unset, so the estimate
      // chooses: 1e400 gives infinity, 1e-400 zero.
      value = magnitude >= 0 ? std::numeric_limits<T>::infinity() : T(0);
    } else if (res.ec != std::errc() || res.ptr != s.data() + s.size()) {
      return err(FloatParseError::Invalid);
    }
  }
  return negative ? -value : value;
}

}  // namespace

const char* to_string(FloatParseError e) {
  return e == FloatParseError::Empty ? "cannot parse float from empty string" : "invalid float literal";
}

Result<float, FloatParseError> parse_f32(std::string_view word) { return parse_float<float>(word); }
Result<double, FloatParseError> parse_f64(std::string_view word) { return parse_float<double>(word); }

}  // namespace palvex
