// Large generated meshes and point sets for the mesh benchmarks.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "mesh/tri_mesh.h"

namespace palvex::bench {

// The surface of the cube [−1, 1]³ with n × n quads per side (12 n² triangles, counter-
// clockwise from outside, 6 n² + 2 distinct positions); shared edges repeat positions
// bit for bit, so the mesh welds closed. With `sphere`, every position is pushed out onto the
// unit sphere.
inline TriMesh cube_grid_mesh(int n, bool sphere) {
  TriMesh m;
  auto coord = [n](int i) { return -1.0 + 2.0 * i / n; };
  for (int axis = 0; axis < 3; ++axis) {
    for (int side = -1; side <= 1; side += 2) {
      const uint32_t base = static_cast<uint32_t>(m.positions.size());
      for (int i = 0; i <= n; ++i) {
        for (int j = 0; j <= n; ++j) {
          P3 p;
          p[axis] = side;
          p[(axis + 1) % 3] = coord(i);
          p[(axis + 2) % 3] = coord(j);
          if (sphere) {
            const double r = 1.0 / std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
            p = {p[0] * r, p[1] * r, p[2] * r};
          }
          m.positions.push_back(p);
        }
      }
      auto at = [&](int i, int j) { return base + static_cast<uint32_t>(i * (n + 1) + j); };
      for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
          uint32_t q[4] = {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)};
          if (side < 0) std::swap(q[1], q[3]);
          m.indices.insert(m.indices.end(), {q[0], q[1], q[2], q[0], q[2], q[3]});
        }
      }
    }
  }
  return m;
}

// The mesh as an STL file gives it: three vertices of its own per triangle, with normals.
inline TriMesh as_loaded(TriMesh m) {
  m.flat_shade();
  return m;
}

// n points spread at random over the unit sphere (a fixed seed: the same points every run).
inline std::vector<P3> random_sphere_points(size_t n) {
  std::mt19937_64 rng(7);
  std::normal_distribution<double> g(0.0, 1.0);
  std::vector<P3> pts(n);
  for (P3& p : pts) {
    p = {g(rng), g(rng), g(rng)};
    const double r = 1.0 / std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    p = {p[0] * r, p[1] * r, p[2] * r};
  }
  return pts;
}

}  // namespace palvex::bench

#include <filesystem>
#include <optional>

#include "mesh/mesh_file.h"

namespace palvex::bench {

// A real mesh from the test-data directory (scripts/fetch-mesh-data.sh), or nothing.
inline std::optional<TriMesh> data_mesh(const char* name) {
  auto r = load_mesh_file(std::filesystem::path(PALVEX_TEST_DATA_DIR) / name);
  if (!r.ok()) return std::nullopt;
  return std::move(r).value();
}

}  // namespace palvex::bench
