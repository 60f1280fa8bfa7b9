#!/usr/bin/env python3
"""Writes a URDF robot of N links for whole-process timings of the headless export.

  make_large_urdf.py N chain|tree OUT.urdf

The same robots as bench/large_urdf.h: a chain (each link under the one before) or a wide tree
(each link under link (i - 1) / 8); every link has an inertial and one box collision, every
joint is revolute with limits. Every inertia tensor is written whole (ixx to izz), as urdfdom
requires, so the same file can be timed against its parser. Timed, for example, as
  palvex --export both --out OUT big.urdf
"""

import sys


def main():
    if len(sys.argv) != 4 or sys.argv[2] not in ("chain", "tree"):
        sys.exit(__doc__)
    n, shape, out_path = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    out = ['<robot name="big">']
    for i in range(n):
        out.append(f'<link name="l{i}"><inertial><mass value="1"/><inertia ixx="0.01" ixy="0" '
                   f'ixz="0" iyy="0.01" iyz="0" izz="0.01"/></inertial><collision><origin '
                   f'xyz="0 0 0.05"/><geometry><box size="0.1 0.1 0.1"/></geometry></collision>'
                   f'</link>')
    for i in range(1, n):
        parent = i - 1 if shape == "chain" else (i - 1) // 8
        out.append(f'<joint name="j{i}" type="revolute"><parent link="l{parent}"/><child '
                   f'link="l{i}"/><origin xyz="0.1 0 0"/><axis xyz="0 0 1"/><limit lower="-1" '
                   f'upper="1" effort="1" velocity="1"/></joint>')
    out.append("</robot>")
    with open(out_path, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
