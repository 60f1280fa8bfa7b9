/*
 * Counts down the frames owed after input and turns that count, the last repaint request and the
 * save deadline into the event wait's timeout.
 */
#include "app/shell/frame_pacer.h"

#include <algorithm>

namespace palvex {

FramePacer::FramePacer(Clock::time_point start) : next_save_(start + SAVE_INTERVAL) {}

void FramePacer::on_event() { owed_frames_ = FRAMES_AFTER_INPUT; }

void FramePacer::on_pointer_motion() { owed_frames_ = std::max(owed_frames_, 1); }

void FramePacer::on_frame(bool repaint_requested) {
  // A frame drawn only because of a repaint request finds 0 owed and must not leave -1.
  owed_frames_ = std::max(owed_frames_ - 1, 0);
  repaint_requested_ = repaint_requested;
}

FramePacer::Clock::duration FramePacer::wait_time(Clock::time_point now) const {
  if (wants_frame()) return Clock::duration::zero();
  // Once a save is overdue this stays zero, so the wait only polls until `on_saved` moves the
  // deadline.
  return std::max(next_save_ - now, Clock::duration::zero());
}

double FramePacer::wait_seconds(Clock::time_point now) const {
  return std::chrono::duration<double>(wait_time(now)).count();
}

}  // namespace palvex
