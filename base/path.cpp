/*
 * Finds a file's name and extension from the path text alone, without touching the file system.
 * last_plain_name returns a view into the path, which must outlive it; lowercase_extension builds
 * on that name but returns its own string.
 */
#include "base/path.h"

#include <string_view>

#include "base/text.h"

namespace palvex {

std::optional<std::string_view> last_plain_name(const std::filesystem::path& path) {
  std::string_view rest = path.native();
  while (!rest.empty()) {
    const size_t slash = rest.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(0, slash);
    // For "a.stl/." the first pass meets "." and the second returns "a.stl".
    if (last.empty() || last == ".") continue;
    if (last == "..") return std::nullopt;
    return last;
  }
  return std::nullopt;
}

std::string_view file_stem(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

std::optional<std::string> lowercase_extension(const std::filesystem::path& path) {
  const std::optional<std::string_view> found = last_plain_name(path);
  if (!found) return std::nullopt;
  const std::string_view name = *found;
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string ext(name.substr(dot + 1));
  if (!is_valid_utf8(ext)) return std::nullopt;
  for (char& c : ext) {
    // Only the bytes A to Z change, so multi-byte characters stay intact.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext;
}

}  // namespace palvex
