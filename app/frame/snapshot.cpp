// The debug-state snapshot: collecting the record from the App, writing it as JSON, and the
// Debug menu's two actions.
#include "app/frame/snapshot.h"
#include "app/view/gizmo.h"
#include "app/view/glyphs.h"
#include "app/view/snapping.h"
#include "app/view/viewport_panel.h"

#include "app/editor/app.h"
#include "base/atomic_file.h"
#include "base/number_text.h"
#include "base/text.h"
#include "core/json.h"
#include "imgui.h"

#include <cmath>
#include <numbers>

namespace palvex {

namespace {

using viewport::OrbitCamera;
using viewport::Rect;

// Radians to degrees as the view's own f32 arithmetic does it.
constexpr float DEGREES_PER_RADIAN_F32 = static_cast<float>(DEGREES_PER_RADIAN);

// Each component is rounded on its own. The second overload takes the view's f32 vectors and
// widens to double first, so 0.1f, which is about 0.1000000015 as a double, is recorded as 0.1.
SnapshotVec3 round3(const Vec3& v) { return {snapshot_round(v[0]), snapshot_round(v[1]), snapshot_round(v[2])}; }
SnapshotVec3 round3(const viewport::Vec3f& v) { return {snapshot_round(v.x), snapshot_round(v.y), snapshot_round(v.z)}; }

// A template over the id type, so link, joint and geom ids share it. It needs an optional holding
// something with to_string(); an empty one stays none and ends up as null in the JSON.
std::optional<std::string> id_text(const auto& id) {
  if (!id) return std::nullopt;
  return id->to_string();
}

// "link l1" or "joint j2"; none for no selection.
std::optional<std::string> selection_text(const Selection& selection) {
  // Selection keeps one id field for both kinds, so kind decides which id type wraps it. A kind
  // without a case here would drop out of the switch and be reported as no selection.
  switch (selection.kind) {
    case Selection::Kind::Link: return "link " + LinkId(selection.id).to_string();
    case Selection::Kind::Joint: return "joint " + JointId(selection.id).to_string();
    case Selection::Kind::None: break;
  }
  return std::nullopt;
}

// Copies the two indices out of the hit, so the record compares by plain values and keeps no
// viewport type.
std::optional<SnapshotPick> snapshot_pick(const std::optional<viewport::PickHit>& hit) {
  if (!hit) return std::nullopt;
  return SnapshotPick{hit->instance, hit->triangle};
}

SnapshotDocument snapshot_document(const App& app) {
  const Robot& robot = app.robot;
  SnapshotDocument d;
  // Only the file name goes into the record, not the path; a document without a path leaves file
  // as none.
  if (app.path) d.file = plain_file_name(*app.path);
  d.name = robot.name;
  d.dirty = app.is_dirty();
  d.import_scale = snapshot_round(app.import_scale);
  // Built once before the loop, then asked for each link's parent joint. A link for which it has
  // none gets a null parent_joint.
  const LinkTree tree(robot);
  for (const auto& [id, link] : robot.links) {
    d.links.push_back({id.to_string(), link.name, id_text(tree.parent_joint(id)), link.visuals.size(), link.material});
  }
  for (const auto& [id, joint] : robot.joints) {
    // joint_values need not hold an entry for every joint: one that is missing is recorded at 0.0.
    // Looking it up with find keeps the App const, which operator[] could not.
    const auto q = app.joint_values.find(id);
    d.joints.push_back({id.to_string(), joint.name, to_string(joint.kind), joint.parent.to_string(),
                        joint.child.to_string(), snapshot_round(q == app.joint_values.end() ? 0.0 : q->second)});
  }
  d.selection = selection_text(app.selection);
  return d;
}

SnapshotUi snapshot_ui(const App& app) {
  SnapshotUi ui;
  ui.tool = tool_label(app.tool);
  if (app.renaming) ui.renaming = std::pair{app.renaming->first.to_string(), app.renaming->second};
  // The names are pushed in a fixed order, not in the order the windows were opened, so the same
  // open windows give equal records.
  if (app.joints_window_open) ui.windows.push_back("joints");
  if (app.materials.open) ui.windows.push_back("materials");
  // One modal at most is recorded, and the export dialog wins: with it open and an action pending,
  // modal is "export".
  if (app.export_dialog.open) {
    ui.modal = "export";
  } else if (app.pending) {
    ui.modal = "unsaved_changes";
  }
  ui.title = app.window_title();
  ui.collision_view = app.show_collision;
  return ui;
}

SnapshotInstance snapshot_instance(const App& app, const viewport::SceneInstance& instance) {
  SnapshotInstance s;
  s.id = instance.id;
  std::optional<LinkId> link = app.instance_link(instance.id);
  // instance_link is asked first. An instance it does not know may belong to a collision shape, so
  // collision_instances is searched by instance id, and the link is the first half of the matching
  // key. If neither knows it, link stays none.
  if (!link) {
    for (const auto& [key, shape] : app.collision_instances) {
      if (shape.instance == instance.id) {
        link = key.first;
        break;
      }
    }
  }
  s.link = id_text(link);
  s.geom = id_text(app.instance_geom(instance.id));
  s.visible = instance.visible;
  s.triangles = instance.mesh.triangle_count;
  // The box is copied without applying instance.model, so it does not move when the link does;
  // position below carries the placement.
  if (instance.bounds) s.bounds = std::pair{round3(instance.bounds->min), round3(instance.bounds->max)};
  // The matrix is stored column by column, so the translation is the fourth column: elements 3 * 4
  // + 0 to 3 * 4 + 2, which are 12, 13 and 14.
  s.position = {snapshot_round(instance.model[12]), snapshot_round(instance.model[13]),
                snapshot_round(instance.model[14])};
  for (size_t i = 0; i < 4; ++i) s.color[i] = snapshot_round(instance.color[i]);
  s.collision = instance.collision;
  return s;
}

}  // namespace

double snapshot_round(double x) {
  // Must come before the final comparison and the scaling, so that NaN and infinities come back
  // exactly as they were given.
  if (!std::isfinite(x)) return x;
  // For example 1.23456789 becomes 1234567.89, rounds to 1234568 and comes back as 1.234568.
  const double r = std::round(x * 1e6) / 1e6;
  // A small negative value rounds to -0.0: -0.0000002 scales to -0.2, which rounds to -0.0. That
  // equals 0.0 in the comparison, so +0.0 is returned and no sign reaches the text.
  return r == 0.0 ? 0.0 : r;
}

SnapshotMat4 round_mat4(const viewport::Mat4f& m) {
  SnapshotMat4 out{};
  // Index for index, so the storage order of the view's matrix is kept; mat4 and the reading of
  // columns rely on it.
  for (size_t i = 0; i < 16; ++i) out[i] = snapshot_round(m.m[i]);
  return out;
}

SnapshotCamera snapshot_camera(const OrbitCamera& camera, const std::optional<Rect>& rect) {
  SnapshotCamera c;
  c.eye = round3(camera.eye());
  c.target = round3(camera.target);
  c.up = round3(camera.up());
  c.distance = snapshot_round(camera.distance);
  // The product is taken in float and only then widened and rounded; doing it in double could
  // change the last recorded decimals.
  c.yaw_deg = snapshot_round(camera.yaw * DEGREES_PER_RADIAN_F32);
  c.pitch_deg = snapshot_round(camera.pitch * DEGREES_PER_RADIAN_F32);
  c.fov_y_deg = snapshot_round(camera.fov_y * DEGREES_PER_RADIAN_F32);
  c.near = snapshot_round(camera.near);
  c.far = snapshot_round(camera.far);
  c.projection = camera.projection == viewport::Projection::Orthographic ? "Orthographic" : "Perspective";
  c.animating = camera.animation.has_value();
  // The height test prevents a division by zero, and also turns away a NaN height, since that
  // comparison is false. Aspect and proj are set only in here, so they are present or absent
  // together.
  if (rect && rect->height() > 0.0f) {
    const float aspect = rect->width() / rect->height();
    c.aspect = snapshot_round(aspect);
    // Uses the aspect as computed, not the rounded one, so the matrix elements are rounded once,
    // at the end.
    c.proj = round_mat4(camera.projection_matrix(aspect));
  }
  // The view matrix needs no rectangle, so it is recorded even when proj is none.
  c.view = round_mat4(camera.view());
  return c;
}

SnapshotScreen snapshot_screen(const OrbitCamera& camera, const std::optional<Rect>& rect, const Vec3& world) {
  // project takes the unrounded point; only the resulting window position is rounded. None is
  // passed on and written as null.
  const std::optional<viewport::Vec2f> p = viewport::project(camera, rect, world);
  if (!p) return std::nullopt;
  return std::array<double, 2>{snapshot_round(p->x), snapshot_round(p->y)};
}

SnapshotGlyph snapshot_glyph(const JointGlyph& glyph, const Robot& robot, std::optional<JointId> hovered_glyph,
                             const Selection& selection, const OrbitCamera& camera, const std::optional<Rect>& rect) {
  SnapshotGlyph g;
  g.joint = glyph.joint.to_string();
  if (const auto it = robot.joints.find(glyph.joint); it != robot.joints.end()) g.name = it->second.name;
  g.kind = to_string(glyph.kind);
  g.origin = round3(glyph.frame.t);
  g.axis = round3(glyph.axis);
  g.size = snapshot_round(glyph.size);
  g.q = snapshot_round(glyph.value);
  g.screen = snapshot_screen(camera, rect, glyph.frame.t);
  // Compares an optional with a plain id: with nothing hovered the optional is empty and the
  // result is false.
  g.hovered = hovered_glyph == glyph.joint;
  // Hovering takes over from the selection. With j1 selected and j2 hovered, only j2 is active;
  // when the hover ends, j1 is active again.
  g.active = hovered_glyph ? g.hovered : selection == Selection::joint(glyph.joint);
  return g;
}

SnapshotSnap snapshot_snap(const Snap& snap, const OrbitCamera& camera, const std::optional<Rect>& rect) {
  SnapshotSnap s;
  s.kind = to_string(snap.kind);
  s.point = round3(snap.point);
  s.normal = round3(snap.normal);
  // A snap without a circle has no axis of its own, so its normal stands in and the axis key
  // always has a value.
  s.axis = round3(snap.circle ? snap.circle->axis : snap.normal);
  s.hit = round3(snap.hit);
  s.link = snap.link.to_string();
  // The three circle members are filled together or all left none. Lengths are multiplied by 1000
  // for the _mm keys, so a radius of 0.0125 is recorded as 12.5.
  if (snap.circle) {
    s.radius_mm = snapshot_round(snap.circle->radius * 1000.0);
    s.segments = snap.circle->segments;
    s.residual_mm = snapshot_round(snap.circle->residual * 1000.0);
  }
  s.readout = feature_label(snap);
  s.screen = snapshot_screen(camera, rect, snap.point);
  return s;
}

std::optional<SnapshotGizmo> snapshot_gizmo(Tool tool, const Selection& selection, const Robot& robot,
                                            const std::optional<Pose>& target_pose, bool dragging, bool captured,
                                            const OrbitCamera& camera, const std::optional<Rect>& rect) {
  if (tool != Tool::Move && tool != Tool::Rotate) return std::nullopt;
  if (!gizmo_target_of(selection, robot) || !target_pose) return std::nullopt;
  SnapshotGizmo g;
  // The dereference needs a selected link or joint, as selection_text gives none for an empty
  // selection. The gizmo_target_of check above is what it relies on, so it has to stay first.
  g.target = *selection_text(selection);
  // Only Move and Rotate get past the first check, so whatever is not Move here is Rotate.
  g.mode = tool == Tool::Move ? "translate" : "rotate";
  g.origin = round3(target_pose->t);
  g.screen = snapshot_screen(camera, rect, target_pose->t);
  g.dragging = dragging;
  g.captured = captured;
  return g;
}

// ---- writing ----

namespace {

// The JSON writer, refusing texts that are not UTF-8: the first such text gives the error.
class SnapshotWriter {
 public:
  explicit SnapshotWriter(std::string& out) : w_(out) {}

  const std::optional<std::string>& error() const { return error_; }

  void begin_object() { w_.begin_object(); }
  void end_object() { w_.end_object(); }
  void begin_array() { w_.begin_array(); }
  void end_array() { w_.end_array(); }
  void key(std::string_view k) { w_.key(k); }
  void null() { w_.null(); }
  void boolean(bool b) { w_.boolean(b); }
  void integer(uint64_t v) { w_.integer(v); }
  void number(double v) { w_.number(v); }
  // Only the first bad text is kept as the error. The text is still passed to the writer, so every
  // key gets its value and the nesting stays balanced; write_snapshot_json looks at the error
  // once, at the end, and drops the output.
  void text(std::string_view s) {
    if (!error_ && !is_valid_utf8(s)) error_ = "a text of the snapshot is not valid UTF-8: " + debug_quoted(s);
    w_.string(s);
  }
  template <size_t N>
  void numbers(const std::array<double, N>& v) {
    w_.begin_array();
    for (double x : v) w_.number(x);
    w_.end_array();
  }
  // An absent value is written as null and its key stays, so the set of keys does not depend on
  // which values are present.
  void number_or_null(const std::optional<double>& v) { v ? number(*v) : null(); }
  void text_or_null(const std::optional<std::string>& s) { s ? text(*s) : null(); }
  void screen(const SnapshotScreen& s) { s ? numbers(*s) : null(); }

  // One member of an object: the key and its value.
  void member(std::string_view k, const std::string& v) { key(k); text(v); }
  void member(std::string_view k, const std::optional<std::string>& v) { key(k); text_or_null(v); }
  void member(std::string_view k, double v) { key(k); number(v); }
  void member(std::string_view k, const std::optional<double>& v) { key(k); number_or_null(v); }
  // Strings must reach member as std::string: a bare char pointer would convert to bool more
  // readily than to a string and be written as true.
  void member(std::string_view k, bool v) { key(k); boolean(v); }
  void member(std::string_view k, uint64_t v) { key(k); integer(v); }
  template <size_t N>
  void member(std::string_view k, const std::array<double, N>& v) {
    key(k);
    numbers(v);
  }
  // Has its own name because the array overload of member cannot deduce N from an optional array.
  void screen_member(std::string_view k, const SnapshotScreen& v) { key(k); screen(v); }
  // Writes four arrays of four, one for each column and not each row: c = 3 takes elements 12 to
  // 15, so the translation shows in the last array.
  void mat4(const SnapshotMat4& m) {
    w_.begin_array();
    for (size_t c = 0; c < 4; ++c) numbers(std::array<double, 4>{m[4 * c], m[4 * c + 1], m[4 * c + 2], m[4 * c + 3]});
    w_.end_array();
  }
  void pick(const std::optional<SnapshotPick>& p) {
    if (!p) return null();
    w_.begin_object();
    w_.key("instance");
    w_.integer(uint64_t{p->instance});
    w_.key("triangle");
    w_.integer(uint64_t{p->triangle});
    w_.end_object();
  }

 private:
  JsonWriter w_;
  std::optional<std::string> error_;
};

// In this and the other write functions the order of the calls is the order of the keys in the
// text.
void write_camera(SnapshotWriter& w, const SnapshotCamera& c) {
  w.begin_object();
  w.member("eye", c.eye);
  w.member("target", c.target);
  w.member("up", c.up);
  w.member("distance", c.distance);
  w.member("yaw_deg", c.yaw_deg);
  w.member("pitch_deg", c.pitch_deg);
  w.member("fov_y_deg", c.fov_y_deg);
  w.member("near", c.near);
  w.member("far", c.far);
  w.member("projection", c.projection);
  w.member("animating", c.animating);
  w.member("aspect", c.aspect);
  w.key("view");
  w.mat4(c.view);
  w.key("proj");
  c.proj ? w.mat4(*c.proj) : w.null();
  w.end_object();
}

void write_document(SnapshotWriter& w, const SnapshotDocument& d) {
  w.begin_object();
  w.member("file", d.file);
  w.member("name", d.name);
  w.member("dirty", d.dirty);
  w.member("import_scale", d.import_scale);
  w.key("links");
  w.begin_array();
  for (const SnapshotLink& l : d.links) {
    w.begin_object();
    w.member("id", l.id);
    w.member("name", l.name);
    w.member("parent_joint", l.parent_joint);
    w.member("geoms", l.geoms);
    w.member("material", l.material);
    w.end_object();
  }
  w.end_array();
  w.key("joints");
  w.begin_array();
  for (const SnapshotJoint& j : d.joints) {
    w.begin_object();
    w.member("id", j.id);
    w.member("name", j.name);
    w.member("kind", j.kind);
    w.member("parent", j.parent);
    w.member("child", j.child);
    w.member("q", j.q);
    w.end_object();
  }
  w.end_array();
  w.member("selection", d.selection);
  w.end_object();
}

void write_ui(SnapshotWriter& w, const SnapshotUi& ui) {
  w.begin_object();
  w.member("tool", ui.tool);
  w.key("renaming");
  // Written as a pair in an array, the link id first and the edited text second.
  if (ui.renaming) {
    w.begin_array();
    w.text(ui.renaming->first);
    w.text(ui.renaming->second);
    w.end_array();
  } else {
    w.null();
  }
  w.key("windows");
  w.begin_array();
  for (const std::string& name : ui.windows) w.text(name);
  w.end_array();
  w.member("modal", ui.modal);
  w.member("title", ui.title);
  w.member("collision_view", ui.collision_view);
  w.end_object();
}

void write_instance(SnapshotWriter& w, const SnapshotInstance& i) {
  w.begin_object();
  w.member("id", i.id);
  w.member("link", i.link);
  w.member("geom", i.geom);
  w.member("visible", i.visible);
  w.member("triangles", i.triangles);
  w.key("bounds");
  // Two nested arrays, the minimum corner and then the maximum one.
  if (i.bounds) {
    w.begin_array();
    w.numbers(i.bounds->first);
    w.numbers(i.bounds->second);
    w.end_array();
  } else {
    w.null();
  }
  w.member("position", i.position);
  w.member("color", i.color);
  w.member("collision", i.collision);
  w.end_object();
}

void write_gizmo(SnapshotWriter& w, const SnapshotGizmo& g) {
  w.begin_object();
  w.member("target", g.target);
  w.member("mode", g.mode);
  w.member("origin", g.origin);
  w.screen_member("screen", g.screen);
  w.member("dragging", g.dragging);
  w.member("captured", g.captured);
  w.end_object();
}

void write_glyph(SnapshotWriter& w, const SnapshotGlyph& g) {
  w.begin_object();
  w.member("joint", g.joint);
  w.member("name", g.name);
  w.member("kind", g.kind);
  w.member("origin", g.origin);
  w.member("axis", g.axis);
  w.member("size", g.size);
  w.member("q", g.q);
  w.screen_member("screen", g.screen);
  w.member("active", g.active);
  w.member("hovered", g.hovered);
  w.end_object();
}

void write_snap(SnapshotWriter& w, const SnapshotSnap& s) {
  w.begin_object();
  w.member("kind", s.kind);
  w.member("point", s.point);
  w.member("normal", s.normal);
  w.member("axis", s.axis);
  w.member("hit", s.hit);
  w.member("link", s.link);
  w.member("radius_mm", s.radius_mm);
  w.key("segments");
  // Written by hand because member would take an optional integer as an optional double and write
  // it through number instead of integer.
  s.segments ? w.integer(*s.segments) : w.null();
  w.member("residual_mm", s.residual_mm);
  w.member("readout", s.readout);
  w.screen_member("screen", s.screen);
  w.end_object();
}

}  // namespace

Result<std::string, std::string> write_snapshot_json(const DebugSnapshot& s) {
  std::string out;
  SnapshotWriter w(out);
  w.begin_object();
  w.key("camera");
  write_camera(w, s.camera);
  w.key("document");
  write_document(w, s.document);
  w.key("ui");
  write_ui(w, s.ui);
  w.key("instances");
  w.begin_array();
  for (const SnapshotInstance& i : s.instances) write_instance(w, i);
  w.end_array();
  w.key("selection");
  w.begin_object();
  w.key("hovered");
  w.pick(s.selection.hovered);
  w.key("selected");
  w.pick(s.selection.selected);
  w.end_object();
  w.key("gizmo");
  s.gizmo ? write_gizmo(w, *s.gizmo) : w.null();
  w.key("glyphs");
  w.begin_array();
  for (const SnapshotGlyph& g : s.glyphs) write_glyph(w, g);
  w.end_array();
  w.key("snap");
  s.snap ? write_snap(w, *s.snap) : w.null();
  w.member("status", s.status);
  w.key("viewport_rect");
  s.viewport_rect ? w.numbers(*s.viewport_rect) : w.null();
  // Unlike the other optional members, timing leaves out its key altogether when it is none.
  if (s.timing) {
    w.key("timing");
    w.begin_object();
    w.member("first_frame_ms", s.timing->first_frame_ms);
    w.member("frame_dt", s.timing->frame_dt);
    w.end_object();
  }
  w.end_object();
  // Checked after the whole record is written, so one test covers every text in it; on an error
  // the finished string is discarded.
  if (w.error()) return err(*w.error());
  return out;
}

// json_quote adds the surrounding quotes and the escapes, so a message that itself contains quotes
// still gives valid JSON.
std::string snapshot_error_json(const std::string& message) { return "{\"error\": " + json_quote(message) + "}"; }

DebugSnapshot App::debug_snapshot() const {
  const OrbitCamera& camera = viewport.camera;
  const std::optional<Rect>& rect = viewport.rect;
  DebugSnapshot s;
  s.camera = snapshot_camera(camera, rect);
  s.document = snapshot_document(*this);
  s.ui = snapshot_ui(*this);
  for (const viewport::SceneInstance& instance : viewport.scene.instances) {
    s.instances.push_back(snapshot_instance(*this, instance));
  }
  s.selection = {snapshot_pick(viewport.scene.picks.hovered), snapshot_pick(viewport.scene.picks.selected)};
  // The target is resolved first because the pose is asked for by target. snapshot_gizmo then
  // applies its own test of the tool, so a selected link with another tool active still gives no
  // gizmo entry.
  if (const std::optional<GizmoTarget> target = gizmo_target_of(selection, robot)) {
    s.gizmo = snapshot_gizmo(tool, selection, robot, gizmo_target_pose(*target), gizmo_drag.has_value(),
                             gizmo_captured, camera, rect);
  }
  for (const JointGlyph& glyph : joint_glyphs()) {
    s.glyphs.push_back(snapshot_glyph(glyph, robot, hovered_glyph, selection, camera, rect));
  }
  if (snap) s.snap = snapshot_snap(*snap, camera, rect);
  s.status = status;
  if (rect) {
    s.viewport_rect = SnapshotVec4{snapshot_round(rect->min.x), snapshot_round(rect->min.y),
                                   snapshot_round(rect->max.x), snapshot_round(rect->max.y)};
  }
  // Timings differ from frame to frame, so they are recorded only while the frame time is shown;
  // otherwise they would make snapshots of the same state unequal. A time not yet measured stays
  // none inside the entry and is written as null.
  if (show_frame_time) {
    SnapshotTiming timing;
    if (first_frame_ms) timing.first_frame_ms = snapshot_round(*first_frame_ms);
    if (frame_dt) timing.frame_dt = snapshot_round(*frame_dt);
    s.timing = timing;
  }
  return s;
}

// Gives a text in both cases: when the record cannot be written, copy_debug_state and
// save_debug_state receive the error object as their text.
std::string App::debug_snapshot_json() const {
  Result<std::string, std::string> text = write_snapshot_json(debug_snapshot());
  if (!text.ok()) return snapshot_error_json(text.error());
  return std::move(text).value();
}

std::string clipboard_too_large_text(size_t bytes) {
  // Megabytes of 10^6 bytes with one decimal, as file sizes are usually shown.
  return "debug state is too large for the clipboard (" + fixed_number(double(bytes) / 1e6, 1) +
         " MB); use Save state (JSON)\u2026";
}

void copy_debug_state(App& app) {
  const std::string text = app.debug_snapshot_json();
  // The X clipboard hands a text over in one request, and the server refuses a long one by
  // ending the program; a text that long goes to a file instead.
  if (text.size() > CLIPBOARD_LIMIT_BYTES) {
    // The limit is 4 << 20 = 4194304 bytes, and a text of exactly that size is still copied. One
    // byte more is reported as 4.2 MB, since the message counts in 10^6 bytes. Returning here
    // leaves the clipboard as it was.
    app.status = clipboard_too_large_text(text.size());
    return;
  }
  ImGui::SetClipboardText(text.c_str());
  app.status = "debug state copied";
}

void save_debug_state(App& app) {
  const std::optional<std::filesystem::path> path =
      app.dialogs->save_file({DEBUG_STATE_FILTER}, DEBUG_STATE_FILE_NAME, std::nullopt);
  // Leaves before the snapshot is collected, so cancelling also keeps the previous status line.
  if (!path) return;
  // Taken after the dialog has closed, so it shows the state the user came back to.
  const std::string text = app.debug_snapshot_json();
  const Result<Unit, OsError> written = write_file_directly(*path, text);
  if (written.ok()) {
    app.status = "debug state written to " + path_display(*path);
  } else {
    app.status = "could not write debug state: " + written.error().to_string();
  }
}

}  // namespace palvex
