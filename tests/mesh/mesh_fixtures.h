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

// Two triangles of cura's predator_platform.stl, in its millimetres and single precision as the
// file holds them. Scaled to metres, no float holds the corners, and the hull of the scaled
// doubles is not the hull of the floats an STL file of them holds.
inline TriMesh predator_bed_triangles() {
  TriMesh m;
  m.push_triangle({50.220962524414062, 293.7257080078125, 450},
                  {49.31597900390625, 292.734619140625, -49.999969482421875},
                  {49.787918090820312, 293.47567749023438, 450});
  m.push_triangle({49.354866027832031, 293.22564697265625, 450},
                  {49.31597900390625, 292.734619140625, -49.999969482421875},
                  {48.829868316650391, 294.13497924804688, 450});
  return m;
}

}  // namespace palvex::test
