// How each frame reaches the window when the back buffer's pixels can be copied to it
// (region_present.h): by copies of what changed, or drawn whole and shown whole.
//
// Copies need a back buffer of the window's size that holds the window's whole image. Mesa's
// software rasteriser (llvmpipe through drisw) gives the window's buffers the window's size only
// at the first draw after a buffer swap, never between swaps: a frame drawn at a new size into
// buffers of the old one shows shifted, and a copy reaching past the buffers ends the program
// with an X error. So the plan follows the buffers' size from what the shell did to them, not
// from resize events, which may come after the size changed:
// - the first frame is drawn whole and swapped, the usual first present of a window;
// - while the framebuffer keeps the size the buffers were last made at, a frame draws and copies
//   what changed, cut to that size;
// - any other frame swaps first, showing once more the picture the buffers hold, which has the
//   buffers take the window's size at the next draw (a frame drawn first and then swapped would
//   go into the old buffers and show shifted). It then draws whole and copies whole, if the
//   framebuffer kept its size through the drawing: only then have the new buffers surely taken
//   it. If it did not, the frame is swapped instead, as a swap shows the buffers whatever their
//   size, and the next frame does the same.
#pragma once

#include "app/shell/frame_damage.h"

#include <optional>

namespace palvex {

struct FramebufferSize {
  int width = 0, height = 0;
  bool operator==(const FramebufferSize&) const = default;
};

// The back buffer's pixels [x, x + width) × [y, y + height), rows counted from the bottom, as
// RegionPresenter::show takes them.
struct CopyRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const CopyRect&) const = default;
};

enum class PresentWay {
  CopyChanges,        // draw what changed, copy it
  SwapThenCopyWhole,  // swap, draw whole, copy whole (or swap, see `finish`)
  Swap,               // draw whole when anything changed, swap
};

class PresentPlan {
 public:
  // `copies_usable`: region copies exist for the window; without them every frame is swapped.
  explicit PresentPlan(bool copies_usable) : copies_(copies_usable) {}

  // How the frame laid out at framebuffer size `size` is shown.
  PresentWay way(FramebufferSize size) const;
  // The frame shown in `way`, laid out at `drawn`, is drawn, and the framebuffer is `now`:
  // whether it is copied (true) or swapped. Records what the buffers then hold.
  bool finish(PresentWay way, FramebufferSize drawn, FramebufferSize now);
  // What a copy takes of `box`, given in a framebuffer `framebuffer_height` pixels high: its
  // part inside the buffers, which is all a copy may reach; none when that part is empty.
  std::optional<CopyRect> copy_of(PixelBox box, int framebuffer_height) const;

 private:
  bool copies_ = false;
  bool shown_ = false;
  // The buffers' size, known from a swap followed by a whole draw at a size the framebuffer kept;
  // none before that and after any other swap.
  std::optional<FramebufferSize> buffers_;
};

}  // namespace palvex
