// Which part of the window a frame changes.
//
// Most frames change little of what the window shows: under pointer motion the status bar's
// readouts or a hover wash, often nothing. The window keeps its image in a framebuffer of its
// own and draws again only the part that changed, since on a software rasteriser the drawing
// is most of a frame's cost. Dear ImGui's draw data tells the part: a draw list paints only
// inside its commands' clip rectangles, so a list whose vertices, indices or commands differ
// from those of the list at its place in the frame before changes at most the union of its old
// and new rectangles. Every list is then drawn again inside that part, in order, which gives
// there the pixels of a whole redraw; elsewhere nothing that is drawn differs.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

struct ImDrawData;
struct ImVec4;

namespace palvex {

// Framebuffer pixels, rows from the top, x1 and y1 one past the last.
struct PixelBox {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
  bool operator==(const PixelBox&) const = default;
};

// What the comparison needs of a frame, after Dear ImGui's Render and the paint callbacks'
// prepare step.
struct FrameLook {
  const ImDrawData* draw_data = nullptr;
  int framebuffer_width = 0, framebuffer_height = 0;
  // The paint shapes' rectangles in the order they were added, as bytes.
  std::span<const std::byte> paint_rects;
  // Every paint shape paints the pixels it painted in the frame before.
  bool paints_as_before = false;
};

class FrameDamage {
 public:
  // The parts of the framebuffer that `look` changes against the frame compared last, which it
  // then replaces: none when nothing changed; the whole framebuffer when its size, Dear ImGui's
  // display or scale changed, after `forget`, or when the changes lie in many places. Parts may
  // overlap.
  std::vector<PixelBox> compare(const FrameLook& look);
  // The kept image is lost or was never drawn: the next frame is drawn whole.
  void forget() { valid_ = false; }

 private:
  struct ListLook {
    std::vector<std::byte> vertices;  // the vertex buffer
    std::vector<std::byte> rest;      // the vertex count, the index buffer and the commands
    PixelBox box;
    bool paints = false;  // holds a paint shape
  };
  std::vector<ListLook> lists_;
  std::vector<std::byte> frame_;  // the framebuffer size, display, scale and paint rectangles
  bool valid_ = false;
};

// Every command's clip rectangle, in order, as `clip_draw_data` needs them.
std::vector<ImVec4> clip_rects_of(const ImDrawData& data);

// Cuts every command's clip rectangle, given in `clip_rects`, to `box`, so that drawing `data` changes no pixel outside
// it and gives every pixel inside it the value that drawing it whole gives. Dear ImGui's OpenGL
// back end scissors a command to its clip rectangle truncated to whole pixels, the paint shapes
// to theirs widened to whole pixels; each kind is cut so that its scissor stays exactly the old
// one inside the box. Only for a display at the origin with a scale of 1, where a rectangle's
// coordinates are its pixels'.
void clip_draw_data(ImDrawData& data, std::span<const ImVec4> clip_rects, PixelBox box);

// Whether `clip_draw_data` can cut `data` exactly.
bool can_clip_draw_data(const ImDrawData& data);

}  // namespace palvex
