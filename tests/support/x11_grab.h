// The keyboard taken by another X client, as a window manager takes it for a chord of its own
// (Alt+F4, Alt+Tab): while the grab lasts, the keys' presses and releases go to that client and
// not to the window that has the focus.
#pragma once

#include <string>

namespace palvex::testing {

class KeyboardGrab {
 public:
  KeyboardGrab() = default;
  KeyboardGrab(const KeyboardGrab&) = delete;
  KeyboardGrab& operator=(const KeyboardGrab&) = delete;
  ~KeyboardGrab() { release(); }

  // Grabs the keyboard on the root window of the X display `display` (":97"); false when
  // libX11 cannot be loaded, the display opened or the grab taken.
  bool take(const std::string& display);
  // Ends the grab, once the server has handled every request sent before; nothing when none
  // was taken.
  void release();

 private:
  void* display_ = nullptr;  // the grabbing client's connection, an Xlib Display
};

}  // namespace palvex::testing
