#include "tests/support/x11_close.h"

#include <X11/Xlib.h>
#include <dlfcn.h>

namespace palvex::testing {

bool send_close_request(const std::string& display, unsigned long window) {
  // libX11 is loaded at run time so that the tests link no X library of their own; it stays
  // loaded, as Xlib does not expect to be unloaded.
  void* x11 = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (!x11) return false;
  auto open_display = reinterpret_cast<Display* (*)(const char*)>(::dlsym(x11, "XOpenDisplay"));
  auto intern_atom = reinterpret_cast<Atom (*)(Display*, const char*, Bool)>(::dlsym(x11, "XInternAtom"));
  auto send_event = reinterpret_cast<Status (*)(Display*, Window, Bool, long, XEvent*)>(::dlsym(x11, "XSendEvent"));
  auto flush = reinterpret_cast<int (*)(Display*)>(::dlsym(x11, "XFlush"));
  auto close_display = reinterpret_cast<int (*)(Display*)>(::dlsym(x11, "XCloseDisplay"));
  bool sent = false;
  if (open_display && intern_atom && send_event && flush && close_display) {
    if (Display* d = open_display(display.c_str())) {
      XEvent ev{};
      ev.xclient.type = ClientMessage;
      ev.xclient.window = window;
      ev.xclient.message_type = intern_atom(d, "WM_PROTOCOLS", False);
      ev.xclient.format = 32;
      ev.xclient.data.l[0] = long(intern_atom(d, "WM_DELETE_WINDOW", False));
      ev.xclient.data.l[1] = CurrentTime;
      sent = send_event(d, window, False, NoEventMask, &ev) != 0;
      flush(d);
      close_display(d);
    }
  }
  return sent;
}

}  // namespace palvex::testing
