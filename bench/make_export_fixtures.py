#!/usr/bin/env python3
"""Writes the fixtures of the headless export timings into DIR (default: build/export-fixtures).

  torus.stl          closed torus, 1,000,000 triangles, binary STL
  torus.palvex       one link holding it: computed inertial (ABS), collision None
  ellipsoid.stl      closed ellipsoid (a subdivided cube pushed out to the surface), 501,128
                     vertices, all of them on the convex hull, 1,002,252 triangles
  ellipsoid.palvex   one link holding it: computed inertial (ABS), collision ConvexHull
  ellipsoid_plain.palvex   the same link with collision None, the reference of the hull's cost

Timed as whole processes, for example:
  palvex --export urdf --out OUT DIR/torus.palvex
  assimp export DIR/torus.stl OUT/torus.stl -fstlb
  palvex --export urdf --out OUT DIR/ellipsoid.palvex   against   ... DIR/ellipsoid_plain.palvex
(MJCF refuses meshes above 200,000 triangles, so "--export both" stops after the resolve step
with that problem; "urdf" writes the meshes.)
"""

import math
import os
import struct
import sys

FNV_OFFSET = 14695981039346656037
FNV_PRIME = 1099511628211
MASK = (1 << 64) - 1


def fnv1a64(data):
    h = FNV_OFFSET
    for b in data:
        h = ((h ^ b) * FNV_PRIME) & MASK
    return h


def write_stl(path, positions, triangles):
    out = bytearray(84 + 50 * len(triangles))
    struct.pack_into("<I", out, 80, len(triangles))
    rec = struct.Struct("<12fH")
    at = 84
    for a, b, c in triangles:
        pa, pb, pc = positions[a], positions[b], positions[c]
        rec.pack_into(out, at, 0.0, 0.0, 0.0, *pa, *pb, *pc, 0)
        at += 50
    with open(path, "wb") as f:
        f.write(out)
    return bytes(out)


def torus(major_segments=1000, minor_segments=500, major=1.0, minor=0.3):
    positions = []
    for i in range(major_segments):
        u = 2.0 * math.pi * i / major_segments
        for j in range(minor_segments):
            v = 2.0 * math.pi * j / minor_segments
            r = major + minor * math.cos(v)
            positions.append((r * math.cos(u), r * math.sin(u), minor * math.sin(v)))
    triangles = []
    for i in range(major_segments):
        i2 = (i + 1) % major_segments
        for j in range(minor_segments):
            j2 = (j + 1) % minor_segments
            a, b = i * minor_segments + j, i2 * minor_segments + j
            c, d = i2 * minor_segments + j2, i * minor_segments + j2
            triangles.append((a, b, c))
            triangles.append((a, c, d))
    return positions, triangles


def ellipsoid(n=289, axes=(1.0, 0.8, 0.6)):
    """The surface lattice of a cube of n cells per edge, each point pushed out onto the
    ellipsoid; lattice points shared by two faces are one vertex, so the mesh is closed."""
    index = {}
    positions = []
    h = n / 2.0

    def vertex(p):
        key = tuple(p)
        if key not in index:
            x, y, z = (c - h for c in p)
            s = 1.0 / math.sqrt(x * x + y * y + z * z)
            index[key] = len(positions)
            positions.append((axes[0] * x * s, axes[1] * y * s, axes[2] * z * s))
        return index[key]

    triangles = []
    for axis in range(3):
        u_axis, v_axis = (axis + 1) % 3, (axis + 2) % 3
        for side in (0, n):
            for i in range(n):
                for j in range(n):
                    quad = []
                    for di, dj in ((0, 0), (1, 0), (1, 1), (0, 1)):
                        p = [0, 0, 0]
                        p[axis], p[u_axis], p[v_axis] = side, i + di, j + dj
                        quad.append(vertex(p))
                    a, b, c, d = quad
                    # (u, v, axis) is right-handed: counter-clockwise in (u, v) faces +axis.
                    if side == n:
                        triangles += [(a, b, c), (a, c, d)]
                    else:
                        triangles += [(a, c, b), (a, d, c)]
    return positions, triangles


def document(stl_name, content_hash, collision):
    return """{
  "schema_version": 1,
  "robot": {
    "name": "%s",
    "links": {
      "l0": {
        "name": "base_link",
        "visuals": [{"id": "g2", "mesh": "m1", "pose": {"t": [0.0, 0.0, 0.0], "r": [0.0, 0.0, 0.0, 1.0]}, "color": null}],
        "collision": "%s",
        "inertial": {"Computed": {"density_override": null}},
        "material": "ABS"
      }
    },
    "joints": {},
    "frames": {},
    "assets": {"m1": {"path": "%s", "content_hash": %d, "scale": 1.0, "fix_up": null}},
    "root": "l0",
    "materials": {"ABS": {"density": 1040.0, "color": [0.2, 0.45, 0.85, 1.0]}},
    "next_id": 3
  }
}
""" % (stl_name.split(".")[0], collision, stl_name, content_hash)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "build/export-fixtures"
    os.makedirs(out, exist_ok=True)
    shapes = (("torus", torus, (("torus", "None"),)),
              ("ellipsoid", ellipsoid, (("ellipsoid", "ConvexHull"), ("ellipsoid_plain", "None"))))
    for name, shape, documents in shapes:
        positions, triangles = shape()
        data = write_stl(os.path.join(out, name + ".stl"), positions, triangles)
        content_hash = fnv1a64(data)
        for doc_name, collision in documents:
            with open(os.path.join(out, doc_name + ".palvex"), "w") as f:
                f.write(document(name + ".stl", content_hash, collision))
        print("%s.stl: %d vertices, %d triangles" % (name, len(positions), len(triangles)))


if __name__ == "__main__":
    main()
