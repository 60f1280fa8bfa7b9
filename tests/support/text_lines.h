// Splitting a program's or writer's text into lines, for line-by-line comparisons in tests.
#pragma once

#include <string>
#include <vector>

namespace palvex::testing {

// The lines of `text` without their line feeds; a final line feed ends the last line.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    const size_t nl = text.find('\n', start);
    out.push_back(text.substr(start, nl - start));
    start = nl == std::string::npos ? text.size() : nl + 1;
  }
  return out;
}

}  // namespace palvex::testing
