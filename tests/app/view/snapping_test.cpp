// Feature snapping: the choice among candidates, the geometric tests and, on a small scene
// driven through the viewport's hover pick, the snap search with its priorities and its cache.
#include "app/view/snapping.h"

#include "app/view/align.h"
#include "gpu/recording_device.h"
#include "tests/app/view/snap_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace palvex {
namespace {

using snap_testing::CUBE_HALF;
using snap_testing::distance_for;
using snap_testing::near3;
using snap_testing::SHAFT_AT;
using snap_testing::SHAFT_LENGTH;
using snap_testing::SHAFT_RADIUS;
using snap_testing::SnapScene;
using viewport::Vec2f;

// ---- the choice among candidates ----

TEST(SnapNearestFeature, TheNearestWithinTwelvePointsWinsThenTheLowerKindThenTheEarlierMarker) {
  const Vec2f pointer{100, 100};
  const auto at = [](float dx, float dy, FeatureKind kind, double tag) {
    return FeatureMarker{{100 + dx, 100 + dy}, {tag, 0, 0}, kind};
  };
  struct Case {
    const char* name;
    std::vector<FeatureMarker> markers;
    std::optional<std::pair<FeatureKind, double>> want;  // kind and tag
  };
  const std::vector<Case> cases = {
      {"none", {}, std::nullopt},
      {"exactly twelve points away counts", {at(0, 12, FeatureKind::Point, 1)}, std::pair(FeatureKind::Point, 1.0)},
      {"just beyond twelve points does not", {at(0, 12.01f, FeatureKind::Vertex, 1)}, std::nullopt},
      {"diagonal distance, not per axis", {at(9, 9, FeatureKind::Vertex, 1)}, std::nullopt},
      {"nearer beats a lower kind",
       {at(5, 0, FeatureKind::Vertex, 1), at(0, 4, FeatureKind::Point, 2)},
       std::pair(FeatureKind::Point, 2.0)},
      {"equal distance: the box corner over the face centre",
       {at(3, 4, FeatureKind::BoxFace, 1), at(-5, 0, FeatureKind::BoxCorner, 2)},
       std::pair(FeatureKind::BoxCorner, 2.0)},
      {"equal distance and kind: the earlier stays",
       {at(0, 5, FeatureKind::BoxCorner, 1), at(5, 0, FeatureKind::BoxCorner, 2)},
       std::pair(FeatureKind::BoxCorner, 1.0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = nearest_feature(c.markers, pointer);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) continue;
    EXPECT_EQ(got->first, c.want->first);
    EXPECT_EQ(got->second[0], c.want->second);
  }
}

TEST(SnapLabel, ACircleShowsRadiusSegmentsAndResidualInMillimetresOtherKindsTheirName) {
  Snap circle;
  circle.kind = FeatureKind::Circle;
  circle.circle = CircleFeature{{0, 0, 0}, {0, 0, 1}, 0.0125, 0.00003, 24};
  EXPECT_EQ(feature_label(circle), "circle r 12.5 mm \u00b7 24 seg \u00b7 res 0.03 mm");
  circle.circle = CircleFeature{{0, 0, 0}, {0, 0, 1}, 0.25, 0.0, 6};
  EXPECT_EQ(feature_label(circle), "circle r 250.0 mm \u00b7 6 seg \u00b7 res 0.00 mm");

  const std::pair<FeatureKind, const char*> kinds[] = {{FeatureKind::Vertex, "vertex"},
                                                       {FeatureKind::BoxCorner, "box corner"},
                                                       {FeatureKind::BoxFace, "box face"},
                                                       {FeatureKind::Circle, "circle"},
                                                       {FeatureKind::Point, "point"}};
  for (const auto& [kind, text] : kinds) {
    Snap s;
    s.kind = kind;
    EXPECT_EQ(feature_label(s), text);
  }
}

// ---- the geometric steps ----

TEST(SnapRayPlane, TheExactHitStandsElseThePlaneOfThePickedTriangleAheadOfTheRay) {
  const std::array<P3, 3> tri{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}};
  const Ray down{{2, 2, 5}, {0, 0, -2}};  // misses the triangle, meets its plane at t = 2.5
  EXPECT_EQ(ray_hits_triangle_plane(0.75, tri, down), std::optional<double>(0.75));
  EXPECT_EQ(ray_hits_triangle_plane(std::nullopt, tri, down), std::optional<double>(2.5));
  // Behind the origin, along the plane, and a degenerate triangle: no hit.
  EXPECT_EQ(ray_hits_triangle_plane(std::nullopt, tri, Ray{{2, 2, 5}, {0, 0, 1}}), std::nullopt);
  EXPECT_EQ(ray_hits_triangle_plane(std::nullopt, tri, Ray{{2, 2, 5}, {1, 0, 0}}), std::nullopt);
  const std::array<P3, 3> line{{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}};
  EXPECT_EQ(ray_hits_triangle_plane(std::nullopt, line, down), std::nullopt);
}

TEST(SnapBoxPoints, EightCornersThenSixFaceCentresAndNothingBehindTheSurface) {
  const auto points = box_points(Aabb{{0, 0, 0}, {1, 2, 3}});
  EXPECT_EQ(points[1], std::pair(FeatureKind::BoxCorner, Vec3{1, 0, 0}));
  EXPECT_EQ(points[2], std::pair(FeatureKind::BoxCorner, Vec3{0, 2, 0}));
  EXPECT_EQ(points[4], std::pair(FeatureKind::BoxCorner, Vec3{0, 0, 3}));
  EXPECT_EQ(points[7], std::pair(FeatureKind::BoxCorner, Vec3{1, 2, 3}));
  EXPECT_EQ(points[8], std::pair(FeatureKind::BoxFace, Vec3{0, 1, 1.5}));
  EXPECT_EQ(points[11], std::pair(FeatureKind::BoxFace, Vec3{0.5, 2, 1.5}));
  EXPECT_EQ(points[13], std::pair(FeatureKind::BoxFace, Vec3{0.5, 1, 3}));

  // Along a unit ray from z = -10 with the surface at depth 10: the tolerance is 1e-9 relative
  // plus 1e-9 absolute.
  const Ray ray{{0, 0, -10}, {0, 0, 1}};
  const ScreenProjector everywhere = [](const Vec3&) { return std::optional<Vec2f>(Vec2f{1, 2}); };
  const auto at_depth = [&](double along) {
    return feature_markers_next({FeatureKind::BoxCorner, {0, 0, -10 + along}}, ray, 10.0, everywhere);
  };
  EXPECT_TRUE(at_depth(9.0));
  EXPECT_TRUE(at_depth(10.0));
  EXPECT_TRUE(at_depth(10.0000000105));
  EXPECT_FALSE(at_depth(10.000000012));
  EXPECT_FALSE(at_depth(11.0));
  const ScreenProjector nowhere = [](const Vec3&) { return std::optional<Vec2f>(); };
  EXPECT_FALSE(feature_markers_next({FeatureKind::BoxCorner, {0, 0, 0}}, ray, 10.0, nowhere));
  // The collector keeps only the front half of a box straddling the surface, in box order.
  const auto kept = collect_feature_markers(Aabb{{-1, -1, -1}, {1, 1, 1}}, ray, 10.0, everywhere);
  ASSERT_EQ(kept.size(), 9u);  // 4 corners at z = -1, the 4 side centres at z = 0 and the min-z centre
  EXPECT_EQ(kept[3].point, (Vec3{1, 1, -1}));
  EXPECT_EQ(kept[4].point, (Vec3{-1, 0, 0}));
  EXPECT_EQ(kept[8].point, (Vec3{0, 0, -1}));
}

TEST(SnapCircle, TheStartVectorIsAUnitVectorAcrossTheAxisAndCirclesMoveRigidly) {
  const Vec3 axes[] = {{0, 0, 1}, {0, 0, -1}, {0, 0, -0.0}, {1, 0, 0}, {0.48, -0.6, 0.64}, {0.6, 0, -0.8}};
  for (const Vec3& axis : axes) {
    const Vec3 s = circle_start_vector(axis);
    EXPECT_NEAR(length(s), 1.0, 1e-12);
    EXPECT_NEAR(dot(s, axis), 0.0, 1e-12);
  }
  EXPECT_EQ(circle_start_vector({0, 0, 1}), (Vec3{0, 1, 0}));
  EXPECT_EQ(circle_start_vector({0, 0, -0.0})[1], -1.0);  // the sign bit of -0 counts

  // A quarter turn about z and a shift: the centre moves, the axis turns, the rest is kept.
  const Mat4 m{0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
  const CircleFeature c{{1, 0, 0}, {1, 0, 0}, 0.5, 0.01, 12};
  const CircleFeature w = transform_feature(c, m);
  EXPECT_EQ(w.center, (Vec3{5, 7, 7}));
  EXPECT_TRUE(near3(w.axis, {0, 1, 0}, 1e-15));
  EXPECT_EQ(w.radius, 0.5);
  EXPECT_EQ(w.residual, 0.01);
  EXPECT_EQ(w.segments, 12u);
}

// ---- the search on a scene ----

float screen_distance(Vec2f a, Vec2f b) { return std::hypot(a.x - b.x, a.y - b.y); }

class SnapSearch : public ::testing::Test {
 protected:
  gpu::RecordingDevice device;
  SnapScene scene{device};
  App& app = scene.app;
};

TEST_F(SnapSearch, ACornerOfThePickedTriangleWithinReachBeatsANearerBoxFaceCentre) {
  // The box's half size is 7 points on screen: its top centre and corners are all within reach.
  scene.look_down({0, 0, CUBE_HALF}, distance_for(70));
  const Vec2f centre = scene.screen({0, 0, CUBE_HALF});
  const Vec2f pointer{centre.x + 3, centre.y - 3};
  const auto& snap = scene.hover(pointer);
  ASSERT_TRUE(snap);
  EXPECT_EQ(snap->kind, FeatureKind::Vertex);
  EXPECT_EQ(snap->link, scene.base);
  EXPECT_NEAR(snap->point[2], CUBE_HALF, 1e-6);  // as stored in the STL file's floats
  EXPECT_LT(screen_distance(centre, pointer), screen_distance(scene.screen(snap->point), pointer));
  EXPECT_TRUE(near3(snap->normal, {0, 0, 1}, 1e-6));
  EXPECT_FALSE(snap->circle);
}

TEST_F(SnapSearch, OnACylinderVerticesComeFirstThenBoxPointsThenTheRimCircle) {
  // Seen from the front (screen right +x, up +z); the shaft's front box face centre sits at
  // its middle height, a rim vertex of the side right above it.
  const Vec3 face_centre = add(SHAFT_AT, {0, -SHAFT_RADIUS, 0});
  const uint32_t instance = scene.instance_of(scene.shaft);

  // 10 points between them: the vertex 7 points away beats the face centre 3 points away.
  scene.look_along_y(SHAFT_AT, distance_for(100));
  Vec2f c = scene.screen(face_centre);
  auto snap = scene.hover({c.x - 0.5f, c.y - 3});
  ASSERT_TRUE(snap);
  EXPECT_EQ(snap->kind, FeatureKind::Vertex);
  EXPECT_TRUE(near3(snap->point, add(face_centre, {0, 0, SHAFT_LENGTH / 2}), 1e-6));
  // The rim circle was found as well, and lost to the vertex.
  ASSERT_TRUE(app.feature_cache);
  EXPECT_TRUE(app.feature_cache->circle);
  EXPECT_EQ(app.feature_cache->instance, instance);

  // 40 points between them: the face centre 3 points away beats the circle.
  scene.look_along_y(SHAFT_AT, distance_for(400));
  c = scene.screen(face_centre);
  snap = scene.hover({c.x - 0.5f, c.y - 3});
  ASSERT_TRUE(snap);
  EXPECT_EQ(snap->kind, FeatureKind::BoxFace);
  EXPECT_TRUE(near3(snap->point, face_centre, 1e-6));
  EXPECT_FALSE(snap->circle);

  // 20 points from both: the rim circle, in world coordinates.
  snap = scene.hover({c.x - 0.5f, c.y - 20});
  ASSERT_TRUE(snap);
  ASSERT_EQ(snap->kind, FeatureKind::Circle);
  ASSERT_TRUE(snap->circle);
  EXPECT_TRUE(near3(snap->point, SHAFT_AT, 1e-6));
  EXPECT_TRUE(near3(snap->circle->center, SHAFT_AT, 1e-6));
  EXPECT_TRUE(near3(snap->circle->axis, {0, 0, 1}, 1e-6));
  EXPECT_NEAR(snap->circle->radius, SHAFT_RADIUS, 1e-6);
  EXPECT_EQ(snap->circle->segments, snap_testing::SEGMENTS);
  EXPECT_EQ(snap->instance, instance);
  EXPECT_NEAR(snap->hit[1], -SHAFT_RADIUS, 0.01);
}

TEST_F(SnapSearch, WithNothingWithinReachTheSurfacePointUnderThePointerIsTheSnap) {
  scene.look_down({0, 0, CUBE_HALF}, distance_for(1000));  // the box's top is 200 points wide
  const Vec2f centre = scene.screen({0, 0, CUBE_HALF});
  const Vec2f pointer{centre.x + 30, centre.y - 50};
  const auto pick = scene.cpu_pick(pointer);
  const auto& snap = scene.hover(pointer);
  ASSERT_TRUE(snap);
  EXPECT_EQ(snap->kind, FeatureKind::Point);
  EXPECT_EQ(snap->triangle, pick->triangle);
  EXPECT_EQ(snap->instance, pick->instance);
  EXPECT_EQ(snap->point, snap->hit);
  EXPECT_TRUE(near3(snap->hit, {0.03, 0.05, CUBE_HALF}, 1e-4));
  // A box face gives four rim points: no circle, and that result is cached too.
  ASSERT_TRUE(app.feature_cache);
  EXPECT_FALSE(app.feature_cache->circle);
}

TEST_F(SnapSearch, ABoxCornerBehindThePickedSurfaceIsNeverOffered) {
  // Straight down in perspective from just above the box: its bottom corners show inside its top.
  scene.look_down({0, 0, CUBE_HALF}, 0.4f, false);
  const Vec3 hidden{CUBE_HALF, CUBE_HALF, -CUBE_HALF};
  const Vec2f pointer = scene.screen(hidden);
  // The top corner above it lies out of reach, so only the hidden one could be offered.
  ASSERT_GT(screen_distance(pointer, scene.screen({CUBE_HALF, CUBE_HALF, CUBE_HALF})), 40.0f);
  const auto& snap = scene.hover(pointer);
  ASSERT_TRUE(snap);
  EXPECT_EQ(snap->kind, FeatureKind::Point);
  EXPECT_NEAR(snap->point[2], CUBE_HALF, 1e-6);
}

TEST_F(SnapSearch, ARayPastTheEdgeOfThePickedTriangleMeetsItsPlane) {
  scene.look_down({0, 0, CUBE_HALF}, distance_for(1000));
  const Vec2f centre = scene.screen({0, 0, CUBE_HALF});
  const Vec2f pointer{centre.x + 40, centre.y - 20};
  const auto under = scene.cpu_pick(pointer);
  ASSERT_TRUE(under);
  // The other triangle of the top face, as a GPU pick at the shared edge may name it.
  const TriMesh& mesh = *app.mesh_cache_entry(app.robot.links.at(scene.base).visuals[0].mesh)->transformed;
  std::optional<uint32_t> other;
  for (uint32_t t = 0; t < mesh.triangle_count(); ++t) {
    const auto tri = mesh.triangle(t);
    const auto on_top = [](const P3& p) { return std::fabs(p[2] - CUBE_HALF) < 1e-6; };
    if (t != under->triangle && on_top(tri[0]) && on_top(tri[1]) && on_top(tri[2])) other = t;
  }
  ASSERT_TRUE(other);
  const auto& snap = scene.hover(pointer, viewport::PickHit{under->instance, *other});
  ASSERT_TRUE(snap);
  EXPECT_EQ(snap->triangle, *other);
  EXPECT_EQ(snap->kind, FeatureKind::Point);
  EXPECT_TRUE(near3(snap->hit, {0.04, 0.02, CUBE_HALF}, 1e-4));
}

TEST_F(SnapSearch, OnlyTheVisualGeometryOfALinkSnapsAndAStalePickIsIgnored) {
  // The box's mesh is also the base's collision mesh, drawn as such in the collision view.
  const Geom box = app.robot.links.at(scene.base).visuals.at(0);
  CollisionPolicy meshes{CollisionPolicy::Meshes{{Geom{GeomId(*app.robot.alloc_id()), box.mesh, box.pose, std::nullopt}}}};
  ASSERT_TRUE(app.apply_command(Command{Command::SetCollision{meshes, scene.base}}).ok());
  app.show_collision = true;
  app.rebuild_scene();
  scene.look_down({0, 0, CUBE_HALF}, distance_for(1000));
  const Vec2f centre = scene.screen({0, 0, CUBE_HALF});
  const Vec2f pointer{centre.x + 30, centre.y - 50};
  const auto pick = scene.cpu_pick(pointer);
  ASSERT_TRUE(pick);
  ASSERT_TRUE(scene.hover(pointer, pick));

  const auto collision = app.collision_instances.find({scene.base, 0});
  ASSERT_NE(collision, app.collision_instances.end());
  EXPECT_FALSE(scene.hover(pointer, viewport::PickHit{collision->second.instance, pick->triangle}));
  EXPECT_FALSE(app.feature_cache);
  // An id the scene never gave out, and a triangle beyond the box's twelve.
  EXPECT_FALSE(scene.hover(pointer, viewport::PickHit{9999, 0}));
  EXPECT_FALSE(scene.hover(pointer, viewport::PickHit{pick->instance, 12}));
  EXPECT_TRUE(scene.hover(pointer, viewport::PickHit{pick->instance, 11}));
}

TEST_F(SnapSearch, NoSnapWhileSomethingElseHasThePointerOrTheViewIsCovered) {
  scene.look_down({0, 0, CUBE_HALF}, distance_for(1000));
  const Vec2f centre = scene.screen({0, 0, CUBE_HALF});
  const Vec2f pointer{centre.x + 30, centre.y - 50};
  const auto pick = scene.cpu_pick(pointer);
  struct Case {
    const char* name;
    std::function<void(App&, SnapInput&)> change;
  };
  const std::vector<Case> cases = {
      {"the gizmo holds the pointer", [](App& a, SnapInput&) { a.gizmo_captured = true; }},
      {"an action waits behind the prompt", [](App& a, SnapInput&) { a.pending = PendingAction{}; }},
      {"the export window is open", [](App& a, SnapInput&) { a.export_dialog.open = true; }},
      {"a window covers the view", [](App&, SnapInput& in) { in.view_hovered = false; }},
      {"the pointer is outside the window", [](App&, SnapInput& in) { in.pointer.reset(); }},
      {"the pointer is on the tool strip's edge",
       [pointer](App& a, SnapInput&) { a.tool_strip_rect = viewport::Rect{{0, 0}, {pointer.x, pointer.y}}; }},
      {"no hover pick", [](App& a, SnapInput&) { a.viewport.scene.picks.hovered.reset(); }},
      {"no view rectangle", [](App& a, SnapInput&) { a.viewport.rect.reset(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app.gizmo_captured = false;
    app.pending.reset();
    app.export_dialog.open = false;
    app.tool_strip_rect = viewport::Rect{{0, 0}, {10, 10}};
    app.viewport.rect = viewport::Rect{{0, 0}, {800, 600}};
    ASSERT_TRUE(scene.hover(pointer, pick));
    ASSERT_TRUE(app.feature_cache);
    SnapInput input{pointer, true};
    c.change(app, input);
    snap_search(app, input);
    EXPECT_FALSE(app.snap);
    EXPECT_FALSE(app.feature_cache);
  }
}

TEST_F(SnapSearch, TheCircleIsAnalysedOncePerTriangleUntilAFrameWithoutSnap) {
  scene.look_along_y(SHAFT_AT, distance_for(400));
  const Vec2f c = scene.screen(add(SHAFT_AT, {0, -SHAFT_RADIUS, 0}));
  const Vec2f first{c.x - 2.5f, c.y - 20};
  const auto pick = scene.cpu_pick(first);
  ASSERT_TRUE(pick);
  ASSERT_TRUE(scene.hover(first));
  ASSERT_TRUE(app.feature_cache && app.feature_cache->circle);
  EXPECT_EQ(app.feature_cache->triangle, pick->triangle);
  // A marked result shows whether the next frames analyse again.
  app.feature_cache->circle->radius = 7.0;
  const Vec2f nearby{first.x - 1, first.y + 3};
  ASSERT_EQ(scene.cpu_pick(nearby)->triangle, pick->triangle);
  const auto& same = scene.hover(nearby);
  ASSERT_TRUE(same && same->circle);
  EXPECT_EQ(same->circle->radius, 7.0);

  const Vec2f elsewhere{c.x + 20, c.y - 20};
  ASSERT_NE(scene.cpu_pick(elsewhere)->triangle, pick->triangle);
  const auto& other = scene.hover(elsewhere);
  ASSERT_TRUE(other && other->circle);
  EXPECT_NEAR(other->circle->radius, SHAFT_RADIUS, 1e-6);

  // Back on the first triangle after a frame off the geometry: analysed afresh.
  app.feature_cache->circle->radius = 7.0;
  EXPECT_FALSE(scene.hover(first, std::nullopt));
  EXPECT_FALSE(app.feature_cache);
  const auto& again = scene.hover(first);
  ASSERT_TRUE(again && again->circle);
  EXPECT_NEAR(again->circle->radius, SHAFT_RADIUS, 1e-6);
}

// ---- the overlays ----

TEST(SnapOverlays, TheFirstAlignPickComesBeforeTheSnapAndCirclesDrawTheirRimAndAxis) {
  testing::AppHarness h;
  App& app = h.app;
  Snap from;
  from.kind = FeatureKind::Circle;
  from.point = {1, 2, 3};
  from.circle = CircleFeature{{1, 2, 3}, {0, 0, 1}, 0.0125, 0.00003, 24};
  Snap snap;
  snap.kind = FeatureKind::Vertex;
  snap.point = {4, 5, 6};

  std::vector<viewport::Overlay> out;
  snap_overlays(app, out);
  EXPECT_TRUE(out.empty());

  app.align_from = from;
  app.snap = snap;
  snap_overlays(app, out);
  ASSERT_EQ(out.size(), 5u);
  const auto& dot = std::get<viewport::overlay::Dot>(out[0]);
  EXPECT_EQ(dot.radius, 6.0f);
  EXPECT_EQ(dot.color, ALIGN_FROM_COLOR);
  const auto& label = std::get<viewport::overlay::Label>(out[1]);
  EXPECT_EQ(label.text, "align from circle r 12.5 mm \u00b7 24 seg \u00b7 res 0.03 mm");
  EXPECT_EQ(label.offset, (viewport::ScreenPoint{10, 8}));
  const auto& rim = std::get<viewport::overlay::Arc>(out[2]);
  EXPECT_EQ(rim.color, ALIGN_FROM_COLOR);
  EXPECT_EQ(rim.radius, 0.0125);
  EXPECT_DOUBLE_EQ(rim.sweep, 2 * std::numbers::pi);
  EXPECT_EQ(rim.start, (Vec3{0, 1, 0}));
  EXPECT_EQ(std::get<viewport::overlay::Dot>(out[3]).radius, 5.0f);
  const auto& snap_label = std::get<viewport::overlay::Label>(out[4]);
  EXPECT_EQ(snap_label.text, "vertex");
  EXPECT_EQ(snap_label.color, SNAP_COLOR);
  EXPECT_EQ(snap_label.point, snap.point);
  EXPECT_EQ(snap_label.offset, (viewport::ScreenPoint{10, -6}));

  // A circle snap: its rim and its axis, twice the radius each way, before its dot and label.
  out.clear();
  app.align_from.reset();
  app.snap = from;
  snap_overlays(app, out);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(std::get<viewport::overlay::Arc>(out[0]).color, SNAP_COLOR);
  EXPECT_EQ(std::get<viewport::overlay::Arc>(out[0]).width, 2.0f);
  const auto& axis = std::get<viewport::overlay::Segment>(out[1]);
  EXPECT_EQ(axis.width, 1.5f);
  EXPECT_TRUE(near3(axis.a, {1, 2, 3 - 0.025}, 1e-12));
  EXPECT_TRUE(near3(axis.b, {1, 2, 3 + 0.025}, 1e-12));
  EXPECT_TRUE(std::holds_alternative<viewport::overlay::Dot>(out[2]));
  EXPECT_TRUE(std::holds_alternative<viewport::overlay::Label>(out[3]));
}

}  // namespace
}  // namespace palvex
