/*
 * Unpacks the files compiled into the program into one directory under a given base and returns
 * the path of the document among them. The parents are made first, then the directory, which is
 * opened once and checked; the files are written relative to that descriptor, so the directory
 * checked is the one written to. Each failure comes back as text that starts with the path
 * concerned.
 */
#include "app/program/example.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "app/program/example_data.h"
#include "app/program/headless.h"
#include "base/atomic_file.h"
#include "base/text.h"
#include "base/unique_fd.h"

namespace palvex {

namespace {

namespace fs = std::filesystem;

// mkdir -p of every ancestor of dir, permission bits 0777 before the file-creation mask.
Result<Unit, std::string> make_parents(const fs::path& dir) {
  fs::path prefix;
  for (const fs::path& part : dir) {
    prefix /= part;
    // An absolute path yields "/" as its first part and a trailing slash yields an empty last one;
    // neither names a directory to make.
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
    // Saved first, because lstat may overwrite errno. The open has already failed; lstat only
    // picks a clearer message for a link.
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
  // The owner is read from the open descriptor, not from the path, which could name another
  // directory by now.
  if (st.st_uid != ::geteuid()) {
    ::close(fd);
    return err(path_display(dir) + ": is owned by another user");
  }
  return fd;
}

std::string example_temp_name(const std::string& name) { return name + ".tmp"; }

// Writes name inside the directory through "{name}.tmp" and a rename; errors name the target.
Result<Unit, std::string> write_in(int dirfd, const fs::path& dir, const ExampleFile& file) {
  const std::string name(file.name);
  auto written = write_file_atomically_at(dirfd, name, file.bytes, example_temp_name, Flush::None);
  if (!written.ok()) return err(path_display(dir / name) + ": " + written.error().to_string());
  return Unit{};
}

}  // namespace

fs::path example_base_dir() {
  const char* tmpdir = std::getenv("TMPDIR");
  if (tmpdir != nullptr && *tmpdir != '\0') return fs::path(tmpdir);
  return fs::path("/tmp");
}

Result<fs::path, std::string> write_example(const fs::path& base) {
  const fs::path dir = base / ("palvex-example-" + std::string(EXAMPLE_NAME));
  if (auto r = make_parents(dir.parent_path()); !r.ok()) return err(std::move(r).error());
  // An existing directory passes here, whoever made it; open_own_directory then decides whether it
  // is used.
  if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
    return err(io_error_with_path(dir, errno));
  }
  auto opened = open_own_directory(dir);
  if (!opened.ok()) return err(std::move(opened).error());
  const UniqueFd dirfd(opened.value());
  // A failure midway leaves the files already written in place.
  for (const ExampleFile& file : example_files()) {
    if (auto r = write_in(dirfd.fd, dir, file); !r.ok()) return err(std::move(r).error());
  }
  // Relies on the document being first in example_files().
  return dir / std::string(example_files().front().name);
}

}  // namespace palvex
