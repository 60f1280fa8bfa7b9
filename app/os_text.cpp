#include "app/os_text.h"

#include <cstring>

namespace palvex {

std::string system_error_text(int errnum) {
  char buf[256];
  // The GNU strerror_r returns its text, which may or may not live in buf.
  const char* text = strerror_r(errnum, buf, sizeof buf);
  return std::string(text) + " (os error " + std::to_string(errnum) + ")";
}

std::string io_error_with_path(const std::filesystem::path& path, int errnum) {
  return path.string() + ": " + system_error_text(errnum);
}

}  // namespace palvex
