/*
 * Rewrites paths as text, without looking at the files they name. Normalizing folds empty, "." and
 * ".." components and follows no symbolic links; making a path absolute only puts the working
 * directory in front and leaves any ".." in place.
 */
#include "core/fs.h"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

namespace palvex {

std::filesystem::path normalize_path(const std::filesystem::path& p) {
  const std::string& s = p.native();
  bool rooted = !s.empty() && s[0] == '/';
  std::vector<std::string_view> names;  // the components after the root, ".." included
  size_t i = 0;
  while (i < s.size()) {
    size_t j = s.find('/', i);
    if (j == std::string::npos) j = s.size();
    std::string_view c(s.data() + i, j - i);
    i = j + 1;
    if (c.empty() || c == ".") continue;
    if (c == "..") {
      // Only a real name can be cancelled: "a/../../b" gives "../b", "/../b" gives "/b", and
      // "a/.." gives an empty path.
      if (!names.empty() && names.back() != "..") {
        names.pop_back();
      } else if (names.empty() && rooted) {
        // ".." of the root is the root
      } else {
        names.push_back(c);
      }
      continue;
    }
    names.push_back(c);
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < names.size(); ++k) {
    if (k > 0) out += '/';
    out += names[k];
  }
  return std::filesystem::path(out);
}

Result<std::filesystem::path, OsError> absolute_path(const std::filesystem::path& p) {
  const std::string& s = p.native();
  if (s.empty()) return err(OsError{0, "cannot make an empty path absolute"});
  if (s[0] == '/') return p;
  std::vector<char> buf(4096);
  // ERANGE means the buffer is too small, so it doubles and tries again; other errors are
  // returned.
  while (getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return err(OsError::from_errno(errno));
    buf.resize(buf.size() * 2);
  }
  std::string rest = s;
  // Strips leading "./" along with repeated slashes: ".//a" becomes "a".
  while (rest.size() >= 2 && rest[0] == '.' && rest[1] == '/') {
    rest.erase(0, 2);
    while (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
  }
  std::string cwd(buf.data());
  if (cwd.empty() || cwd.back() != '/') cwd += '/';
  return std::filesystem::path(cwd + rest);
}

}  // namespace palvex
