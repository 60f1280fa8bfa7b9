#include "base/check.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace palvex {

void check_failed(const char* file, int line, const char* message) {
  // Built as one string and written with one write(), so the line reaches stderr whole and does
  // not depend on the state of the standard streams.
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
