// The Collision section: the policy combo's entries, the primitive fits to the link's cached
// mesh points, the dimensions an edit may give, and the drawn section's edits, each of which
// queues one SetCollision.
#include "app/panels/properties/collision_editor.h"

#include "app/panels/properties/properties.h"
#include "tests/support/doc_fixtures.h"
#include "tests/support/panel_frames.h"
#include "tests/app/panels/properties/section_driver.h"

#include <gtest/gtest.h>

#include <cmath>

namespace palvex {
namespace collision_editor_test {

using testing::AppHarness;

// Sine and cosine of 45°. A quaternion here is stored x, y, z, w, so a quarter turn about z is {0,
// 0, HALF_SQRT2, HALF_SQRT2}. It is also half the diagonal of a unit square, which the cube's
// capsule radius uses below.
constexpr double HALF_SQRT2 = 0.7071067811865476;

const Pose IDENTITY{};

// std::get throws when the primitive holds another shape, so a fit of the wrong kind fails the
// test instead of comparing garbage.
Primitive::Box box_of(const Primitive& p) { return std::get<Primitive::Box>(p.v); }

TEST(CollisionPolicyCombo, ImportedPoliciesAreAFifthEntryOnlyWhileCurrent) {
  const std::vector<std::string> FOUR{"None", "Same as visual", "Convex hull", "Primitives"};
  // The items are C strings. Copying them into std::string makes the comparisons look at the text
  // and not at the pointers.
  const auto texts = [](const CollisionPolicy& p) {
    const std::vector<const char*> items = collision_policy_combo_items(p);
    return std::vector<std::string>(items.begin(), items.end());
  };
  EXPECT_EQ(texts(CollisionPolicy{CollisionPolicy::SameAsVisual{}}), FOUR);
  EXPECT_EQ(texts(CollisionPolicy{CollisionPolicy::Primitives{}}), FOUR);
  std::vector<std::string> five = FOUR;
  five.push_back("Meshes (imported)");
  EXPECT_EQ(texts(CollisionPolicy{CollisionPolicy::Meshes{}}), five);
  // The fifth label follows the kind of imported policy, so the two kinds share a position but not
  // a text.
  five.back() = "Convex decomposition";
  EXPECT_EQ(texts(CollisionPolicy{CollisionPolicy::ConvexDecomposition{8}}), five);
}

TEST(CollisionPolicyCombo, ChoosingAnEntry) {
  // Counts how often the point source is asked, to show that the points are gathered on demand:
  // walking the mesh for an entry that needs no fit would be wasted work.
  int asked = 0;
  const auto points = [&] {
    ++asked;
    return std::vector<P3>{{0, -0.05, 0}, {0.2, 0.05, 0.1}};
  };
  // The policy carries a geom so that the comparison for entry 4 would notice an imported list
  // that came back empty.
  const CollisionPolicy imported{CollisionPolicy::Meshes{{Geom{GeomId(4), MeshId(5), {}, {}}}}};
  EXPECT_EQ(chosen_collision_policy(0, imported, points), CollisionPolicy{CollisionPolicy::None{}});
  EXPECT_EQ(chosen_collision_policy(1, imported, points), CollisionPolicy{CollisionPolicy::SameAsVisual{}});
  EXPECT_EQ(chosen_collision_policy(2, imported, points), CollisionPolicy{CollisionPolicy::ConvexHull{}});
  EXPECT_EQ(asked, 0);
  // The imported entry keeps the policy as it is.
  EXPECT_EQ(chosen_collision_policy(4, imported, points), imported);

  // Entry 3 is the one that needs a fit, and it starts from a single box whatever the previous
  // policy was.
  const CollisionPolicy primitives = chosen_collision_policy(3, imported, points);
  EXPECT_EQ(asked, 1);
  const auto& list = std::get<CollisionPolicy::Primitives>(primitives.v).list;
  ASSERT_EQ(list.size(), 1u);
  // This calls points() once more and raises the counter to 2, so the check for one call has to
  // stand before it.
  EXPECT_EQ(list[0], fit_primitive(PrimitiveKind::Box, points()));
}

TEST(PrimitiveFit, BoxAndSphereUseTheBoundingBox) {
  // x 0..0.2, y −0.05..0.05, z 0..0.1, with an inner point that a mean would follow.
  const std::vector<P3> pts{{0, -0.05, 0}, {0.2, 0.05, 0.1}, {0.01, 0, 0.01}, {0.01, 0, 0.01}};
  // The bounds run from (0, −0.05, 0) to (0.2, 0.05, 0.1), giving the size 0.2, 0.1, 0.1 and the
  // centre (0.1, 0, 0.05). A mean of the four points would put x at 0.22 / 4 = 0.055 instead.
  const Primitive::Box box = box_of(fit_primitive(PrimitiveKind::Box, pts));
  EXPECT_EQ(box.size, (Vec3{0.2, 0.1, 0.1}));
  EXPECT_EQ(box.pose, (Pose{{0.1, 0.0, 0.05}, {0, 0, 0, 1}}));

  const auto sphere = std::get<Primitive::Sphere>(fit_primitive(PrimitiveKind::Sphere, pts).v);
  EXPECT_EQ(sphere.pose, box.pose);
  // The radius reaches from the box centre to the farthest point, here a corner of the bounds: the
  // root of 0.01 + 0.0025 + 0.0025, about 0.1225.
  EXPECT_DOUBLE_EQ(sphere.radius, std::sqrt(0.1 * 0.1 + 0.05 * 0.05 + 0.05 * 0.05));

  // NaN distances are passed over.
  const std::vector<P3> with_nan{{-1, 0, 0}, {1, 0, 0}, {NAN, 0, 0}};
  // The finite points give the centre 0 and the radius 1. The NaN point must spoil neither the
  // bounds nor the largest distance.
  EXPECT_EQ(std::get<Primitive::Sphere>(fit_primitive(PrimitiveKind::Sphere, with_nan).v).radius, 1.0);
}

// Without points there are no bounds to measure, so each kind falls back to a fixed shape at the
// identity pose, 0.1 across and with a positive size that the dimension edits would also accept.
TEST(PrimitiveFit, NoPointsGiveTheDefaults) {
  EXPECT_EQ(fit_primitive(PrimitiveKind::Box, {}), (Primitive{Primitive::Box{IDENTITY, {0.1, 0.1, 0.1}}}));
  EXPECT_EQ(fit_primitive(PrimitiveKind::Sphere, {}), (Primitive{Primitive::Sphere{IDENTITY, 0.05}}));
  EXPECT_EQ(fit_primitive(PrimitiveKind::Cylinder, {}), (Primitive{Primitive::Cylinder{IDENTITY, 0.05, 0.1}}));
  EXPECT_EQ(fit_primitive(PrimitiveKind::Capsule, {}), (Primitive{Primitive::Capsule{IDENTITY, 0.05, 0.1}}));
}

TEST(PrimitiveFit, CapsuleLengthLeavesRoomForTheCaps) {
  // z 0..1 within 0.2 of the z axis, reaching it.
  const std::vector<P3> rod{{0.2, 0, 0}, {-0.2, 0, 1}, {0, 0.2, 0.5}, {0, -0.2, 0.5}, {0.1, 0.1, 0.3}};
  // The radius is the largest distance from the long axis, 0.2. The length counts the straight
  // part without the caps: 1 − 2 · 0.2 = 0.6.
  const auto capsule = std::get<Primitive::Capsule>(fit_primitive(PrimitiveKind::Capsule, rod).v);
  EXPECT_DOUBLE_EQ(capsule.radius, 0.2);
  EXPECT_DOUBLE_EQ(capsule.length, 0.6);
  EXPECT_EQ(capsule.pose, (Pose{{0, 0, 0.5}, {0, 0, 0, 1}}));
  const auto cylinder = std::get<Primitive::Cylinder>(fit_primitive(PrimitiveKind::Cylinder, rod).v);
  // A cylinder has no caps to make room for, so it keeps the full extent of 1 along the axis.
  EXPECT_DOUBLE_EQ(cylinder.length, 1.0);
  EXPECT_EQ(cylinder.pose, capsule.pose);

  std::vector<P3> corners;
  // The three low bits of i are the x, y and z of a unit cube's corner; i = 5 gives (1, 0, 1).
  for (int i = 0; i < 8; ++i) corners.push_back({double(i & 1), double((i >> 1) & 1), double((i >> 2) & 1)});
  const auto cube = std::get<Primitive::Capsule>(fit_primitive(PrimitiveKind::Capsule, corners).v);
  EXPECT_DOUBLE_EQ(cube.radius, HALF_SQRT2);
  // The caps alone would need 2 · 0.7071 = 1.414 of an extent of 1. The difference of −0.414 is
  // held at zero, since a negative length is refused elsewhere.
  EXPECT_EQ(cube.length, 0.0);
}

TEST(PrimitiveFit, CylindersTurnFromZOntoTheLongestAxis) {
  // The extents are 2, 0.1 and 0.1, so x is the long axis. A quarter turn about +y takes z there,
  // and its quaternion holds the half angle: sin 45° in y and cos 45° in w.
  const std::vector<P3> along_x{{-1, 0, 0}, {1, 0.1, 0.1}};
  const Quat qx = std::get<Primitive::Cylinder>(fit_primitive(PrimitiveKind::Cylinder, along_x).v).pose.r;
  EXPECT_NEAR(qx[0], 0.0, 1e-16);
  EXPECT_DOUBLE_EQ(qx[1], std::sin(M_PI / 4));
  EXPECT_NEAR(qx[2], 0.0, 1e-16);
  EXPECT_DOUBLE_EQ(qx[3], std::cos(M_PI / 4));
  // Along y: a quarter turn about −x.
  const std::vector<P3> along_y{{0, -1, 0}, {0.1, 1, 0.1}};
  const Quat qy = std::get<Primitive::Capsule>(fit_primitive(PrimitiveKind::Capsule, along_y).v).pose.r;
  EXPECT_DOUBLE_EQ(qy[0], -HALF_SQRT2);
  EXPECT_DOUBLE_EQ(qy[3], HALF_SQRT2);

  // The turn takes +z onto the axis, also for axes the fit never gives.
  for (const P3& axis : {P3{1, 0, 0}, P3{0, -1, 0}, P3{0.6, 0, 0.8}, P3{0, 0.6, -0.8}}) {
    // The axes are unit vectors, for example 0.36 + 0.64 = 1, so the rotated z can be compared
    // with them component by component.
    const P3 z = quat_rotate(z_onto_axis_rotation(axis), {0, 0, 1});
    for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(z[k], axis[k], 1e-15);
  }
  // An axis already on +z gives the exact identity, without rounding residue that would show up in
  // a saved pose.
  EXPECT_EQ(z_onto_axis_rotation({0, 0, 1}), (Quat{0, 0, 0, 1}));
  // Opposite vectors have a zero cross product and so no turn axis of their own; the half turn is
  // made about y. The w of 6.1e-17 is what cos(π/2) gives in doubles.
  const Quat half = z_onto_axis_rotation({0, 0, -1});
  EXPECT_EQ(half, (Quat{-0.0, 1.0, -0.0, 6.123233995736766e-17}));
  // −0.0 == 0.0 holds, so the equality above cannot see the sign of a zero and signbit has to
  // check it.
  EXPECT_TRUE(std::signbit(half[0]));
  // The turn about an axis in the xy plane has z exactly +0, which files show as 0.
  EXPECT_FALSE(std::signbit(z_onto_axis_rotation({0.6, -0.8, 0.0})[2]));
}

// Each with_ function returns an edited copy, or nothing when the value is out of range or the
// shape has no such dimension.
TEST(PrimitiveDimensions, RefusedValuesLeaveThePrimitive) {
  const Primitive box{Primitive::Box{IDENTITY, {1, 1, 1}}};
  EXPECT_FALSE(with_box_size(box, {1, 0, 1}));
  EXPECT_FALSE(with_box_size(box, {1, NAN, 1}));
  EXPECT_EQ(box_of(*with_box_size(box, {1, 2, 3})).size, (Vec3{1, 2, 3}));
  // The value 1.0 is fine in itself; it is refused because a box has no radius.
  EXPECT_FALSE(with_radius(box, 1.0));

  const Primitive cylinder{Primitive::Cylinder{IDENTITY, 0.1, 0.2}};
  EXPECT_FALSE(with_radius(cylinder, -1.0));
  EXPECT_FALSE(with_radius(cylinder, 0.0));
  EXPECT_EQ(with_radius(cylinder, 0.3), (Primitive{Primitive::Cylinder{IDENTITY, 0.3, 0.2}}));
  // A length may be zero while a radius may not. This matches the fit, which can give a capsule of
  // length zero.
  EXPECT_EQ(with_length(cylinder, 0.0), (Primitive{Primitive::Cylinder{IDENTITY, 0.1, 0.0}}));
  EXPECT_FALSE(with_length(cylinder, -0.1));
  EXPECT_FALSE(with_length(Primitive{Primitive::Sphere{IDENTITY, 1}}, 1.0));
  EXPECT_EQ(with_radius(Primitive{Primitive::Sphere{IDENTITY, 1}}, 2.0), (Primitive{Primitive::Sphere{IDENTITY, 2}}));
}

TEST(CollisionMeshPoints, CachedMeshesPlacedByTheirGeomPoses) {
  AppHarness h;
  Robot& robot = h.app.robot;
  MeshAsset scaled;
  scaled.path = "/m/a.stl";
  scaled.scale = 2.0;
  robot.assets[MeshId(10)] = scaled;
  robot.assets[MeshId(11)] = MeshAsset{};
  TriMesh one;
  one.positions = {{1, 0, 0}};
  mesh_cache_insert(h.app.mesh_cache, MeshId(10), MeshCacheEntry(one, scaled));
  Link link;
  // A quarter turn about z and a shift; the second geom's mesh is not cached.
  link.visuals.push_back(Geom{GeomId(1), MeshId(10), Pose{{0, 0, 1}, {0, 0, HALF_SQRT2, HALF_SQRT2}}, {}});
  link.visuals.push_back(Geom{GeomId(2), MeshId(11), {}, {}});
  link.visuals.push_back(Geom{GeomId(3), MeshId(10), {}, {}});
  // The first geom takes (1, 0, 0) by the asset's scale to (2, 0, 0), by its turn to (0, 2, 0) and
  // by its shift to (0, 2, 1). The scale has to come before the pose, or the shift would be
  // doubled. The uncached geom adds no points, so two remain, in the order of the visuals.
  const std::vector<P3> pts = link_mesh_points(h.app.mesh_cache, link);
  ASSERT_EQ(pts.size(), 2u);
  EXPECT_NEAR(pts[0][0], 0.0, 1e-15);
  EXPECT_DOUBLE_EQ(pts[0][1], 2.0);
  EXPECT_DOUBLE_EQ(pts[0][2], 1.0);
  EXPECT_EQ(pts[1], (P3{2, 0, 0}));

  EXPECT_EQ(collision_mesh_label(Geom{GeomId(1), MeshId(10), {}, {}}, robot), "a.stl");
  // An asset without a path, and below it an id with no asset at all, are both labelled with "m"
  // and the mesh id.
  EXPECT_EQ(collision_mesh_label(Geom{GeomId(1), MeshId(11), {}, {}}, robot), "m11");
  EXPECT_EQ(collision_mesh_label(Geom{GeomId(1), MeshId(12), {}, {}}, robot), "m12");
}

// The section drawn in the App's frame for the root link, whose one visual geom's cached mesh
// spans x 0..0.2, y −0.05..0.05, z 0..0.1.
class CollisionSectionTest : public ::testing::Test {
 protected:
  // Members are initialised in the order of declaration: app refers to the driver's App and root
  // is read through app, so these three must keep their order.
  section_testing::SectionDriver d{collision_section};
  App& app = d.app();
  LinkId root = app.robot.root;

  void SetUp() override {
    const MeshId mesh(*app.robot.alloc_id());
    MeshAsset asset;
    asset.path = "/parts/bracket.stl";
    app.robot.assets[mesh] = asset;
    TriMesh m;
    // The third vertex is the centre of the bounds, so it leaves the fitted box unchanged; the
    // first two span it.
    m.positions = {{0, -0.05, 0}, {0.2, 0.05, 0.1}, {0.1, 0, 0.05}};
    m.indices = {0, 1, 2};
    mesh_cache_insert(app.mesh_cache, mesh, MeshCacheEntry(std::move(m), asset));
    app.robot.links.at(root).visuals.push_back(Geom{GeomId(*app.robot.alloc_id()), mesh, {}, std::nullopt});
    d.settle();
  }
  // Applies the policy to the document directly. Edits made through the widgets are merely queued
  // for the test to take, so a test that needs one in effect passes it here.
  void set_policy(CollisionPolicy policy) {
    ASSERT_TRUE(app.apply_command(Command{Command::SetCollision{std::move(policy), root}}).ok());
    d.settle();
  }
  // Exactly one SetCollision for the root link queued since the last look; its policy.
  std::optional<CollisionPolicy> one_command() {
    // Taking empties the queue, so each call sees just what was queued since the one before.
    const std::vector<Command> queued = d.take();
    if (queued.size() != 1) {
      ADD_FAILURE() << queued.size() << " commands queued";
      return std::nullopt;
    }
    const auto* set = std::get_if<Command::SetCollision>(&queued[0].v);
    if (!set || set->link != root) {
      ADD_FAILURE() << "not a SetCollision of the root";
      return std::nullopt;
    }
    return set->collision;
  }
  static CollisionPolicy primitives(std::vector<Primitive> list) {
    return CollisionPolicy{CollisionPolicy::Primitives{std::move(list)}};
  }
  // A field of the primitive at `index`.
  std::string field(int index, const std::string& role) const {
    // For example, field(0, "size/2") is the z size of the first primitive; the index counts
    // within the policy's list.
    return "collision_" + root.to_string() + "_" + std::to_string(index) + "/" + role;
  }
};

const Primitive FITTED_BOX{Primitive::Box{Pose{{0.1, 0, 0.05}, {0, 0, 0, 1}}, {0.2, 0.1, 0.1}}};

TEST_F(CollisionSectionTest, ChoosingPrimitivesFitsOneBox) {
  EXPECT_TRUE(d.shows("Collision"));
  EXPECT_TRUE(d.shows("the visual meshes collide (MuJoCo takes their convex hulls)"));
  d.choose("Same as visual", "Primitives");
  EXPECT_EQ(one_command(), primitives({FITTED_BOX}));
  // The current policy again queues nothing.
  d.choose("Same as visual", "Same as visual");
  EXPECT_TRUE(d.take().empty());
  // The combo still shows "Same as visual", because the choice of "Primitives" above was taken
  // from the queue and not applied.
  d.choose("Same as visual", "None");
  EXPECT_EQ(one_command(), CollisionPolicy{CollisionPolicy::None{}});
}

TEST_F(CollisionSectionTest, AnImportedPolicyIsTheFifthEntry) {
  // The first asset is the mesh added in SetUp, whose file name the section is then expected to
  // list.
  set_policy(CollisionPolicy{CollisionPolicy::Meshes{{Geom{GeomId(90), app.robot.assets.begin()->first, {}, {}}}}});
  EXPECT_TRUE(d.shows("collision meshes from the import; edit the files to change them"));
  EXPECT_TRUE(d.shows("bracket.stl"));
  d.click("Meshes (imported)");
  EXPECT_TRUE(d.shows("Convex hull"));
  d.click("Meshes (imported)");  // the entry, drawn after the closed combo
  EXPECT_TRUE(d.take().empty());

  set_policy(CollisionPolicy{CollisionPolicy::ConvexDecomposition{12}});
  EXPECT_TRUE(d.shows("convex decomposition into 12 hulls: not supported yet"));
}

TEST_F(CollisionSectionTest, AddRemoveAndFitButtons) {
  const Primitive sphere{Primitive::Sphere{{}, 1.0}};
  set_policy(primitives({sphere}));
  d.click("+ Box");
  // The new box is fitted to the mesh and appended; the sphere before it keeps its own size.
  EXPECT_EQ(one_command(), primitives({sphere, FITTED_BOX}));
  d.click("Fit to mesh");
  const std::vector<P3> points = link_mesh_points(app.mesh_cache, app.robot.links.at(root));
  // The fit keeps the kind of the primitive and replaces its pose and size. The list has one entry
  // because the box queued above was never applied.
  EXPECT_EQ(one_command(), primitives({fit_primitive(PrimitiveKind::Sphere, points)}));

  // Removing the only primitive leaves an empty list, which still offers the add buttons.
  d.click("Remove");
  const auto removed = one_command();
  ASSERT_EQ(removed, primitives({}));
  // The removal has to be applied before the section can draw the empty list.
  set_policy(*removed);
  EXPECT_TRUE(d.shows("add"));
  // With the cache empty the link has no mesh points, so the added capsule takes the default size.
  app.mesh_cache.clear();
  d.click("+ Capsule");
  EXPECT_EQ(one_command(), primitives({fit_primitive(PrimitiveKind::Capsule, {})}));
}

TEST_F(CollisionSectionTest, DimensionEditsOutsideTheirRangeQueueNothing) {
  const Primitive box{Primitive::Box{{}, {1, 1, 1}}};
  const Primitive cylinder{Primitive::Cylinder{{}, 0.1, 0.2}};
  set_policy(primitives({box, cylinder}));
  EXPECT_EQ(d.shown(field(0, "size/2")), "1");
  EXPECT_EQ(d.shown(field(1, "length")), "0.2");
  d.commit(field(0, "size/1"), "0");
  EXPECT_TRUE(d.take().empty());
  d.commit(field(1, "radius"), "-1");
  EXPECT_TRUE(d.take().empty());
  d.commit(field(1, "length"), "0");
  EXPECT_EQ(one_command(), primitives({box, Primitive{Primitive::Cylinder{{}, 0.1, 0.0}}}));
  d.commit(field(0, "size/2"), "3");
  // The cylinder still has the length 0.2, as the edit to 0 was queued but not applied. Each
  // command carries the whole list, so the untouched primitive must come through unchanged.
  EXPECT_EQ(one_command(), primitives({Primitive{Primitive::Box{{}, {1, 1, 3}}}, cylinder}));
  d.commit(field(0, "pose/position/1"), "0.5");
  EXPECT_EQ(one_command(), primitives({Primitive{Primitive::Box{Pose{{0, 0.5, 0}, {0, 0, 0, 1}}, {1, 1, 1}}}, cylinder}));
}

// In the real panel, 380 points wide, with the longest rows of both sections: every widget
// stands apart from the others and inside the panel, or within its sideways scroll.
TEST(CollisionAndInertialLayout, TheLongestRowsFitTheDefaultPanel) {
  panel_testing::PanelFrames f;
  App& app = f.app();
  const LinkId root = app.robot.root;
  Link& link = app.robot.links.at(root);
  link.inertial = InertialSpec{InertialSpec::Override{1.25, {0.125, -0.5, 0.75}, {1, 0, 0, 0, 1, 0, 0, 0, 1}}};
  // The box is turned 45° about z (sine and cosine of 22.5°), so its rotation fields do not show
  // plain zeros. The box and the capsule together bring out the size, radius and length rows.
  link.collision = CollisionPolicy{CollisionPolicy::Primitives{
      {Primitive{Primitive::Box{Pose{{-0.125, 0.25, 1.5}, {0, 0, 0.3826834323650898, 0.9238795325112867}},
                                {0.125, 0.25, 0.5}}},
       Primitive{Primitive::Capsule{{}, 0.05, 0.1}}}}};
  f.select(Selection::link(root));
  // Checked first, because the loops below would pass without testing anything if these rows were
  // not drawn.
  for (const char* text : {"inertia kg·m²", "Ixy", "size m", "+ Capsule", "Fit to mesh", "Remove", "length m"}) {
    EXPECT_TRUE(f.has(text)) << text;
  }
  const auto overlap = [](const ProbedItem& a, const ProbedItem& b) {
    // The comparisons are strict, so widgets that share an edge do not count as overlapping.
    return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y;
  };
  const std::vector<ProbedItem>& items = f.probe.items;
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_GE(items[i].min.x, 620.0f) << items[i].name;
    // The panel spans x from 620 to 1000. Sideways scrolling adds room on the right alone, so the
    // left limit has no allowance.
    EXPECT_LE(items[i].max.x, 1000.0f + panel_testing::PanelFrames::sideways_room()) << items[i].name;
    // Starting at i + 1 compares each pair once and no item with itself.
    for (size_t j = i + 1; j < items.size(); ++j) {
      EXPECT_FALSE(overlap(items[i], items[j])) << items[i].name << " and " << items[j].name;
    }
  }
}

}  // namespace collision_editor_test
}  // namespace palvex
