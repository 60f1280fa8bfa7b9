/*
 * Holds the keyboard by keeping an X connection open: the grab belongs to the connection, so a
 * successful take() stores it in display_ and release() ends both together. A null display_ means
 * no grab.
 */
#include "tests/support/x11_grab.h"

#include "tests/support/x11_lib.h"

#include <X11/Xlib.h>

namespace palvex::testing {

namespace {

// The Xlib calls used.
struct Xlib {
  Display* (*open_display)(const char*);
  int (*close_display)(Display*);
  Window (*default_root_window)(Display*);
  int (*grab_keyboard)(Display*, Window, Bool, int, int, Time);
  int (*ungrab_keyboard)(Display*, Time);
  int (*sync)(Display*, Bool);

  bool load() {
    return find_x11("XOpenDisplay", open_display) && find_x11("XCloseDisplay", close_display) &&
           find_x11("XDefaultRootWindow", default_root_window) && find_x11("XGrabKeyboard", grab_keyboard) &&
           find_x11("XUngrabKeyboard", ungrab_keyboard) && find_x11("XSync", sync);
  }
};

}  // namespace

bool KeyboardGrab::take(const std::string& display) {
  // Ends an earlier grab first, so one object holds at most one, and a failed take leaves none.
  release();
  Xlib x{};
  if (!x.load()) return false;
  Display* d = x.open_display(display.c_str());
  if (!d) return false;
  // Asynchronous modes, as a window manager's key binding takes the keyboard: events flow on,
  // to the grabbing client.
  const int status = x.grab_keyboard(d, x.default_root_window(d), False, GrabModeAsync, GrabModeAsync, CurrentTime);
  x.sync(d, False);
  if (status != GrabSuccess) {
    x.close_display(d);
    return false;
  }
  display_ = d;
  return true;
}

void KeyboardGrab::release() {
  if (!display_) return;
  // The header keeps only an untyped pointer, so the calls are looked up again here; the null
  // check above spares an unused object that work.
  Xlib x{};
  if (!x.load()) return;
  Display* d = static_cast<Display*>(display_);
  display_ = nullptr;
  x.ungrab_keyboard(d, CurrentTime);
  // Waits until the server has processed the ungrab, so the keyboard is free again when this
  // returns.
  x.sync(d, False);
  x.close_display(d);
}

}  // namespace palvex::testing
