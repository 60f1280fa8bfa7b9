#include "export/export_driver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/atomic_file.h"
#include "base/check.h"
#include "core/fs.h"
#include "core/json.h"
#include "export/mjcf.h"
#include "export/urdf.h"
#include "mesh/stl.h"

namespace palvex {

std::string ExportError::to_string() const {
  return path_display(path) + ": " + error.to_string();
}

std::string export_file_stem(std::string_view robot_name) {
  std::string stem(robot_name);
  for (char& c : stem) {
    if (c == '/') c = '_';
  }
  return stem;
}

namespace {

// "{name}.tmp" with the extension kept, or "{name}..tmp" when there is none.
std::string export_temp_name(const std::string& name) {
  const size_t dot = name.rfind('.');
  std::string stem = name;
  std::string ext;
  if (dot != std::string::npos && dot != 0 && name != "..") {
    stem = name.substr(0, dot);
    ext = name.substr(dot + 1);
    if (!is_valid_utf8(ext)) ext.clear();  // an extension that is not text counts as empty
  }
  return stem + "." + ext + ".tmp";
}

}  // namespace

std::filesystem::path temporary_path(const std::filesystem::path& target) {
  return target.parent_path() / export_temp_name(target.filename().native());
}

namespace {

OsError last_error() { return OsError::from_errno(errno); }

// The system would read such a path only up to its first NUL byte and act on another file.
bool holds_nul(const std::filesystem::path& p) {
  return p.native().find('\0') != std::string::npos;
}

OsError nul_error() { return OsError{0, "file name contained an unexpected NUL byte"}; }

bool names_directory(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_symbolic_link(const std::filesystem::path& p) {
  struct stat st {};
  return !holds_nul(p) && ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Makes `dir` and every missing parent; a directory already there (or a symlink to one) is
// accepted. The error is the system's own for the directory that could not be made, so a
// file in the way reads "File exists" rather than an error the system never gave.
Result<Unit, OsError> make_directories(const std::filesystem::path& dir) {
  if (dir.empty()) return Unit{};
  if (holds_nul(dir)) return err(nul_error());
  if (::mkdir(dir.c_str(), 0777) == 0) return Unit{};
  if (errno != ENOENT) {
    const OsError e = last_error();
    if (names_directory(dir)) return Unit{};
    return err(e);
  }
  const std::filesystem::path parent = dir.parent_path();
  if (parent == dir) return err(OsError::from_errno(ENOENT));
  if (Result<Unit, OsError> up = make_directories(parent); !up.ok()) return up;
  if (::mkdir(dir.c_str(), 0777) == 0) return Unit{};
  const OsError e = last_error();
  if (names_directory(dir)) return Unit{};
  return err(e);
}

}  // namespace

Result<Unit, OsError> write_atomically(const std::filesystem::path& path,
                                        std::string_view bytes) {
  return write_file_atomically(path, bytes, export_temp_name);
}

Result<std::vector<std::filesystem::path>, ExportError> write_export(
    const ResolvedModel& model, const ExportOptions& options,
    const std::filesystem::path& out_dir) {
  std::vector<std::filesystem::path> written;
  const std::filesystem::path meshes_dir = out_dir / "meshes";
  // Meshes written through a link would replace files wherever it points, outside the
  // directory the user chose.
  if (is_symbolic_link(meshes_dir)) {
    return err(ExportError{meshes_dir, OsError{0, "is a symbolic link, not a directory"}});
  }
  if (Result<Unit, OsError> made = make_directories(meshes_dir); !made.ok()) {
    return err(ExportError{meshes_dir, made.error()});
  }

  OsError failure;
  auto put = [&](const std::filesystem::path& path, std::string_view bytes) -> bool {
    Result<Unit, OsError> r = write_atomically(path, bytes);
    if (!r.ok()) {
      failure = r.error();
      return false;
    }
    written.push_back(path);
    return true;
  };

  const std::string stem = export_file_stem(model.name);
  if (options.format == ExportFormat::Mjcf || options.format == ExportFormat::Both) {
    const std::filesystem::path path = out_dir / (stem + ".xml");
    if (!put(path, write_mjcf(model))) return err(ExportError{path, failure});
  }
  if (options.format == ExportFormat::Urdf || options.format == ExportFormat::Both) {
    const std::filesystem::path path = out_dir / (stem + ".urdf");
    if (!put(path, write_urdf(model, options, out_dir))) return err(ExportError{path, failure});
  }
  for (const auto& [name, mesh] : model.meshes) {
    // The resolve step bakes every mesh it names; a name without data is its bug.
    PALVEX_CHECK(mesh != nullptr, "an export mesh has no data");
    const std::filesystem::path path = meshes_dir / (name + ".stl");
    const std::vector<uint8_t> bytes = write_binary_stl(*mesh);
    const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!put(path, view)) return err(ExportError{path, failure});
  }
  return written;
}

}  // namespace palvex
