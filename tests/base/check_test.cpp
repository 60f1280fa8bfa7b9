#include "base/check.h"

#include <gtest/gtest.h>

#include "base/result.h"

namespace palvex {
namespace {

// A broken invariant names itself and where it broke; it is never silent.
TEST(CheckDeathTest, BrokenInvariantStopsWithItsMessage) {
  EXPECT_DEATH(PALVEX_CHECK(1 + 1 == 3, "arithmetic broke"),
               "^palvex: internal error at .*check_test\\.cpp:[0-9]+: arithmetic broke\n");
  Result<int, std::string> failed = err(std::string("no"));
  EXPECT_DEATH((void)failed.value(), "the value of a failed result");
}

}  // namespace
}  // namespace palvex
