// The inertia tensor of a URDF link as a reader parses it from the written text.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>

namespace palvex::testing {

// The numbers of the <inertia> element of the link named `link`, row-major (the element gives
// each product once). A missing link or attribute is a test failure.
inline std::array<double, 9> urdf_inertia(const std::string& text, const std::string& link) {
  const size_t at = text.find("<inertia ", text.find("<link name=\"" + link + "\">"));
  if (at == std::string::npos) {
    ADD_FAILURE() << "no inertia for link " << link;
    return {};
  }
  const auto value = [&](const std::string& name) {
    const size_t p = text.find(name + "=\"", at);
    if (p == std::string::npos) ADD_FAILURE() << "no " << name << " for link " << link;
    return p == std::string::npos ? 0.0 : std::strtod(text.c_str() + p + name.size() + 2, nullptr);
  };
  const double xx = value("ixx"), xy = value("ixy"), xz = value("ixz");
  const double yy = value("iyy"), yz = value("iyz"), zz = value("izz");
  return {xx, xy, xz, xy, yy, yz, xz, yz, zz};
}

}  // namespace palvex::testing
