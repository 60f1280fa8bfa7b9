/*
 * Extracts a path's file extension in lower case, and answers headless export requests with an
 * error result.
 */
#include "app/headless.h"

#include "mesh/file_io.h"

namespace palvex {

std::string lowercase_extension(const std::filesystem::path& path) {
  // A trailing separator does not hide the file name ("a/b.urdf/" names b.urdf).
  std::string text = path.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  const std::string name = std::filesystem::path(text).filename().string();
  if (name.empty() || name == "..") return {};
  const size_t dot = name.rfind('.');
  // An empty result covers "Makefile", ".urdf" and "robot."; "a.tar.GZ" has its last dot at 5 and
  // gives "gz".
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {};
  std::string ext = name.substr(dot + 1);
  if (!is_valid_utf8(ext)) return {};
  // Only ASCII capitals change, so the bytes of multi-byte UTF-8 characters stay intact.
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext;
}

Result<std::vector<std::filesystem::path>, std::string> export_headless(
    const CliCommand::Export&) {
  return err(std::string("headless export is not available in this build yet"));
}

}  // namespace palvex
