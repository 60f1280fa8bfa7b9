/*
 * Chooses how a frame is presented and tracks the buffers' size: way picks from the recorded
 * state, finish updates it after drawing, and copy_of clips to the size finish left.
 */
#include "app/shell/present_plan.h"

#include <algorithm>

namespace palvex {

PresentWay PresentPlan::way(FramebufferSize size) const {
  if (!copies_ || !shown_) return PresentWay::Swap;
  return buffers_ == size ? PresentWay::CopyChanges : PresentWay::SwapThenCopyWhole;
}

bool PresentPlan::finish(PresentWay way, FramebufferSize drawn, FramebufferSize now) {
  shown_ = true;
  if (way == PresentWay::CopyChanges) return true;
  const bool copy = way == PresentWay::SwapThenCopyWhole && drawn == now;
  buffers_ = copy ? std::optional(drawn) : std::nullopt;
  return copy;
}

std::optional<CopyRect> PresentPlan::copy_of(PixelBox box, int framebuffer_height) const {
  if (!buffers_) return std::nullopt;
  const int x0 = std::max(box.x0, 0), x1 = std::min(box.x1, buffers_->width);
  // Flips the rows: in a framebuffer 100 high, a box with y from 10 to 30 becomes rows 70 to 90.
  const int y0 = std::max(framebuffer_height - box.y1, 0), y1 = std::min(framebuffer_height - box.y0, buffers_->height);
  if (x1 <= x0 || y1 <= y0) return std::nullopt;
  return CopyRect{x0, y0, x1 - x0, y1 - y0};
}

}  // namespace palvex
