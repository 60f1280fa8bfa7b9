// Joint glyphs: building them from the document, their pointer test and their overlays.
#include "app/view/glyphs.h"

#include "app/editor/app.h"
#include "app/view/viewport_panel.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <numbers>

namespace palvex {

namespace {

// Below this a box or sphere is too small to scale a glyph by.
constexpr double MIN_GLYPH_SIZE = 1e-9;

Vec3 axpy(const Vec3& o, const Vec3& d, double k) { return add(o, scale(d, k)); }

// Half the diagonal of the joined world boxes of the child link's instances; none without any.
std::optional<double> child_half_diagonal(const App& app, LinkId child) {
  // Left empty until the first box is found, so an origin-sized starting box never stretches the
  // result.
  std::optional<Aabb> joined;
  // The keys sort by link and then by geometry, so the walk starts at the child's first entry and
  // stops at the first key of another link.
  for (auto it = app.visual_instances.lower_bound({child, GeomId(0)});
       it != app.visual_instances.end() && it->first.first == child; ++it) {
    const viewport::SceneInstance* instance = app.viewport.scene.find(it->second);
    // An entry without a scene instance, or whose instance has no bounds, is passed over; the
    // remaining boxes still count.
    if (!instance || !instance->bounds) continue;
    const Aabb box = instance->bounds->transformed(instance->model);
    if (!joined) {
      joined = box;
      continue;
    }
    for (int k = 0; k < 3; ++k) {
      joined->min[k] = std::min(joined->min[k], box.min[k]);
      joined->max[k] = std::max(joined->max[k], box.max[k]);
    }
  }
  if (!joined) return std::nullopt;
  // Joined extents of 0.3, 0.4 and 1.2 have a diagonal of 1.3 and give 0.65.
  return length(sub(joined->max, joined->min)) / 2;
}

// Tries the child link's own extent, then the radius of the whole scene's bounding sphere, then
// 1.0, so a joint whose child has no geometry still gets a visible glyph. The comparisons with
// MIN_GLYPH_SIZE also turn down a NaN extent.
double glyph_size(const App& app, LinkId child) {
  if (const auto half = child_half_diagonal(app, child); half && *half > MIN_GLYPH_SIZE) return *half;
  if (const auto sphere = app.viewport.scene.bounding_sphere(); sphere && sphere->radius > MIN_GLYPH_SIZE) {
    return sphere->radius;
  }
  return 1.0;
}

viewport::overlay::Segment segment(viewport::Rgb8 color, float width, const Vec3& a, const Vec3& b) {
  return viewport::overlay::Segment{color, width, a, b};
}

float distance(viewport::Vec2f a, viewport::Vec2f b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Compares representations, not values: a NaN equals itself, so it does not make the cache stale
// on every call, while 0.0 and -0.0 differ, which costs one needless remake at most.
bool same_bits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

template <size_t N>
bool same_bits(const std::array<double, N>& a, const std::array<double, N>& b) {
  return std::memcmp(a.data(), b.data(), sizeof(a)) == 0;
}

std::pair<uint32_t, uint32_t> selection_key(const Selection& s) { return {uint32_t(s.kind), s.id}; }

// Flattens the part of a joint that decides its frame and axis into ten numbers for the bitwise
// comparison. If joint_glyph_next comes to read more of the joint, that must be kept here or in
// JointInputs too, or old glyphs would pass as current.
std::array<double, 10> joint_placement(const Joint& j) {
  const Pose& o = j.origin;
  return {o.t[0], o.t[1], o.t[2], o.r[0], o.r[1], o.r[2], o.r[3], j.axis[0], j.axis[1], j.axis[2]};
}

std::optional<std::array<double, 2>> joint_limits(const Joint& j) {
  if (!j.limits) return std::nullopt;
  return std::array<double, 2>{j.limits->lower, j.limits->upper};
}

}  // namespace

std::optional<JointGlyph> joint_glyph_next(const App& app, const LinkPoses& poses, JointId id, const Joint& joint) {
  // This makes the result depend on the selection, which is why GlyphCache keeps a selection key
  // among its inputs.
  if (joint.kind == JointKind::Fixed && app.selection != Selection::joint(id)) return std::nullopt;
  const auto parent = poses.find(joint.parent);
  if (parent == poses.end()) return std::nullopt;
  JointGlyph glyph;
  glyph.joint = id;
  glyph.kind = joint.kind;
  // The joint's own value is not applied here: the frame is that of the joint at zero, and
  // glyph_overlays shows the value by turning the needle or shifting the mark.
  glyph.frame = Pose::compose(parent->second, joint.origin);
  // The document gives the axis in joint coordinates; from here on it is a unit vector in world
  // coordinates.
  glyph.axis = normalize_or_zero(quat_rotate(glyph.frame.r, joint.axis));
  if (glyph.axis == Vec3{0.0, 0.0, 0.0}) return std::nullopt;
  glyph.size = glyph_size(app, joint.child);
  if (const auto value = app.joint_values.find(id); value != app.joint_values.end()) glyph.value = value->second;
  if (joint.limits) glyph.limits = std::make_pair(joint.limits->lower, joint.limits->upper);
  return glyph;
}

// Solves the forward kinematics once and shares the poses among the joints. The glyphs keep the
// order of robot.joints, on which the tie rule of nearest_glyph_hit rests.
std::vector<JointGlyph> App::joint_glyphs() const {
  const LinkPoses poses = forward_kinematics(robot, joint_values);
  std::vector<JointGlyph> glyphs;
  for (const auto& [id, joint] : robot.joints) {
    if (auto glyph = joint_glyph_next(*this, poses, id, joint)) glyphs.push_back(*glyph);
  }
  return glyphs;
}

const std::vector<JointGlyph>& GlyphCache::glyphs(const App& app) {
  if (!current(app)) {
    glyphs_ = app.joint_glyphs();
    // The overlays are derived from the glyphs, so they must go as well; otherwise overlays()
    // would return the old drawing whenever the highlight had not changed.
    overlays_highlight_.reset();
    remember(app);
  }
  return glyphs_;
}

// Draws from glyphs_ as it stands and checks no document state, so glyphs() has to be called first
// in a frame to bring it up to date.
const std::vector<viewport::Overlay>& GlyphCache::overlays(std::optional<JointId> highlighted) {
  // Two levels of optional: the outer one tells whether a list has been made, the inner one which
  // joint it highlights. A list made with nothing highlighted is thus still reused.
  if (!overlays_highlight_ || *overlays_highlight_ != highlighted) {
    overlays_.clear();
    for (const JointGlyph& glyph : glyphs_) glyph_overlays(glyph, highlighted == glyph.joint, overlays_);
    overlays_highlight_ = highlighted;
    // Counted across every cache, so that a cache made afresh never repeats a count.
    static uint64_t makings = 0;
    overlays_made_ = ++makings;
  }
  return overlays_;
}

// Compares every kept input with the app's present state, cheapest checks first. The camera is not
// among them, because glyphs are made in world coordinates and orbiting the view leaves them
// valid.
bool GlyphCache::current(const App& app) const {
  if (!made_ || root_ != app.robot.root || selection_ != selection_key(app.selection)) return false;
  const std::vector<viewport::SceneInstance>& instances = app.viewport.scene.instances;
  // The walks below step through the kept and the present containers together and test only one
  // end, so the counts must agree before they start.
  if (joints_.size() != app.robot.joints.size() || joint_values_.size() != app.joint_values.size() ||
      visual_instances_.size() != app.visual_instances.size() || instances_.size() != instances.size()) {
    return false;
  }
  auto joint = joints_.begin();
  for (const auto& [id, j] : app.robot.joints) {
    if (joint->id != id || joint->kind != j.kind || joint->parent != j.parent || joint->child != j.child ||
        !same_bits(joint->placement, joint_placement(j))) {
      return false;
    }
    const auto limits = joint_limits(j);
    // The presence check comes first, so both sides hold limits by the time they are dereferenced.
    if (joint->limits.has_value() != limits.has_value() || (limits && !same_bits(*joint->limits, *limits))) return false;
    ++joint;
  }
  auto value = joint_values_.begin();
  for (const auto& [id, v] : app.joint_values) {
    if (value->first != id || !same_bits(value->second, v)) return false;
    ++value;
  }
  if (!std::equal(visual_instances_.begin(), visual_instances_.end(), app.visual_instances.begin(),
                  [](const auto& kept, const auto& now) { return kept.first == now.first && kept.second == now.second; })) {
    return false;
  }
  // Instances are matched by position, so a mere change of their order also counts as a
  // difference.
  for (size_t i = 0; i < instances.size(); ++i) {
    const Instance& kept = instances_[i];
    const viewport::SceneInstance& now = instances[i];
    if (kept.id != now.id || kept.visible != now.visible || !same_bits(kept.model, now.model)) return false;
    if (kept.bounds.has_value() != now.bounds.has_value()) return false;
    if (kept.bounds && !(same_bits(kept.bounds->min, now.bounds->min) && same_bits(kept.bounds->max, now.bounds->max))) {
      return false;
    }
  }
  return true;
}

// The counterpart of current(): an input compared there must be stored here and the other way
// round. It runs after the glyphs are made, so the record describes the state they came from.
void GlyphCache::remember(const App& app) {
  made_ = true;
  root_ = app.robot.root;
  joints_.clear();
  for (const auto& [id, j] : app.robot.joints) {
    joints_.push_back(JointInputs{id, j.kind, j.parent, j.child, joint_placement(j), joint_limits(j)});
  }
  selection_ = selection_key(app.selection);
  joint_values_.assign(app.joint_values.begin(), app.joint_values.end());
  visual_instances_.assign(app.visual_instances.begin(), app.visual_instances.end());
  instances_.clear();
  for (const viewport::SceneInstance& i : app.viewport.scene.instances) {
    instances_.push_back(Instance{i.id, i.visible, i.bounds, i.model});
  }
}

Vec3 rotated_perpendicular_axis(const JointGlyph& glyph) {
  // Turns the world axis back into joint coordinates, where the reference directions Z and X are
  // plain unit vectors.
  const Vec3 r = quat_rotate(quat_conjugate(glyph.frame.r), glyph.axis);
  Vec3 f{0.0, 0.0, 1.0};
  const Vec3 c = cross(r, f);
  // The squared length of the cross product is the squared sine of the angle, so 1e-12 means
  // within about 1e-6 rad of Z in either direction. There the projection below would leave almost
  // nothing to normalise.
  if (dot(c, c) < 1e-12) f = {1.0, 0.0, 0.0};
  // Takes away the part of the reference along the axis. For the axis (0, 0.6, 0.8) that leaves
  // (0, -0.48, 0.36), which normalises to (0, -0.8, 0.6).
  const Vec3 u = normalize_or_zero(sub(f, scale(r, dot(f, r))));
  return normalize_or_zero(quat_rotate(glyph.frame.r, u));
}

std::optional<std::pair<float, JointId>> glyph_axis_hit(const App& app, const JointGlyph& glyph,
                                                        viewport::Vec2f pointer) {
  const std::optional<viewport::Rect>& rect = app.viewport.rect;
  if (!rect) return std::nullopt;
  const Vec3& o = glyph.frame.t;
  // A glyph of size 0.2 reaches 0.23 to each side of the origin, the same line that glyph_overlays
  // draws.
  const double half = glyph.size * GLYPH_AXIS_HALF_LENGTH;
  // Both ends must project: a line reaching behind the eye is not hoverable at all.
  const auto a = viewport::project(app.viewport.camera, rect, axpy(o, glyph.axis, -half));
  const auto b = viewport::project(app.viewport.camera, rect, axpy(o, glyph.axis, half));
  if (!a || !b) return std::nullopt;
  const viewport::Vec2f ab = *b - *a;
  const float len_sq = ab.x * ab.x + ab.y * ab.y;
  float d = 0;
  // An axis seen end-on projects to nearly one point; dividing by its length would blow up, so the
  // distance to that point serves instead.
  if (len_sq <= FLT_EPSILON) {
    d = distance(pointer, *a);
  } else {
    const viewport::Vec2f ap = pointer - *a;
    // Clamping keeps the nearest point on the drawn segment: a pointer beyond an end is measured
    // to that end, not to the line's extension.
    const float t = std::clamp((ap.x * ab.x + ap.y * ab.y) / len_sq, 0.0f, 1.0f);
    d = distance(pointer, viewport::Vec2f{a->x + ab.x * t, a->y + ab.y * t});
  }
  // Written as a negation so that a NaN distance is no hit either.
  if (!(d <= GLYPH_HIT_DISTANCE)) return std::nullopt;
  return std::make_pair(d, glyph.joint);
}

std::optional<JointId> nearest_glyph_hit(const App& app, const std::vector<JointGlyph>& glyphs,
                                         viewport::Vec2f pointer) {
  std::optional<std::pair<float, JointId>> best;
  for (const JointGlyph& glyph : glyphs) {
    const auto hit = glyph_axis_hit(app, glyph, pointer);
    // Strictly nearer only: on a tie the earlier glyph, the lower joint id, stays.
    if (hit && (!best || hit->first < best->first)) best = hit;
  }
  if (!best) return std::nullopt;
  return best->second;
}

std::optional<JointId> highlighted_glyph(const App& app) {
  if (app.hovered_glyph) return app.hovered_glyph;
  if (app.selection.kind == Selection::Kind::Joint) return JointId(app.selection.id);
  return std::nullopt;
}

void glyph_overlays(const JointGlyph& glyph, bool highlighted, std::vector<viewport::Overlay>& out) {
  const viewport::Rgb8 c = highlighted ? GLYPH_HIGHLIGHT_COLOR : GLYPH_COLOR;
  const float w = highlighted ? GLYPH_HIGHLIGHT_LINE_WIDTH : GLYPH_LINE_WIDTH;
  const float dot_radius = highlighted ? GLYPH_HIGHLIGHT_DOT_RADIUS : GLYPH_DOT_RADIUS;
  const Vec3& o = glyph.frame.t;
  const double s = glyph.size;

  const double half = s * GLYPH_AXIS_HALF_LENGTH;
  out.push_back(segment(c, w, axpy(o, glyph.axis, -half), axpy(o, glyph.axis, half)));
  out.push_back(viewport::overlay::Dot{dot_radius, c, o});
  const Vec3 units[3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
  const viewport::Rgb8 axis_colors[3] = {FRAME_X_COLOR, FRAME_Y_COLOR, FRAME_Z_COLOR};
  for (int k = 0; k < 3; ++k) {
    // The frame's axes are 0.4 sizes long, well short of the 1.15 of the joint axis, so both stay
    // readable when they coincide.
    out.push_back(segment(axis_colors[k], w, o, axpy(o, quat_rotate(glyph.frame.r, units[k]), s * 0.4)));
  }

  switch (glyph.kind) {
    case JointKind::Revolute:
    case JointKind::Continuous: {
      const Vec3 p = rotated_perpendicular_axis(glyph);
      // Starts out as a full turn, which is what a joint without limits keeps.
      viewport::overlay::Arc arc{c, w, o, glyph.axis, p, s * 0.6, 2 * std::numbers::pi};
      if (glyph.limits) {
        // The arc begins at the lower limit and sweeps up to the upper one: limits of -0.5 and 1.0
        // rad start it 0.5 rad before the zero direction with a sweep of 1.5.
        arc.start = quat_rotate(axis_angle(glyph.axis, glyph.limits->first), p);
        // A range beyond one turn looks the same as one turn; drawn whole it would only cost
        // points (tens of thousands at a range of ±1e4 rad).
        arc.sweep = std::clamp(glyph.limits->second - glyph.limits->first, -2 * std::numbers::pi, 2 * std::numbers::pi);
      }
      out.push_back(arc);
      // The needle reaches past the arc's radius of 0.6 sizes. The value is not clamped, so one
      // outside the limits shows beside the arc.
      out.push_back(segment(GLYPH_VALUE_COLOR, w, o, axpy(o, quat_rotate(axis_angle(glyph.axis, glyph.value), p), s * 0.75)));
      break;
    }
    case JointKind::Prismatic: {
      // Shifts the rail sideways, clear of the axis line. The vector keeps its length of 0.3
      // sizes, and the marks below are fractions of it: at size 1 the end marks extend 0.12 to
      // each side and the value mark 0.21.
      const Vec3 t = scale(rotated_perpendicular_axis(glyph), s * 0.3);
      // Without limits the rail shrinks to a point and both end marks fall together at zero.
      const auto [lo, hi] = glyph.limits.value_or(std::make_pair(0.0, 0.0));
      const Vec3 rail_o = add(o, t);
      // Limits and value are distances in world units and are not scaled by the glyph's size, so
      // the rail shows the true travel.
      const Vec3 lo_end = axpy(rail_o, glyph.axis, lo);
      const Vec3 hi_end = axpy(rail_o, glyph.axis, hi);
      out.push_back(segment(c, w, lo_end, hi_end));
      for (const Vec3& e : {lo_end, hi_end}) out.push_back(segment(c, w, axpy(e, t, -0.4), axpy(e, t, 0.4)));
      const Vec3 m = axpy(rail_o, glyph.axis, glyph.value);
      out.push_back(segment(GLYPH_VALUE_COLOR, w, axpy(m, t, -0.7), axpy(m, t, 0.7)));
      break;
    }
    case JointKind::Fixed:
      break;
  }
}

}  // namespace palvex
