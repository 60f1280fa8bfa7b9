// The transform gizmo widget. The handles keep a constant size on screen: their world length is
// the configured size in points divided by the points one metre covers at the target's depth.
// A drag remembers where the press ray met the handle's line or plane and moves the targets by
// where the pointer's ray meets it now, so the grabbed point stays under the pointer.
#include "app/widgets/gizmo_widget.h"

#include "imgui.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace palvex {

namespace {

using gizmo::Point2;

// Screen distance within which a line handle (arrow or ring) is hit.
constexpr double HIT_POINTS = 8.0;
// The arrow shaft starts this fraction of the size out, clear of the screen square.
constexpr double ARROW_START = 0.15;
constexpr double ARROW_HEAD_LENGTH = 16.0;      // points
constexpr double ARROW_HEAD_HALF_WIDTH = 6.0;   // points
// An arrow shorter than this fraction of the size on screen points almost at the eye: it is
// hidden, since dragging along it would fling the target.
constexpr double MIN_ARROW_FRACTION = 0.2;
// The plane squares span this range of the size along their two axes.
constexpr double PLANE_NEAR = 0.25, PLANE_FAR = 0.55;
// A plane whose normal is this close to at right angles to the line of sight is seen edge-on:
// hidden.
constexpr double MIN_PLANE_FACING = 0.15;
constexpr double SCREEN_SQUARE_HALF = 7.0;  // points
// Inside the screen square's edge by this margin still counts as inside.
constexpr double SCREEN_SQUARE_MARGIN = 2.0;
// The view ring lies just outside the axis rings.
constexpr double VIEW_RING_SCALE = 1.15;
constexpr int RING_SEGMENTS = 64;
constexpr float PLANE_FILL_ALPHA = 0.35f;
constexpr float OUTLINE_WIDTH = 1.5f;
constexpr float DRAG_GUIDE_WIDTH = 1.0f;

// Where the gizmo sits this frame.
struct Frame {
  Vec3 centre;
  std::array<Vec3, 3> axes;
  double length = 0;  // metres covered by the size on screen
  Point2 screen;
  Vec3 view_dir;
  gizmo::Projector projector;
};

bool has(GizmoModes modes, GizmoHandle h) { return (modes & gizmo_mode(h)) != 0; }

int axis_of(GizmoHandle h) {
  switch (h) {
    case GizmoHandle::TranslateX:
    case GizmoHandle::TranslateYZ:
    case GizmoHandle::RotateX:
      return 0;
    case GizmoHandle::TranslateY:
    case GizmoHandle::TranslateZX:
    case GizmoHandle::RotateY:
      return 1;
    default:
      return 2;
  }
}

bool is_arrow(GizmoHandle h) { return h <= GizmoHandle::TranslateZ; }
bool is_plane(GizmoHandle h) { return h >= GizmoHandle::TranslateYZ && h <= GizmoHandle::TranslateXY; }
bool is_rotation(GizmoHandle h) { return h >= GizmoHandle::RotateX; }

std::optional<Frame> frame_of(const GizmoConfig& config, const GizmoTransform& t) {
  gizmo::Projector projector(config.view, config.proj, config.rect);
  const auto screen = projector.to_screen(t.translation);
  const auto ppm = projector.points_per_metre(t.translation);
  const auto view_dir = projector.view_direction(t.translation);
  if (!screen || !ppm || !view_dir || !(*ppm > 0) || !std::isfinite(*ppm)) return std::nullopt;
  std::array<Vec3, 3> axes{Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}};
  if (config.orientation == GizmoOrientation::Local) {
    if (!quat_normalizable(t.rotation)) return std::nullopt;
    const Quat q = quat_normalized(t.rotation);
    for (Vec3& a : axes) a = quat_rotate(q, a);
  }
  return Frame{t.translation, axes, config.look.size / *ppm, *screen, *view_dir, projector};
}

Vec3 along(const Frame& f, int axis, double fraction) {
  return add(f.centre, scale(f.axes[size_t(axis)], fraction * f.length));
}

struct Arrow {
  Point2 start, tip;
};

std::optional<Arrow> arrow(const Frame& f, int axis, double size) {
  const auto start = f.projector.to_screen(along(f, axis, ARROW_START));
  const auto tip = f.projector.to_screen(along(f, axis, 1.0));
  if (!start || !tip || gizmo::length(*tip - f.screen) < MIN_ARROW_FRACTION * size) return std::nullopt;
  return Arrow{*start, *tip};
}

std::optional<std::array<Point2, 4>> plane_square(const Frame& f, int normal) {
  if (std::fabs(dot(f.axes[size_t(normal)], f.view_dir)) < MIN_PLANE_FACING) return std::nullopt;
  const Vec3& u = f.axes[size_t((normal + 1) % 3)];
  const Vec3& v = f.axes[size_t((normal + 2) % 3)];
  const std::array<std::array<double, 2>, 4> corners{
      {{PLANE_NEAR, PLANE_NEAR}, {PLANE_FAR, PLANE_NEAR}, {PLANE_FAR, PLANE_FAR}, {PLANE_NEAR, PLANE_FAR}}};
  std::array<Point2, 4> out;
  for (size_t i = 0; i < 4; ++i) {
    const Vec3 p = add(f.centre, add(scale(u, corners[i][0] * f.length), scale(v, corners[i][1] * f.length)));
    const auto s = f.projector.to_screen(p);
    if (!s) return std::nullopt;
    out[i] = *s;
  }
  return out;
}

std::array<Point2, 4> screen_square(const Frame& f, double half) {
  const Point2 c = f.screen;
  return {Point2{c.x - half, c.y - half}, Point2{c.x + half, c.y - half}, Point2{c.x + half, c.y + half},
          Point2{c.x - half, c.y + half}};
}

std::optional<std::vector<Point2>> axis_ring(const Frame& f, int axis) {
  const Vec3& u = f.axes[size_t((axis + 1) % 3)];
  const Vec3& v = f.axes[size_t((axis + 2) % 3)];
  std::vector<Point2> out;
  out.reserve(RING_SEGMENTS);
  for (int k = 0; k < RING_SEGMENTS; ++k) {
    const double a = 2.0 * std::numbers::pi * k / RING_SEGMENTS;
    const Vec3 p = add(f.centre, add(scale(u, std::cos(a) * f.length), scale(v, std::sin(a) * f.length)));
    const auto s = f.projector.to_screen(p);
    if (!s) return std::nullopt;
    out.push_back(*s);
  }
  return out;
}

std::vector<Point2> view_ring(const Frame& f, double size) {
  std::vector<Point2> out;
  out.reserve(RING_SEGMENTS);
  const double r = VIEW_RING_SCALE * size;
  for (int k = 0; k < RING_SEGMENTS; ++k) {
    const double a = 2.0 * std::numbers::pi * k / RING_SEGMENTS;
    out.push_back(Point2{f.screen.x + r * std::cos(a), f.screen.y + r * std::sin(a)});
  }
  return out;
}

// The screen distance from p to the handle, 0 inside an area handle; none when the handle is
// not shown.
std::optional<double> handle_distance(const Frame& f, const GizmoConfig& config, GizmoHandle h, Point2 p) {
  const double size = config.look.size;
  if (is_arrow(h)) {
    const auto a = arrow(f, axis_of(h), size);
    if (!a) return std::nullopt;
    return gizmo::segment_distance(p, a->start, a->tip);
  }
  if (is_plane(h)) {
    const auto sq = plane_square(f, axis_of(h));
    if (!sq || !gizmo::inside_convex(p, *sq)) return std::nullopt;
    return 0.0;
  }
  if (h == GizmoHandle::TranslateScreen) {
    const auto sq = screen_square(f, SCREEN_SQUARE_HALF + SCREEN_SQUARE_MARGIN);
    if (!gizmo::inside_convex(p, sq)) return std::nullopt;
    return 0.0;
  }
  if (h == GizmoHandle::RotateScreen) return gizmo::polyline_distance(p, view_ring(f, size), true);
  const auto ring = axis_ring(f, axis_of(h));
  if (!ring) return std::nullopt;
  return gizmo::polyline_distance(p, *ring, true);
}

// Ties go to the earlier handle of this list: the small screen square over the arrows, the
// plane squares over the arrows that cross them.
constexpr std::array<GizmoHandle, 11> HIT_ORDER{
    GizmoHandle::TranslateScreen, GizmoHandle::TranslateYZ, GizmoHandle::TranslateZX, GizmoHandle::TranslateXY,
    GizmoHandle::TranslateX,      GizmoHandle::TranslateY,  GizmoHandle::TranslateZ,  GizmoHandle::RotateX,
    GizmoHandle::RotateY,         GizmoHandle::RotateZ,     GizmoHandle::RotateScreen};

// The line or plane a drag of the handle works on, from the frame at the press.
Vec3 drag_axis(const Frame& f, GizmoHandle h) {
  if (h == GizmoHandle::TranslateScreen || h == GizmoHandle::RotateScreen) return f.view_dir;
  return f.axes[size_t(axis_of(h))];
}

double snapped(double value, double step) {
  if (!(step > 0)) return value;
  return std::round(value / step) * step;
}

// The targets as the ray places them; none when the ray misses the handle's line or plane.
std::optional<std::vector<GizmoTransform>> dragged(const GizmoState::Drag& d, const GizmoSnap& snap, const Ray& ray) {
  std::optional<Vec3> shift;
  std::optional<Quat> turn;
  if (is_arrow(d.handle)) {
    const auto t = gizmo::closest_line_param(d.origin, d.axis, ray);
    if (!t) return std::nullopt;
    double delta = *t - d.grab_param;
    if (snap.enabled) delta = snapped(delta, snap.distance);
    shift = scale(d.axis, delta);
  } else {
    const auto p = gizmo::ray_plane(ray, d.origin, d.axis);
    if (!p) return std::nullopt;
    if (is_rotation(d.handle)) {
      const Vec3 from = sub(d.grab_point, d.origin), to = sub(*p, d.origin);
      if (normalize_or_zero(to) == Vec3{0, 0, 0}) return std::nullopt;
      double angle = gizmo::signed_angle(from, to, d.axis);
      if (snap.enabled) angle = snapped(angle, snap.angle);
      turn = axis_angle(d.axis, angle);
    } else {
      Vec3 delta = sub(*p, d.grab_point);
      if (snap.enabled) {
        Vec3 snapped_delta{0, 0, 0};
        for (const Vec3& a : d.frame) snapped_delta = add(snapped_delta, scale(a, snapped(dot(delta, a), snap.distance)));
        delta = snapped_delta;
      }
      shift = delta;
    }
  }
  std::vector<GizmoTransform> out = d.start;
  for (GizmoTransform& t : out) {
    if (shift) t.translation = add(t.translation, *shift);
    if (turn) t.rotation = quat_normalized(quat_mul(*turn, t.rotation));
  }
  return out;
}

std::optional<GizmoState::Drag> start_drag(const GizmoConfig& config, GizmoHandle h, uint64_t id,
                                           std::span<const GizmoTransform> transforms, Point2 press) {
  const auto f = frame_of(config, transforms.front());
  if (!f) return std::nullopt;
  const auto ray = f->projector.ray(press);
  if (!ray) return std::nullopt;
  GizmoState::Drag d;
  d.handle = h;
  d.id = id;
  d.start.assign(transforms.begin(), transforms.end());
  d.current = d.start;
  d.origin = f->centre;
  d.axis = drag_axis(*f, h);
  d.frame = f->axes;
  d.press = press;
  if (is_arrow(h)) {
    const auto t = gizmo::closest_line_param(d.origin, d.axis, *ray);
    if (!t) return std::nullopt;
    d.grab_param = *t;
  } else {
    const auto p = gizmo::ray_plane(*ray, d.origin, d.axis);
    if (!p) return std::nullopt;
    // A ring grabbed at its very centre has no direction to turn from.
    if (is_rotation(h) && normalize_or_zero(sub(*p, d.origin)) == Vec3{0, 0, 0}) return std::nullopt;
    d.grab_point = *p;
  }
  return d;
}

GizmoColor shade(const GizmoLook& look, GizmoColor base, bool highlighted) {
  GizmoColor c = highlighted && look.highlight_color ? *look.highlight_color : base;
  const float alpha = highlighted ? look.highlight_alpha : look.inactive_alpha;
  c[3] = uint8_t(std::lround(std::clamp(alpha, 0.0f, 1.0f) * float(base[3])));
  return c;
}

GizmoColor faded(GizmoColor c, float alpha) {
  c[3] = uint8_t(std::lround(alpha * float(c[3])));
  return c;
}

ImU32 to_imgui(GizmoColor c) { return IM_COL32(c[0], c[1], c[2], c[3]); }

}  // namespace

void gizmo_configure(GizmoState& state, const GizmoConfig& config) { state.config = config; }

void gizmo_reset(GizmoState& state) {
  state.hovered.reset();
  state.drag.reset();
}

std::optional<GizmoHandle> gizmo_hit(const GizmoConfig& config, const GizmoTransform& transform, Point2 p) {
  const auto f = frame_of(config, transform);
  if (!f) return std::nullopt;
  std::optional<GizmoHandle> best;
  double best_distance = std::numeric_limits<double>::infinity();
  for (GizmoHandle h : HIT_ORDER) {
    if (!has(config.modes, h)) continue;
    const auto d = handle_distance(*f, config, h, p);
    if (d && *d <= HIT_POINTS && *d < best_distance) {
      best = h;
      best_distance = *d;
    }
  }
  return best;
}

std::optional<GizmoResult> gizmo_update(GizmoState& state, const GizmoPointer& pointer, uint64_t id,
                                        std::span<const GizmoTransform> transforms) {
  if (transforms.empty() || (state.drag && state.drag->id != id)) gizmo_reset(state);
  if (transforms.empty()) return std::nullopt;

  if (state.drag) {
    if (pointer.down) {
      GizmoState::Drag& d = *state.drag;
      state.hovered.reset();
      if (pointer.pos) {
        if (*pointer.pos != d.press) d.moved = true;
        // A ray that misses the line or plane (it runs along it) keeps the last placement.
        if (const auto ray = gizmo::Projector(state.config.view, state.config.proj, state.config.rect).ray(*pointer.pos)) {
          if (auto next = dragged(d, state.config.snap, *ray)) d.current = std::move(*next);
        }
      }
      if (!d.moved) return std::nullopt;
      return GizmoResult{d.handle, d.current};
    }
    // Released: the drag is over, and the handle may still be under the pointer.
    state.drag.reset();
  }

  state.hovered.reset();
  if (pointer.hover_allowed && pointer.pos) state.hovered = gizmo_hit(state.config, transforms.front(), *pointer.pos);
  if (state.hovered && pointer.pressed && pointer.down) {
    state.drag = start_drag(state.config, *state.hovered, id, transforms, *pointer.pos);
    if (state.drag) state.hovered.reset();
  }
  return std::nullopt;
}

std::vector<GizmoShape> gizmo_shapes(const GizmoState& state, const GizmoTransform& transform) {
  const GizmoConfig& config = state.config;
  const GizmoLook& look = config.look;
  const auto f = frame_of(config, transform);
  if (!f) return {};
  const auto highlighted = [&](GizmoHandle h) { return state.drag ? state.drag->handle == h : state.hovered == h; };
  const auto color = [&](GizmoHandle h) {
    const GizmoColor base = h == GizmoHandle::TranslateScreen || h == GizmoHandle::RotateScreen
                                ? look.view_axis
                                : look.axis[size_t(axis_of(h))];
    return shade(look, base, highlighted(h));
  };
  const float min_width = config.pixels_per_point > 0 ? 1.0f / config.pixels_per_point : 1.0f;
  const float stroke = std::max(look.stroke_width, min_width);
  const double size = look.size;
  std::vector<GizmoShape> out;
  const auto add_shape = [&](GizmoShape::Kind kind, std::vector<Point2> points, GizmoColor c, float width,
                             std::optional<GizmoHandle> h) {
    out.push_back(GizmoShape{kind, std::move(points), c, std::max(width, min_width), h});
  };

  // The drag's guide, under the handles: the path from where the target was, or the two spokes
  // of the angle turned.
  if (state.drag && !state.drag->start.empty()) {
    const GizmoState::Drag& d = *state.drag;
    const GizmoColor guide = faded(look.view_axis, look.inactive_alpha);
    if (is_rotation(d.handle)) {
      const Vec3 from = normalize_or_zero(sub(d.grab_point, d.origin));
      // The current spoke is the grabbed direction turned by the rotation made so far.
      const Quat so_far = quat_mul(quat_normalized(transform.rotation), quat_inverse(d.start.front().rotation));
      const Vec3 to = quat_rotate(quat_normalized(so_far), from);
      const auto a = f->projector.to_screen(add(f->centre, scale(from, f->length)));
      const auto b = f->projector.to_screen(add(f->centre, scale(to, f->length)));
      if (a) add_shape(GizmoShape::Kind::Polyline, {f->screen, *a}, guide, DRAG_GUIDE_WIDTH, std::nullopt);
      if (b) add_shape(GizmoShape::Kind::Polyline, {f->screen, *b}, guide, DRAG_GUIDE_WIDTH, std::nullopt);
    } else if (const auto from = f->projector.to_screen(d.origin)) {
      add_shape(GizmoShape::Kind::Polyline, {*from, f->screen}, guide, DRAG_GUIDE_WIDTH, std::nullopt);
    }
  }

  // Rotation: the view ring outside, then the axis rings.
  if (has(config.modes, GizmoHandle::RotateScreen)) {
    add_shape(GizmoShape::Kind::ClosedPolyline, view_ring(*f, size), color(GizmoHandle::RotateScreen), stroke,
              GizmoHandle::RotateScreen);
  }
  for (GizmoHandle h : {GizmoHandle::RotateX, GizmoHandle::RotateY, GizmoHandle::RotateZ}) {
    if (!has(config.modes, h)) continue;
    if (auto ring = axis_ring(*f, axis_of(h))) add_shape(GizmoShape::Kind::ClosedPolyline, std::move(*ring), color(h), stroke, h);
  }

  // Translation: the plane squares, the arrows over them, the screen square on top.
  for (GizmoHandle h : {GizmoHandle::TranslateYZ, GizmoHandle::TranslateZX, GizmoHandle::TranslateXY}) {
    if (!has(config.modes, h)) continue;
    const auto sq = plane_square(*f, axis_of(h));
    if (!sq) continue;
    const GizmoColor c = color(h);
    std::vector<Point2> pts(sq->begin(), sq->end());
    add_shape(GizmoShape::Kind::Filled, pts, faded(c, PLANE_FILL_ALPHA), 1.0f, h);
    add_shape(GizmoShape::Kind::ClosedPolyline, std::move(pts), c, OUTLINE_WIDTH, h);
  }
  for (GizmoHandle h : {GizmoHandle::TranslateX, GizmoHandle::TranslateY, GizmoHandle::TranslateZ}) {
    if (!has(config.modes, h)) continue;
    const auto a = arrow(*f, axis_of(h), size);
    if (!a) continue;
    const Point2 dir = (a->tip - a->start) * (1.0 / std::max(gizmo::length(a->tip - a->start), 1e-9));
    const Point2 perp{-dir.y, dir.x};
    const Point2 base = a->tip - dir * ARROW_HEAD_LENGTH;
    const GizmoColor c = color(h);
    add_shape(GizmoShape::Kind::Polyline, {a->start, base}, c, stroke, h);
    add_shape(GizmoShape::Kind::Filled,
              {a->tip, base + perp * ARROW_HEAD_HALF_WIDTH, base - perp * ARROW_HEAD_HALF_WIDTH}, c, 1.0f, h);
  }
  if (has(config.modes, GizmoHandle::TranslateScreen)) {
    const auto sq = screen_square(*f, SCREEN_SQUARE_HALF);
    add_shape(GizmoShape::Kind::ClosedPolyline, {sq.begin(), sq.end()}, color(GizmoHandle::TranslateScreen),
              OUTLINE_WIDTH + 0.5f, GizmoHandle::TranslateScreen);
  }
  return out;
}

std::optional<GizmoResult> gizmo_interact(GizmoState& state, const GizmoRegion& region,
                                          std::span<const GizmoTransform> transforms) {
  const ImGuiIO& io = ImGui::GetIO();
  GizmoPointer pointer;
  if (ImGui::IsMousePosValid()) pointer.pos = Point2{io.MousePos.x, io.MousePos.y};
  pointer.down = io.MouseDown[ImGuiMouseButton_Left];
  pointer.pressed = io.MouseClicked[ImGuiMouseButton_Left];
  pointer.hover_allowed = region.pointer_allowed;
  state.last_frame = ImGui::GetFrameCount();
  std::optional<GizmoResult> result = gizmo_update(state, pointer, region.id, transforms);

  if (region.draw_list && !transforms.empty()) {
    ImDrawList* dl = region.draw_list;
    const viewport::Rect& r = state.config.rect;
    dl->PushClipRect(ImVec2(r.min.x, r.min.y), ImVec2(r.max.x, r.max.y), true);
    std::vector<ImVec2> pts;
    for (const GizmoShape& s : gizmo_shapes(state, transforms.front())) {
      pts.clear();
      for (const Point2& p : s.points) pts.push_back(ImVec2(float(p.x), float(p.y)));
      const ImU32 c = to_imgui(s.color);
      if (s.kind == GizmoShape::Kind::Filled) {
        dl->AddConvexPolyFilled(pts.data(), int(pts.size()), c);
      } else {
        dl->AddPolyline(pts.data(), int(pts.size()), c,
                        s.kind == GizmoShape::Kind::ClosedPolyline ? ImDrawFlags_Closed : ImDrawFlags_None,
                        s.thickness);
      }
    }
    dl->PopClipRect();
  }
  return result;
}

}  // namespace palvex
