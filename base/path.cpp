#include "base/path.h"

#include <string_view>

#include "base/text.h"

namespace palvex {

std::optional<std::string> lowercase_extension(const std::filesystem::path& path) {
  // The last component, ignoring empty and "." components as path normalisation does
  // ("a.stl/." names a.stl); a path of only "." components or slashes has no plain name.
  std::string_view rest = path.native();
  std::string_view name;
  while (!rest.empty()) {
    const size_t slash = rest.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(0, slash);
    if (last.empty() || last == ".") continue;
    name = last;
    break;
  }
  if (name.empty() || name == "..") return std::nullopt;
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string ext(name.substr(dot + 1));
  if (!is_valid_utf8(ext)) return std::nullopt;
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext;
}

}  // namespace palvex
