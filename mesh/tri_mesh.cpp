/*
 * Builds, transforms, measures and checks indexed triangle meshes, and words the errors those
 * checks report. Loose facets become a mesh by getting running indices, then flat shading, then
 * the checks, and a failed check returns an error in place of the mesh. Flat shading reads corners
 * through the checked accessor, which stops the process on a bad index, so a mesh with doubtful
 * indices must be validated first. Box and mesh transforms share one matrix helper, whose flag
 * decides whether the translation applies.
 */
#include "mesh/tri_mesh.h"

#include <cmath>

#include "base/check.h"
#include "base/number_text.h"

namespace palvex {

namespace {

// Columns c0..c2 applied to v, plus c3 when `affine`; rows x, y, z only.
P3 apply(const Mat4& m, const P3& v, bool affine) {
  P3 out;
  for (int row = 0; row < 3; ++row) {
    // The matrix is stored by columns: row 1 reads m[1], m[5] and m[9], with its translation in
    // m[13]. The bottom row is ignored and nothing is divided by it, so m must be affine.
    double s = (m[0 + row] * v[0] + m[4 + row] * v[1]) + m[8 + row] * v[2];
    if (affine) s += m[12 + row];
    out[row] = s;
  }
  return out;
}

}  // namespace

Aabb Aabb::transformed(const Mat4& m) const {
  Aabb out;
  bool first = true;
  for (int i = 0; i < 8; ++i) {
    // Bits 0, 1 and 2 of i choose max over min for x, y and z: i = 5 gives (max x, min y, max z).
    const P3 corner{(i & 1) ? max[0] : min[0], (i & 2) ? max[1] : min[1], (i & 4) ? max[2] : min[2]};
    const P3 p = apply(m, corner, true);
    for (int k = 0; k < 3; ++k) {
      // The first corner seeds both ends. Without that the zero box would count as a point, and a
      // box from 2 to 3 would come out as 0 to 3.
      if (first || p[k] < out.min[k]) out.min[k] = p[k];
      if (first || p[k] > out.max[k]) out.max[k] = p[k];
    }
    first = false;
  }
  return out;
}

std::string MeshError::to_string() const {
  struct Visitor {
    std::string operator()(const Io& e) const { return e.path + ": " + e.message; }
    std::string operator()(const Parse& e) const { return e.path + ": " + e.message; }
    std::string operator()(const UnsupportedFormat& e) const {
      return e.path + ": unsupported format \"." + e.extension + "\" (STL and OBJ are supported)";
    }
    std::string operator()(const TooManyTriangles& e) const {
      return e.name + ": " + std::to_string(e.triangles) + " triangles, more than the " +
             std::to_string(MAX_PICK_TRIANGLES) + " the viewport can pick";
    }
    std::string operator()(const IndexCountNotMultipleOfThree& e) const {
      return "index count " + std::to_string(e.count) + " is not a multiple of three";
    }
    std::string operator()(const IndexOutOfRange& e) const {
      return "index " + std::to_string(e.index) + " out of range for " + std::to_string(e.vertices) +
             " vertices";
    }
    std::string operator()(const NormalCountMismatch& e) const {
      return std::to_string(e.normals) + " normals for " + std::to_string(e.vertices) +
             " vertices (expected none or one per vertex)";
    }
    std::string operator()(const NoConvexHull& e) const { return "no convex hull: " + e.text; }
    std::string operator()(const NonFinitePosition& e) const {
      return e.name + ": vertex " + std::to_string(e.vertex) + " has a non-finite position (" +
             plain_number(e.position[0]) + ", " + plain_number(e.position[1]) + ", " +
             plain_number(e.position[2]) + ")";
    }
  };
  // The visitor needs an overload for each alternative of the variant; a new error kind without
  // one does not compile.
  return std::visit(Visitor{}, v);
}

void TriMesh::push_triangle(const P3& a, const P3& b, const P3& c) {
  // Taken before the pushes, so n is the index of a: with six positions stored, the new triangle
  // is 6, 7, 8. Normals are not extended, so a mesh that carries them needs flat_shade afterwards.
  const uint32_t n = static_cast<uint32_t>(positions.size());
  positions.push_back(a);
  positions.push_back(b);
  positions.push_back(c);
  indices.push_back(n);
  indices.push_back(n + 1);
  indices.push_back(n + 2);
}

void TriMesh::flat_shade() {
  const size_t tris = indices.size() / 3;
  // Built aside because triangle(t) still reads the old positions and indices, and several
  // triangles may share a vertex. Two triangles over four shared vertices become six vertices;
  // vertices no triangle uses disappear.
  std::vector<P3> new_positions(3 * tris);
  std::vector<P3> new_normals(3 * tris);
  std::vector<uint32_t> new_indices(3 * tris);
  for (size_t t = 0; t < tris; ++t) {
    const auto [a, b, c] = triangle(t);
    const P3 n = face_normal(a, b, c);
    new_positions[3 * t] = a;
    new_positions[3 * t + 1] = b;
    new_positions[3 * t + 2] = c;
    new_normals[3 * t] = new_normals[3 * t + 1] = new_normals[3 * t + 2] = n;
  }
  for (size_t i = 0; i < new_indices.size(); ++i) new_indices[i] = static_cast<uint32_t>(i);
  positions.swap(new_positions);
  normals.swap(new_normals);
  indices.swap(new_indices);
}

void TriMesh::transform(const Mat4& m) {
  for (P3& p : positions) p = apply(m, p, true);
  // Directions skip the translation, which would otherwise tilt them.
  for (P3& n : normals) n = normalize_or_zero(apply(m, n, false));
}

Aabb TriMesh::bounds() const {
  Aabb box;
  for (size_t i = 0; i < positions.size(); ++i) {
    for (int k = 0; k < 3; ++k) {
      if (i == 0 || positions[i][k] < box.min[k]) box.min[k] = positions[i][k];
      if (i == 0 || positions[i][k] > box.max[k]) box.max[k] = positions[i][k];
    }
  }
  return box;
}

Result<TriMesh, MeshError> TriMesh::validate(TriMesh mesh, const std::string& name) {
  const size_t n = mesh.positions.size();
  if (mesh.indices.size() % 3 != 0) {
    return err(MeshError{MeshError::IndexCountNotMultipleOfThree{mesh.indices.size()}});
  }
  // With no positions n is 0, so any index at all is refused here, while a wholly empty mesh
  // passes.
  for (uint32_t i : mesh.indices) {
    if (i >= n) return err(MeshError{MeshError::IndexOutOfRange{i, n}});
  }
  if (!mesh.normals.empty() && mesh.normals.size() != n) {
    return err(MeshError{MeshError::NormalCountMismatch{mesh.normals.size(), n}});
  }
  // Exactly 1048575 triangles (3145725 indices) still pass; one more is refused.
  if (mesh.indices.size() > 3ull * MAX_PICK_TRIANGLES) {
    return err(MeshError{MeshError::TooManyTriangles{name, mesh.indices.size() / 3}});
  }
  for (size_t i = 0; i < n; ++i) {
    const P3& p = mesh.positions[i];
    if (!(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]))) {
      return err(MeshError{MeshError::NonFinitePosition{name, i, p}});
    }
  }
  return mesh;
}

Result<TriMesh, MeshError> TriMesh::from_facets(const std::vector<Facet>& facets,
                                                const std::string& name) {
  TriMesh mesh;
  mesh.positions.reserve(3 * facets.size());
  for (const Facet& f : facets) mesh.positions.insert(mesh.positions.end(), f.begin(), f.end());
  mesh.indices.resize(mesh.positions.size());
  // flat_shade finds triangles through the indices, so they must exist before it runs; without
  // them it would see none and empty the mesh.
  for (size_t i = 0; i < mesh.indices.size(); ++i) mesh.indices[i] = static_cast<uint32_t>(i);
  mesh.flat_shade();
  return validate(std::move(mesh), name);
}

}  // namespace palvex
