/*
 * Asks a window to close by sending it a WM_PROTOCOLS client message over a connection opened for
 * that one message. All five Xlib calls are resolved before connecting, so a missing one returns
 * false with nothing to undo.
 */
#include "tests/support/x11_close.h"

#include "tests/support/x11_lib.h"

#include <X11/Xlib.h>

namespace palvex::testing {

bool send_close_request(const std::string& display, unsigned long window) {
  Display* (*open_display)(const char*) = nullptr;
  Atom (*intern_atom)(Display*, const char*, Bool) = nullptr;
  Status (*send_event)(Display*, Window, Bool, long, XEvent*) = nullptr;
  int (*flush)(Display*) = nullptr;
  int (*close_display)(Display*) = nullptr;
  if (!find_x11("XOpenDisplay", open_display) || !find_x11("XInternAtom", intern_atom) ||
      !find_x11("XSendEvent", send_event) || !find_x11("XFlush", flush) || !find_x11("XCloseDisplay", close_display)) {
    return false;
  }
  Display* d = open_display(display.c_str());
  if (!d) return false;
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = window;
  ev.xclient.message_type = intern_atom(d, "WM_PROTOCOLS", False);
  // Format 32 makes Xlib take the payload from data.l, whose elements are longs even where a long
  // has 64 bits.
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = long(intern_atom(d, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers to the client that created the window. A nonzero
  // result means Xlib could encode the event, not that the client acted on it.
  const bool sent = send_event(d, window, False, NoEventMask, &ev) != 0;
  flush(d);
  close_display(d);
  return sent;
}

}  // namespace palvex::testing
