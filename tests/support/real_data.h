// Real-world test data, fetched by scripts/fetch-mesh-data.sh and scripts/fetch-urdf-data.sh into
// the build's test-data directory. Without it a test skips on an offline developer machine, but
// fails where the environment variable CI is set: there the fetch step must have run, and a
// silent skip would hide that the real files were never read.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace palvex::test {

inline std::filesystem::path real_data(const std::string& relative) {
  return std::filesystem::path(PALVEX_TEST_DATA_DIR) / relative;
}

inline bool in_ci() { return std::getenv("CI") != nullptr; }

// The message for a missing file, naming the script that fetches it.
inline std::string missing_data_text(const std::filesystem::path& path, const char* script) {
  return path.string() + " is absent (run " + script + ")";
}

}  // namespace palvex::test

// Skips the test, or fails it under CI, when `file` does not exist. Use in a test body (it
// returns from the enclosing void function).
#define PALVEX_REQUIRE_DATA(file, script)                                                  \
  do {                                                                                     \
    const std::filesystem::path palvex_data_path_ = (file);                                \
    if (!std::filesystem::exists(palvex_data_path_)) {                                     \
      if (::palvex::test::in_ci()) {                                                       \
        FAIL() << ::palvex::test::missing_data_text(palvex_data_path_, script) << " in CI"; \
      }                                                                                    \
      GTEST_SKIP() << ::palvex::test::missing_data_text(palvex_data_path_, script);         \
    }                                                                                      \
  } while (0)

#define PALVEX_REQUIRE_MESH_DATA(file) PALVEX_REQUIRE_DATA(file, "scripts/fetch-mesh-data.sh")
#define PALVEX_REQUIRE_URDF_DATA(file) PALVEX_REQUIRE_DATA(file, "scripts/fetch-urdf-data.sh")
