// Locale-free parsing of decimal floating-point words from mesh text files.
#pragma once

#include <string_view>

#include "base/result.h"

namespace palvex {

enum class FloatParseError {
  Empty,    // "cannot parse float from empty string"
  Invalid,  // "invalid float literal"
};

// The display text of a parse failure.
const char* to_string(FloatParseError e);

// One whole word as a number, rounded to nearest: an optional sign, then "inf", "infinity" or
// "nan" in any case, or digits with an optional point and exponent ("1", "-.5", "2.", "1e-3"),
// at least one mantissa digit. A magnitude too large gives ±inf, too small ±0.
Result<float, FloatParseError> parse_f32(std::string_view word);
Result<double, FloatParseError> parse_f64(std::string_view word);

}  // namespace palvex
