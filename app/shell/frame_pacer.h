// When the window's loop draws a frame, when it sleeps and when it saves the settings.
//
// The loop never spins: with nothing to draw it sleeps in the event wait until an event comes
// or the next save is due. Dear ImGui needs a few frames to settle after the input that changed
// it: a press and its release that came in one poll take two frames, a click that opens a popup
// or a modal acts on the release, the new window is hidden in its first frame while it measures
// itself, and a closed popup still takes the pointer in the frame after it closed. Every event
// therefore buys `FRAMES_AFTER_INPUT` frames. The pointer's motion with no button held buys one:
// hovering settles in the frame that sees the pointer where it is, and a burst of motion between
// two frames buys that one frame once. Further frames are asked for by the frame that needs them
// (`on_frame`): Dear ImGui's new windows and popups, a press whose release only the next frame
// sees, the viewport's animation and picks in flight, and a frame that changed what it had
// already laid out. The settings are saved every `SAVE_INTERVAL` while the window is open.
#pragma once

#include <chrono>

namespace palvex {

class FramePacer {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration SAVE_INTERVAL = std::chrono::seconds(30);
  static constexpr int FRAMES_AFTER_INPUT = 4;

  // The first frames are owed as after an event; the first save is due one interval after `start`.
  explicit FramePacer(Clock::time_point start);

  // An event reached the window (input, a resize, an expose, a drop, a close request).
  void on_event();
  // The pointer moved with no button held: one frame is owed, unless more already are.
  void on_pointer_motion();
  // A frame has been drawn; `repaint_requested` asks for the next one without waiting.
  void on_frame(bool repaint_requested);

  // Whether the loop draws a frame now.
  bool wants_frame() const { return owed_frames_ > 0 || repaint_requested_; }
  // How long the event wait may sleep at `now`: zero when a frame is wanted (poll), else until
  // the next save (never negative).
  Clock::duration wait_time(Clock::time_point now) const;
  // The same in seconds, as the windowing library's event wait takes it.
  double wait_seconds(Clock::time_point now) const;

  bool save_due(Clock::time_point now) const { return now >= next_save_; }
  // The settings were saved at `now`: the next save is one interval later.
  void on_saved(Clock::time_point now) { next_save_ = now + SAVE_INTERVAL; }

 private:
  int owed_frames_ = FRAMES_AFTER_INPUT;
  bool repaint_requested_ = false;
  Clock::time_point next_save_;
};

}  // namespace palvex
