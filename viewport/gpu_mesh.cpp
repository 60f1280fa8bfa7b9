/*
 * Packs a triangle mesh into byte buffers laid out as the vertex layouts describe, then hands them
 * to the device. The drawn part shares vertices through indices, while the pick part repeats each
 * corner so that it can carry its triangle's id. Both paths first check the triangle count, and
 * both size their writer exactly before filling it.
 */
#include "viewport/gpu_mesh.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "base/check.h"

namespace palvex::viewport {

namespace {

std::string decimal(uint64_t v) {
  // Room enough: the largest 64-bit value has 20 digits.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Appends records into a buffer sized up front: meshes reach a million triangles.
class ByteWriter {
 public:
  // The size must be the exact total of what follows: writes are not bounds-checked one by one,
  // and take() checks that the buffer is full.
  explicit ByteWriter(size_t size) : bytes_(size) {}
  void f32(double v) {
    const float f = static_cast<float>(v);
    uint32_t u;
    // Copies the bit pattern; a cast would convert the value instead.
    std::memcpy(&u, &f, 4);
    u32(u);
  }
  void u32(uint32_t v) {
    // Little-endian whatever the host: the GPU reads the bytes as given.
    const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    std::memcpy(bytes_.data() + at_, b, 4);
    at_ += 4;
  }
  void point(const P3& p) {
    f32(p[0]);
    f32(p[1]);
    f32(p[2]);
  }
  std::vector<std::byte> take() {
    PALVEX_CHECK(at_ == bytes_.size(), "mesh records do not fill their buffer");
    return std::move(bytes_);
  }

 private:
  std::vector<std::byte> bytes_;
  size_t at_ = 0;
};

// Never an empty GPU buffer: an empty content becomes one zeroed element.
gpu::BufferRef create_filled(gpu::Device& device, const char* label, gpu::BufferUsage usage,
                             std::vector<std::byte> bytes, size_t element_size) {
  // Only the buffer is padded; the counts in GpuMesh still come from the mesh and stay 0.
  if (bytes.empty()) bytes.assign(element_size, std::byte{0});
  return device.create_buffer_init(label, usage, bytes);
}

// Loading refuses meshes with more triangles than pick ids can name before they get here.
void check_pickable(const TriMesh& mesh) {
  const size_t index_count = mesh.indices.size();
  // The triangle after the cap would get number 0x100000, which the 20-bit mask turns into 0, the
  // background. One or two spare indices do not count as a triangle.
  if (index_count >= 3 * (size_t(MAX_PICK_TRIANGLES) + 1)) {
    const std::string message =
        decimal(index_count / 3) + " triangles exceed the pick-id cap of " + decimal(MAX_PICK_TRIANGLES);
    check_failed(__FILE__, __LINE__, message.c_str());
  }
}

}  // namespace

gpu::VertexBufferLayout mesh_vertex_layout() {
  return {MESH_VERTEX_STRIDE,
          gpu::VertexStepMode::Vertex,
          {{gpu::VertexFormat::Float32x3, 0, 0}, {gpu::VertexFormat::Float32x3, 12, 1}}};
}

gpu::VertexBufferLayout pick_vertex_layout() {
  return {PICK_VERTEX_STRIDE,
          gpu::VertexStepMode::Vertex,
          {{gpu::VertexFormat::Float32x3, 0, 0}, {gpu::VertexFormat::Uint32, 12, 1}}};
}

GpuMesh GpuMesh::upload_drawn(gpu::Device& device, const TriMesh& mesh) {
  check_pickable(mesh);
  const size_t index_count = mesh.indices.size();

  // Every mesh from a file or a primitive has normals; the flat copy serves the rest.
  TriMesh flat;
  // Points at either the caller's mesh or the local copy, so flat has to be declared outside the
  // branch to outlive it.
  const TriMesh* source = &mesh;
  if (mesh.normals.empty() && !mesh.positions.empty()) {
    flat.positions = mesh.positions;
    flat.indices = mesh.indices;
    flat.flat_shade();
    source = &flat;
  }

  // The shorter list decides, so neither is read past its end.
  const size_t vertex_count = std::min(source->positions.size(), source->normals.size());
  ByteWriter vertex_bytes(vertex_count * MESH_VERTEX_STRIDE);
  for (size_t i = 0; i < vertex_count; ++i) {
    vertex_bytes.point(source->positions[i]);
    vertex_bytes.point(source->normals[i]);
  }

  ByteWriter index_bytes(source->indices.size() * 4);
  for (const uint32_t i : source->indices) index_bytes.u32(i);

  GpuMesh out;
  out.vertices = create_filled(device, MESH_VERTICES_LABEL, gpu::BufferUsage::Vertex, vertex_bytes.take(),
                               MESH_VERTEX_STRIDE);
  out.indices = create_filled(device, MESH_INDICES_LABEL, gpu::BufferUsage::Index, index_bytes.take(), 4);
  // The check above keeps this count far below the 32-bit limit. It is taken from the caller's
  // mesh, so flat shading has to preserve the number of indices.
  out.index_count = static_cast<uint32_t>(index_count);
  out.triangle_count = static_cast<uint32_t>(index_count / 3);
  return out;
}

gpu::BufferRef GpuMesh::upload_pick_vertices(gpu::Device& device, uint32_t slot, const TriMesh& mesh) {
  check_pickable(mesh);
  const size_t triangles = mesh.indices.size() / 3;
  ByteWriter pick_bytes(triangles * 3 * PICK_VERTEX_STRIDE);
  for (size_t t = 0; t < triangles; ++t) {
    // A corner shared by two triangles could hold only one id, hence three records per triangle.
    // Slot 2, triangle 5 gives 0x200006. A slot needs to stay below 4096, or its upper bits are
    // shifted out.
    const uint32_t id = pick_id(slot, static_cast<uint32_t>(t));
    for (const P3& corner : mesh.triangle(t)) {
      pick_bytes.point(corner);
      pick_bytes.u32(id);
    }
  }
  return create_filled(device, MESH_PICK_VERTICES_LABEL, gpu::BufferUsage::Vertex, pick_bytes.take(),
                       PICK_VERTEX_STRIDE);
}

GpuMesh GpuMesh::upload(gpu::Device& device, uint32_t slot, const TriMesh& mesh) {
  // The slot enters only the pick vertices, so a mesh that changes slot can keep its drawn buffers
  // and rebuild just those.
  GpuMesh out = upload_drawn(device, mesh);
  out.pick_vertices = upload_pick_vertices(device, slot, mesh);
  return out;
}

}  // namespace palvex::viewport
