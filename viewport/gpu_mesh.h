// One triangle mesh copied to the GPU: the shaded drawing's vertices and indices, and the pick
// vertices whose every triangle carries its pick id, the number the ID-buffer picking reads
// back to name an instance (the upper 12 bits, its slot) and a triangle (the lower 20 bits,
// counted from 1 so that 0 is the background).
#pragma once

#include <cstdint>
#include <optional>

#include "gpu/gpu.h"
#include "mesh/tri_mesh.h"

namespace palvex::viewport {

inline constexpr char MESH_VERTICES_LABEL[] = "palvex-viewport mesh vertices";
inline constexpr char MESH_INDICES_LABEL[] = "palvex-viewport mesh indices";
inline constexpr char MESH_PICK_VERTICES_LABEL[] = "palvex-viewport mesh pick vertices";

// Position and normal, 3 × f32 each.
inline constexpr uint32_t MESH_VERTEX_STRIDE = 24;
// Position (3 × f32) and the triangle's pick id (u32).
inline constexpr uint32_t PICK_VERTEX_STRIDE = 16;

inline constexpr uint32_t PICK_SLOT_SHIFT = 20;
inline constexpr uint32_t PICK_TRIANGLE_MASK = 0xFFFFF;
static_assert(MAX_PICK_TRIANGLES == PICK_TRIANGLE_MASK);

// The pick id of triangle `triangle` (from 0) of the instance in `slot`.
constexpr uint32_t pick_id(uint32_t slot, uint32_t triangle) {
  return (slot << PICK_SLOT_SHIFT) | ((triangle + 1) & PICK_TRIANGLE_MASK);
}
constexpr uint32_t pick_id_slot(uint32_t id) { return id >> PICK_SLOT_SHIFT; }
// Whether a pick texel holds a triangle at all.
constexpr bool pick_id_has_triangle(uint32_t id) { return (id & PICK_TRIANGLE_MASK) != 0; }
// The triangle index (from 0); none for a texel without a triangle.
constexpr std::optional<uint32_t> pick_id_triangle(uint32_t id) {
  if (!pick_id_has_triangle(id)) return std::nullopt;
  return (id & PICK_TRIANGLE_MASK) - 1;
}

// Vertex buffer layouts of the shaded and the pick drawing (shader locations 0 and 1).
gpu::VertexBufferLayout mesh_vertex_layout();
gpu::VertexBufferLayout pick_vertex_layout();

struct GpuMesh {
  gpu::BufferRef vertices;       // MESH_VERTEX_STRIDE bytes per vertex, usage vertex
  gpu::BufferRef indices;        // u32 triangle list into `vertices`, usage index
  gpu::BufferRef pick_vertices;  // three records per triangle, drawn without indices
  uint32_t index_count = 0;
  uint32_t triangle_count = 0;

  // Builds the three buffers for `slot`. A mesh without normals is drawn flat-shaded from a
  // copy; the pick vertices always follow the mesh's own triangles. No buffer is made empty: an
  // empty one gets a single zeroed element. More than MAX_PICK_TRIANGLES triangles stops the
  // process, since loading refuses such meshes before they get here.
  static GpuMesh upload(gpu::Device& device, uint32_t slot, const TriMesh& mesh);
  // The same in two steps: the drawn vertices and indices (no pick vertices), and the pick
  // vertices for `slot` alone.
  static GpuMesh upload_drawn(gpu::Device& device, const TriMesh& mesh);
  static gpu::BufferRef upload_pick_vertices(gpu::Device& device, uint32_t slot, const TriMesh& mesh);
};

}  // namespace palvex::viewport
