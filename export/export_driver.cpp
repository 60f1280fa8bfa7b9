#include "export/export_driver.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <span>

#include "base/atomic_file.h"
#include "base/check.h"
#include "base/text.h"
#include "base/unique_fd.h"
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
    // Either slash would steer the file into a folder (MuJoCo reads "\" as one too), and a
    // control character would break the one-path-a-line list of written files. Every byte
    // replaced is ASCII, so the UTF-8 of the rest stays whole.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F) c = '_';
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

// A symbolic link whose target does not exist: mkdir refuses it as "File exists", which
// names no cause the user can see.
bool is_dangling_link(const std::filesystem::path& p) {
  struct stat st {};
  return is_symbolic_link(p) && ::stat(p.c_str(), &st) != 0 && errno == ENOENT;
}

// Makes `dir` and every missing parent; a directory already there (or a symlink to one) is
// accepted. The error is the system's own for the directory that could not be made, so a
// file in the way reads "File exists" rather than an error the system never gave, reported
// at `reported`; a dangling link in the way is named itself.
Result<Unit, ExportError> make_directories(const std::filesystem::path& dir, const std::filesystem::path& reported) {
  if (dir.empty()) return Unit{};
  if (holds_nul(dir)) return err(ExportError{reported, nul_error()});
  const auto refused = [&](const OsError& e) -> Result<Unit, ExportError> {
    if (names_directory(dir)) return Unit{};
    if (e.code == EEXIST && is_dangling_link(dir)) {
      return err(ExportError{dir, OsError{0, "is a symbolic link to nothing"}});
    }
    return err(ExportError{reported, e});
  };
  if (::mkdir(dir.c_str(), 0777) == 0) return Unit{};
  if (errno != ENOENT) return refused(last_error());
  const std::filesystem::path parent = dir.parent_path();
  if (parent == dir) return err(ExportError{reported, OsError::from_errno(ENOENT)});
  if (Result<Unit, ExportError> up = make_directories(parent, reported); !up.ok()) return up;
  if (::mkdir(dir.c_str(), 0777) == 0) return Unit{};
  return refused(last_error());
}

}  // namespace

Result<Unit, OsError> write_atomically(const std::filesystem::path& path,
                                        std::string_view bytes) {
  return write_file_atomically(path, bytes, export_temp_name, LinkAtTarget::Replace);
}

namespace {

// Holds DIR for one export until the descriptor is closed: another export into it, from this
// process or another, waits, instead of sharing the temporary names and leaving a mix of two
// exports behind.
Result<int, OsError> lock_directory(const std::filesystem::path& dir) {
  const std::filesystem::path at = dir.empty() ? std::filesystem::path(".") : dir;
  const int fd = ::open(at.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return err(last_error());
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const OsError e = last_error();
    ::close(fd);
    return err(e);
  }
  return fd;
}

struct FileIdentity {
  dev_t dev = 0;
  ino_t ino = 0;
};

// The file a path names now, with a link at its last component followed (`follow`) or taken
// as itself; none when it names nothing.
std::optional<FileIdentity> identity(const std::filesystem::path& p, bool follow) {
  struct stat st {};
  if (holds_nul(p) || (follow ? ::stat(p.c_str(), &st) : ::lstat(p.c_str(), &st)) != 0) return std::nullopt;
  return FileIdentity{st.st_dev, st.st_ino};
}

// Refuses the first target that is one of the files the export reads, by device and inode,
// so that another name for the same file (a link, "..", a hard link) is caught too. A target
// is judged as it is written: a link there is replaced, so the file it points to is safe.
Result<Unit, ExportError> refuse_own_inputs(const std::vector<std::filesystem::path>& targets,
                                            const ExportInputs& inputs) {
  struct Read {
    std::filesystem::path path;
    FileIdentity id;
    const char* what;
  };
  std::vector<Read> read;
  if (!inputs.input.empty()) {
    if (auto id = identity(inputs.input, true)) read.push_back({inputs.input, *id, "the input file "});
  }
  for (const std::filesystem::path& mesh : inputs.meshes) {
    if (auto id = identity(mesh, true)) read.push_back({mesh, *id, "the mesh file "});
  }
  if (read.empty()) return Unit{};
  for (const std::filesystem::path& target : targets) {
    const std::optional<FileIdentity> id = identity(target, false);
    if (!id) continue;
    for (const Read& r : read) {
      if (r.id.dev == id->dev && r.id.ino == id->ino) {
        return err(ExportError{target, OsError{0, "is " + std::string(r.what) +
                                                      path_display(r.path) +
                                                      " that the export reads; an export does "
                                                      "not replace its own input"}});
      }
    }
  }
  return Unit{};
}

}  // namespace

ExportInputs export_inputs(const Robot& robot, const std::filesystem::path& input) {
  // What the export read stays out of its reach: the input and every mesh file it used.
  ExportInputs inputs{input, {}};
  for (MeshId id : robot.used_mesh_ids()) {
    if (auto asset = robot.assets.find(id); asset != robot.assets.end()) inputs.meshes.push_back(asset->second.path);
  }
  return inputs;
}

Result<std::vector<std::filesystem::path>, ExportError> write_export(
    const ResolvedModel& model, const ExportOptions& options,
    const std::filesystem::path& out_dir, const ExportInputs& inputs,
    const std::vector<ExportFile>& extra_files) {
  const std::filesystem::path meshes_dir = out_dir / "meshes";
  const std::string stem = export_file_stem(model.name);
  const bool mjcf = options.format == ExportFormat::Mjcf || options.format == ExportFormat::Both;
  const bool urdf = options.format == ExportFormat::Urdf || options.format == ExportFormat::Both;

  // Every file of the export in writing order, known before the first one is touched.
  std::vector<std::filesystem::path> targets;
  if (mjcf) targets.push_back(out_dir / (stem + ".xml"));
  if (urdf) targets.push_back(out_dir / (stem + ".urdf"));
  const size_t first_mesh = targets.size();
  for (const auto& entry : model.meshes) targets.push_back(meshes_dir / (entry.first + ".stl"));
  const size_t end_mesh = targets.size();
  for (const ExportFile& file : extra_files) targets.push_back(out_dir / file.name);

  if (Result<Unit, ExportError> own = refuse_own_inputs(targets, inputs); !own.ok()) {
    return err(std::move(own).error());
  }
  // Meshes written through a link would replace files wherever it points, outside the
  // directory the user chose.
  if (is_symbolic_link(meshes_dir)) {
    return err(ExportError{meshes_dir, OsError{0, "is a symbolic link, not a directory"}});
  }
  if (Result<Unit, ExportError> made = make_directories(meshes_dir, meshes_dir); !made.ok()) {
    return err(std::move(made).error());
  }
  Result<int, OsError> locked = lock_directory(out_dir);
  if (!locked.ok()) return err(ExportError{out_dir, std::move(locked).error()});
  const UniqueFd lock(locked.value());
  // Every file is written by its name inside these two directories, and a link at a target is
  // replaced rather than followed: whatever links DIR holds, the export writes only into DIR.
  // "meshes" is opened without following a link put there since the check above.
  const UniqueFd meshes(::openat(lock.fd, "meshes", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (meshes.fd < 0) return err(ExportError{meshes_dir, last_error()});

  // Every file goes to its temporary name first; the targets are replaced only once all are
  // written, so an export that fails part way (a full disk) leaves the earlier one whole.
  FileSet files(export_temp_name);
  size_t done = 0;
  OsError failure;
  auto put_pieces = [&](const PieceSource& pieces) -> bool {
    const bool mesh = done >= first_mesh && done < end_mesh;
    const int dir_fd = mesh ? meshes.fd : lock.fd;
    Result<Unit, OsError> r = files.write(dir_fd, targets[done].filename().native(), pieces);
    if (!r.ok()) {
      failure = r.error();
      return false;
    }
    ++done;
    return true;
  };
  auto put = [&](std::string_view bytes) {
    return put_pieces([bytes](const std::function<bool(std::string_view)>& write) { return write(bytes); });
  };
  auto failed = [&] { return err(ExportError{targets[done], failure}); };

  // The model files are made piece by piece as they are written, never held whole.
  if (mjcf && !put_pieces([&model](const XmlPieceSink& write) { return write_mjcf_pieces(model, write); })) {
    return failed();
  }
  const auto urdf_pieces = [&](const XmlPieceSink& write) { return write_urdf_pieces(model, options, out_dir, write); };
  if (urdf && !put_pieces(urdf_pieces)) return failed();
  for (const auto& entry : model.meshes) {
    // The resolve step bakes every mesh it names; a name without data is its bug.
    PALVEX_CHECK(entry.second != nullptr, "an export mesh has no data");
    // Made piece by piece as it is written: a large mesh's file is never held whole.
    const TriMesh& mesh = *entry.second;
    const bool put_mesh = put_pieces([&mesh](const std::function<bool(std::string_view)>& write) {
      return write_binary_stl_pieces(mesh, [&write](std::span<const uint8_t> piece) {
        return write(std::string_view(reinterpret_cast<const char*>(piece.data()), piece.size()));
      });
    });
    if (!put_mesh) return failed();
  }
  for (const ExportFile& file : extra_files) {
    if (!put(file.bytes)) return failed();
  }
  if (Result<Unit, OsError> replaced = files.replace_all(); !replaced.ok()) {
    return err(ExportError{targets[files.replaced()], std::move(replaced).error()});
  }
  return targets;
}

}  // namespace palvex
