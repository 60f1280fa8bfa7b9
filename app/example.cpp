/*
 * Unpacks the example into a directory of its own under a given base and returns the path of its
 * first file. write_example creates the missing directories, opens the target once and checks who
 * owns it, then writes each file relative to that descriptor, so a path replaced later cannot
 * redirect the writes. The first error ends the run as text, and files already written stay in
 * place.
 */
#include "app/example.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "app/example_data.h"
#include "app/headless.h"
#include "core/fs.h"
#include "mesh/file_io.h"

namespace palvex {

namespace {

namespace fs = std::filesystem;

// Closes a file descriptor when it goes out of scope.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// mkdir -p of every ancestor of dir, permission bits 0777 before the file-creation mask.
Result<Unit, std::string> make_parents(const fs::path& dir) {
  fs::path prefix;
  for (const fs::path& part : dir) {
    prefix /= part;
    // For /tmp/a the parts are "/", "tmp" and "a": the root is skipped, /tmp usually exists
    // already, and /tmp/a is made last.
    if (part == prefix.root_path() || part.empty()) continue;
    if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) {
      return err(io_error_with_path(prefix, errno));
    }
  }
  return Unit{};
}

// The directory, opened without following a symbolic link, once it is known to be ours.
Result<int, std::string> open_own_directory(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // Saved first, because the lstat below may overwrite errno.
    const int e = errno;
    struct stat st {};
    if (::lstat(dir.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      return err(path_display(dir) + ": is a symbolic link, not a directory");
    }
    return err(io_error_with_path(dir, e));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    return err(io_error_with_path(dir, e));
  }
  // Checked on the open descriptor, so the answer is about the very directory the files go into.
  if (st.st_uid != ::geteuid()) {
    ::close(fd);
    return err(path_display(dir) + ": is owned by another user");
  }
  return fd;
}

// Writes name inside the directory through "{name}.tmp" and a rename; errors name the target.
Result<Unit, std::string> write_in(int dirfd, const fs::path& dir, const ExampleFile& file) {
  const fs::path target = dir / file.name;
  const std::string name(file.name);
  const std::string tmp = name + ".tmp";
  // A temporary file left by an interrupted run would make the O_EXCL open below fail; finding
  // none is the normal case.
  if (::unlinkat(dirfd, tmp.c_str(), 0) != 0 && errno != ENOENT) {
    return err(io_error_with_path(target, errno));
  }
  const int fd =
      ::openat(dirfd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return err(io_error_with_path(target, errno));
  bool ok = write_all(fd, file.bytes);
  int e = ok ? 0 : errno;
  // close can report a write error that came late; an earlier error from write_all is kept
  // instead.
  if (::close(fd) != 0 && ok) {
    ok = false;
    e = errno;
  }
  // The rename replaces an existing file in one step, so a reader sees the old content or the
  // whole new one.
  if (ok && ::renameat(dirfd, tmp.c_str(), dirfd, name.c_str()) != 0) {
    ok = false;
    e = errno;
  }
  if (!ok) {
    ::unlinkat(dirfd, tmp.c_str(), 0);
    return err(io_error_with_path(target, e));
  }
  return Unit{};
}

}  // namespace

fs::path example_base_dir() {
  const char* tmpdir = std::getenv("TMPDIR");
  if (tmpdir != nullptr && *tmpdir != '\0') return fs::path(tmpdir);
  return fs::path("/tmp");
}

Result<fs::path, std::string> write_example(const fs::path& base) {
  const fs::path dir = base / ("palvex-example-" + std::string(kExampleName));
  if (auto r = make_parents(dir.parent_path()); !r.ok()) return err(std::move(r).error());
  if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
    return err(io_error_with_path(dir, errno));
  }
  auto opened = open_own_directory(dir);
  if (!opened.ok()) return err(std::move(opened).error());
  // Owns the descriptor from here on, so each return below closes it.
  const Fd dirfd(opened.value());
  for (const ExampleFile& file : example_files()) {
    if (auto r = write_in(dirfd.fd, dir, file); !r.ok()) return err(std::move(r).error());
  }
  return dir / std::string(example_files().front().name);
}

}  // namespace palvex
