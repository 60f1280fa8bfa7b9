// Key events spread over frames for Dear ImGui 1.86, which sees a key only as down or up at the
// start of a frame: a press and its release among one frame's events would never be seen, and
// a quick Ctrl+Z (Ctrl down, Z down, Z up, Ctrl up, all before the next frame) would be lost.
//
// So that each press is seen with the keys that were down when it happened, a release that
// follows a press since the last frame is held back (Ctrl let go just before Z is), and so is a
// press or release of a key that already went down or up since the last frame; every key event
// after a held one waits too, in order. At the next frame the held events go in as if they had
// just arrived. Repeats change no key's state.
//
// The queue also keeps which keys are down once every event pushed has gone in. A key let go
// here that GLFW still holds (modifier_sync.h) comes down again as a repeat in GLFW's eyes; it
// goes in as a press.
#pragma once

#include <deque>
#include <set>
#include <vector>

namespace palvex {

// GLFW's key actions.
inline constexpr int KEY_RELEASE = 0;
inline constexpr int KEY_PRESS = 1;
inline constexpr int KEY_REPEAT = 2;

struct KeyEvent {
  int key = 0;
  int scancode = 0;
  int action = 0;  // KEY_RELEASE, KEY_PRESS or KEY_REPEAT
  int mods = 0;
  bool operator==(const KeyEvent&) const = default;
};

class KeyQueue {
 public:
  // An event from the window; what may reach Dear ImGui now is appended to `deliver`.
  void push(const KeyEvent& event, std::vector<KeyEvent>& deliver);
  // A frame has begun with the keys delivered so far; returns the held events that now go in.
  std::vector<KeyEvent> next_frame();
  bool holding() const { return !held_.empty(); }
  // The keys down once every event pushed, held ones too, has gone in.
  const std::set<int>& down() const { return down_; }

 private:
  // Delivers or holds an event whose action is settled.
  void place(const KeyEvent& event, std::vector<KeyEvent>& deliver);

  std::set<int> down_;
  std::set<int> changed_;  // keys that went down or up since the last frame began
  bool pressed_ = false;   // some key went down since the last frame began
  std::deque<KeyEvent> held_;
};

}  // namespace palvex
