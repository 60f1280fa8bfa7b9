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

std::string plain_number(double v) {
  if (const char* s = special(v)) return s;
  char buf[400];  // 1.8e308 in fixed notation is 309 digits
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, res.ptr);
}

std::string fixed_number(double v, int decimals) {
  if (const char* s = special(v)) return s;
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  return std::string(buf, res.ptr);
}

}  // namespace palvex
