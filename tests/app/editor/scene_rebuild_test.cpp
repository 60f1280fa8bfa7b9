// The scene rebuild: instances for visual geoms and collision shapes, what is uploaded when,
// placement, colour and the status texts of its failures.
#include "app/editor/app.h"

#include "gpu/recording_device.h"
#include "mesh/mesh_file.h"
#include "mesh/stl.h"
#include "tests/mesh/mesh_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace palvex {
namespace {

// Compared with the instance colour component for component, without a tolerance. The last value,
// 0.35, is the alpha, so collision shapes are drawn translucent, while the default colour below
// has alpha 1.
constexpr std::array<float, 4> COLLISION_COLOR{0.9f, 0.4f, 0.1f, 0.35f};
constexpr std::array<float, 4> DEFAULT_COLOR{0.55f, 0.65f, 0.78f, 1.0f};
// Must equal app.status character for character, the number included, while the test that fills
// the scene counts up to viewport::MAX_INSTANCES instead.
const char* const FULL_TEXT = "the viewport holds at most 4096 instances";

// Each axis reaches exactly 1, so bounds().max[0] of a loaded copy is the asset's scale itself: a
// scale of 0.01 gives 0.01. The faces are wound outward, and 0 and 1 survive the float storage of
// an STL file unchanged.
TriMesh tetrahedron() {
  TriMesh m;
  m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  m.indices = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};
  return m;
}

Pose at(double x, double y, double z) {
  Pose p;
  p.t = {x, y, z};
  return p;
}

// The matrix is stored column by column, so elements 12 to 14 hold the offset, and elements 0 to 2
// are the direction of the instance's x axis.
Vec3 translation(const Mat4& m) { return {m[12], m[13], m[14]}; }

// The small tolerance absorbs the rounding of rotations: the cosine of M_PI / 2, for one, comes
// out near 6e-17 and not as zero.
void expect_near(const Vec3& a, const Vec3& b) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], 1e-12) << "component " << k;
}

// The order of the members matters. The app is built on the device, so the device comes first and
// is destroyed last, and root is read from the app's robot, so it has to follow the app.
class SceneRebuild : public ::testing::Test {
 protected:
  testing::TempDir dir;
  gpu::RecordingDevice device;
  App app{device, nullptr, std::chrono::steady_clock::now(), nullptr};
  LinkId root = app.robot.root;

  std::filesystem::path write_mesh(const std::string& name, const TriMesh& mesh = tetrahedron()) {
    return dir.write(name, write_binary_stl(mesh));
  }
  // Assets, geoms, links and joints all draw from the robot's one allocator, so a number given to
  // one kind is not given to another. The result is dereferenced unchecked, which presumes that
  // ids have not run out.
  uint32_t new_id() { return *app.robot.alloc_id(); }
  MeshId add_asset(const std::filesystem::path& path, double scale = 1.0) {
    const MeshId id(new_id());
    MeshAsset asset;
    asset.path = path;
    asset.scale = scale;
    app.robot.assets[id] = asset;
    return id;
  }
  // Returns the geom's id because, together with the link, it is the key under which the rebuild
  // files the instance. The geom goes to the end of the list, and the tests on the order of
  // messages and on pop_back rely on that.
  GeomId add_geom(LinkId link, MeshId mesh, Pose pose = {}) {
    Geom g;
    g.id = GeomId(new_id());
    g.mesh = mesh;
    g.pose = pose;
    app.robot.links.at(link).visuals.push_back(g);
    return g.id;
  }
  // A link gets its place only through the joint that names it as child, so both are made
  // together. With the fixed z axis, a revolute joint turns its link in the xy plane, which keeps
  // the expected positions easy to work out.
  LinkId add_link(LinkId parent, Pose origin = {}, JointKind kind = JointKind::Fixed) {
    const LinkId id(new_id());
    Link link;
    link.name = "link_" + id.to_string();
    app.robot.links[id] = link;
    Joint joint;
    joint.name = "joint_" + id.to_string();
    joint.kind = kind;
    joint.parent = parent;
    joint.child = id;
    joint.origin = origin;
    joint.axis = {0, 0, 1};
    app.robot.joints[JointId(new_id())] = joint;
    return id;
  }
  // Takes the joint to the parent away as well, so that no joint is left naming a missing child.
  // Joints that have this link as their parent stay, so use it on links without children.
  void remove_link(LinkId link) {
    app.robot.links.erase(link);
    std::erase_if(app.robot.joints, [&](const auto& j) { return j.second.child == link; });
  }
  Link& link(LinkId id) { return app.robot.links.at(id); }

  // Rebuilds and counts the meshes it sent to the GPU.
  int rebuild() {
    // The log is emptied first so that the count covers this one rebuild. Counting the creation of
    // vertex buffers by label gives one per uploaded mesh; if the viewport's label changes, every
    // count here falls to zero.
    device.clear_log();
    app.rebuild_scene();
    return static_cast<int>(std::count_if(device.log().begin(), device.log().end(), [](const std::string& line) {
      return line.starts_with("create buffer \"palvex-viewport mesh vertices\"");
    }));
  }
  const viewport::SceneInstance& instance(uint32_t id) {
    const viewport::SceneInstance* inst = app.viewport.scene.find(id);
    EXPECT_NE(inst, nullptr) << "no instance " << id;
    static const viewport::SceneInstance none;
    return inst ? *inst : none;
  }
  // Valid only after a rebuild has created the instance; a pair without one makes at() throw.
  // Tests for absence use contains() instead.
  uint32_t visual(LinkId l, GeomId g) { return app.visual_instances.at({l, g}); }
};

TEST_F(SceneRebuild, PosesAndColoursAreWrittenWithoutUploads) {
  const MeshId mesh = add_asset(write_mesh("a.stl"));
  const GeomId g0 = add_geom(root, mesh);
  const LinkId arm = add_link(root, at(0, 0, 1), JointKind::Revolute);
  const GeomId g1 = add_geom(arm, mesh, at(1, 0, 0));
  // Two uploads for one asset: each instance has its own GPU copy of the mesh, even when the
  // decoded mesh is shared.
  EXPECT_EQ(rebuild(), 2);
  const uint32_t arm_id = visual(arm, g1);
  // The joint's origin (0, 0, 1) plus the geom's own offset (1, 0, 0) gives (1, 0, 1), as the
  // joint is still at zero.
  expect_near(translation(instance(arm_id).model), {1, 0, 1});
  EXPECT_EQ(instance(arm_id).color, DEFAULT_COLOR);

  // A quarter turn of the joint swings the geom's offset from x to y.
  app.joint_values[app.robot.joints.begin()->first] = M_PI / 2;
  // Only the model matrix changes. The offset (1, 0, 0) turns into (0, 1, 0), and the joint's
  // height of 1 is added to it unturned.
  EXPECT_EQ(rebuild(), 0);
  expect_near(translation(instance(arm_id).model), {0, 1, 1});
  EXPECT_NEAR(instance(arm_id).model[0], 0.0, 1e-12);  // x axis of the geom now along y
  EXPECT_NEAR(instance(arm_id).model[1], 1.0, 1e-12);

  // The link's material colours it; a geom's own colour wins over the material.
  app.robot.materials["paint"] = Material{1000.0, {0.1f, 0.2f, 0.3f, 1.0f}};
  link(arm).material = "paint";
  link(root).visuals[0].color = Rgba{1.0f, 0.0f, 0.0f, 0.5f};
  EXPECT_EQ(rebuild(), 0);
  EXPECT_EQ(instance(arm_id).color, (Rgba{0.1f, 0.2f, 0.3f, 1.0f}));
  EXPECT_EQ(instance(visual(root, g0)).color, (Rgba{1.0f, 0.0f, 0.0f, 0.5f}));
  // A material name the document lacks falls back to the default colour.
  link(arm).material = "missing";
  EXPECT_EQ(rebuild(), 0);
  EXPECT_EQ(instance(arm_id).color, DEFAULT_COLOR);
  // The instance kept its id through pose and colour changes, which is what lets ids held
  // elsewhere, such as a selection, stay valid.
  EXPECT_EQ(visual(arm, g1), arm_id);
}

TEST_F(SceneRebuild, ScaleChangeOfASharedMeshReuploadsEveryInstanceOfIt) {
  const MeshId shared = add_asset(write_mesh("shared.stl"), 0.001);
  const MeshId other = add_asset(write_mesh("other.stl"), 0.001);
  const LinkId a = add_link(root);
  const LinkId b = add_link(root);
  const GeomId ga = add_geom(a, shared);
  const GeomId gb = add_geom(b, shared);
  add_geom(root, other);
  // Three geoms over two assets make three uploads. After the change below only the two geoms of
  // the shared asset may be sent again, so the third one proves that the rebuild does not simply
  // upload everything.
  EXPECT_EQ(rebuild(), 3);
  const uint32_t ia = visual(a, ga), ib = visual(b, gb);

  app.robot.assets.at(shared).scale = 0.01;
  EXPECT_EQ(rebuild(), 2);
  EXPECT_EQ(visual(a, ga), ia);
  EXPECT_EQ(visual(b, gb), ib);
  for (uint32_t id : {ia, ib}) {
    ASSERT_TRUE(instance(id).bounds);
    EXPECT_DOUBLE_EQ(instance(id).bounds->max[0], 0.01);
  }
  // The new scale has been taken in by the rebuild before, so it must not count as a change a
  // second time.
  EXPECT_EQ(rebuild(), 0);
}

TEST_F(SceneRebuild, StaleInstancesGoAndAnEmptyDocumentLeavesTheStatus) {
  const MeshId mesh = add_asset(write_mesh("a.stl"));
  const LinkId arm = add_link(root);
  add_geom(arm, mesh);
  const GeomId kept = add_geom(root, mesh);
  EXPECT_EQ(rebuild(), 2);
  remove_link(arm);
  // A marker text: a rebuild without problems has to leave whatever status is there, neither
  // clearing nor replacing it.
  app.status = "unchanged";
  EXPECT_EQ(rebuild(), 0);
  ASSERT_EQ(app.visual_instances.size(), 1u);
  EXPECT_TRUE(app.visual_instances.contains({root, kept}));
  EXPECT_EQ(app.viewport.scene.instances.size(), 1u);

  link(root).visuals.clear();
  EXPECT_EQ(rebuild(), 0);
  EXPECT_TRUE(app.visual_instances.empty());
  EXPECT_TRUE(app.viewport.scene.instances.empty());
  EXPECT_EQ(app.status, "unchanged");
}

TEST_F(SceneRebuild, UnreadableMeshesAreRetriedAndCachedOnesStay) {
  const auto good_path = write_mesh("good.stl");
  const auto missing_path = dir.path() / "missing.stl";
  const MeshId good = add_asset(good_path);
  const MeshId missing = add_asset(missing_path);
  const MeshId ply = add_asset(dir.write("mesh.ply", "ply\n"));
  const GeomId g_missing = add_geom(root, missing);
  const GeomId g_ply = add_geom(root, ply);
  const GeomId g_good = add_geom(root, good);
  add_geom(root, MeshId(9999));  // no such asset: no instance, no message
  // The expected text is taken from the loader itself, so this test follows its wording and checks
  // only that the rebuild passes the error on unchanged.
  const std::string missing_text = load_mesh_file(missing_path).error().to_string();

  EXPECT_EQ(rebuild(), 1);
  EXPECT_EQ(app.status, missing_text);  // the first problem, not the unsupported format after it
  EXPECT_TRUE(app.visual_instances.contains({root, g_good}));
  EXPECT_FALSE(app.visual_instances.contains({root, g_missing}));
  EXPECT_FALSE(app.visual_instances.contains({root, g_ply}));
  EXPECT_EQ(app.visual_instances.size(), 1u);

  // Tried again on every rebuild.
  app.status = "something else";
  // The good mesh is already uploaded, so trying the two bad files again costs no upload, but it
  // does write the message again.
  EXPECT_EQ(rebuild(), 0);
  EXPECT_EQ(app.status, missing_text);
  // Removes the geom of the missing file, which was added first. The ply geom is now the first
  // problem, so its message comes to the front.
  link(root).visuals.erase(link(root).visuals.begin());
  EXPECT_EQ(rebuild(), 0);
  EXPECT_EQ(app.status, dir.path().string() + "/mesh.ply: unsupported format \".ply\" (STL and OBJ are supported)");

  // The file appears and is drawn; the cached mesh stays drawn after its file goes.
  link(root).visuals.push_back(Geom{g_missing, missing, {}, std::nullopt});
  write_mesh("missing.stl");
  link(root).visuals.erase(link(root).visuals.begin());  // the ply geom
  app.status = "fine";
  EXPECT_EQ(rebuild(), 1);
  EXPECT_TRUE(app.visual_instances.contains({root, g_missing}));
  EXPECT_EQ(app.status, "fine");
  std::filesystem::remove(good_path);
  std::filesystem::remove(missing_path);
  // Both files are gone, yet nothing fails: the decoded meshes are in the cache, so a successful
  // read is kept while a failed one is repeated.
  EXPECT_EQ(rebuild(), 0);
  EXPECT_EQ(app.visual_instances.size(), 2u);
  EXPECT_EQ(app.viewport.scene.instances.size(), 2u);
  EXPECT_EQ(app.status, "fine");
}

TEST_F(SceneRebuild, AFullSceneRefusesTheRestUntilSlotsFreeUp) {
  const MeshId mesh = add_asset(write_mesh("a.stl"));
  std::vector<LinkId> links;
  // One link for each geom, so that a slot can later be freed by removing a whole link.
  for (uint32_t i = 0; i < viewport::MAX_INSTANCES; ++i) {
    links.push_back(add_link(root));
    add_geom(links.back(), mesh);
  }
  EXPECT_EQ(rebuild(), int(viewport::MAX_INSTANCES));
  // Reaching the limit exactly is no error; the message comes only with the next instance.
  EXPECT_FALSE(app.status);

  const LinkId late = add_link(root);
  const GeomId late_geom = add_geom(late, mesh);
  EXPECT_EQ(rebuild(), 0);
  EXPECT_EQ(app.status, FULL_TEXT);
  EXPECT_FALSE(app.visual_instances.contains({late, late_geom}));
  // One below the next id to be handed out, so an instance created from here on must have a larger
  // one.
  const uint32_t refused_id = app.next_instance_id - 1;

  // A full scene met by the collision pass replaces even the visual pass's message.
  const MeshId missing = add_asset(dir.path() / "missing.stl");
  add_geom(late, missing);
  link(late).collision.v = CollisionPolicy::Primitives{{Primitive{Primitive::Sphere{{}, 0.1}}}};
  app.show_collision = true;
  rebuild();
  EXPECT_EQ(app.status, FULL_TEXT);
  EXPECT_TRUE(app.collision_instances.empty());
  // Takes off the geom of the missing file, which was added last. Otherwise its read error would
  // set the status again and spoil the check for an empty status at the end.
  link(late).visuals.pop_back();
  app.show_collision = false;

  remove_link(links.front());
  // Has to be cleared by hand, since a rebuild that succeeds does not remove an old message.
  app.status.reset();
  // Removing one link frees one slot, and the geom refused earlier takes it without any further
  // change to the document. That is the single upload.
  EXPECT_EQ(rebuild(), 1);
  ASSERT_TRUE(app.visual_instances.contains({late, late_geom}));
  EXPECT_GT(visual(late, late_geom), refused_id);  // ids are never reused
  EXPECT_FALSE(app.status);
  EXPECT_EQ(app.viewport.scene.instances.size(), viewport::MAX_INSTANCES);
}

TEST_F(SceneRebuild, ConvexHullShapesFollowTheCollisionSwitch) {
  const MeshId mesh = add_asset(write_mesh("a.stl"));
  const LinkId arm = add_link(root, at(0, 0, 2));
  add_geom(arm, mesh, at(1, 0, 0));
  add_geom(arm, mesh, at(0, 1, 0));
  link(arm).collision.v = CollisionPolicy::ConvexHull{};
  rebuild();
  EXPECT_TRUE(app.collision_instances.empty());

  app.show_collision = true;
  // The visuals were uploaded by the rebuild before, so the two uploads are the hulls alone, one
  // for each geom of the link.
  EXPECT_EQ(rebuild(), 2);
  ASSERT_EQ(app.collision_instances.size(), 2u);
  std::vector<uint32_t> first_ids;
  const Vec3 placed[] = {{1, 0, 2}, {0, 1, 2}};
  // Collision instances are keyed by link and by the shape's position in the link's list. Each
  // hull sits at its geom's pose raised by the link's height: (1, 0, 0) becomes (1, 0, 2).
  for (uint64_t index = 0; index < 2; ++index) {
    const CollisionInstance& c = app.collision_instances.at({arm, index});
    EXPECT_TRUE(std::holds_alternative<CollisionShape::Hull>(c.shape.v));
    const viewport::SceneInstance& inst = instance(c.instance);
    EXPECT_TRUE(inst.collision);
    EXPECT_TRUE(inst.visible);
    EXPECT_EQ(inst.color, COLLISION_COLOR);
    expect_near(translation(inst.model), placed[index]);
    first_ids.push_back(c.instance);
  }
  // The hull was computed once, flat-shaded, and is shared by both shapes.
  const auto* hull = std::get_if<SharedMesh>(&app.mesh_cache.at(mesh).hull);
  ASSERT_NE(hull, nullptr);
  EXPECT_EQ((*hull)->triangle_count(), 4u);
  EXPECT_EQ((*hull)->normals.size(), 12u);
  EXPECT_EQ(rebuild(), 0);

  app.show_collision = false;
  EXPECT_EQ(rebuild(), 0);
  EXPECT_TRUE(app.collision_instances.empty());
  for (uint32_t id : first_ids) EXPECT_EQ(app.viewport.scene.find(id), nullptr);
  // The two that remain are the visual instances, which the switch must not touch.
  EXPECT_EQ(app.viewport.scene.instances.size(), 2u);

  app.show_collision = true;
  EXPECT_EQ(rebuild(), 2);
  for (uint64_t index = 0; index < 2; ++index) {
    const uint32_t id = app.collision_instances.at({arm, index}).instance;
    EXPECT_TRUE(std::find(first_ids.begin(), first_ids.end(), id) == first_ids.end());
    // Switching off destroys the instances instead of hiding them, so switching on again creates
    // new ones with new ids. Anything that still held an old id cannot hit a new shape by mistake.
    EXPECT_GT(id, first_ids.back());
  }
}

TEST_F(SceneRebuild, PrimitiveChangesReuploadUnderTheSameId) {
  link(root).collision.v = CollisionPolicy::Primitives{{Primitive{Primitive::Box{at(0, 0, 1), {0.1, 0.1, 0.1}}}}};
  app.show_collision = true;
  EXPECT_EQ(rebuild(), 1);
  const uint32_t id = app.collision_instances.at({root, 0}).instance;
  ASSERT_TRUE(instance(id).bounds);
  // Bounds are taken around the primitive's own centre, so an edge of 0.1 reaches 0.05. The box's
  // pose goes into the model matrix, as the next check shows, and does not shift the bounds.
  EXPECT_DOUBLE_EQ(instance(id).bounds->max[0], 0.05);
  expect_near(translation(instance(id).model), {0, 0, 1});
  EXPECT_EQ(rebuild(), 0);

  // This refers to the box inside the variant, so edits through it change the document directly.
  // It dangles once the list entry is replaced by a cylinder further down and must not be used
  // after that.
  auto& box = std::get<Primitive::Box>(std::get<CollisionPolicy::Primitives>(link(root).collision.v).list[0].v);
  box.size = {0.2, 0.1, 0.1};
  EXPECT_EQ(rebuild(), 1);
  EXPECT_EQ(app.collision_instances.at({root, 0}).instance, id);
  EXPECT_DOUBLE_EQ(instance(id).bounds->max[0], 0.1);
  EXPECT_DOUBLE_EQ(instance(id).bounds->max[1], 0.05);

  // The pose is part of the primitive, so moving it re-uploads as well; another kind at the
  // same index takes over the same instance.
  box.pose = at(0, 0, 3);
  EXPECT_EQ(rebuild(), 1);
  expect_near(translation(instance(id).model), {0, 0, 3});
  std::get<CollisionPolicy::Primitives>(link(root).collision.v).list[0] = Primitive{Primitive::Cylinder{{}, 0.5, 2.0}};
  EXPECT_EQ(rebuild(), 1);
  EXPECT_EQ(app.collision_instances.at({root, 0}).instance, id);
  // Half of the cylinder's length of 2.0, which runs along z. The box reached only 0.05 there, so
  // the new mesh really took the old one's place.
  EXPECT_DOUBLE_EQ(instance(id).bounds->max[2], 1.0);
  EXPECT_TRUE(instance(id).collision);
}

TEST_F(SceneRebuild, CollisionMeshesFollowTheirAssetsScale) {
  const MeshId mesh = add_asset(write_mesh("a.stl"), 0.001);
  const LinkId hulled = add_link(root);
  add_geom(hulled, mesh);
  link(hulled).collision.v = CollisionPolicy::ConvexHull{};
  link(root).collision.v = CollisionPolicy::Meshes{{Geom{GeomId(new_id()), mesh, at(0, 0, 5), std::nullopt}}};
  app.show_collision = true;
  // One visual, its hull and the collision-only mesh, all from a single asset. The same three must
  // be sent again when its scale changes, each under its old id.
  EXPECT_EQ(rebuild(), 3);
  const uint32_t mesh_id = app.collision_instances.at({root, 0}).instance;
  const uint32_t hull_id = app.collision_instances.at({hulled, 0}).instance;
  expect_near(translation(instance(mesh_id).model), {0, 0, 5});

  app.robot.assets.at(mesh).scale = 0.002;
  EXPECT_EQ(rebuild(), 3);
  EXPECT_EQ(app.collision_instances.at({root, 0}).instance, mesh_id);
  EXPECT_EQ(app.collision_instances.at({hulled, 0}).instance, hull_id);
  // This shape uses the scaled mesh in double precision, so its corner is 0.002. The hull's corner
  // passes through a float and comes out as about 0.0020000000950, which is why the next check is
  // against the float value.
  EXPECT_DOUBLE_EQ(instance(mesh_id).bounds->max[0], 0.002);
  // The hull is made on the corners as the exported STL file holds them.
  EXPECT_EQ(instance(hull_id).bounds->max[0], double(0.002f));
}

// The hull the window shows is the hull that an export from the window writes, corner for
// corner: both are made on the points as the STL files hold them. Two triangles of a printer
// bed in millimetres, in metres: no float holds the scaled corners, and the hull of their
// doubles is another.
TEST_F(SceneRebuild, TheShownHullIsTheWrittenHull) {
  const TriMesh bed = test::predator_bed_triangles();
  const MeshId mesh = add_asset(write_mesh("bed.stl", bed), 0.001);
  add_geom(root, mesh);
  link(root).collision.v = CollisionPolicy::ConvexHull{};
  // States mass and inertia outright, with 0.01 on the diagonal of the 3 by 3 matrix, instead of
  // leaving them to be worked out from two loose triangles.
  InertialSpec::Override mass;
  mass.mass = 1;
  mass.inertia = {0.01, 0, 0, 0, 0.01, 0, 0, 0, 0.01};
  link(root).inertial.v = mass;
  app.show_collision = true;
  rebuild();
  const auto* shown = std::get_if<SharedMesh>(&app.mesh_cache.at(mesh).hull);
  // Two conditions: the entry must hold a mesh rather than the not computed or failed state, and
  // the shared pointer itself must be set.
  ASSERT_TRUE(shown && *shown);

  app.export_dialog.directory = dir / "out";
  app.export_dialog.format = ExportFormat::Urdf;
  app.open_export_window();
  ASSERT_TRUE(app.export_files()) << app.status.value_or("");
  const auto written = load_mesh_file(dir / "out" / "meshes" / "bed_hull.stl");
  ASSERT_TRUE(written.ok()) << written.error().to_string();
  // Has to stop the test on a mismatch, because the loop below uses the written file's count to
  // index the shown hull. The triangles are then compared exactly and in order, so the same
  // surface listed differently would fail too.
  ASSERT_EQ((*shown)->triangle_count(), written->triangle_count());
  for (size_t t = 0; t < written->triangle_count(); ++t) EXPECT_EQ((*shown)->triangle(t), written->triangle(t)) << t;
}

TEST_F(SceneRebuild, ShapesWithoutAMeshAreLeftOutSilently) {
  // A flat mesh has no hull; a mesh over the pick-id cap cannot be uploaded; neither stops
  // the rebuild or leaves a message.
  TriMesh flat;
  // All four corners lie at z = 0, so they enclose no volume.
  flat.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
  flat.indices = {0, 1, 2, 1, 3, 2};
  const MeshId flat_mesh = add_asset(write_mesh("flat.stl", flat));
  const MeshId small = add_asset(write_mesh("small.stl"));
  const MeshId big = add_asset(write_mesh("big.stl"));
  TriMesh over_cap;
  over_cap.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  // One triangle more than the cap, three indices each. The cast widens the cap before the
  // addition, so the sum is done in size_t. All the triangles repeat the same three corners, which
  // keeps the mesh cheap to build.
  over_cap.indices.resize(3 * (size_t(MAX_PICK_TRIANGLES) + 1));
  for (size_t i = 0; i < over_cap.indices.size(); ++i) over_cap.indices[i] = uint32_t(i % 3);
  const auto shared_over_cap = std::make_shared<const TriMesh>(std::move(over_cap));
  // A hull larger than the mesh it was made from, and a collision-only mesh past the cap.
  mesh_cache_insert(app.mesh_cache, small, MeshCacheEntry(tetrahedron(), app.robot.assets.at(small)));
  // Planted by hand so that the rebuild finds a hull already computed. The entry's transformed
  // mesh stays the small tetrahedron, so the geom itself can still be drawn.
  app.mesh_cache.at(small).hull = shared_over_cap;
  mesh_cache_insert(app.mesh_cache, big, MeshCacheEntry(tetrahedron(), app.robot.assets.at(big)));
  // The entry was built from the asset's own scale and fix-up, so it still matches on lookup and
  // is not rebuilt; a mismatch would throw this planted mesh away.
  app.mesh_cache.at(big).transformed = shared_over_cap;

  const LinkId a = add_link(root);
  add_geom(a, flat_mesh);
  add_geom(a, small);
  link(a).collision.v = CollisionPolicy::ConvexHull{};
  link(root).collision.v = CollisionPolicy::Meshes{{Geom{GeomId(new_id()), big, {}, std::nullopt},
                                                     Geom{GeomId(new_id()), MeshId(9999), {}, std::nullopt},
                                                     Geom{GeomId(new_id()), small, {}, std::nullopt}}};
  app.status = "quiet";
  app.show_collision = true;
  rebuild();
  EXPECT_EQ(app.status, "quiet");
  EXPECT_TRUE(std::holds_alternative<MeshCacheEntry::HullFailed>(app.mesh_cache.at(flat_mesh).hull));
  ASSERT_EQ(app.collision_instances.size(), 1u);
  // The surviving shape keeps index 2, its place in the list, although the two before it were left
  // out. Skipped shapes do not move the later keys up.
  EXPECT_TRUE(app.collision_instances.contains({root, 2}));
  EXPECT_EQ(rebuild(), 0);  // the failed hull is not tried again
}

TEST_F(SceneRebuild, ALinkPreviewMovesItsSubtreeRigidly) {
  const MeshId mesh = add_asset(write_mesh("a.stl"));
  const GeomId g_root = add_geom(root, mesh);
  const LinkId arm = add_link(root, at(1, 0, 0));
  const LinkId hand = add_link(arm, at(0, 1, 0));
  const GeomId g_arm = add_geom(arm, mesh);
  const GeomId g_hand = add_geom(hand, mesh, at(0, 0, 1));
  link(hand).collision.v = CollisionPolicy::Primitives{{Primitive{Primitive::Sphere{at(0, 0, 2), 0.1}}}};
  app.show_collision = true;
  rebuild();
  // A full copy, to prove that the preview moves only the instances and leaves the document as it
  // was.
  const Robot before = app.robot;

  // The arm dragged to (2, 0, 0) and turned a quarter about z: the hand's offset (0, 1, 0) from
  // the arm now points along -x.
  Pose target = at(2, 0, 0);
  // The quaternion is stored as x, y, z, w. Half of 90 degrees is 45, so z and w are both the
  // square root of 0.5.
  target.r = {0, 0, std::sqrt(0.5), std::sqrt(0.5)};
  app.link_preview = {arm, target};
  EXPECT_EQ(rebuild(), 0);
  expect_near(translation(instance(visual(root, g_root)).model), {0, 0, 0});
  expect_near(translation(instance(visual(arm, g_arm)).model), {2, 0, 0});
  // The arm at (2, 0, 0), plus the hand's turned offset (-1, 0, 0), plus the geom's (0, 0, 1),
  // gives (1, 0, 1). The collision sphere, at height 2 on the same link, follows to (1, 0, 2).
  expect_near(translation(instance(visual(hand, g_hand)).model), {1, 0, 1});
  expect_near(translation(instance(app.collision_instances.at({hand, 0}).instance).model), {1, 0, 2});
  EXPECT_EQ(app.robot, before);

  app.link_preview.reset();
  EXPECT_EQ(rebuild(), 0);
  // Without the preview the joint origins count again: (1, 0, 0) + (0, 1, 0) + (0, 0, 1) = (1, 1,
  // 1).
  expect_near(translation(instance(visual(hand, g_hand)).model), {1, 1, 1});
  expect_near(translation(instance(app.collision_instances.at({hand, 0}).instance).model), {1, 1, 2});
}

TEST_F(SceneRebuild, AVanishedSelectionIsForgotten) {
  const MeshId mesh = add_asset(write_mesh("a.stl"));
  const GeomId keep = add_geom(root, mesh);
  const GeomId gone = add_geom(root, mesh);
  // Instance ids exist only after a rebuild, so this has to come before the first call of
  // visual().
  rebuild();
  auto& picks = app.viewport.scene.picks;
  picks.selected = viewport::PickHit{visual(root, keep), 0};
  app.seen_viewport_selection = {visual(root, keep), 0};
  // Removes the other geom. The selection names an instance that is still there, so it has to
  // survive the removal.
  link(root).visuals.pop_back();
  rebuild();
  EXPECT_TRUE(app.seen_viewport_selection);

  picks.selected = viewport::PickHit{visual(root, keep), 0};
  picks.hovered = viewport::PickHit{visual(root, keep), 1};
  link(root).visuals.clear();
  rebuild();
  EXPECT_FALSE(picks.selected);
  EXPECT_FALSE(picks.hovered);
  EXPECT_FALSE(app.seen_viewport_selection);
  (void)gone;

  // A collision upload drops picks that no visible instance carries, as a removal does.
  picks.hovered = viewport::PickHit{12345, 0};
  // A default key still counts as set, so the check at the end can tell whether it was dropped.
  picks.pick_key = viewport::PickKey{};
  link(root).collision.v = CollisionPolicy::Primitives{{Primitive{Primitive::Sphere{{}, 0.1}}}};
  app.show_collision = true;
  // The root has no visuals left, so the one upload is the sphere. Nothing is removed in this
  // rebuild, which leaves the upload as the only reason for the picks to be dropped.
  EXPECT_EQ(rebuild(), 1);
  EXPECT_FALSE(picks.hovered);
  EXPECT_FALSE(picks.pick_key);
}

}  // namespace
}  // namespace palvex
