#include "viewport/paint_callback.h"

#include <gtest/gtest.h>

namespace palvex::viewport {
namespace {

TEST(SurfaceRegion, ScalesAndCutsToTheSurfaceAndTheClip) {
  struct Case {
    PaintRect shape, clip;
    float display_x, scale;
    uint32_t sw, sh;
    SurfaceRegion want;
  };
  const Case cases[] = {
      // A view at (10, 20) of 100 × 50 points at 2 pixels per point.
      {{10, 20, 110, 70}, {0, 0, 1000, 1000}, 0, 2, 400, 300, {20, 40, 200, 100, 20, 40, 200, 100}},
      // Clipped by its window on the right: the viewport keeps its size, the scissor shrinks.
      {{10, 20, 110, 70}, {0, 0, 60, 1000}, 0, 1, 400, 300, {10, 20, 100, 50, 10, 20, 50, 50}},
      // A display that does not start at 0.
      {{110, 20, 210, 70}, {0, 0, 1000, 1000}, 100, 1, 400, 300, {10, 20, 100, 50, 10, 20, 100, 50}},
      // Entirely outside the surface, or clipped away: nothing.
      {{500, 20, 600, 70}, {0, 0, 1000, 1000}, 0, 1, 400, 300, {}},
      {{10, 20, 110, 70}, {200, 200, 300, 300}, 0, 1, 400, 300, {}},
      // Fractional edges round outwards in the scissor.
      {{10.5f, 20, 20.25f, 30}, {0, 0, 1000, 1000}, 0, 1, 400, 300, {10.5f, 20, 9.75f, 10, 10, 20, 11, 10}},
  };
  for (const auto& c : cases) {
    const SurfaceRegion r = surface_region(c.shape, c.clip, c.display_x, 0, c.scale, c.scale, c.sw, c.sh);
    EXPECT_EQ(r.x, c.want.x);
    EXPECT_EQ(r.y, c.want.y);
    EXPECT_EQ(r.width, c.want.width);
    EXPECT_EQ(r.height, c.want.height);
    EXPECT_EQ(r.scissor_x, c.want.scissor_x);
    EXPECT_EQ(r.scissor_y, c.want.scissor_y);
    EXPECT_EQ(r.scissor_width, c.want.scissor_width);
    EXPECT_EQ(r.scissor_height, c.want.scissor_height);
  }
}

}  // namespace
}  // namespace palvex::viewport
