// Locale-free number texts for messages shown to the user.
#pragma once

#include <string>

namespace palvex {

// The shortest decimal text that reads back to the same f64, in plain notation without an
// exponent; integral values without a point: "1", "-0.5", "-0", "0.0000001", "NaN", "inf", "-inf".
std::string plain_number(double v);

// Exactly `decimals` decimals, rounded to nearest ("{:.3}"); "NaN", "inf", "-inf" as above.
std::string fixed_number(double v, int decimals);

}  // namespace palvex
