// Keyboard shortcuts over Dear ImGui's key state: a key press counts for one shortcut only. The
// keys are GLFW key codes, the indices of io.KeysDown that the GLFW back end fills.
#pragma once

#include <bitset>

namespace palvex {

// GLFW key codes (printable keys are their upper-case ASCII code).
inline constexpr int KEY_A = 65;
inline constexpr int KEY_D = 68;
inline constexpr int KEY_E = 69;
inline constexpr int KEY_N = 78;
inline constexpr int KEY_O = 79;
inline constexpr int KEY_Q = 81;
inline constexpr int KEY_S = 83;
inline constexpr int KEY_Y = 89;
inline constexpr int KEY_Z = 90;
inline constexpr int KEY_ESCAPE = 256;
inline constexpr int KEY_ENTER = 257;
inline constexpr int KEY_TAB = 258;
inline constexpr int KEY_BACKSPACE = 259;
inline constexpr int KEY_DELETE = 261;
inline constexpr int KEY_RIGHT = 262;
inline constexpr int KEY_LEFT = 263;
inline constexpr int KEY_DOWN = 264;
inline constexpr int KEY_UP = 265;
inline constexpr int KEY_F2 = 291;
inline constexpr int KEY_LEFT_SHIFT = 340;
inline constexpr int KEY_LEFT_CONTROL = 341;
inline constexpr int KEY_LEFT_ALT = 342;
inline constexpr int KEY_LEFT_SUPER = 343;
inline constexpr int KEY_RIGHT_SHIFT = 344;
inline constexpr int KEY_RIGHT_CONTROL = 345;
inline constexpr int KEY_RIGHT_ALT = 346;
inline constexpr int KEY_RIGHT_SUPER = 347;
// io.KeysDown has 512 entries, more than GLFW's highest key code (348).
inline constexpr int KEY_COUNT = 512;

// The key presses of one frame that a shortcut or a modal has already taken.
class KeyPresses {
 public:
  // Forgets what was taken: call once per frame after ImGui::NewFrame.
  void begin_frame();

  // True when `key` went down this frame (auto-repeat does not count), Ctrl and Shift are held
  // exactly as asked, Alt and Super are up, and no earlier call took this press; the press is
  // then taken. Ctrl is io.KeyCtrl.
  bool take(int key, bool ctrl, bool shift);

  // Whether this frame's press of `key` was taken already.
  bool taken(int key) const;

  // Whether the widget with keyboard focus keeps a text-edit state (an active text field): the
  // keys belong to it then, not to the shortcuts.
  static bool text_field_focused();

 private:
  std::bitset<KEY_COUNT> taken_;
};

}  // namespace palvex
