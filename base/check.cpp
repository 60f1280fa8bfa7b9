#include "base/check.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace palvex {

void check_failed(const char* file, int line, const char* message) {
  // Built by hand and written with one write(): nothing here may allocate through a broken
  // heap or depend on the stream state.
  std::string text = "palvex: internal error at ";
  text += file;
  text += ":";
  text += std::to_string(line);
  text += ": ";
  text += message;
  text += "\n";
  [[maybe_unused]] const ssize_t n = ::write(2, text.data(), text.size());
  std::abort();
}

}  // namespace palvex
