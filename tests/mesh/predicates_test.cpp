#include "mesh/predicates.h"

#include <gtest/gtest.h>

#include <gmpxx.h>

#include <cmath>
#include <random>

namespace palvex {
namespace {

using predicates_detail::orient3d_exact;
using predicates_detail::orient3d_rounded;

// The sign of the determinant with every double read as a rational: the tests' own answer.
int rational_sign(const P3& a, const P3& b, const P3& c, const P3& d) {
  mpq_class u[3], v[3], w[3];
  for (int k = 0; k < 3; ++k) {
    u[k] = mpq_class(b[k]) - a[k];
    v[k] = mpq_class(c[k]) - a[k];
    w[k] = mpq_class(d[k]) - a[k];
  }
  return sgn(u[0] * (v[1] * w[2] - v[2] * w[1]) + u[1] * (v[2] * w[0] - v[0] * w[2]) +
             u[2] * (v[0] * w[1] - v[1] * w[0]));
}

int sign(double x) { return (x > 0) - (x < 0); }

struct OrientCase {
  P3 a, b, c, d;
  int want;
};

// Points a hair off a plane far from the origin, and points exactly in a tilted plane with
// large integer coordinates: in each, one plain evaluation of the determinant gets the sign
// wrong.
const OrientCase NEAR_DEGENERATE[] = {
{{0x1.f41d908432a34p+11, 0x1.f411f7a0c6b3bp+11, 0x1.f4027ac02a144p+11}, {0x1.f4122311d5b7dp+11, 0x1.f405dabce90f1p+11, 0x1.f410d7e33833cp+11}, {0x1.f4027c4a202f3p+11, 0x1.f41f043e80ce1p+11, 0x1.f40a9f43863f4p+11}, {0x1.f3fdfd8a7b6eep+11, 0x1.f419036941cabp+11, 0x1.f4110a573a84bp+11}, 1},  // rounded -1.38778e-17
{{0x1.387b6f201966ap+12, 0x1.3882dbdb5d1d2p+12, 0x1.3885691f207afp+12}, {0x1.388d53e8833c2p+12, 0x1.3879a3afca9cfp+12, 0x1.387364020ef72p+12}, {0x1.388c7059b845fp+12, 0x1.3873267aa9414p+12, 0x1.3875bfb3712edp+12}, {0x1.3883c768976dcp+12, 0x1.387896cb24c09p+12, 0x1.387e43a054743p+12}, 1},  // rounded -2.77556e-17
{{0x1.771cc6f78141dp+11, 0x1.76ed2d4567a33p+11, 0x1.76fbf5fc6ef99p+11}, {0x1.770f703f17883p+11, 0x1.76e9137266dcdp+11, 0x1.76f220a6329bcp+11}, {0x1.770929cdc4912p+11, 0x1.76e5470d7502dp+11, 0x1.770741afa2eep+11}, {0x1.770fe0b7a9a1cp+11, 0x1.76e7710a32af9p+11, 0x1.770ad530ff713p+11}, -1},  // rounded 2.1684e-18
{{0x1.f449a9643445cp+9, 0x1.f452e70a43efp+9, 0x1.f44cbbe7cd3c5p+9}, {0x1.f404b3325dd86p+9, 0x1.f3c25b7e4488bp+9, 0x1.f39d7a65ab446p+9}, {0x1.f38b43e7fe04ap+9, 0x1.f46c2ee1592bfp+9, 0x1.f41f8e581f53cp+9}, {0x1.f4887380f3749p+9, 0x1.f483d6c2b0c04p+9, 0x1.f496d733f9fddp+9}, 1},  // rounded -1.11022e-16
{{-991458936280, -30242034089, 683981001486}, {-1640043856431, 668884297235, 434091753987}, {-1504651649062, 827091968089, 283489237628}, {-1759399779991, 229791046495, 766605895667}, 0},  // rounded 1.84467e+19
{{356174792696, -1037298214874, 906140545684}, {3224453299135, -517992003984, -396156430389}, {2029602277265, 826918315933, -894479636377}, {4080524911440, -323505650272, -811171203632}, 0},  // rounded 1.18059e+21
{{-1475682718408, 809365626511, 285650488462}, {476104492498, 1083381184659, -547622287272}, {1003290693946, -421876819578, 280154315070}, {1986065110746, 1012012710803, -1003363510784}, 0},  // rounded 5.90296e+20
};

TEST(Orient3d, NearDegenerateCasesWhereRoundingGetsTheSignWrong) {
  for (const OrientCase& c : NEAR_DEGENERATE) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - NEAR_DEGENERATE));
    ASSERT_EQ(rational_sign(c.a, c.b, c.c, c.d), c.want);
    EXPECT_NE(sign(orient3d_rounded(c.a, c.b, c.c, c.d)), c.want) << "not a hard case";
    EXPECT_EQ(orient3d(c.a, c.b, c.c, c.d), c.want);
    EXPECT_EQ(orient3d_exact(c.a, c.b, c.c, c.d), c.want);
    EXPECT_EQ(orient3d_exact(c.a, c.b, c.c, c.d, true), c.want);
    // An odd permutation of the corners turns the sign.
    EXPECT_EQ(orient3d(c.b, c.a, c.c, c.d), -c.want);
  }
}

// Coordinates whose products underflow or overflow doubles: the exact answer is still given.
TEST(Orient3d, CoordinatesOutsideTheRangeOfExpansions) {
  const double tiny = 0x1p-1000, huge = 0x1p+300;
  const OrientCase cases[] = {
      {{0, 0, 0}, {tiny, 0, 0}, {0, tiny, 0}, {0, 0, tiny}, 1},
      {{0, 0, 0}, {tiny, 0, 0}, {0, tiny, 0}, {0, 0, -5e-324}, -1},
      {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.3, 0.7, 5e-324}, 1},
      {{huge, 0, 0}, {0, huge, 0}, {0, 0, huge}, {huge / 4, huge / 2, huge / 4}, 0},
      {{huge, 0, 0}, {0, huge, 0}, {0, 0, huge}, {huge / 4, huge / 2, std::nextafter(huge / 4, 0.0)}, -1},
      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.5, 0.5, 0x1p-1074}, 1},
  };
  for (const OrientCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    ASSERT_EQ(rational_sign(c.a, c.b, c.c, c.d), c.want);
    EXPECT_EQ(orient3d(c.a, c.b, c.c, c.d), c.want);
  }
}

// Many random near-degenerate inputs of several kinds, each decided as the rationals decide it.
TEST(Orient3d, AgreesWithRationalsOnPointsNearAPlane) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  int wrong_when_rounded = 0;
  for (int i = 0; i < 20000; ++i) {
    const double offset = std::ldexp(1.0, static_cast<int>(rng() % 40));
    auto point = [&] { return P3{offset + unit(rng), offset + unit(rng), offset + unit(rng)}; };
    const P3 a = point(), b = point(), c = point();
    const double s = unit(rng), t = unit(rng);
    P3 d;
    for (int k = 0; k < 3; ++k) d[k] = a[k] + s * (b[k] - a[k]) + t * (c[k] - a[k]);
    // Nudged by a few units in the last place, or left where rounding put it.
    const int nudge = static_cast<int>(rng() % 7) - 3;
    for (int n = 0; n < std::abs(nudge); ++n) d[2] = std::nextafter(d[2], nudge > 0 ? 1e300 : -1e300);
    const int want = rational_sign(a, b, c, d);
    ASSERT_EQ(orient3d(a, b, c, d), want) << i;
    wrong_when_rounded += sign(orient3d_rounded(a, b, c, d)) != want;
  }
  EXPECT_GT(wrong_when_rounded, 100) << "the inputs are too easy to test anything";
}

TEST(Collinear, ExactlyOnALineOnly) {
  const struct {
    P3 a, b, c;
    bool want;
  } cases[] = {
      {{0, 0, 0}, {1, 2, 3}, {-2, -4, -6}, true},
      {{1e15, 3e15, -2e15}, {1e15 + 1, 3e15 + 3, -2e15 - 2}, {1e15 + 7, 3e15 + 21, -2e15 - 14}, true},
      {{1e15, 3e15, -2e15}, {1e15 + 1, 3e15 + 3, -2e15 - 2}, {1e15 + 7, 3e15 + 21, -2e15 - 12}, false},
      {{0, 0, 0}, {1, 1, 1}, {0.5, 0.5, std::nextafter(0.5, 1.0)}, false},
      {{0, 0, 0}, {0x1p-1000, 0, 0}, {0x1p-1010, 0x1p-1070, 0}, false},
      {{0, 0, 0}, {0x1p-1000, 0, 0}, {0x1p-1010, 0, 0}, true},
      {{2, 2, 2}, {2, 2, 2}, {5, -1, 3}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    EXPECT_EQ(collinear(c.a, c.b, c.c), c.want);
  }
}

// The distance above the plane z = 0 of the unit triangle, against limits on either side of it,
// and above a tilted plane, where the distance is irrational.
TEST(WithinAbove, DecidesTheDistanceAboveAPlaneExactly) {
  const P3 a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0};
  const double h = 1e-10;
  EXPECT_TRUE(within_above(a, b, c, {0.2, 0.2, h}, h));
  EXPECT_FALSE(within_above(a, b, c, {0.2, 0.2, std::nextafter(h, 1.0)}, h));
  EXPECT_TRUE(within_above(a, b, c, {0.2, 0.2, -1.0}, 0.0));
  EXPECT_TRUE(within_above(a, b, c, {0.2, 0.2, 0.0}, 0.0));
  EXPECT_FALSE(within_above(a, b, c, {0.2, 0.2, 5e-324}, 0.0));
  // The plane x + y + z = 1: (1, 1, 1) lies 2/√3 above it, 1.1547005383792515...
  const P3 x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
  EXPECT_TRUE(within_above(x, y, z, {1, 1, 1}, 1.1547005383792517));
  EXPECT_FALSE(within_above(x, y, z, {1, 1, 1}, 1.1547005383792515));
}

}  // namespace
}  // namespace palvex
