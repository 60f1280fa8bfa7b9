// The IEEE 754 total order of f64 values, used wherever a rule picks the greatest or least
// value "in the total order": −NaN < −inf < … < −0.0 < +0.0 < … < +inf < +NaN.
#pragma once

#include <bit>
#include <cstdint>

namespace palvex {

// An integer that orders like the value in the total order.
inline int64_t total_order_key(double v) {
  const int64_t bits = std::bit_cast<int64_t>(v);
  return bits ^ static_cast<int64_t>(static_cast<uint64_t>(bits >> 63) >> 1);
}

inline bool total_less(double a, double b) { return total_order_key(a) < total_order_key(b); }

}  // namespace palvex
