// The view's keyboard and wheel input of one frame, read from Dear ImGui and the shell.
//
// Keys are GLFW key codes in Dear ImGui's `KeysDown`; both the number row and the keypad work
// for the view presets. The shell passes the frame's wheel events with the modifiers held when
// each was made, since Dear ImGui only sums them.
#pragma once

#include <span>

namespace palvex::viewport {

// GLFW reports wheel motion in lines; one line scrolls this many points, so a common notch of
// one line zooms by 5 %.
inline constexpr float POINTS_PER_WHEEL_LINE = 50.0f;

struct WheelEvent {
  double lines_x = 0;
  double lines_y = 0;  // positive: away from the user (zoom in)
  bool shift = false;
  bool ctrl = false;
};

// The frame's vertical scroll in points: events made with Shift or Ctrl held do not count (the
// toolkit takes those for horizontal scrolling and zoom gestures).
float wheel_scroll_points(std::span<const WheelEvent> events);

// The view's keys pressed this frame.
struct ViewKeys {
  bool front = false;  // 1
  bool side = false;   // 3
  bool top = false;    // 7
  bool iso = false;    // 0
  bool toggle_projection = false;  // 5 or P
  bool home = false;
  bool ctrl = false;  // held this frame
  bool any() const { return front || side || top || iso || toggle_projection || home; }
};

// Reads the view keys from the current Dear ImGui context; nothing while a text field has the
// keyboard, so typing "1.5" into a field never moves the camera.
ViewKeys read_view_keys();

// Our dark-mode rule: the window background's relative luminance (Rec. 709 weights) is below 0.5.
bool is_dark_background(float r, float g, float b);
// The rule applied to the current Dear ImGui style.
bool is_dark_mode();

}  // namespace palvex::viewport
