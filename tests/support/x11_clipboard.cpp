/*
 * Reads the clipboard of an X display as a short-lived client of its own. It resolves the Xlib
 * calls, connects, has the selection's owner convert the text into a property on a private window,
 * and polls for the reply until the deadline. After a successful open there is one way out,
 * through the close at the end, so no window or connection outlives a call.
 */
#include "tests/support/x11_clipboard.h"

#include "tests/support/x11_lib.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <thread>

namespace palvex::testing {

namespace {

// The Xlib calls used.
struct Xlib {
  Display* (*open_display)(const char*);
  int (*close_display)(Display*);
  Atom (*intern_atom)(Display*, const char*, Bool);
  Window (*create_simple_window)(Display*, Window, int, int, unsigned, unsigned, unsigned, unsigned long,
                                 unsigned long);
  Window (*default_root_window)(Display*);
  Window (*get_selection_owner)(Display*, Atom);
  int (*convert_selection)(Display*, Atom, Atom, Atom, Window, Time);
  int (*flush)(Display*);
  int (*pending)(Display*);
  int (*next_event)(Display*, XEvent*);
  int (*get_window_property)(Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*,
                             unsigned long*, unsigned char**);
  int (*free)(void*);

  // The chain stops at the first missing function and leaves the later pointers null, so the table
  // may be used only after this returned true.
  bool load() {
    return find_x11("XOpenDisplay", open_display) && find_x11("XCloseDisplay", close_display) &&
           find_x11("XInternAtom", intern_atom) && find_x11("XCreateSimpleWindow", create_simple_window) &&
           find_x11("XDefaultRootWindow", default_root_window) &&
           find_x11("XGetSelectionOwner", get_selection_owner) &&
           find_x11("XConvertSelection", convert_selection) && find_x11("XFlush", flush) &&
           find_x11("XPending", pending) && find_x11("XNextEvent", next_event) &&
           find_x11("XGetWindowProperty", get_window_property) && find_x11("XFree", free);
  }
};

}  // namespace

std::optional<std::string> read_clipboard(const std::string& display, std::chrono::milliseconds timeout) {
  Xlib x{};
  if (!x.load()) return std::nullopt;
  Display* d = x.open_display(display.c_str());
  if (!d) return std::nullopt;
  std::optional<std::string> text;
  const Atom clipboard = x.intern_atom(d, "CLIPBOARD", False);
  const Atom utf8 = x.intern_atom(d, "UTF8_STRING", False);
  const Atom into = x.intern_atom(d, "PALVEX_TEST_PASTE", False);
  // Without an owner there is nobody to answer, so the wait is skipped and the result stays empty.
  if (x.get_selection_owner(d, clipboard) != None) {
    // The window is never mapped; it only has to exist for the owner to put the property on, and
    // it goes when the connection closes.
    const Window w = x.create_simple_window(d, x.default_root_window(d), 0, 0, 1, 1, 0, 0, 0);
    x.convert_selection(d, clipboard, utf8, into, w, CurrentTime);
    x.flush(d);
    const auto end = std::chrono::steady_clock::now() + timeout;
    bool answered = false;
    while (!answered && std::chrono::steady_clock::now() < end) {
      // Looking at the queue first keeps XNextEvent from blocking past the deadline. An empty
      // queue costs a 20 ms sleep, so the wait can overrun by about that much.
      if (x.pending(d) == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        continue;
      }
      XEvent ev{};
      x.next_event(d, &ev);
      if (ev.type != SelectionNotify) continue;
      answered = true;
      if (ev.xselection.property == None) break;  // the owner had no such text
      Atom type = None;
      int format = 0;
      unsigned long items = 0, left = 0;
      unsigned char* data = nullptr;
      // The length counts 32-bit units, so 1L << 28 allows up to 1 GiB in a single read.
      if (x.get_window_property(d, w, into, 0, 1L << 28, True, AnyPropertyType, &type, &format, &items, &left,
                                &data) == Success &&
          data) {
        // In format 8 `items` is a byte count, which keeps embedded nulls. Other formats, such as
        // the 32 of an INCR announcement, leave the result empty, but the buffer is freed either
        // way.
        if (format == 8) text = std::string(reinterpret_cast<const char*>(data), items);
        x.free(data);
      }
    }
  }
  x.close_display(d);
  return text;
}

}  // namespace palvex::testing
