// Key events spread over frames so that Dear ImGui 1.86, which samples keys once per frame,
// sees every press with the modifiers that were down for it.
#include <gtest/gtest.h>

#include "app/shell/key_queue.h"

namespace palvex {
namespace {

constexpr int CTRL = 341, SHIFT = 340, ALT = 342, Z = 90, DEL = 261;

KeyEvent down(int key) { return {key, 0, KEY_PRESS, 0}; }
KeyEvent up(int key) { return {key, 0, KEY_RELEASE, 0}; }
KeyEvent repeat(int key) { return {key, 0, KEY_REPEAT, 0}; }

// Feeds one frame's events and returns, per frame from this one on, what reached Dear ImGui
// before that frame began.
std::vector<std::vector<KeyEvent>> frames(KeyQueue& q, const std::vector<KeyEvent>& events) {
  std::vector<std::vector<KeyEvent>> out(1);
  for (const KeyEvent& e : events) q.push(e, out.back());
  while (q.holding()) out.push_back(q.next_frame());
  return out;
}

TEST(KeyQueue, AQuickTapIsSeenDownForOneFrame) {
  KeyQueue q;
  const auto f = frames(q, {down(DEL), up(DEL)});
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0], std::vector<KeyEvent>{down(DEL)});
  EXPECT_EQ(f[1], std::vector<KeyEvent>{up(DEL)});
}

TEST(KeyQueue, AQuickChordKeepsItsModifiersDownWhileTheKeyIs) {
  KeyQueue q;
  // Ctrl+Shift+Z typed within one frame: every release waits, in order, behind the first one.
  const auto f = frames(q, {down(CTRL), down(SHIFT), down(Z), up(Z), up(SHIFT), up(CTRL)});
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0], (std::vector<KeyEvent>{down(CTRL), down(SHIFT), down(Z)}));
  EXPECT_EQ(f[1], (std::vector<KeyEvent>{up(Z), up(SHIFT), up(CTRL)}));
}

TEST(KeyQueue, AModifierLetGoJustBeforeTheKeyStaysDownForItsPress) {
  KeyQueue q;
  std::vector<KeyEvent> earlier;
  q.push(down(CTRL), earlier);
  (void)q.next_frame();
  const auto f = frames(q, {down(Z), up(CTRL), up(Z)});
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0], std::vector<KeyEvent>{down(Z)});
  EXPECT_EQ(f[1], (std::vector<KeyEvent>{up(CTRL), up(Z)}));
}

TEST(KeyQueue, ASecondTapWaitsForTheFrameAfterTheFirstOnesRelease) {
  KeyQueue q;
  // Z tapped twice, the second time with Ctrl: each tap gets frames of its own, and Ctrl is down
  // before the second press.
  const auto f = frames(q, {down(Z), up(Z), down(CTRL), down(Z), up(Z), up(CTRL)});
  ASSERT_EQ(f.size(), 4u);
  EXPECT_EQ(f[0], std::vector<KeyEvent>{down(Z)});
  EXPECT_EQ(f[1], (std::vector<KeyEvent>{up(Z), down(CTRL)}));
  EXPECT_EQ(f[2], std::vector<KeyEvent>{down(Z)}) << "a release and a press of one key never share a frame";
  EXPECT_EQ(f[3], (std::vector<KeyEvent>{up(Z), up(CTRL)}));
}

TEST(KeyQueue, EventsSpreadOverFramesPassStraightThrough) {
  KeyQueue q;
  std::vector<KeyEvent> now;
  q.push(down(CTRL), now);
  (void)q.next_frame();
  q.push(down(Z), now);
  (void)q.next_frame();
  q.push({Z, 0, 2, 0}, now);  // a repeat
  q.push(up(Z), now);         // pressed in an earlier frame: no need to wait
  q.push(up(CTRL), now);
  EXPECT_FALSE(q.holding());
  EXPECT_EQ(now.size(), 5u);
}

TEST(KeyQueue, TheKeysDownAreThoseThatEveryEventPushedLeavesDownHeldOnesToo) {
  KeyQueue q;
  std::vector<KeyEvent> now;
  q.push(down(CTRL), now);
  q.push(down(Z), now);
  q.push(up(Z), now);
  ASSERT_TRUE(q.holding());
  EXPECT_EQ(q.down(), std::set<int>{CTRL}) << "Z's release is held, yet Z is up";
  q.push(repeat(CTRL), now);
  EXPECT_EQ(q.down(), std::set<int>{CTRL});
  q.push(up(CTRL), now);
  EXPECT_EQ(q.down(), std::set<int>{});
}

// A key let go here that GLFW never saw go up: GLFW reports its next press as a repeat.
TEST(KeyQueue, ARepeatOfAKeyThatIsUpGoesInAsAPressAndARepeatOfAHeldKeyAsARepeat) {
  KeyQueue q;
  std::vector<KeyEvent> earlier;
  q.push(down(ALT), earlier);
  (void)q.next_frame();
  q.push(up(ALT), earlier);
  (void)q.next_frame();
  const auto f = frames(q, {repeat(ALT), repeat(ALT)});
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0], (std::vector<KeyEvent>{down(ALT), repeat(ALT)}));
  EXPECT_EQ(q.down(), std::set<int>{ALT});
}

}  // namespace
}  // namespace palvex
