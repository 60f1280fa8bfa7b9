// Document load and save: mesh paths between absolute (memory) and relative (file), the
// mesh hash check, and the atomic replacement of the target file.
#include "core/file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <optional>

#include "base/atomic_file.h"
#include "base/file_bytes.h"
#include "base/text.h"

namespace palvex {

namespace fs = std::filesystem;

namespace {

// A document the user made read-only stays as it is: the rename would replace it regardless of
// its mode, and root's access() grants everything, so a file without any write bit is refused
// for every user. The file a link points to is the one judged, as the save follows the link.
std::optional<OsError> refuse_read_only(const fs::path& target) {
  // A NUL byte would have the system judge another file; the write refuses such a name.
  if (target.native().find('\0') != std::string::npos) return std::nullopt;
  struct stat st {};
  // Nothing there yet, or a directory, which the rename refuses with its own error.
  if (::stat(target.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return std::nullopt;
  if ((st.st_mode & 0222) == 0) return OsError::from_errno(EACCES);
  if (::access(target.c_str(), W_OK) != 0 && errno != ENOENT) return OsError::from_errno(errno);
  return std::nullopt;
}

}  // namespace

FileError FileError::io(const fs::path& path, OsError error) { return FileError{Io{path, std::move(error)}}; }

std::string FileError::to_string() const {
  return std::visit(
      [](const auto& e) -> std::string {
        using T = std::decay_t<decltype(e)>;
        std::string head = path_display(e.path) + ": ";
        if constexpr (std::is_same_v<T, Io>) {
          return head + e.error.to_string();
        } else if constexpr (std::is_same_v<T, Json>) {
          return head + e.error.to_string();
        } else if constexpr (std::is_same_v<T, TooNew>) {
          return head + "schema version " + std::to_string(e.found) + " is newer than the " +
                 std::to_string(SCHEMA_VERSION) + " this build reads";
        } else {
          return head + e.issue.to_string();
        }
      },
      v);
}

std::string MeshIssue::to_string() const {
  return std::visit(
      [](const auto& e) -> std::string {
        std::string head = "mesh " + e.mesh.to_string() + " (" + path_display(e.path) + ")";
        if constexpr (std::is_same_v<std::decay_t<decltype(e)>, Unreadable>) {
          return head + " cannot be read: " + e.error;
        } else {
          return head + " has changed since the document was saved";
        }
      },
      v);
}

namespace {

// The parent of an absolute, normalised path; the root for the root and its children.
fs::path parent_dir(const fs::path& p) {
  const std::string& s = p.native();
  size_t slash = s.rfind('/');
  if (slash == std::string::npos || slash == 0) return fs::path("/");
  return fs::path(s.substr(0, slash));
}

// The normalised absolute form of the document path and its directory.
Result<fs::path, OsError> document_dir(const fs::path& p) {
  auto abs = absolute_path(p);
  if (!abs.ok()) return err(abs.error());
  return parent_dir(normalize_path(abs.value()));
}

std::vector<std::string> components(const fs::path& p) {
  std::vector<std::string> out;
  const std::string& s = p.native();
  if (!s.empty() && s[0] == '/') out.emplace_back("/");
  size_t i = 0;
  while (i < s.size()) {
    size_t j = s.find('/', i);
    if (j == std::string::npos) j = s.size();
    if (j > i) out.emplace_back(s.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

// "{stem}.palvex.tmp": the file name with its extension (not a leading dot) replaced.
std::string document_temp_name(const std::string& name) {
  const size_t dot = name.rfind('.');
  return (dot != std::string::npos && dot > 0 ? name.substr(0, dot) : name) + ".palvex.tmp";
}

}  // namespace

fs::path temp_path_for(const fs::path& target) {
  if (!target.has_filename()) return target;
  return target.parent_path() / document_temp_name(target.filename().native());
}

fs::path relative_to(const fs::path& target, const fs::path& dir) {
  std::vector<std::string> b = components(normalize_path(dir));
  std::vector<std::string> c = components(normalize_path(target));
  if (b.empty() || (!c.empty() && b[0] != c[0])) return target;
  if (c.empty()) return fs::path();
  size_t j = 0;
  while (j < b.size() && j < c.size() && b[j] == c[j]) ++j;
  std::string out;
  auto add = [&](const std::string& part) {
    if (!out.empty()) out += '/';
    out += part;
  };
  for (size_t k = j; k < b.size(); ++k) add("..");
  for (size_t k = j; k < c.size(); ++k) add(c[k]);
  return fs::path(out);
}

namespace {

Result<LoadedDocument, FileError> read_loaded_document(const fs::path& path) {
  auto bytes = read_regular_file(path);
  if (!bytes.ok()) return err(FileError::io(path, bytes.error()));
  auto header = read_header(bytes.value());
  if (!header.ok()) return err(FileError{FileError::Json{path, header.error()}});
  if (header.value() != SCHEMA_VERSION) return err(FileError{FileError::TooNew{path, header.value()}});
  auto file = read_document(bytes.value());
  if (!file.ok()) return err(FileError{FileError::Json{path, file.error()}});
  auto dir = document_dir(path);
  if (!dir.ok()) return err(FileError::io(path, dir.error()));

  LoadedDocument doc{std::move(file.value().robot), {}};
  const std::string& d = dir.value().native();
  for (auto& [id, asset] : doc.robot.assets) {
    const std::string& a = asset.path.native();
    if (!a.empty() && a[0] == '/') {
      asset.path = normalize_path(asset.path);
    } else {
      asset.path = normalize_path(fs::path(d + (d == "/" ? "" : "/") + a));
    }
  }
  if (auto issue = first_issue(doc.robot)) return err(FileError{FileError::Invalid{path, *issue}});
  for (const auto& [id, asset] : doc.robot.assets) {
    auto same = fnv1a64_file_is(asset.path, asset.content_hash);
    if (!same.ok()) {
      doc.issues.push_back(MeshIssue{MeshIssue::Unreadable{id, asset.path, same.error().to_string()}});
    } else if (!same.value()) {
      doc.issues.push_back(MeshIssue{MeshIssue::Changed{id, asset.path}});
    }
  }
  return doc;
}

}  // namespace

Result<LoadedDocument, FileError> load_document(const fs::path& path) {
  // A document within the read limit can still parse into more than memory holds.
  try {
    return read_loaded_document(path);
  } catch (const std::bad_alloc&) {
    return err(FileError::io(path, OsError{0, OUT_OF_MEMORY_TEXT}));
  }
}

Result<Unit, FileError> save_document_file(const Robot& robot, const fs::path& path) {
  if (auto issue = first_issue(robot)) return err(FileError{FileError::Invalid{path, *issue}});
  auto abs = absolute_path(path);
  if (!abs.ok()) return err(FileError::io(path, abs.error()));
  fs::path target = normalize_path(abs.value());
  fs::path dir = parent_dir(target);
  if (std::optional<OsError> refused = refuse_read_only(target)) return err(FileError::io(path, *refused));

  FileV1 file{SCHEMA_VERSION, robot};
  std::set<MeshId> used = robot.used_mesh_ids();
  std::erase_if(file.robot.assets, [&](const auto& entry) { return !used.count(entry.first); });
  for (auto& [id, asset] : file.robot.assets) {
    auto a = absolute_path(asset.path);
    if (!a.ok()) return err(FileError::io(path, a.error()));
    asset.path = relative_to(normalize_path(a.value()), dir);
    // Judged here, asset by asset, so that an earlier asset's bad bytes come before a later one's
    // empty path.
    if (!is_valid_utf8(asset.path.native()))
      return err(FileError{FileError::Json{path, JsonError{PATH_NOT_UTF8, 0, 0}}});
  }

  std::string text;
  JsonWriter writer(text);
  std::string non_finite;
  auto written = file.serialize(writer, &non_finite);
  if (!written.ok()) return err(FileError{FileError::Json{path, written.error()}});
  if (!non_finite.empty()) {
    // The format has no text for NaN or an infinity; such a file could not be read back.
    return err(FileError{FileError::Json{path, JsonError{non_finite + " is not a finite number", 0, 0}}});
  }
  text += '\n';

  auto written_file = write_file_atomically(target, text, document_temp_name, LinkAtTarget::Follow);
  if (!written_file.ok()) return err(FileError::io(path, std::move(written_file).error()));
  return Unit{};
}

}  // namespace palvex
