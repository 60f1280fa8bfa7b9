#include "viewport/viewport.h"

#include "imgui.h"

#include <algorithm>
#include <utility>
#include <bit>
#include <cfloat>
#include <cmath>
#include <limits>

namespace palvex::viewport {

namespace {

constexpr float LABEL_FONT_SIZE = 12.0f;
constexpr float PROJECTION_LABEL_MARGIN = 8.0f;
// Points per AddPolyline call. Dear ImGui strokes a thick anti-aliased polyline with four
// vertices per point and addresses one call's vertices with one range of its index type; past
// that the indices wrap, and the call and everything drawn after it in the view go wrong.
constexpr size_t MAX_POLYLINE_POINTS = (size_t(std::numeric_limits<ImDrawIdx>::max()) + 1) / 4 - 1;

ImU32 rgb(Rgb8 c) { return IM_COL32(c[0], c[1], c[2], 255); }

// Everything an arc's points are made of, for a comparison of their bits.
using ArcInputs = std::array<double, 11>;
ArcInputs arc_inputs(const overlay::Arc& a) {
  return {a.centre[0], a.centre[1], a.centre[2], a.axis[0], a.axis[1], a.axis[2],
          a.start[0],  a.start[1],  a.start[2],  a.radius,  a.sweep};
}

std::array<float, 3> arr(Vec3f v) { return {v.x, v.y, v.z}; }

}  // namespace

bool primary_released_as_click() {
  const ImGuiIO& io = ImGui::GetIO();
  return io.MouseReleased[ImGuiMouseButton_Left] &&
         io.MouseDragMaxDistanceSqr[ImGuiMouseButton_Left] < io.MouseDragThreshold * io.MouseDragThreshold;
}

std::array<uint32_t, 2> target_size(float width, float height, float pixels_per_point, uint32_t max_size) {
  auto one = [&](float points) {
    uint32_t px = round_to_u32(double(points) * double(pixels_per_point));
    // A target larger than the device allows could not be made, and creation errors are fatal.
    return std::clamp<uint32_t>(px, 1u, std::max(max_size, 1u));
  };
  return {one(width), one(height)};
}

bool bounds_reach_window(const Aabb& b, const Mat4& model, const Mat4f& view_proj, uint32_t width, uint32_t height,
                         const PickWindow& window) {
  float min_x = FLT_MAX, min_y = FLT_MAX, max_x = -FLT_MAX, max_y = -FLT_MAX;
  for (int corner = 0; corner < 8; ++corner) {
    const double p[3] = {corner & 1 ? b.max[0] : b.min[0], corner & 2 ? b.max[1] : b.min[1],
                         corner & 4 ? b.max[2] : b.min[2]};
    double w4[4];
    for (int r = 0; r < 4; ++r) w4[r] = model[r] * p[0] + model[4 + r] * p[1] + model[8 + r] * p[2] + model[12 + r];
    const Vec4f clip = view_proj * Vec4f{float(w4[0]), float(w4[1]), float(w4[2]), float(w4[3])};
    // A corner at or behind the eye plane spreads over the whole view once projected.
    if (!(clip.w > 0) || !std::isfinite(clip.x) || !std::isfinite(clip.y)) return true;
    const float nx = clip.x / clip.w, ny = clip.y / clip.w;
    const float px = (nx * 0.5f + 0.5f) * float(width), py = (0.5f - ny * 0.5f) * float(height);
    min_x = std::min(min_x, px);
    max_x = std::max(max_x, px);
    min_y = std::min(min_y, py);
    max_y = std::max(max_y, py);
  }
  // One pixel of slack on each side covers rasterisation at the box's projected edges.
  return max_x >= float(window.x) - 1 && min_x <= float(window.x + window.width) + 1 &&
         max_y >= float(window.y) - 1 && min_y <= float(window.y + window.height) + 1;
}

namespace {

// The n-th arc of the last frame's overlays keeps its points, taken again while the arc's inputs
// are the same to the bit (a view of a still robot draws the same arcs every frame, however
// the camera moves).
struct ArcPoints {
  std::optional<ArcInputs> inputs;
  std::vector<Vec3> points;
};

bool same_bits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }
bool same_bits(const double* a, const double* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (std::bit_cast<uint64_t>(a[i]) != std::bit_cast<uint64_t>(b[i])) return false;
  }
  return true;
}
bool same_bits(const Vec3& a, const Vec3& b) { return same_bits(a.data(), b.data(), 3); }
bool same_bits(const ArcInputs& a, const ArcInputs& b) { return same_bits(a.data(), b.data(), a.size()); }

bool same_fields(const overlay::Segment& x, const overlay::Segment& y) {
  return x.color == y.color && same_bits(x.width, y.width) && same_bits(x.a, y.a) && same_bits(x.b, y.b);
}
bool same_fields(const overlay::Polyline& x, const overlay::Polyline& y) {
  return x.color == y.color && same_bits(x.width, y.width) && x.points.size() == y.points.size() &&
         std::equal(x.points.begin(), x.points.end(), y.points.begin(),
                    [](const Vec3& a, const Vec3& b) { return same_bits(a, b); });
}
bool same_fields(const overlay::Arc& x, const overlay::Arc& y) {
  return x.color == y.color && same_bits(x.width, y.width) && same_bits(arc_inputs(x), arc_inputs(y));
}
bool same_fields(const overlay::Dot& x, const overlay::Dot& y) {
  return same_bits(x.radius, y.radius) && x.color == y.color && same_bits(x.point, y.point);
}
bool same_fields(const overlay::Label& x, const overlay::Label& y) {
  return x.color == y.color && same_bits(x.point, y.point) && same_bits(x.offset[0], y.offset[0]) &&
         same_bits(x.offset[1], y.offset[1]) && x.text == y.text;
}

// Whether two overlay lists draw the same: the same overlays in the same order, bit for bit.
bool same_overlays(const std::vector<Overlay>& a, const std::vector<Overlay>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].index() != b[i].index()) return false;
    const bool same = std::visit(
        [&](const auto& x) { return same_fields(x, std::get<std::decay_t<decltype(x)>>(b[i])); }, a[i]);
    if (!same) return false;
  }
  return true;
}

// The draw list calls of overlays seen through one projection, in drawing order: polylines of
// screen points, filled dots and labels (their text measured when drawn, in the font of then).
class Strokes {
 public:
  void clear() {
    calls_.clear();
    screen_.clear();
  }

  // The pieces of a 3-D polyline that project, as screen lines.
  void polyline(const ScreenProjector& project, std::span<const Vec3> points, Rgb8 color, float width) {
    if (points.empty() || !(width > 0)) return;
    polyline_runs(
        points,
        [&project](const Vec3& p) -> std::optional<ScreenPoint> {
          auto s = project(p);
          if (!s) return std::nullopt;
          return ScreenPoint{s->x, s->y};
        },
        runs_);
    const size_t base = screen_.size();
    for (const ScreenPoint& p : runs_.points) screen_.emplace_back(p[0], p[1]);
    size_t run_start = 0;
    for (const size_t run_end : runs_.ends) {
      // Longer runs go in pieces that share their end points, so that the line stays whole.
      for (size_t start = run_start; start + 1 < run_end;) {
        const size_t end = std::min(start + MAX_POLYLINE_POINTS, run_end);
        calls_.push_back(Call{Call::Kind::Polyline, rgb(color), width, base + start, end - start, {}, {}, nullptr});
        start = end - 1;
      }
      run_start = run_end;
    }
  }
  void dot(const ScreenProjector& project, const overlay::Dot& d) {
    if (auto at = project(d.point)) {
      calls_.push_back(Call{Call::Kind::Dot, rgb(d.color), d.radius, 0, 0, ImVec2(at->x, at->y), {}, nullptr});
    }
  }
  // `l` must outlive the calls.
  void label(const ScreenProjector& project, const overlay::Label& l) {
    if (auto at = project(l.point)) {
      calls_.push_back(Call{Call::Kind::Label, rgb(l.color), 0, 0, 0, ImVec2(at->x, at->y),
                            ImVec2(l.offset[0], l.offset[1]), &l.text});
    }
  }

  void draw(ImDrawList* painter, ImFont* font) const {
    for (const Call& c : calls_) {
      switch (c.kind) {
        case Call::Kind::Polyline:
          painter->AddPolyline(screen_.data() + c.first, int(c.count), c.color, ImDrawFlags_None, c.size);
          break;
        case Call::Kind::Dot:
          painter->AddCircleFilled(c.at, c.size, c.color);
          break;
        case Call::Kind::Label: {
          // The text's bottom-left corner at the anchor plus the offset: it reads above and to
          // the right of the point.
          const ImVec2 size = font->CalcTextSizeA(LABEL_FONT_SIZE, FLT_MAX, 0.0f, c.text->c_str());
          painter->AddText(font, LABEL_FONT_SIZE, ImVec2(c.at.x + c.offset.x, c.at.y + c.offset.y - size.y), c.color,
                           c.text->c_str());
          break;
        }
      }
    }
  }

 private:
  struct Call {
    enum class Kind { Polyline, Dot, Label } kind;
    ImU32 color;
    float size;          // line width or dot radius
    size_t first, count;  // a polyline's points in screen_
    ImVec2 at, offset;    // a dot's centre; a label's anchor and offset
    const std::string* text;
  };
  std::vector<Call> calls_;
  std::vector<ImVec2> screen_;
  PolylineRuns runs_;
};

}  // namespace

// The strokes of the overlays last drawn, kept with the overlays and the projection they were
// made from: a frame that draws the same overlays through the same camera and rectangle draws
// them again without projecting a point.
struct Viewport::OverlayBuffers {
  std::vector<ArcPoints> arcs;
  std::vector<Overlay> overlays;
  uint64_t version = 0;  // the caller's name for `overlays`, 0 for none
  std::optional<ScreenProjector> projector;
  Strokes strokes;

  const std::vector<Vec3>& arc(size_t n, const overlay::Arc& a) {
    if (n >= arcs.size()) arcs.resize(n + 1);
    ArcPoints& kept = arcs[n];
    const ArcInputs inputs = arc_inputs(a);
    if (!kept.inputs || !same_bits(*kept.inputs, inputs)) {
      arc_points(a.centre, a.axis, a.start, a.radius, a.sweep, kept.points);
      kept.inputs = inputs;
    }
    return kept.points;
  }

  // Makes the strokes of `overlays` through `project`.
  void stroke(const ScreenProjector& project) {
    strokes.clear();
    size_t arc_count = 0;
    for (const auto& o : overlays) {
      if (const auto* s = std::get_if<overlay::Segment>(&o)) {
        const Vec3 ends[2] = {s->a, s->b};
        strokes.polyline(project, ends, s->color, s->width);
      } else if (const auto* p = std::get_if<overlay::Polyline>(&o)) {
        strokes.polyline(project, p->points, p->color, p->width);
      } else if (const auto* a = std::get_if<overlay::Arc>(&o)) {
        strokes.polyline(project, arc(arc_count++, *a), a->color, a->width);
      } else if (const auto* d = std::get_if<overlay::Dot>(&o)) {
        strokes.dot(project, *d);
      } else if (const auto* l = std::get_if<overlay::Label>(&o)) {
        strokes.label(project, *l);
      }
    }
    projector = project;
  }
};

Viewport::Viewport(gpu::Device& device, gpu::TextureFormat target_format)
    : scene(&device),
      device_(&device),
      objects_(create_render_objects(device, target_format)),
      overlay_buffers_(std::make_unique<OverlayBuffers>()) {}

Viewport::~Viewport() = default;

void Viewport::camera_input(const ViewResponse& response, std::span<const WheelEvent> wheel, float aspect) {
  const ImGuiIO& io = ImGui::GetIO();
  if (response.dragged && ImGui::IsMouseDown(ImGuiMouseButton_Middle)) {
    const ImVec2 d = io.MouseDelta;
    if (d.x != 0 || d.y != 0) {
      if (io.KeyShift) {
        camera.pan(d.x, d.y);
      } else {
        camera.orbit(d.x, d.y);
      }
      repaint_requested = true;
    }
  }
  if (!response.hovered) return;
  const float scroll = wheel_scroll_points(wheel);
  if (scroll != 0) {
    float ndc_x = 0, ndc_y = 0;
    const Rect& r = response.rect;
    if (ImGui::IsMousePosValid() && r.width() > 0 && r.height() > 0) {
      ndc_x = 2 * (io.MousePos.x - r.min.x) / r.width() - 1;
      ndc_y = 1 - 2 * (io.MousePos.y - r.min.y) / r.height();
    }
    camera.zoom_at(scroll, ndc_x, ndc_y, aspect);
    repaint_requested = true;
  }
  const ViewKeys keys = read_view_keys();
  if (!keys.any()) return;
  ViewPresetKeys presets;
  presets.key_1 = keys.front;
  presets.key_3 = keys.side;
  presets.key_7 = keys.top;
  presets.key_0 = keys.iso;
  if (camera.apply_view_presets(presets, keys.ctrl)) repaint_requested = true;
  if (keys.toggle_projection) {
    camera.toggle_projection();
    repaint_requested = true;
  }
  if (keys.home) {
    if (auto sphere = scene.bounding_sphere()) {
      camera.frame_sphere(Vec3f{float(sphere->centre[0]), float(sphere->centre[1]), float(sphere->centre[2])},
                          float(sphere->radius));
    }
    repaint_requested = true;
  }
}

namespace {

std::vector<DrawItem> draw_items(const Scene& scene, const RenderObjects& objects, const RenderTargets& targets,
                                 const Mat4f& view_proj, const std::optional<PickWindow>& pick_window,
                                 std::vector<InstanceRecord>& records, std::optional<size_t>& hover_item,
                                 std::optional<size_t>& selection_item) {
  std::vector<DrawItem> items;
  const auto& picks = scene.picks;
  for (const auto& inst : scene.instances) {
    if (!inst.visible) continue;
    const size_t index = items.size();
    if (picks.hovered && !hover_item && picks.hovered->instance == inst.id) hover_item = index;
    if (picks.selected && !selection_item && picks.selected->instance == inst.id) selection_item = index;
    DrawItem item;
    item.vertices = inst.mesh.vertices;
    item.indices = inst.mesh.indices;
    item.pick_vertices = inst.mesh.pick_vertices;
    item.dynamic_offset = uint32_t(index) * objects.instance_stride;
    item.index_count = inst.mesh.index_count;
    item.triangle_count = inst.mesh.triangle_count;
    item.collision = inst.collision;
    if (pick_window) {
      item.in_pick_window = inst.bounds && bounds_reach_window(*inst.bounds, inst.model, view_proj, targets.width,
                                                               targets.height, *pick_window);
    }
    items.push_back(std::move(item));
    records.push_back(InstanceRecord{inst.model, inst.color});
  }
  return items;
}

}  // namespace

std::shared_ptr<ViewportPaintCallback> frame_paint_callback(const Scene& scene, const OrbitCamera& camera,
                                                            const RenderObjects& objects,
                                                            const RenderTargets& targets, float aspect, bool dark,
                                                            std::optional<PickRequest> pick) {
  const Mat4f view_proj = camera.view_proj(aspect);
  auto cb = std::make_shared<ViewportPaintCallback>(objects, targets);
  std::vector<InstanceRecord> records;
  std::optional<PickWindow> window;
  if (pick) window = pick->window;
  auto items = draw_items(scene, objects, targets, view_proj, window, records, cb->hover_item, cb->selection_item);
  cb->items = std::move(items);
  cb->instance_records = instance_record_bytes(records, objects.instance_stride);

  // The triad's corner.
  cb->axes_view_proj = camera.axes_gizmo_view_proj();
  cb->view_proj = view_proj;
  cb->triad = triad_rect(targets.width, targets.height);

  // Background uniforms.
  FrameCamera fc;
  fc.view_proj = view_proj;
  fc.eye = arr(camera.eye());
  fc.up = arr(camera.up());
  fc.right = arr(camera.right());
  fc.forward = arr(camera.forward());
  fc.orthographic = camera.projection == Projection::Orthographic;
  fc.aspect = aspect;
  fc.dark_mode = dark;
  cb->background = background_uniform_bytes(fc);
  cb->dark_mode = dark;
  cb->pick = std::move(pick);
  return cb;
}

void Viewport::take_in_picks() {
  if (!device_) return;
  device_->poll();
  pick_intake(scene.picks, scene.instances);
  picks_taken_ = true;
}

ViewResponse Viewport::show(PaintCallbacks& callbacks, std::span<const WheelEvent> wheel) {
  repaint_requested = false;
  ImGuiIO& io = ImGui::GetIO();

  // 1. Camera animation.
  if (camera.advance_animation(Clock::now())) repaint_requested = true;

  // 2. Pick intake: completions of earlier read-backs run during this poll. A pick that came in
  // here changes what the rest of the window shows (the status bar is laid out before the view):
  // one more frame shows it.
  if (!std::exchange(picks_taken_, false)) {
    device_->poll();
    const bool was_pending = scene.picks.pending_pick.has_value();
    pick_intake(scene.picks, scene.instances);
    if (was_pending && !scene.picks.pending_pick) repaint_requested = true;
  }

  // 3. The view takes all the space offered.
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const ImVec2 size{std::max(avail.x, 1.0f), std::max(avail.y, 1.0f)};
  const bool pressed = ImGui::InvisibleButton(
      "palvex_viewport", size,
      ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight | ImGuiButtonFlags_MouseButtonMiddle);
  ViewResponse response;
  const ImVec2 rmin = ImGui::GetItemRectMin(), rmax = ImGui::GetItemRectMax();
  response.rect = Rect{{rmin.x, rmin.y}, {rmax.x, rmax.y}};
  response.hovered = ImGui::IsItemHovered();
  response.dragged = ImGui::IsItemActive();
  // A press by the right or middle button is not a selection click, nor a left drag that ends on
  // the view; a keyboard activation is.
  response.clicked = pressed && !io.MouseReleased[ImGuiMouseButton_Right] && !io.MouseReleased[ImGuiMouseButton_Middle] &&
                     (!io.MouseReleased[ImGuiMouseButton_Left] || primary_released_as_click());
  rect = response.rect;
  const float width_pt = std::max(response.rect.width(), 1.0f), height_pt = std::max(response.rect.height(), 1.0f);
  const float aspect = width_pt / height_pt;

  // 4. Camera input.
  if (!pointer_taken) camera_input(response, wheel, aspect);

  // 5. Targets at the view's pixel size.
  const float k = io.DisplayFramebufferScale.x > 0 ? io.DisplayFramebufferScale.x : 1.0f;
  const auto [w, h] = target_size(response.rect.width(), response.rect.height(), k,
                                  device_->limits().max_texture_dimension_2d);
  if (!targets_ || targets_->width != w || targets_->height != h) {
    targets_ = create_render_targets(*device_, objects_, w, h);
  }

  // 6. This frame's camera.
  const Mat4f view_proj = camera.view_proj(aspect);
  const bool dark = is_dark_mode();

  // 7. Pick request.
  PickRequestInputs in;
  in.in_flight = scene.picks.pending_pick.has_value();
  in.instance_count = scene.instances.size();
  in.pointer_taken = pointer_taken;
  in.placement_tool = placement_tool;
  in.clicked = response.clicked;
  const Vec2f view_min = response.rect.min;
  if (response.clicked && ImGui::IsMousePosValid()) {
    in.click_texel = pointer_texel(Vec2f{io.MousePos.x, io.MousePos.y}, view_min, k, w, h);
  }
  if (response.hovered && ImGui::IsMousePosValid()) {
    in.hover_texel = pointer_texel(Vec2f{io.MousePos.x, io.MousePos.y}, view_min, k, w, h);
  }
  in.view_proj = view_proj;
  in.pick_key = scene.picks.pick_key;
  const bool had_hover = scene.picks.hovered.has_value();
  std::optional<PickRequest> pick = request_pick(scene.picks, *device_, in, w, h);
  if (pick) scene.make_pick_vertices();
  // A pick in flight, or a hover that just went away, needs a frame to show.
  if (scene.picks.pending_pick || (had_hover && !scene.picks.hovered)) repaint_requested = true;

  // 8. The model uniforms grow to hold every visible instance; the frame's paint callback.
  const auto visible = uint32_t(std::count_if(scene.instances.begin(), scene.instances.end(),
                                              [](const SceneInstance& i) { return i.visible; }));
  const uint32_t capacity = grown_capacity(objects_.instance_capacity, visible);
  if (capacity != objects_.instance_capacity) replace_model_uniforms(*device_, objects_, capacity);
  auto cb = frame_paint_callback(scene, camera, objects_, *targets_, aspect, dark, std::move(pick));
  cb->last_scene = drawn_scene_;

  // 9. The paint callback over the view.
  ImDrawList* painter = ImGui::GetWindowDrawList();
  callbacks.add(painter, PaintRect{rmin.x, rmin.y, rmax.x, rmax.y}, cb);
  last_callback_ = cb;

  // 10. Overlays, clipped to the view.
  if (!overlays.empty()) {
    painter->PushClipRect(rmin, rmax, true);
    draw_overlays(painter);
    painter->PopClipRect();
  }

  // 11. Projection label in the bottom-right corner.
  ImFont* font = mono_font ? mono_font : ImGui::GetFont();
  const char* label = camera.projection == Projection::Perspective ? "persp" : "ortho";
  const ImVec2 text = font->CalcTextSizeA(LABEL_FONT_SIZE, FLT_MAX, 0.0f, label);
  const ImU32 label_color = dark ? IM_COL32(255, 255, 255, 200) : IM_COL32(0, 0, 0, 200);
  painter->AddText(font, LABEL_FONT_SIZE,
                   ImVec2(rmax.x - PROJECTION_LABEL_MARGIN - text.x, rmax.y - PROJECTION_LABEL_MARGIN - text.y),
                   label_color, label);
  return response;
}

void Viewport::paint_polyline(ImDrawList* painter, const std::vector<Vec3>& points, Rgb8 color, float width) const {
  paint_polyline(painter, ScreenProjector(camera, rect), points, color, width);
}

void Viewport::paint_polyline(ImDrawList* painter, const ScreenProjector& project, const std::vector<Vec3>& points,
                              Rgb8 color, float width) const {
  Strokes strokes;
  strokes.polyline(project, points, color, width);
  strokes.draw(painter, ImGui::GetFont());
}

void Viewport::draw_overlays(ImDrawList* painter) const {
  ImFont* font = label_font ? label_font : ImGui::GetFont();
  const ScreenProjector project(camera, rect);
  OverlayBuffers& kept = *overlay_buffers_;
  const bool same_list = (overlays_version != 0 && overlays_version == kept.version) ||
                         same_overlays(kept.overlays, overlays);
  if (!same_list) kept.overlays = overlays;
  kept.version = overlays_version;
  if (!same_list || !kept.projector || !kept.projector->same_as(project)) kept.stroke(project);
  kept.strokes.draw(painter, font);
}

}  // namespace palvex::viewport
