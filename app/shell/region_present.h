// Showing part of the window's back buffer without a buffer swap.
//
// A swap leaves the back buffer undefined, so a frame that changed a small part of the window
// would have to draw all of it again. With GLX_MESA_copy_sub_buffer the changed part is copied
// from the back buffer to the window instead, the back buffer keeps the whole image, and the
// next frame draws only what it changes (see frame_damage.h). Without the extension, or on a
// window system other than X11, `usable` is false and the window swaps whole frames.
#pragma once

struct GLFWwindow;

namespace palvex {

class RegionPresenter {
 public:
  // Looks the extension up for `window`, whose context is current.
  explicit RegionPresenter(GLFWwindow* window);
  bool usable() const { return copy_ != nullptr; }
  // Copies the back buffer's pixels [x, x + width) × [y, y + height), rows counted from the
  // bottom, to the window; flushes the context first, as a swap does.
  void show(int x, int y, int width, int height) const;

 private:
  using Copy = void (*)(void* display, unsigned long drawable, int x, int y, int width, int height);
  void* display_ = nullptr;
  unsigned long drawable_ = 0;
  Copy copy_ = nullptr;
};

}  // namespace palvex
