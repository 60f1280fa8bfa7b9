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
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

void put_f32(std::vector<std::byte>& out, double v) {
  const float f = static_cast<float>(v);
  std::byte b[4];
  std::memcpy(b, &f, 4);
  out.insert(out.end(), b, b + 4);
}

void put_u32(std::vector<std::byte>& out, uint32_t v) {
  // Little-endian whatever the host: the GPU reads the bytes as given.
  for (int i = 0; i < 4; ++i) out.push_back(std::byte((v >> (8 * i)) & 0xFF));
}

void put_point(std::vector<std::byte>& out, const P3& p) {
  put_f32(out, p[0]);
  put_f32(out, p[1]);
  put_f32(out, p[2]);
}

// Never an empty GPU buffer: an empty content becomes one zeroed element.
gpu::BufferRef create_filled(gpu::Device& device, const char* label, gpu::BufferUsage usage,
                             std::vector<std::byte> bytes, size_t element_size) {
  if (bytes.empty()) bytes.assign(element_size, std::byte{0});
  return device.create_buffer_init(label, usage, bytes);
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

GpuMesh GpuMesh::upload(gpu::Device& device, uint32_t slot, const TriMesh& mesh) {
  const size_t index_count = mesh.indices.size();
  if (index_count >= 3 * (size_t(MAX_PICK_TRIANGLES) + 1)) {
    const std::string message =
        decimal(index_count / 3) + " triangles exceed the pick-id cap of " + decimal(MAX_PICK_TRIANGLES);
    check_failed(__FILE__, __LINE__, message.c_str());
  }

  // Every mesh from a file or a primitive has normals; the flat copy serves the rest.
  TriMesh flat;
  const TriMesh* source = &mesh;
  if (mesh.normals.empty() && !mesh.positions.empty()) {
    flat.positions = mesh.positions;
    flat.indices = mesh.indices;
    flat.flat_shade();
    source = &flat;
  }

  std::vector<std::byte> vertex_bytes;
  const size_t vertex_count = std::min(source->positions.size(), source->normals.size());
  vertex_bytes.reserve(vertex_count * MESH_VERTEX_STRIDE);
  for (size_t i = 0; i < vertex_count; ++i) {
    put_point(vertex_bytes, source->positions[i]);
    put_point(vertex_bytes, source->normals[i]);
  }

  std::vector<std::byte> index_bytes;
  index_bytes.reserve(source->indices.size() * 4);
  for (const uint32_t i : source->indices) put_u32(index_bytes, i);

  const size_t triangles = index_count / 3;
  std::vector<std::byte> pick_bytes;
  pick_bytes.reserve(triangles * 3 * PICK_VERTEX_STRIDE);
  for (size_t t = 0; t < triangles; ++t) {
    const uint32_t id = pick_id(slot, static_cast<uint32_t>(t));
    for (const P3& corner : mesh.triangle(t)) {
      put_point(pick_bytes, corner);
      put_u32(pick_bytes, id);
    }
  }

  GpuMesh out;
  out.vertices = create_filled(device, MESH_VERTICES_LABEL, gpu::BufferUsage::Vertex, std::move(vertex_bytes),
                               MESH_VERTEX_STRIDE);
  out.indices = create_filled(device, MESH_INDICES_LABEL, gpu::BufferUsage::Index, std::move(index_bytes), 4);
  out.pick_vertices = create_filled(device, MESH_PICK_VERTICES_LABEL, gpu::BufferUsage::Vertex,
                                    std::move(pick_bytes), PICK_VERTEX_STRIDE);
  out.index_count = static_cast<uint32_t>(index_count);
  out.triangle_count = static_cast<uint32_t>(index_count / 3);
  return out;
}

}  // namespace palvex::viewport
