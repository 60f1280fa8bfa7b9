#include "base/number_text.h"

#include <charconv>
#include <cmath>

namespace palvex {

namespace {

const char* special(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  return nullptr;
}

}  // namespace

// The shortest round-trip digits, written out without an exponent. The fixed form of
// `to_chars` would print a large value's exact binary expansion instead ("1e39" as
// "999999999999999939709166371603178586112"), which no user typed and which reads as another number.
std::string plain_number(double v) {
  if (const char* s = special(v)) return s;
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  const std::string sci(buf, res.ptr);  // "-1.2345e+39"
  const size_t e = sci.find('e');
  std::string digits;
  size_t i = 0;
  const bool negative = sci[0] == '-';
  if (negative) i = 1;
  for (; i < e; ++i) {
    if (sci[i] != '.') digits += sci[i];
  }
  int exponent = 0;
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);
  // The value is 0.d1d2d3… × 10^(exponent + 1).
  const int point = exponent + 1;
  std::string out = negative ? "-" : "";
  if (point <= 0) {
    out += "0." + std::string(static_cast<size_t>(-point), '0') + digits;
  } else if (static_cast<size_t>(point) >= digits.size()) {
    out += digits + std::string(static_cast<size_t>(point) - digits.size(), '0');
  } else {
    out += digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
  }
  return out;
}

std::string fixed_number(double v, int decimals) {
  if (const char* s = special(v)) return s;
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  return std::string(buf, res.ptr);
}

}  // namespace palvex
