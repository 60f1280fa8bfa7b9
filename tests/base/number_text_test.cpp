/*
 * Checks how doubles become text, in shortest form without an exponent and with a fixed count of
 * decimals, and that neither form follows the process locale.
 */
#include "base/number_text.h"

#include "tests/support/comma_locale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace palvex {
namespace {

TEST(NumberText, PlainShortestWithoutExponent) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double v;
    std::string text;
  } cases[] = {{1.0, "1"},     {-0.5, "-0.5"},           {-0.0, "-0"},
               {1e-7, "0.0000001"}, {0.1 + 0.2, "0.30000000000000004"},
               {1e16, "10000000000000000"}, {std::nan(""), "NaN"}, {inf, "inf"}, {-inf, "-inf"},
               // Large values keep their shortest digits, not their exact binary expansion.
               {1e39, "1000000000000000000000000000000000000000"}, {-1.5e20, "-150000000000000000000"},
               {123.456, "123.456"}, {0.5, "0.5"}, {5e-324, "0." + std::string(323, '0') + "5"}};
  for (const Case& c : cases) EXPECT_EQ(plain_number(c.v), c.text);
  // The largest finite double has 309 digits before the point; with no exponent, sign or point,
  // the text is exactly that long.
  EXPECT_EQ(plain_number(1.7976931348623157e308).size(), 309u);
}

TEST(NumberText, FixedDecimals) {
  EXPECT_EQ(fixed_number(1.0, 3), "1.000");
  EXPECT_EQ(fixed_number(-0.0005, 3), "-0.001");
  EXPECT_EQ(fixed_number(2.0004, 3), "2.000");
}

TEST(NumberText, IgnoresTheProcessLocale) {
  testing::CommaLocale comma;
  if (!comma.active()) GTEST_SKIP() << "no locale with a decimal comma could be made";
  EXPECT_EQ(plain_number(2.5), "2.5");
  // Seven integer digits would also expose a grouping separator, which a locale may add besides
  // its decimal comma.
  EXPECT_EQ(plain_number(-1234567.125), "-1234567.125");
  EXPECT_EQ(fixed_number(2.5, 2), "2.50");
}

}  // namespace
}  // namespace palvex
