/*
 * Checks the scene's bookkeeping against a recording device, whose log and buffer contents stand
 * in for a GPU. Meshes enter through upsert_mesh, which gives a new id a slot, freed ones before
 * fresh ones, and keeps the slot of a known id; remove and clear give slots back. Slots matter
 * beyond the instance list because they are written into the pick vertices. The tests also follow
 * the picks state through these calls: they set its fields by hand, then see which ones a call
 * drops.
 */
#include "viewport/scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "gpu/recording_device.h"
#include "tests/viewport/gpu_bytes.h"

namespace palvex::viewport {
namespace {

using testing::bytes_of;
using testing::u32_at;

// One triangle, not a closed box: its three corners are enough to make the bounds exactly lo to
// hi, provided lo is no greater than hi on each axis. For (0,0,0) and (2,2,1) they are (0,0,0),
// (2,0,0) and (2,2,1).
TriMesh box_mesh(const Vec3& lo, const Vec3& hi) {
  TriMesh m;
  m.positions = {lo, {hi[0], lo[1], lo[2]}, hi};
  m.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
  m.indices = {0, 1, 2};
  return m;
}

TriMesh tri() { return box_mesh({0, 0, 0}, {1, 1, 1}); }

// The tests look only at whether a key is present, so its contents are arbitrary.
const PickKey SOME_KEY{Mat4f::identity(), {1, 2}};

class SceneTest : public ::testing::Test {
 protected:
  gpu::RecordingDevice device;
  Scene scene{&device};

  // A failed ASSERT here leaves only this helper; the calling test runs on.
  void add(uint32_t id, const TriMesh& mesh = tri()) { ASSERT_TRUE(scene.upsert_mesh(id, mesh).ok()) << id; }
  // The id must be in the scene, as the result of find is dereferenced unchecked.
  uint32_t slot_of(uint32_t id) const { return scene.find(id)->slot; }
};

TEST_F(SceneTest, NewInstancesGetDefaultsAndSlotsInOrder) {
  scene.picks.pick_key = SOME_KEY;
  add(10);
  EXPECT_FALSE(scene.picks.pick_key);
  add(20);
  ASSERT_EQ(scene.instances.size(), 2u);
  const SceneInstance& a = scene.instances[0];
  EXPECT_EQ(a.id, 10u);
  EXPECT_EQ(a.slot, 0u);
  EXPECT_EQ(scene.instances[1].slot, 1u);
  EXPECT_EQ(scene.next_slot, 2u);
  EXPECT_EQ(a.model, IDENTITY_MODEL);
  EXPECT_EQ(a.color, (std::array<float, 4>{0.55f, 0.65f, 0.78f, 1.0f}));
  EXPECT_TRUE(a.visible);
  EXPECT_FALSE(a.collision);
  ASSERT_TRUE(a.bounds);
  EXPECT_EQ(a.bounds->max, (Vec3{1, 1, 1}));
  // The instance's slot is in its pick ids.
  EXPECT_EQ(u32_at(bytes_of(device, scene.instances[1].mesh.pick_vertices), 12), pick_id(1, 0));
}

TEST_F(SceneTest, UpsertOfAnExistingIdReplacesOnlyTheMesh) {
  add(1);
  add(2);
  add(3);
  SceneInstance& b = *scene.find(2);
  b.model[12] = 4.0;
  b.color = {0.9f, 0.4f, 0.1f, 0.35f};
  b.visible = false;
  b.collision = true;
  // This extra reference keeps the old buffer alive, so the new one cannot reuse its address, and
  // a use count of 1 later means the scene has let go of it.
  const gpu::BufferRef old = b.mesh.vertices;
  scene.picks.pick_key = SOME_KEY;
  TriMesh bigger = box_mesh({-1, -2, -3}, {4, 5, 6});
  // The fourth point lifts the top of the bounds from z = 6 to z = 9, which shows that they are
  // computed from the new positions.
  bigger.positions.push_back({0, 0, 9});
  bigger.normals.push_back({0, 0, 1});
  bigger.indices.insert(bigger.indices.end(), {0, 2, 3});
  add(2, bigger);
  ASSERT_EQ(scene.instances.size(), 3u);
  const SceneInstance& after = scene.instances[1];
  EXPECT_EQ(after.id, 2u);
  EXPECT_EQ(after.slot, 1u);
  EXPECT_EQ(after.model[12], 4.0);
  EXPECT_EQ(after.color, (std::array<float, 4>{0.9f, 0.4f, 0.1f, 0.35f}));
  EXPECT_FALSE(after.visible);
  EXPECT_TRUE(after.collision);
  EXPECT_EQ(after.mesh.index_count, 6u);
  EXPECT_NE(after.mesh.vertices, old);
  EXPECT_EQ(old.use_count(), 1) << "the old mesh was released";
  EXPECT_EQ(after.bounds->min, (Vec3{-1, -2, -3}));
  EXPECT_EQ(after.bounds->max, (Vec3{4, 5, 9}));
  EXPECT_EQ(scene.next_slot, 3u);
  EXPECT_FALSE(scene.picks.pick_key);
}

TEST_F(SceneTest, FreedSlotsAreReusedLastFreedFirst) {
  // Ids 100 to 106 take slots 0 to 6. Freeing 3 and then 5 makes the next ids take 5, then 3, and
  // only then the fresh slot 7.
  for (uint32_t id = 0; id < 7; ++id) add(100 + id);
  ASSERT_EQ(slot_of(103), 3u);
  ASSERT_EQ(slot_of(105), 5u);
  EXPECT_TRUE(scene.remove(103));
  EXPECT_TRUE(scene.remove(105));
  add(200);
  add(201);
  add(202);
  EXPECT_EQ(slot_of(200), 5u);
  EXPECT_EQ(slot_of(201), 3u);
  EXPECT_EQ(slot_of(202), 7u);
  // The others kept their order; new ones are appended.
  std::vector<uint32_t> ids;
  for (const SceneInstance& i : scene.instances) ids.push_back(i.id);
  EXPECT_EQ(ids, (std::vector<uint32_t>{100, 101, 102, 104, 106, 200, 201, 202}));
}

TEST_F(SceneTest, TheScenePastItsLastSlotRefusesNewIdsAndChangesNothing) {
  // A mesh without vertices still occupies a slot.
  TriMesh empty;
  for (uint32_t id = 0; id < MAX_INSTANCES; ++id) add(id, empty);
  scene.picks.pick_key = SOME_KEY;
  const auto full = scene.upsert_mesh(MAX_INSTANCES, tri());
  ASSERT_FALSE(full.ok());
  EXPECT_EQ(full.error(), SceneError::SceneFull);
  EXPECT_EQ(to_string(full.error()), "the viewport holds at most 4096 instances");
  EXPECT_EQ(scene.instances.size(), size_t(MAX_INSTANCES));
  EXPECT_EQ(scene.next_slot, MAX_INSTANCES);
  EXPECT_FALSE(scene.find(MAX_INSTANCES));
  EXPECT_FALSE(scene.picks.pick_key) << "a refusal invalidates the key too";
  // An existing id can still get a new mesh.
  add(17, tri());
  // After one removal the next new id takes the freed slot.
  EXPECT_TRUE(scene.remove(1234));
  // Ids were added in order from 0, so the removed id 1234 had slot 1234.
  add(MAX_INSTANCES);
  EXPECT_EQ(slot_of(MAX_INSTANCES), 1234u);
}

TEST_F(SceneTest, RemovalDropsPicksOfTheRemovedInstanceOnly) {
  add(1);
  add(2);
  add(3);
  scene.picks.hovered = PickHit{2, 0};
  scene.picks.selected = PickHit{3, 0};
  scene.picks.pick_key = SOME_KEY;
  EXPECT_FALSE(scene.remove(99));
  EXPECT_TRUE(scene.picks.pick_key) << "nothing removed, the key stays valid";

  EXPECT_TRUE(scene.remove(1));
  EXPECT_EQ(scene.picks.hovered, (PickHit{2, 0}));
  EXPECT_EQ(scene.picks.selected, (PickHit{3, 0}));
  EXPECT_FALSE(scene.picks.pick_key);
  EXPECT_EQ(scene.free_slots, (std::vector<uint32_t>{0}));

  EXPECT_TRUE(scene.remove(2));
  EXPECT_EQ(scene.picks.hovered, std::nullopt);
  EXPECT_EQ(scene.picks.selected, (PickHit{3, 0}));

  // A pick on an instance that is hidden counts as gone once anything is removed.
  add(4);
  // Writing the flag directly runs no scene code, so the selection stays until the removal below
  // checks it.
  scene.find(3)->visible = false;
  EXPECT_TRUE(scene.remove(4));
  EXPECT_EQ(scene.picks.selected, std::nullopt);
}

TEST_F(SceneTest, ClearingStartsOverWithEverySlotFree) {
  add(1);
  add(2);
  EXPECT_TRUE(scene.remove(1));
  scene.picks.hovered = PickHit{2, 0};
  scene.picks.selected = PickHit{2, 1};
  scene.picks.pending_pick = PendingPick{};
  scene.picks.pick_key = SOME_KEY;
  const gpu::BufferRef vertices = scene.find(2)->mesh.vertices;
  scene.clear();
  EXPECT_TRUE(scene.instances.empty());
  EXPECT_EQ(vertices.use_count(), 1);
  EXPECT_TRUE(scene.free_slots.empty());
  EXPECT_FALSE(scene.picks.hovered || scene.picks.selected || scene.picks.pending_pick || scene.picks.pick_key);
  // The free list is empty here, so slot 0 shows that the count of fresh slots began again too.
  add(9);
  EXPECT_EQ(slot_of(9), 0u);
}

TEST_F(SceneTest, BoundingSphereCoversTheVisibleTransformedBoxes) {
  EXPECT_FALSE(scene.bounding_sphere());
  add(1, box_mesh({0, 0, 0}, {2, 2, 1}));
  auto s = scene.bounding_sphere();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->centre, (Vec3{1, 1, 0.5}));
  // Half the diagonal of the 2 × 2 × 1 box: sqrt(4 + 4 + 1) / 2 = 1.5.
  EXPECT_DOUBLE_EQ(s->radius, 1.5);

  // A mesh without positions has no bounds and does not count.
  add(2, TriMesh{});
  EXPECT_FALSE(scene.find(2)->bounds);
  EXPECT_EQ(scene.find(2)->mesh.index_count, 0u);
  s = scene.bounding_sphere();
  ASSERT_TRUE(s);
  EXPECT_DOUBLE_EQ(s->radius, 1.5);

  // A second box moved by its model matrix: the union runs from (0,0,0) to (2,2,5).
  add(3, box_mesh({-1, -1, -1}, {1, 1, 1}));
  // Elements 12 to 14 of the model matrix hold the translation, here (1, 1, 4), which moves the
  // box to (0,0,3)–(2,2,5).
  scene.find(3)->model[12] = 1;
  scene.find(3)->model[13] = 1;
  scene.find(3)->model[14] = 4;
  s = scene.bounding_sphere();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->centre, (Vec3{1, 1, 2.5}));
  EXPECT_DOUBLE_EQ(s->radius, 0.5 * std::sqrt(4.0 + 4.0 + 25.0));

  // Instance 2 stays visible, but without bounds it cannot give a sphere.
  scene.find(1)->visible = false;
  scene.find(3)->visible = false;
  EXPECT_FALSE(scene.bounding_sphere());
}

// A shared mesh is drawn at once and pickable from the first pick on: its pick vertices, the
// same as an eager upload's for its slot, are made only when asked for, and only for instances
// the pick pass draws. A new mesh for the instance waits again.
TEST_F(SceneTest, ASharedMeshGetsItsPickVerticesWhenAPickAsksForThem) {
  // Counts log lines that begin with this text; rfind from position 0 can match only at the start.
  // The log keeps growing, so the checks below compare with an earlier count.
  const auto pick_buffers = [&] {
    size_t n = 0;
    for (const auto& l : device.log()) n += l.rfind("create buffer \"palvex-viewport mesh pick vertices\"", 0) == 0;
    return n;
  };
  // Passed by value, this mesh gets its pick vertices at once. It also takes slot 0, which leaves
  // slots 1, 2 and 3 for ids 2, 3 and 4.
  add(1);
  const auto shared = std::make_shared<const TriMesh>(box_mesh({0, 0, 0}, {2, 3, 4}));
  ASSERT_TRUE(scene.upsert_mesh(2, shared).ok());
  ASSERT_TRUE(scene.upsert_mesh(3, shared).ok());
  ASSERT_TRUE(scene.upsert_mesh(4, shared).ok());
  scene.find(3)->visible = false;
  scene.find(4)->collision = true;
  const size_t eager = pick_buffers();
  for (const uint32_t id : {2u, 3u, 4u}) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(scene.find(id)->mesh.vertices);
    EXPECT_TRUE(scene.find(id)->mesh.indices);
    EXPECT_FALSE(scene.find(id)->mesh.pick_vertices);
  }
  ASSERT_TRUE(scene.find(2)->bounds);
  EXPECT_EQ(scene.find(2)->bounds->max, (Vec3{2, 3, 4}));

  scene.make_pick_vertices();
  // Only id 2 is both visible and not a collision mesh, so one buffer is made.
  EXPECT_EQ(pick_buffers(), eager + 1);
  const SceneInstance& drawn = *scene.find(2);
  ASSERT_TRUE(drawn.mesh.pick_vertices);
  EXPECT_FALSE(drawn.pick_source);
  // The comparison upload goes to its own device, so its pick buffer does not enter the log being
  // counted.
  gpu::RecordingDevice other;
  EXPECT_EQ(bytes_of(device, drawn.mesh.pick_vertices),
            bytes_of(other, GpuMesh::upload(other, drawn.slot, *shared).pick_vertices));
  EXPECT_EQ(u32_at(bytes_of(device, drawn.mesh.pick_vertices), 12), pick_id(1, 0));
  EXPECT_FALSE(scene.find(3)->mesh.pick_vertices);
  EXPECT_FALSE(scene.find(4)->mesh.pick_vertices);

  scene.find(3)->visible = true;
  ASSERT_TRUE(scene.upsert_mesh(2, std::make_shared<const TriMesh>(tri())).ok());
  EXPECT_FALSE(scene.find(2)->mesh.pick_vertices);
  scene.make_pick_vertices();
  // Two more than before: id 3, now visible, and id 2 with its new mesh. Id 4 is still a collision
  // mesh and gets none.
  EXPECT_EQ(pick_buffers(), eager + 3);
  EXPECT_EQ(u32_at(bytes_of(device, scene.find(3)->mesh.pick_vertices), 12), pick_id(2, 0));
}

}  // namespace
}  // namespace palvex::viewport
