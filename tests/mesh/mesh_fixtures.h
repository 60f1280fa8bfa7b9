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

// The mesh with `count` triangles from `first` on wound the other way: box_mesh's first face
// is triangles 0 and 1, so turning them over leaves 4 edges each used twice in one direction.
inline TriMesh turned_over(TriMesh m, size_t first, size_t count) {
  for (size_t t = first; t < first + count; ++t) std::swap(m.indices[3 * t + 1], m.indices[3 * t + 2]);
  return m;
}

// A box of edge `outer` around a box-shaped cavity of edge `inner`, both centred at the
// origin; the cavity's triangles face into it, away from the solid, so every triangle faces
// out of the solid.
inline TriMesh box_with_cavity(double outer, double inner) {
  TriMesh m = box_mesh({outer, outer, outer});
  const TriMesh hole = reversed(box_mesh({inner, inner, inner}));
  const auto base = static_cast<uint32_t>(m.positions.size());
  m.positions.insert(m.positions.end(), hole.positions.begin(), hole.positions.end());
  for (uint32_t i : hole.indices) m.indices.push_back(base + i);
  return m;
}

}  // namespace palvex::test
