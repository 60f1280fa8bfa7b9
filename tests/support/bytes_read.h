// What this process has read through the system so far, for tests that a file is read once.
#pragma once

#include <charconv>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

namespace palvex::testing {

// The bytes this process has read so far (rchar of /proc/self/io), or none where the kernel
// does not count them.
inline std::optional<uint64_t> bytes_read_so_far() {
  std::ifstream io("/proc/self/io");
  std::string line;
  while (std::getline(io, line)) {
    if (line.rfind("rchar: ", 0) != 0) continue;
    uint64_t n = 0;
    const char* begin = line.data() + 7;
    if (std::from_chars(begin, line.data() + line.size(), n).ec == std::errc()) return n;
  }
  return std::nullopt;
}

}  // namespace palvex::testing
