#include "base/path.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace palvex {
namespace {

// One rule for mesh files and command-line inputs alike.
TEST(LowercaseExtension, PlainNameRules) {
  struct Case {
    const char* path;
    std::optional<std::string> ext;
  } cases[] = {
      {"MESH.STL", "stl"},      {"dir/part.Stl", "stl"},    {"a.b.obj", "obj"},
      {"mesh", std::nullopt},   {"mesh.", ""},              {".stl", std::nullopt},
      {"..stl", "stl"},         {"..", std::nullopt},       {"a/..", std::nullopt},
      {"/", std::nullopt},      {".", std::nullopt},        {"", std::nullopt},
      {"a.stl/", "stl"},        {"a.stl/.", "stl"},         {"d.x/mesh", std::nullopt},
      {"robot.URDF", "urdf"},   {"robot.urdf.palvex", "palvex"}, {"b.tar.GZ", "gz"},
      {".hidden", std::nullopt}, {"x.\xff", std::nullopt},
      {"x.\xc3\x84X", "\xc3\x84x"},  // only A to Z change
  };
  for (const Case& c : cases) EXPECT_EQ(lowercase_extension(c.path), c.ext) << c.path;
}

}  // namespace
}  // namespace palvex
