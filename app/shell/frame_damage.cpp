#include "app/shell/frame_damage.h"

#include "imgui.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

namespace palvex {

namespace {

template <typename T>
void put(std::vector<std::byte>& out, const T& value) {
  const auto* bytes = reinterpret_cast<const std::byte*>(&value);
  out.insert(out.end(), bytes, bytes + sizeof(T));
}

void put_bytes(std::vector<std::byte>& out, const void* data, size_t size) {
  const auto* bytes = static_cast<const std::byte*>(data);
  out.insert(out.end(), bytes, bytes + size);
}

bool is_paint_shape(const ImDrawCmd& cmd) {
  return cmd.UserCallback != nullptr && cmd.UserCallback != ImDrawCallback_ResetRenderState;
}

PixelBox box_union(const PixelBox& a, const PixelBox& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

PixelBox box_intersection(const PixelBox& a, const PixelBox& b) {
  return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// The pixels of a rectangle in Dear ImGui's coordinates, widened to whole pixels with one more on
// each side, whatever rounding a back end applies, and cut to the framebuffer.
PixelBox pixels_of(float x0, float y0, float x1, float y1, const ImDrawData& data, int width, int height) {
  const float sx = data.FramebufferScale.x, sy = data.FramebufferScale.y;
  x0 = (x0 - data.DisplayPos.x) * sx;
  x1 = (x1 - data.DisplayPos.x) * sx;
  y0 = (y0 - data.DisplayPos.y) * sy;
  y1 = (y1 - data.DisplayPos.y) * sy;
  if (!(x1 > x0 && y1 > y0)) return {};
  const auto lo = [](float v, int limit) { return int(std::clamp(std::floor(v) - 1.0f, 0.0f, float(limit))); };
  const auto hi = [](float v, int limit) { return int(std::clamp(std::ceil(v) + 1.0f, 0.0f, float(limit))); };
  return {lo(x0, width), lo(y0, height), hi(x1, width), hi(y1, height)};
}

// The pixels a list can reach. A triangle command paints inside its clip rectangle and the box
// of the list's vertices, a paint shape inside its clip rectangle.
PixelBox list_box(const ImDrawList& list, const ImDrawData& data, int width, int height) {
  PixelBox triangles, shapes;
  for (const ImDrawCmd& cmd : list.CmdBuffer) {
    if (cmd.UserCallback == ImDrawCallback_ResetRenderState) continue;
    if (cmd.UserCallback == nullptr && cmd.ElemCount == 0) continue;
    const PixelBox clip = pixels_of(cmd.ClipRect.x, cmd.ClipRect.y, cmd.ClipRect.z, cmd.ClipRect.w, data, width, height);
    PixelBox& into = cmd.UserCallback != nullptr ? shapes : triangles;
    into = box_union(into, clip);
  }
  if (!triangles.empty() && list.VtxBuffer.Size > 0) {
    float x0 = list.VtxBuffer[0].pos.x, y0 = list.VtxBuffer[0].pos.y, x1 = x0, y1 = y0;
    for (const ImDrawVert& v : list.VtxBuffer) {
      x0 = std::min(x0, v.pos.x);
      y0 = std::min(y0, v.pos.y);
      x1 = std::max(x1, v.pos.x);
      y1 = std::max(y1, v.pos.y);
    }
    // A NaN position leaves the box to the clip rectangles.
    if (x1 >= x0 && y1 >= y0) {
      PixelBox vertices = pixels_of(x0, y0, x1, y1, data, width, height);
      if (x1 == x0 || y1 == y0) vertices = {};
      triangles = box_intersection(triangles, vertices);
      if (triangles.empty()) triangles = {};
    }
  }
  return box_union(triangles, shapes);
}

void describe_list(const ImDrawList& list, std::vector<std::byte>& vertices, std::vector<std::byte>& rest) {
  vertices.clear();
  put_bytes(vertices, list.VtxBuffer.Data, size_t(list.VtxBuffer.size_in_bytes()));
  rest.clear();
  put(rest, list.VtxBuffer.Size);
  put(rest, list.IdxBuffer.Size);
  put_bytes(rest, list.IdxBuffer.Data, size_t(list.IdxBuffer.size_in_bytes()));
  put(rest, list.CmdBuffer.Size);
  // A command's callback data is left out: a paint shape's is a pointer that changes from frame
  // to frame, while what it paints is told by the paint rectangles and `paints_as_before`.
  for (const ImDrawCmd& cmd : list.CmdBuffer) {
    put(rest, cmd.ClipRect);
    put(rest, cmd.TextureId);
    put(rest, cmd.VtxOffset);
    put(rest, cmd.IdxOffset);
    put(rest, cmd.ElemCount);
    put(rest, cmd.UserCallback);
  }
}

// The pixels that a list whose indices and commands stayed the same changes when only some of
// its vertices changed (a readout whose digits changed, a tint): the triangles that use a changed
// vertex, where they lay before and where they lie now, each within its command's clip.
// `before` holds the vertex buffer of the frame before, as bytes of the same length.
PixelBox changed_triangles_box(const ImDrawList& list, std::span<const std::byte> before, const ImDrawData& data,
                               int width, int height) {
  const auto vertex_before = [&](uint32_t v) {
    ImDrawVert out;
    std::memcpy(&out, before.data() + size_t(v) * sizeof(ImDrawVert), sizeof(ImDrawVert));
    return out;
  };
  const uint32_t vertex_count = uint32_t(list.VtxBuffer.Size);
  PixelBox box;
  for (const ImDrawCmd& cmd : list.CmdBuffer) {
    if (cmd.UserCallback != nullptr) continue;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool any = false, nan = false;
    const auto take = [&](const ImVec2& p) {
      nan = nan || std::isnan(p.x) || std::isnan(p.y);
      if (!any) {
        x0 = x1 = p.x;
        y0 = y1 = p.y;
        any = true;
        return;
      }
      x0 = std::min(x0, p.x);
      y0 = std::min(y0, p.y);
      x1 = std::max(x1, p.x);
      y1 = std::max(y1, p.y);
    };
    for (uint32_t e = 0; e + 2 < cmd.ElemCount; e += 3) {
      uint32_t v[3];
      bool changed = false;
      for (int k = 0; k < 3; ++k) {
        v[k] = cmd.VtxOffset + uint32_t(list.IdxBuffer[int(cmd.IdxOffset + e) + k]);
        if (v[k] >= vertex_count) return {0, 0, width, height};  // not a list a back end draws
        const ImDrawVert old = vertex_before(v[k]);
        changed = changed || std::memcmp(&old, &list.VtxBuffer[int(v[k])], sizeof(ImDrawVert)) != 0;
      }
      if (!changed) continue;
      for (const uint32_t k : v) {
        take(vertex_before(k).pos);
        take(list.VtxBuffer[int(k)].pos);
      }
    }
    if (!any) continue;
    // A NaN position leaves the box to the clip rectangle.
    const PixelBox clip = pixels_of(cmd.ClipRect.x, cmd.ClipRect.y, cmd.ClipRect.z, cmd.ClipRect.w, data, width, height);
    const PixelBox part = !nan ? box_intersection(clip, pixels_of(x0, y0, std::max(x1, x0 + 1.0f), std::max(y1, y0 + 1.0f),
                                                              data, width, height))
                           : clip;
    if (part.empty()) continue;
    box = box_union(box, part);
  }
  return box;
}

}  // namespace

namespace {

int64_t area(const PixelBox& b) { return b.empty() ? 0 : int64_t(b.x1 - b.x0) * (b.y1 - b.y0); }

// Two changed parts that lie apart are drawn apart (a status bar readout and a hover wash would
// otherwise make one box over the whole window); parts whose box is hardly bigger than they are
// become that box. A part drawn twice gets the same pixels both times, so boxes may overlap.
constexpr int64_t MERGE_SLACK = 64 * 64;
constexpr size_t MAX_BOXES = 8;

void add_box(std::vector<PixelBox>& boxes, PixelBox box) {
  if (box.empty()) return;
  for (bool merged = true; merged;) {
    merged = false;
    for (size_t i = 0; i < boxes.size(); ++i) {
      const PixelBox both = box_union(boxes[i], box);
      if (area(both) <= area(boxes[i]) + area(box) + MERGE_SLACK) {
        box = both;
        boxes.erase(boxes.begin() + std::ptrdiff_t(i));
        merged = true;
        break;
      }
    }
  }
  boxes.push_back(box);
}

}  // namespace

std::vector<PixelBox> FrameDamage::compare(const FrameLook& look) {
  const ImDrawData& data = *look.draw_data;
  const int width = std::max(look.framebuffer_width, 0), height = std::max(look.framebuffer_height, 0);
  const PixelBox whole{0, 0, width, height};

  std::vector<std::byte> frame;
  put(frame, width);
  put(frame, height);
  put(frame, data.DisplayPos);
  put(frame, data.DisplaySize);
  put(frame, data.FramebufferScale);
  put_bytes(frame, look.paint_rects.data(), look.paint_rects.size());
  const bool same_frame = valid_ && frame == frame_;
  frame_ = std::move(frame);

  std::vector<PixelBox> damage;
  const size_t count = size_t(std::max(data.CmdListsCount, 0));
  const size_t before = lists_.size();
  std::vector<std::byte> vertices, rest;
  for (size_t i = 0; i < count; ++i) {
    const ImDrawList& list = *data.CmdLists[i];
    describe_list(list, vertices, rest);
    const PixelBox box = list_box(list, data, width, height);
    const bool paints = std::any_of(list.CmdBuffer.begin(), list.CmdBuffer.end(), is_paint_shape);
    if (i >= before) {
      add_box(damage, box);
      lists_.push_back(ListLook{vertices, rest, box, paints});
      continue;
    }
    ListLook& old = lists_[i];
    const bool repaints = (paints || old.paints) && !look.paints_as_before;
    if (repaints || old.rest != rest) {
      add_box(damage, old.box);
      add_box(damage, box);
    } else if (old.vertices != vertices) {
      add_box(damage, changed_triangles_box(list, old.vertices, data, width, height));
    }
    old.vertices.swap(vertices);
    old.rest.swap(rest);
    old.box = box;
    old.paints = paints;
  }
  for (size_t i = count; i < before; ++i) add_box(damage, lists_[i].box);
  lists_.resize(count);

  const bool was_valid = std::exchange(valid_, true);
  if (!was_valid || !same_frame || damage.size() > MAX_BOXES) return whole.empty() ? std::vector<PixelBox>{} : std::vector<PixelBox>{whole};
  return damage;
}

std::vector<ImVec4> clip_rects_of(const ImDrawData& data) {
  std::vector<ImVec4> rects;
  for (int i = 0; i < data.CmdListsCount; ++i) {
    for (const ImDrawCmd& cmd : data.CmdLists[i]->CmdBuffer) rects.push_back(cmd.ClipRect);
  }
  return rects;
}

bool can_clip_draw_data(const ImDrawData& data) {
  return data.DisplayPos.x == 0.0f && data.DisplayPos.y == 0.0f && data.FramebufferScale.x == 1.0f &&
         data.FramebufferScale.y == 1.0f;
}

void clip_draw_data(ImDrawData& data, std::span<const ImVec4> clip_rects, PixelBox box) {
  const int height = int(data.DisplaySize.y * data.FramebufferScale.y);
  const float bx0 = float(box.x0), by0 = float(box.y0), bx1 = float(box.x1), by1 = float(box.y1);
  size_t next = 0;
  for (int i = 0; i < data.CmdListsCount; ++i) {
    for (ImDrawCmd& cmd : data.CmdLists[i]->CmdBuffer) {
      ImVec4& r = cmd.ClipRect;
      r = clip_rects[next++];
      if (cmd.UserCallback == ImDrawCallback_ResetRenderState) continue;
      if (cmd.UserCallback != nullptr) {
        // A paint shape widens its clip to whole pixels: cutting with whole-pixel bounds keeps
        // its widened rectangle exactly the old one's part in the box.
        r = ImVec4(std::max(r.x, bx0), std::max(r.y, by0), std::min(r.z, bx1), std::min(r.w, by1));
      } else if (r.z > r.x && r.w > r.y) {
        // The scissor Dear ImGui's back end sets, as it computes it: from (int)x, (int)(x1 - x)
        // wide, and from the row (int)(height - y1) counted from the bottom, (int)(y1 - y) high.
        // Whole-number bounds give that scissor exactly.
        const int x0 = int(r.x), x1 = x0 + int(r.z - r.x);
        const int from_bottom = int(float(height) - r.w), rows = int(r.w - r.y);
        const int y0 = height - from_bottom - rows, y1 = height - from_bottom;
        r = ImVec4(float(std::max(x0, box.x0)), float(std::max(y0, box.y0)), float(std::min(x1, box.x1)),
                   float(std::min(y1, box.y1)));
      }
      if (!(r.z > r.x && r.w > r.y)) r = ImVec4(0.0f, 0.0f, 0.0f, 0.0f);
    }
  }
}

}  // namespace palvex
