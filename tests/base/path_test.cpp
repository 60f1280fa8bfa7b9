#include "base/path.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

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

// The name the file flows and the export take from a path: the last component that is a name,
// and its stem.
TEST(LastPlainName, SkipsEmptyAndDotComponentsAndRefusesParentAndRoot) {
  struct Case {
    const char* path;
    std::optional<std::string_view> name;
    std::string_view stem;  // of the name; unused without one
  } cases[] = {
      {"part.stl", "part.stl", "part"},       {"/a/b/part.stl", "part.stl", "part"},
      {"a/part.stl/", "part.stl", "part"},    {"a/part.stl/./", "part.stl", "part"},
      {"a//b", "b", "b"},                     {"a.b.stl", "a.b.stl", "a.b"},
      {".stl", ".stl", ".stl"},               {"mesh.", "mesh.", "mesh"},
      {"noext", "noext", "noext"},            {"..stl", "..stl", "."},
      {"a/..", std::nullopt, ""},             {"..", std::nullopt, ""},
      {"/", std::nullopt, ""},                {".", std::nullopt, ""},
      {"./.", std::nullopt, ""},              {"", std::nullopt, ""},
      {"../x.obj", "x.obj", "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::filesystem::path path(c.path);
    const std::optional<std::string_view> name = last_plain_name(path);
    EXPECT_EQ(name, c.name);
    if (name) {
      EXPECT_EQ(file_stem(*name), c.stem);
    }
  }
}

}  // namespace
}  // namespace palvex
