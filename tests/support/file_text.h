// A whole file read into memory, for tests that compare what was written with what they expect.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace palvex::testing {

// The file's bytes as they are on disk; empty when it cannot be read.
inline std::string file_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::vector<uint8_t> file_bytes(const std::filesystem::path& p) {
  const std::string text = file_text(p);
  return {text.begin(), text.end()};
}

}  // namespace palvex::testing
