// Feature snapping.
#include "app/view/snapping.h"

#include "app/view/align.h"
#include "app/editor/app.h"
#include "base/number_text.h"
#include "imgui.h"

#include <charconv>
#include <cmath>
#include <numbers>

namespace palvex {
namespace {

// Relative and absolute slack of the "not behind the surface" test, so that a box corner lying
// on the picked face itself still counts after rounding.
constexpr double BOX_DEPTH_RELATIVE = 1.000000001;
// The relative slack fades as the depth nears zero, and this one takes over there. At depth 1 the
// two add up to 2e-9.
constexpr double BOX_DEPTH_ABSOLUTE = 1e-9;
// Below this |n · d| the ray runs along the triangle's plane.
constexpr double PLANE_PARALLEL_LIMIT = 1e-12;

constexpr viewport::ScreenPoint LABEL_OFFSET{10.0f, -6.0f};

// The point mapped by a column-major 4×4 matrix, without a perspective divide.
Vec3 map_point(const Mat4& m, const Vec3& p) {
  // Elements 12 to 14 hold the translation; the bottom row is ignored, so the matrix must be
  // affine.
  return {m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12], m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13],
          m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14]};
}

// The direction mapped by the matrix's linear part.
Vec3 map_direction(const Mat4& m, const Vec3& v) {
  // The translation is left out and the length is not restored; callers that need a unit vector
  // normalise the result themselves.
  return {m[0] * v[0] + m[4] * v[1] + m[8] * v[2], m[1] * v[0] + m[5] * v[1] + m[9] * v[2],
          m[2] * v[0] + m[6] * v[1] + m[10] * v[2]};
}

// The inverse of an affine matrix; none when its linear part is singular or not finite.
std::optional<Mat4> affine_inverse(const Mat4& m) {
  // The letters name the 3×3 part row by row, while the matrix stores it column by column.
  const double a = m[0], b = m[4], c = m[8];
  const double d = m[1], e = m[5], f = m[9];
  const double g = m[2], h = m[6], i = m[10];
  const double co00 = e * i - f * h, co01 = f * g - d * i, co02 = d * h - e * g;
  const double det = a * co00 + b * co01 + c * co02;
  // A NaN or infinite determinant is refused along with zero, since its reciprocal would spoil
  // every element.
  if (!std::isfinite(det) || det == 0.0) return std::nullopt;
  const double s = 1.0 / det;
  // Row-major inverse of the 3×3 part (adjugate over the determinant).
  const double r00 = co00 * s, r01 = (c * h - b * i) * s, r02 = (b * f - c * e) * s;
  const double r10 = co01 * s, r11 = (a * i - c * g) * s, r12 = (c * d - a * f) * s;
  const double r20 = co02 * s, r21 = (b * g - a * h) * s, r22 = (a * e - b * d) * s;
  const double tx = m[12], ty = m[13], tz = m[14];
  // Written column by column again, hence r00, r10, r20 first.
  Mat4 out{r00, r10, r20, 0, r01, r11, r21, 0, r02, r12, r22, 0, 0, 0, 0, 1};
  // The inverse translation is the old one negated and passed through the inverse linear part: a
  // pure shift by (1, 2, 3) becomes (-1, -2, -3).
  out[12] = -(r00 * tx + r01 * ty + r02 * tz);
  out[13] = -(r10 * tx + r11 * ty + r12 * tz);
  out[14] = -(r20 * tx + r21 * ty + r22 * tz);
  return out;
}

bool inside(const viewport::Rect& r, viewport::Vec2f p) {
  return p.x >= r.min.x && p.x <= r.max.x && p.y >= r.min.y && p.y <= r.max.y;
}

std::string integer_text(uint64_t v) {
  // The longest 64-bit value has 20 digits, so the conversion cannot run out of room. to_chars
  // writes no terminator, which is why the string is built from the range.
  char buf[24];
  const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  return std::string(buf, end);
}

// The snap of the frame, or none when a precondition or lookup fails.
std::optional<Snap> find_snap(App& app, const SnapInput& input) {
  // While any of these holds a click is not meant for the geometry, so there is no snap, and
  // snap_search then drops the cached circle too.
  if (app.gizmo_captured || app.pending || app.export_dialog.open || !input.view_hovered) return std::nullopt;
  const std::optional<viewport::PickHit> pick = app.viewport.scene.picks.hovered;
  if (!pick || !input.pointer) return std::nullopt;
  const viewport::Vec2f pointer = *input.pointer;
  // Over the tool strip the pointer is on a control, so whatever geometry lies beneath it must not
  // snap.
  if (app.tool_strip_rect && inside(*app.tool_strip_rect, pointer)) return std::nullopt;

  // Only visual geometry of a link snaps: collision shapes have no entry in visual_instances.
  const uint32_t instance_id = pick->instance;
  const uint32_t k = pick->triangle;
  const std::optional<LinkId> link = app.instance_link(instance_id);
  const std::optional<GeomId> geom_id = app.instance_geom(instance_id);
  if (!link || !geom_id) return std::nullopt;
  const auto link_it = app.robot.links.find(*link);
  if (link_it == app.robot.links.end()) return std::nullopt;
  const Geom* geom = nullptr;
  for (const Geom& g : link_it->second.visuals) {
    if (g.id == *geom_id) geom = &g;
  }
  if (!geom) return std::nullopt;
  const MeshId mesh_id = geom->mesh;

  const viewport::SceneInstance* instance = app.viewport.scene.find(instance_id);
  if (!instance) return std::nullopt;
  // Matrix and bounds are copied, so nothing below reads through the instance pointer.
  const Mat4 model = instance->model;
  const std::optional<Aabb> bounds = instance->bounds;

  const std::optional<Ray> world_ray = app.viewport.pick_ray(pointer);
  if (!world_ray) return std::nullopt;

  // A stale pick (its slot now holds a smaller mesh) names a triangle beyond the mesh.
  MeshCacheEntry* entry = app.mesh_cache_entry(mesh_id);
  if (!entry || !entry->transformed || entry->transformed->triangle_count() <= k) return std::nullopt;
  const std::optional<Mat4> inverse = affine_inverse(model);
  if (!inverse) return std::nullopt;
  // The mapped direction is not renormalised, so a parameter t means the same point on the local
  // ray and on the world ray, even if the model scales.
  const Ray local_ray{map_point(*inverse, world_ray->origin), map_direction(*inverse, world_ray->direction)};

  // The GPU pick and the exact test can disagree at edges: the triangle's plane decides then.
  const std::array<P3, 3> tri = entry->transformed->triangle(k);
  const std::optional<double> t =
      ray_hits_triangle_plane(ray_hits_triangle(local_ray, tri[0], tri[1], tri[2]), tri, local_ray);
  if (!t) return std::nullopt;

  Snap snap;
  // The hit is found in mesh coordinates, where the triangle is stored, and then mapped to the
  // world.
  snap.hit = map_point(model, add(local_ray.origin, scale(local_ray.direction, *t)));
  // The edge order gives the normal its side. Mapping it by the linear part alone suits a rigid
  // model; a degenerate triangle has a zero cross product.
  snap.normal = normalize_or_zero(map_direction(model, cross(sub(tri[1], tri[0]), sub(tri[2], tri[0]))));
  snap.link = *link;
  snap.instance = instance_id;
  snap.triangle = k;

  const ScreenProjector project = [&app](const Vec3& p) { return app.viewport.project(p); };
  const std::vector<FeatureMarker> vertices = collect_vertex_markers(tri, model, project);
  const auto vertex = nearest_feature(vertices, pointer);

  std::optional<std::pair<FeatureKind, Vec3>> box_point;
  if (bounds) {
    // How far the picked surface lies along the world ray. Box points beyond it are on the far
    // side and are dropped.
    const double depth = dot(sub(snap.hit, world_ray->origin), world_ray->direction);
    const std::vector<FeatureMarker> box =
        collect_feature_markers(bounds->transformed(model), *world_ray, depth, project);
    box_point = nearest_feature(box, pointer);
  }

  std::optional<CircleFeature> circle;
  // The analysis works on the mesh, so its circle is in mesh coordinates and still has to be
  // mapped by the model.
  if (const auto local_circle = app.features_at_pick(mesh_id, instance_id, k)) {
    circle = transform_feature(*local_circle, model);
  }

  // The kinds are ranked, not compared by distance: a triangle corner 11 points from the pointer
  // wins over a box corner 2 points away, as both lie within SNAP_RADIUS. The circle and the bare
  // surface point come in only when no marker is that close.
  if (vertex) {
    snap.kind = vertex->first;
    snap.point = vertex->second;
  } else if (box_point) {
    snap.kind = box_point->first;
    snap.point = box_point->second;
  } else if (circle) {
    snap.kind = FeatureKind::Circle;
    snap.point = circle->center;
    // Set for this kind alone; feature_label and snap_marker_overlays take its presence as the
    // sign that the snap is a circle.
    snap.circle = circle;
  } else {
    snap.kind = FeatureKind::Point;
    snap.point = snap.hit;
  }
  return snap;
}

}  // namespace

const char* to_string(FeatureKind kind) {
  switch (kind) {
    case FeatureKind::Vertex:
      return "vertex";
    case FeatureKind::BoxCorner:
      return "box corner";
    case FeatureKind::BoxFace:
      return "box face";
    case FeatureKind::Circle:
      return "circle";
    case FeatureKind::Point:
      return "point";
  }
  // Reached only by a value outside the enumeration.
  return "point";
}

std::optional<std::pair<FeatureKind, Vec3>> nearest_feature(std::span<const FeatureMarker> markers,
                                                            viewport::Vec2f pointer) {
  const FeatureMarker* best = nullptr;
  float best_distance = 0.0f;
  for (const FeatureMarker& m : markers) {
    const float distance = std::hypot(m.screen.x - pointer.x, m.screen.y - pointer.y);
    // The radius itself still counts, and a NaN distance fails the test and is skipped.
    if (!(distance <= SNAP_RADIUS)) continue;
    if (!best || distance < best_distance || (distance == best_distance && m.kind < best->kind)) {
      best = &m;
      best_distance = distance;
    }
  }
  if (!best) return std::nullopt;
  return std::pair(best->kind, best->point);
}

std::optional<FeatureMarker> vertex_markers_next(const Vec3& world, const ScreenProjector& project) {
  const std::optional<viewport::Vec2f> screen = project(world);
  if (!screen) return std::nullopt;
  return FeatureMarker{*screen, world, FeatureKind::Vertex};
}

std::vector<FeatureMarker> collect_vertex_markers(const std::array<P3, 3>& corners, const Mat4& model,
                                                  const ScreenProjector& project) {
  std::vector<FeatureMarker> out;
  for (const P3& c : corners) {
    if (auto m = vertex_markers_next(map_point(model, c), project)) out.push_back(*m);
  }
  return out;
}

std::array<std::pair<FeatureKind, Vec3>, 14> box_points(const Aabb& b) {
  // Each face centre takes two coordinates from this middle: a box from (0, 0, 0) to (2, 4, 6) has
  // its min x centre at (0, 2, 3).
  const Vec3 c = scale(add(b.min, b.max), 0.5);
  constexpr FeatureKind K = FeatureKind::BoxCorner;
  constexpr FeatureKind F = FeatureKind::BoxFace;
  return {{
      {K, {b.min[0], b.min[1], b.min[2]}},
      {K, {b.max[0], b.min[1], b.min[2]}},
      {K, {b.min[0], b.max[1], b.min[2]}},
      {K, {b.max[0], b.max[1], b.min[2]}},
      {K, {b.min[0], b.min[1], b.max[2]}},
      {K, {b.max[0], b.min[1], b.max[2]}},
      {K, {b.min[0], b.max[1], b.max[2]}},
      {K, {b.max[0], b.max[1], b.max[2]}},
      {F, {b.min[0], c[1], c[2]}},
      {F, {b.max[0], c[1], c[2]}},
      {F, {c[0], b.min[1], c[2]}},
      {F, {c[0], b.max[1], c[2]}},
      {F, {c[0], c[1], b.min[2]}},
      {F, {c[0], c[1], b.max[2]}},
  }};
}

std::optional<FeatureMarker> feature_markers_next(const std::pair<FeatureKind, Vec3>& candidate, const Ray& ray,
                                                  double depth, const ScreenProjector& project) {
  const Vec3& p = candidate.second;
  // Measures the point's distance along the ray only, however far to the side it lies. At depth 2
  // the limit is 2.000000003. This compares with one surface point and does not ask whether other
  // geometry hides the candidate.
  if (!(dot(sub(p, ray.origin), ray.direction) <= depth * BOX_DEPTH_RELATIVE + BOX_DEPTH_ABSOLUTE)) {
    return std::nullopt;
  }
  const std::optional<viewport::Vec2f> screen = project(p);
  if (!screen) return std::nullopt;
  return FeatureMarker{*screen, p, candidate.first};
}

std::vector<FeatureMarker> collect_feature_markers(const Aabb& world_box, const Ray& ray, double depth,
                                                   const ScreenProjector& project) {
  std::vector<FeatureMarker> out;
  for (const auto& candidate : box_points(world_box)) {
    if (auto m = feature_markers_next(candidate, ray, depth, project)) out.push_back(*m);
  }
  return out;
}

std::optional<double> ray_hits_triangle_plane(std::optional<double> hit, const std::array<P3, 3>& triangle,
                                              const Ray& ray) {
  if (hit) return hit;
  const auto& [a, b, c] = triangle;
  // Not normalised: its length is twice the triangle's area, so a triangle without area gives zero
  // here and is refused by the same test as a ray along the plane.
  const Vec3 n = cross(sub(b, a), sub(c, a));
  const double along = dot(n, ray.direction);
  if (!(std::fabs(along) > PLANE_PARALLEL_LIMIT)) return std::nullopt;
  // For a triangle in the plane z = 0 with normal (0, 0, 1) and a ray from (0, 0, 5) along (0, 0,
  // -1) this is -5 / -1 = 5.
  const double t = dot(n, sub(a, ray.origin)) / along;
  // A negative parameter puts the plane behind the ray's origin; the negated test refuses NaN as
  // well.
  if (!(t >= 0.0)) return std::nullopt;
  return t;
}

CircleFeature transform_feature(const CircleFeature& circle, const Mat4& model) {
  CircleFeature out = circle;
  out.center = map_point(model, circle.center);
  out.axis = normalize_or_zero(map_direction(model, circle.axis));
  return out;
}

std::string feature_label(const Snap& snap) {
  if (!snap.circle) return to_string(snap.kind);
  const CircleFeature& c = *snap.circle;
  // Lengths are held in metres and shown in millimetres, so a radius of 0.0125 reads 12.5.
  return "circle r " + fixed_number(c.radius * 1000.0, 1) + " mm \u00b7 " + integer_text(c.segments) +
         " seg \u00b7 res " + fixed_number(c.residual * 1000.0, 2) + " mm";
}

Vec3 circle_start_vector(const Vec3& axis) {
  const double x = axis[0], y = axis[1], z = axis[2];
  // Taking the sign of z keeps s + z at a magnitude of at least 1, so the division below cannot
  // fail for any unit axis, including one along -Z.
  const double s = std::signbit(z) ? -1.0 : 1.0;
  const double a = -1.0 / (s + z);
  // Perpendicular to the axis without a square root: (0, 0, 1) gives (0, 1, 0), and (0, 1, 0)
  // gives (0, 0, -1).
  return {x * y * a, s + y * y * a, -y};
}

std::optional<CircleFeature> App::features_at_pick(MeshId mesh, uint32_t instance, uint32_t triangle) {
  // A stored result without a circle counts as an answer too, so resting on a flat triangle does
  // not repeat the analysis each frame.
  if (feature_cache && feature_cache->instance == instance && feature_cache->triangle == triangle) {
    return feature_cache->circle;
  }
  MeshCacheEntry* entry = mesh_cache_entry(mesh);
  // This failure is not cached, so the next call tries again.
  if (!entry || !entry->transformed) return std::nullopt;
  // Built on first use and kept with the mesh, so moving to another triangle of it repeats only
  // the circle search.
  if (!entry->topology) entry->topology = MeshTopology::build(*entry->transformed);
  std::optional<CircleFeature> circle = circle_feature_at(*entry->transformed, *entry->topology, triangle);
  feature_cache = FeatureCacheEntry{instance, triangle, circle};
  return circle;
}

SnapInput snap_input(const App& app) {
  SnapInput input;
  input.view_hovered = app.view_hovered;
  // The context is tested first because the pointer query needs one; without it the pointer stays
  // empty and find_snap finds nothing.
  if (ImGui::GetCurrentContext() && ImGui::IsMousePosValid()) {
    const ImVec2 p = ImGui::GetIO().MousePos;
    input.pointer = viewport::Vec2f{p.x, p.y};
  }
  return input;
}

void snap_search(App& app, const SnapInput& input) {
  app.snap = find_snap(app, input);
  // The stored circle thus outlives a frame only while the search keeps succeeding.
  if (!app.snap) app.feature_cache.reset();
}

void snap_search(App& app) { snap_search(app, snap_input(app)); }

void snap_marker_overlays(const Snap& snap, std::vector<viewport::Overlay>& out) {
  using namespace viewport::overlay;
  if (snap.circle) {
    const CircleFeature& c = *snap.circle;
    // The whole rim as one full turn; the start vector only fixes where the sweep begins.
    push_overlay(out, Arc{SNAP_COLOR, 2.0f, c.center, c.axis, circle_start_vector(c.axis), c.radius,
                          2.0 * std::numbers::pi});
    const Vec3 reach = scale(c.axis, 2.0 * c.radius);
    push_overlay(out, Segment{SNAP_COLOR, 1.5f, sub(c.center, reach), add(c.center, reach)});
  }
  // For a circle this point is its centre, not the place under the pointer.
  push_overlay(out, Dot{5.0f, SNAP_COLOR, snap.point});
  push_overlay(out, Label{SNAP_COLOR, snap.point, LABEL_OFFSET, feature_label(snap)});
}

void snap_overlays(const App& app, std::vector<viewport::Overlay>& out) {
  // The first pick's marker goes in before the live one, so the list keeps them in the order of
  // picking.
  if (app.align_from) align_marker_overlays(*app.align_from, out);
  if (app.snap) snap_marker_overlays(*app.snap, out);
}

}  // namespace palvex
