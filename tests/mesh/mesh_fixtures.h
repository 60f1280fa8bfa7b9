// Small hand-made meshes shared by the mesh tests.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "mesh/tri_mesh.h"

namespace palvex::test {

// Axis-aligned box centred at `c` with the given size: 8 shared vertices (vertex i takes the
// high x when bit 0 is set, high y for bit 1, high z for bit 2) and 12 triangles wound
// counter-clockwise seen from outside.
inline TriMesh box_mesh(P3 size = {1, 1, 1}, P3 c = {0, 0, 0}) {
  TriMesh m;
  for (int i = 0; i < 8; ++i) {
    m.positions.push_back({c[0] + ((i & 1) ? 0.5 : -0.5) * size[0],
                           c[1] + ((i & 2) ? 0.5 : -0.5) * size[1],
                           c[2] + ((i & 4) ? 0.5 : -0.5) * size[2]});
  }
  const uint32_t quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  for (const auto& q : quads) {
    m.indices.insert(m.indices.end(), {q[0], q[1], q[2], q[0], q[2], q[3]});
  }
  return m;
}

// The tetrahedron with corners at the origin and on the axes at a, b and c, wound
// counter-clockwise seen from outside.
inline TriMesh corner_tetrahedron(double a, double b, double c) {
  TriMesh m;
  m.positions = {{0, 0, 0}, {a, 0, 0}, {0, b, 0}, {0, 0, c}};
  m.indices = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};
  return m;
}

inline TriMesh reversed(TriMesh m) {
  for (size_t t = 0; t + 2 < m.indices.size(); t += 3) std::swap(m.indices[t + 1], m.indices[t + 2]);
  return m;
}

}  // namespace palvex::test
