// The built-in example: unpacking the sample arm's document and meshes into a directory of
// their own, safely even under a shared temporary directory.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace palvex {

// The one example name that `--example` accepts.
inline constexpr std::string_view EXAMPLE_NAME = "arm";

// Where examples are unpacked: TMPDIR when it is set and not empty, else "/tmp".
std::filesystem::path example_base_dir();

// Unpacks the example into base/"palvex-example-arm" (created with its missing parents) and
// returns the path of its "arm.palvex". An existing directory must be a real directory (not a
// symbolic link) owned by the current user; each file is written under a temporary name and
// renamed over its target, so a planted link is replaced, never followed, and without waiting
// for the disk, since every start unpacks the example again. The first failure stops the
// unpacking: "{}: {}", the path that failed and the reason.
Result<std::filesystem::path, std::string> write_example(const std::filesystem::path& base);

}  // namespace palvex
