// How frames are shown with region copies: what changed is copied only into buffers known to
// have the framebuffer's size, and every frame at another size swaps first and is drawn whole.
#include "app/shell/present_plan.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace palvex {

void PrintTo(const CopyRect& r, std::ostream* out) {
  *out << r.width << "x" << r.height << " at " << r.x << "," << r.y << " from the bottom left";
}

namespace {

constexpr FramebufferSize START{1280, 800};
constexpr FramebufferSize LARGER{1400, 1000};
constexpr FramebufferSize SMALLER{1000, 700};

std::string name(PresentWay way) {
  switch (way) {
    case PresentWay::CopyChanges: return "copy changes";
    case PresentWay::SwapThenCopyWhole: return "swap then copy whole";
    case PresentWay::Swap: return "swap";
  }
  return "?";
}

// One frame: the framebuffer's size as the frame is laid out and after it is drawn, and how it
// is shown: its way, then a copy or a swap.
struct Frame {
  FramebufferSize drawn;
  FramebufferSize now;
  PresentWay way;
  bool copied;
};

void run(PresentPlan& plan, const std::vector<Frame>& frames) {
  for (size_t i = 0; i < frames.size(); ++i) {
    const Frame& f = frames[i];
    SCOPED_TRACE("frame " + std::to_string(i) + " at " + std::to_string(f.drawn.width) + "x" +
                 std::to_string(f.drawn.height));
    const PresentWay way = plan.way(f.drawn);
    EXPECT_EQ(name(way), name(f.way));
    EXPECT_EQ(plan.finish(way, f.drawn, f.now), f.copied);
  }
}

TEST(PresentPlan, EverySizeChangeSwapsAndDrawsWholeBeforeChangesAreCopiedAgain) {
  PresentPlan plan(true);
  run(plan, {
                {START, START, PresentWay::Swap, false},
                // The first frame's buffers were sized before any swap of the plan's.
                {START, START, PresentWay::SwapThenCopyWhole, true},
                {START, START, PresentWay::CopyChanges, true},
                {LARGER, LARGER, PresentWay::SwapThenCopyWhole, true},
                {LARGER, LARGER, PresentWay::CopyChanges, true},
                {SMALLER, SMALLER, PresentWay::SwapThenCopyWhole, true},
                {SMALLER, SMALLER, PresentWay::CopyChanges, true},
                // One pixel in one direction is a new size too.
                {{1000, 701}, {1000, 701}, PresentWay::SwapThenCopyWhole, true},
                {START, START, PresentWay::SwapThenCopyWhole, true},
                {START, START, PresentWay::CopyChanges, true},
            });
}

// The window changed its size while a whole frame was drawn after the swap: the new buffers
// took a size between the two readings, not surely the drawn one, so the frame is swapped (a
// swap shows the buffers whatever their size) and the next one swaps first again.
TEST(PresentPlan, AWholeFrameDuringWhichTheSizeChangedIsSwappedAndTheNextStartsOver) {
  PresentPlan plan(true);
  run(plan, {
                {START, START, PresentWay::Swap, false},
                {START, START, PresentWay::SwapThenCopyWhole, true},
                {LARGER, SMALLER, PresentWay::SwapThenCopyWhole, false},
                // Back at the size the buffers were last known to have: still unknown now.
                {START, START, PresentWay::SwapThenCopyWhole, true},
                {START, START, PresentWay::CopyChanges, true},
            });
  // A frame that only copies changes reads the size once; a change after that reading waits
  // for the next frame, which sees it.
  EXPECT_EQ(name(plan.way(LARGER)), name(PresentWay::SwapThenCopyWhole));
}

TEST(PresentPlan, WithoutRegionCopiesEveryFrameIsSwapped) {
  PresentPlan plan(false);
  run(plan, {
                {START, START, PresentWay::Swap, false},
                {START, START, PresentWay::Swap, false},
                {LARGER, LARGER, PresentWay::Swap, false},
            });
  EXPECT_EQ(plan.copy_of({0, 0, 10, 10}, START.height), std::nullopt) << "no copy reaches unknown buffers";
}

// Boxes have rows from the top, copies rows from the bottom of the buffers, which are 1280 × 800.
TEST(PresentPlan, CopiesAreTurnedToRowsFromTheBottomAndCutToTheBuffers) {
  PresentPlan plan(true);
  run(plan, {{START, START, PresentWay::Swap, false}});
  EXPECT_EQ(plan.copy_of({0, 0, 10, 10}, START.height), std::nullopt) << "the buffers' size is unknown after a swap";
  run(plan, {{START, START, PresentWay::SwapThenCopyWhole, true}});
  const struct {
    PixelBox box;
    int framebuffer_height;
    std::optional<CopyRect> copy;
  } cases[] = {
      {{10, 20, 30, 40}, 800, CopyRect{10, 760, 20, 20}},
      {{0, 0, 1280, 800}, 800, CopyRect{0, 0, 1280, 800}},
      {{-5, -5, 2000, 2000}, 800, CopyRect{0, 0, 1280, 800}},
      {{1200, 700, 1400, 1000}, 800, CopyRect{1200, 0, 80, 100}},
      {{1300, 0, 1400, 10}, 800, std::nullopt},
      {{5, 5, 5, 10}, 800, std::nullopt},
      // A framebuffer taller than the buffers: its top rows lie above them.
      {{0, 0, 1280, 1000}, 1000, CopyRect{0, 0, 1280, 800}},
      {{0, 0, 100, 150}, 1000, std::nullopt},
      {{0, 150, 100, 300}, 1000, CopyRect{0, 700, 100, 100}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.box.x0) + "," + std::to_string(c.box.y0) + " to " + std::to_string(c.box.x1) + "," +
                 std::to_string(c.box.y1) + " of a framebuffer " + std::to_string(c.framebuffer_height) + " high");
    EXPECT_EQ(plan.copy_of(c.box, c.framebuffer_height), c.copy);
  }
}

}  // namespace
}  // namespace palvex
