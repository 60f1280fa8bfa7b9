// The window loop's pacing: frames only while something changes, sleeps bounded by the next
// save, and a save every 30 seconds.
#include <gtest/gtest.h>

#include "app/shell/frame_pacer.h"

namespace palvex {
namespace {

using Clock = FramePacer::Clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

const Clock::time_point T0{seconds(1000)};

// Draws frames the way the loop does until the pacer stops asking; returns how many.
int frames_until_idle(FramePacer& p, bool repaint = false) {
  int n = 0;
  while (p.wants_frame() && n < 100) {
    p.on_frame(repaint);
    ++n;
  }
  return n;
}

TEST(FramePacer, EveryEventBuysItsSettlingFramesThenTheLoopSleeps) {
  FramePacer p(T0);
  EXPECT_EQ(frames_until_idle(p), FramePacer::FRAMES_AFTER_INPUT) << "the first frames are owed as after an event";
  EXPECT_FALSE(p.wants_frame());
  p.on_event();
  EXPECT_EQ(p.wait_time(T0), Clock::duration::zero()) << "a frame is due: poll, do not sleep";
  EXPECT_EQ(frames_until_idle(p), FramePacer::FRAMES_AFTER_INPUT);
  // Events during the settling frames restart the count rather than adding to it.
  p.on_event();
  p.on_frame(false);
  p.on_event();
  p.on_event();
  EXPECT_EQ(frames_until_idle(p), FramePacer::FRAMES_AFTER_INPUT);
}

TEST(FramePacer, FreePointerMotionBuysOneFrameAndLeavesOwedFramesAsTheyAre) {
  FramePacer p(T0);
  frames_until_idle(p);
  // A burst of motion between two frames is drawn once.
  for (int i = 0; i < 5; ++i) p.on_pointer_motion();
  EXPECT_EQ(p.wait_time(T0), Clock::duration::zero());
  EXPECT_EQ(frames_until_idle(p), 1);
  // Motion while an event's frames are owed neither cuts them short nor adds to them.
  p.on_event();
  p.on_pointer_motion();
  p.on_pointer_motion();
  EXPECT_EQ(frames_until_idle(p), FramePacer::FRAMES_AFTER_INPUT);
}

TEST(FramePacer, ARepaintRequestKeepsFramesComingUntilItStops) {
  FramePacer p(T0);
  frames_until_idle(p);
  p.on_event();
  EXPECT_EQ(frames_until_idle(p, true), 100) << "each frame asking for the next never idles";
  p.on_frame(false);
  EXPECT_FALSE(p.wants_frame()) << "the request lasts only until a frame no longer asks";
}

TEST(FramePacer, IdleWaitsEndAtTheNextSaveAndSavesRecurEvery30Seconds) {
  FramePacer p(T0);
  frames_until_idle(p);
  EXPECT_EQ(p.wait_time(T0), seconds(30));
  EXPECT_DOUBLE_EQ(p.wait_seconds(T0 + milliseconds(12500)), 17.5);
  EXPECT_FALSE(p.save_due(T0 + seconds(30) - milliseconds(1)));
  EXPECT_TRUE(p.save_due(T0 + seconds(30)));
  // Late (a long blocking dialog): the wait does not go negative, and the next save counts
  // from the one made, not from the missed due time.
  EXPECT_EQ(p.wait_time(T0 + seconds(45)), Clock::duration::zero());
  p.on_saved(T0 + seconds(45));
  EXPECT_FALSE(p.save_due(T0 + seconds(74)));
  EXPECT_TRUE(p.save_due(T0 + seconds(75)));
  EXPECT_EQ(p.wait_time(T0 + seconds(50)), seconds(25));
}

}  // namespace
}  // namespace palvex
