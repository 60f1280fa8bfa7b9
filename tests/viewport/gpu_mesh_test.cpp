/*
 * Uploads small meshes to a recording device and reads the buffers back byte by byte, which fixes
 * their layout. A drawing vertex takes 24 bytes, position then normal. A pick vertex takes 16,
 * position then an id, with three of them per triangle and no sharing. The remaining tests cover
 * missing normals, empty meshes, uneven arrays and the limit on triangles.
 */
#include "viewport/gpu_mesh.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "gpu/recording_device.h"
#include "tests/viewport/gpu_bytes.h"

namespace palvex::viewport {
namespace {

using testing::bytes_of;
using testing::f32_at;
using testing::u32_at;
using testing::u32s;

// The 2 in the third corner stands out from the zeros and ones, so a wrong offset shows up in the
// read-back.
TriMesh one_triangle() {
  TriMesh m;
  m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 2, 0}};
  m.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
  m.indices = {0, 1, 2};
  return m;
}

// Two triangles sharing an edge, without normals: a quad in the plane z = 0.5.
TriMesh bare_quad() {
  TriMesh m;
  m.positions = {{0, 0, 0.5}, {1, 0, 0.5}, {1, 1, 0.5}, {0, 1, 0.5}};
  m.indices = {0, 1, 2, 0, 2, 3};
  return m;
}

// Each test gets a fresh device, so recorded buffers do not carry over.
class GpuMeshTest : public ::testing::Test {
 protected:
  gpu::RecordingDevice device;
};

TEST_F(GpuMeshTest, BuffersCarryLabelsUsagesAndTheRecordsOfTheMesh) {
  const GpuMesh g = GpuMesh::upload(device, 0, one_triangle());
  EXPECT_EQ(g.vertices->label(), "palvex-viewport mesh vertices");
  EXPECT_EQ(g.indices->label(), "palvex-viewport mesh indices");
  EXPECT_EQ(g.pick_vertices->label(), "palvex-viewport mesh pick vertices");
  EXPECT_EQ(g.vertices->usage(), gpu::BufferUsage::Vertex);
  EXPECT_EQ(g.indices->usage(), gpu::BufferUsage::Index);
  EXPECT_EQ(g.pick_vertices->usage(), gpu::BufferUsage::Vertex);
  EXPECT_EQ(g.index_count, 3u);
  EXPECT_EQ(g.triangle_count, 1u);

  const auto v = bytes_of(device, g.vertices);
  ASSERT_EQ(v.size(), 3u * 24);
  // Vertex 2: position (0, 2, 0), normal (0, 0, 1).
  EXPECT_EQ(f32_at(v, 48 + 4), 2.0f);
  EXPECT_EQ(f32_at(v, 48 + 20), 1.0f);
  EXPECT_EQ(u32s(bytes_of(device, g.indices)), (std::vector<uint32_t>{0, 1, 2}));

  const auto p = bytes_of(device, g.pick_vertices);
  ASSERT_EQ(p.size(), 48u);
  EXPECT_EQ(f32_at(p, 16), 1.0f);     // corner 1: x
  EXPECT_EQ(f32_at(p, 32 + 4), 2.0f);  // corner 2: y
  // The three corners of a triangle share its id. It holds the slot above the low 20 bits and the
  // triangle's number plus one below, so slot 0, triangle 0 gives 1. In slot 2, further down, it
  // is 2·1048576 + 1 = 2097153.
  for (size_t c = 0; c < 3; ++c) EXPECT_EQ(u32_at(p, 16 * c + 12), 1u);

  const GpuMesh in_slot_2 = GpuMesh::upload(device, 2, one_triangle());
  const auto p2 = bytes_of(device, in_slot_2.pick_vertices);
  for (size_t c = 0; c < 3; ++c) EXPECT_EQ(u32_at(p2, 16 * c + 12), 2097153u);
}

TEST_F(GpuMeshTest, AMeshWithoutNormalsIsDrawnFromAFlatShadedCopy) {
  // The four shared positions become six vertices, one per triangle corner, so each can carry the
  // normal of its own face. The indices then simply count up.
  const GpuMesh g = GpuMesh::upload(device, 1, bare_quad());
  EXPECT_EQ(g.index_count, 6u);
  EXPECT_EQ(g.triangle_count, 2u);
  const auto v = bytes_of(device, g.vertices);
  ASSERT_EQ(v.size(), 6u * 24);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(f32_at(v, 24 * i + 12), 0.0f);
    EXPECT_EQ(f32_at(v, 24 * i + 20), 1.0f) << "face normal +z";
  }
  // Vertex 5 of the copy is corner 3 of the second triangle: position (0, 1, 0.5).
  EXPECT_EQ(f32_at(v, 24 * 5), 0.0f);
  EXPECT_EQ(f32_at(v, 24 * 5 + 4), 1.0f);
  EXPECT_EQ(u32s(bytes_of(device, g.indices)), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
  // The pick vertices follow the mesh's own positions and indices.
  const auto p = bytes_of(device, g.pick_vertices);
  ASSERT_EQ(p.size(), 2u * 48);
  // Corner by corner, these are the positions at indices 0, 1, 2, 0, 2, 3.
  const float expected_x[] = {0, 1, 1, 0, 1, 0};
  const float expected_y[] = {0, 0, 1, 0, 1, 1};
  for (size_t c = 0; c < 6; ++c) {
    EXPECT_EQ(f32_at(p, 16 * c), expected_x[c]);
    EXPECT_EQ(f32_at(p, 16 * c + 4), expected_y[c]);
    EXPECT_EQ(f32_at(p, 16 * c + 8), 0.5f);
    EXPECT_EQ(u32_at(p, 16 * c + 12), pick_id(1, uint32_t(c / 3)));
  }
}

TEST_F(GpuMeshTest, EmptyContentsBecomeOneZeroedElement) {
  TriMesh no_positions;
  TriMesh no_triangles;
  no_triangles.positions = {{1, 2, 3}};
  // The second mesh has a position but no triangles, so its flat-shaded copy is empty and (1, 2,
  // 3) does not reach the buffer. Each buffer still holds one element, while the counts of 0 say
  // that nothing is to be drawn.
  for (const TriMesh* m : {&no_positions, &no_triangles}) {
    const GpuMesh g = GpuMesh::upload(device, 7, *m);
    EXPECT_EQ(g.index_count, 0u);
    EXPECT_EQ(g.triangle_count, 0u);
    const auto v = bytes_of(device, g.vertices);
    const auto i = bytes_of(device, g.indices);
    const auto p = bytes_of(device, g.pick_vertices);
    EXPECT_EQ(v.size(), 24u);
    EXPECT_EQ(i.size(), 4u);
    EXPECT_EQ(p.size(), 16u);
    for (const auto* b : {&v, &i, &p}) {
      EXPECT_TRUE(std::all_of(b->begin(), b->end(), [](std::byte x) { return x == std::byte{0}; }));
    }
  }
}

TEST_F(GpuMeshTest, VerticesStopAtTheShorterOfPositionsAndNormals) {
  TriMesh m = one_triangle();
  m.positions.push_back({5, 5, 5});  // one position more than normals
  const GpuMesh g = GpuMesh::upload(device, 0, m);
  EXPECT_EQ(bytes_of(device, g.vertices).size(), 3u * 24);
}

TEST_F(GpuMeshTest, TheLargestPickableMeshIsAccepted) {
  TriMesh m = one_triangle();
  m.indices.resize(3 * size_t(MAX_PICK_TRIANGLES));
  // Repeats the same three corners, as only the number of triangles matters here.
  for (size_t i = 0; i < m.indices.size(); ++i) m.indices[i] = uint32_t(i % 3);
  const GpuMesh g = GpuMesh::upload(device, 4095, m);
  EXPECT_EQ(g.triangle_count, MAX_PICK_TRIANGLES);
  const auto p = bytes_of(device, g.pick_vertices);
  // The last triangle has number 1048574, so its low 20 bits are 1048575, all ones. Slot 4095
  // fills the upper 12 bits, which makes this the largest id that 32 bits can hold.
  EXPECT_EQ(u32_at(p, p.size() - 4), 0xFFFFFFFFu);
}

TEST(GpuMeshDeathTest, MoreTrianglesThanPickIdsStopTheProcess) {
  TriMesh m = one_triangle();
  // One triangle over the cap: its number plus one would be 1048576, which no longer fits in 20
  // bits and would run into the slot.
  m.indices.assign(3 * (size_t(MAX_PICK_TRIANGLES) + 1), 0);
  EXPECT_DEATH(
      {
        gpu::RecordingDevice device;
        (void)GpuMesh::upload(device, 0, m);
      },
      "1048576 triangles exceed the pick-id cap of 1048575");
}

}  // namespace
}  // namespace palvex::viewport
