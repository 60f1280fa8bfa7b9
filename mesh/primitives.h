// Simple fits and tests on points and triangles: the bounding-box cylinder fit used to fit
// Cylinder and Capsule primitives, and the ray–triangle test of the viewport tools.
// The primitive meshes themselves are TriMesh::cube, uv_sphere, capsule and cylinder.
#pragma once

#include <optional>
#include <span>

#include "mesh/tri_mesh.h"

namespace palvex {

struct CylinderFit {
  P3 center{0.0, 0.0, 0.0};
  P3 axis{0.0, 0.0, 1.0};  // (1,0,0), (0,1,0) or (0,0,1): the longest bounding-box extent
  double radius = 0.0;     // greatest distance of a point from the axis line (NaN skipped)
  double length = 0.0;     // the extent along the axis
  bool operator==(const CylinderFit&) const = default;
};

struct Ray {
  P3 origin{0.0, 0.0, 0.0};
  P3 direction{0.0, 0.0, 1.0};  // need not be unit length
};

// Fits a cylinder along the longest axis of the points' bounding box (ties prefer z, then y);
// none for no points.
std::optional<CylinderFit> fit_cylinder(std::span<const P3> points);

// Möller–Trumbore: the ray parameter t ≥ 0 of the hit (origin + t·direction), both sides of the
// triangle counting; none when the ray misses, is parallel to it, or the triangle is degenerate.
// Edges and corners count as inside.
std::optional<double> ray_hits_triangle(const Ray& ray, const P3& a, const P3& b, const P3& c);

}  // namespace palvex
