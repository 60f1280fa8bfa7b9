// Generated URDF robots of many links for the scale benchmarks: a chain (each link under the
// one before) and a wide tree (each link under link (i − 1) / 8). Every link has an inertial
// and one box collision, no meshes, and every joint is revolute with limits. Every inertia
// tensor is written whole, as urdfdom requires, so its parser can read the same robots.
#pragma once

#include <string>

namespace palvex {

enum class LargeShape { Chain, Tree };

inline std::string large_urdf_text(LargeShape shape, int n) {
  std::string text = "<robot name=\"big\">\n";
  for (int i = 0; i < n; ++i) {
    text += "<link name=\"l" + std::to_string(i) +
            "\"><inertial><mass value=\"1\"/><inertia ixx=\"0.01\" ixy=\"0\" ixz=\"0\" "
            "iyy=\"0.01\" iyz=\"0\" izz=\"0.01\"/></inertial><collision><origin xyz=\"0 0 0.05\"/>"
            "<geometry><box size=\"0.1 0.1 0.1\"/></geometry></collision></link>\n";
  }
  for (int i = 1; i < n; ++i) {
    const int parent = shape == LargeShape::Chain ? i - 1 : (i - 1) / 8;
    text += "<joint name=\"j" + std::to_string(i) + "\" type=\"revolute\"><parent link=\"l" +
            std::to_string(parent) + "\"/><child link=\"l" + std::to_string(i) +
            "\"/><origin xyz=\"0.1 0 0\"/><axis xyz=\"0 0 1\"/>"
            "<limit lower=\"-1\" upper=\"1\" effort=\"1\" velocity=\"1\"/></joint>\n";
  }
  text += "</robot>\n";
  return text;
}

}  // namespace palvex
