// TriMesh, the one mesh type: positions, optional per-vertex normals and triangle indices,
// with its checks (MeshError), flat shading, affine transformation and bounds.
// Decoded meshes are immutable and shared (std::shared_ptr<const TriMesh>); every change is
// made on a copy. At most MAX_PICK_TRIANGLES triangles, so a pick id can name each one.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "base/check.h"
#include "base/math.h"
#include "base/result.h"

namespace palvex {

// A point or direction of a mesh.
using P3 = Vec3;

inline constexpr uint32_t MAX_PICK_TRIANGLES = 1048575;  // 2^20 − 1

struct Aabb {
  P3 min{0.0, 0.0, 0.0};
  P3 max{0.0, 0.0, 0.0};
  bool operator==(const Aabb&) const = default;
  // The axis-aligned box of the eight transformed corners.
  Aabb transformed(const Mat4& m) const;
};

// Why a mesh could not be loaded, checked or hulled.
struct MeshError {
  struct Io { std::string path, message; };
  struct Parse { std::string path, message; };
  struct UnsupportedFormat { std::string path, extension; };
  struct TooManyTriangles { std::string name; uint64_t triangles; };
  struct IndexCountNotMultipleOfThree { uint64_t count; };
  struct IndexOutOfRange { uint32_t index; uint64_t vertices; };
  struct NormalCountMismatch { uint64_t normals, vertices; };
  struct NoConvexHull { std::string text; };
  // A loaded vertex with a NaN or infinite coordinate: it would poison every mass property
  // and export, so the mesh check refuses it.
  struct NonFinitePosition { std::string name; uint64_t vertex; P3 position; };
  std::variant<Io, Parse, UnsupportedFormat, TooManyTriangles, IndexCountNotMultipleOfThree,
               IndexOutOfRange, NormalCountMismatch, NoConvexHull, NonFinitePosition>
      v;
  std::string to_string() const;
};

// The unit face normal of the triangle a, b, c (counter-clockwise), or zero when degenerate.
inline P3 face_normal(const P3& a, const P3& b, const P3& c) {
  const P3 u{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const P3 w{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  return normalize_or_zero({u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]});
}

// One loose triangle of a file: three corners in file order.
using Facet = std::array<P3, 3>;

struct TriMesh {
  std::vector<P3> positions;
  std::vector<P3> normals;  // empty, or one per position
  std::vector<uint32_t> indices;  // three per triangle, counter-clockwise seen from outside

  bool operator==(const TriMesh&) const = default;

  size_t triangle_count() const { return indices.size() / 3; }
  // The three corners of triangle t in index order; t must be in range. Inline: every pass
  // over a large mesh (mass properties, STL output) calls it once per triangle.
  std::array<P3, 3> triangle(size_t t) const {
    const size_t base = 3 * t;
    PALVEX_CHECK(base + 2 < indices.size(), "triangle number out of range");
    const uint32_t a = indices[base], b = indices[base + 1], c = indices[base + 2];
    PALVEX_CHECK(a < positions.size() && b < positions.size() && c < positions.size(),
                 "triangle index out of range (the mesh was not validated)");
    return {positions[a], positions[b], positions[c]};
  }
  void push_triangle(const P3& a, const P3& b, const P3& c);
  // Every triangle gets three vertices of its own carrying its face normal.
  void flat_shade();
  // Affine transform of positions; normals by the upper-left 3×3, renormalised.
  void transform(const Mat4& m);
  // Bounds of the positions (a zero box for an empty mesh).
  Aabb bounds() const;

  // Primitive shapes centred at the origin, z the pole or long axis; every triangle has its
  // own three vertices with the outward face normal (mesh/primitives.cpp).
  static TriMesh cube(double half_size);
  static TriMesh uv_sphere(unsigned segments, double radius);  // at least 4 segments
  static TriMesh capsule(unsigned segments, double radius, double length);
  static TriMesh cylinder(unsigned segments, double radius, double length);  // 0 segments: empty

  // The checks of a loaded mesh, in order (index count, index range, normal count, triangle
  // cap, finite positions); the mesh comes back unchanged when it passes, named `name` in errors.
  static Result<TriMesh, MeshError> validate(TriMesh mesh, const std::string& name);
  // Three unshared vertices per facet in facet order, flat-shaded, then validated as `name`.
  static Result<TriMesh, MeshError> from_facets(const std::vector<Facet>& facets, const std::string& name);
};

}  // namespace palvex
