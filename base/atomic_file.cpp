#include "base/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "base/unique_fd.h"

namespace palvex {

namespace fs = std::filesystem;

namespace {

int system_renameat(int from_dir, const char* from, int to_dir, const char* to) {
  return ::renameat(from_dir, from, to_dir, to);
}

AtomicFileCalls g_calls{&::write, &::fsync, &system_renameat};

OsError last_error() { return OsError::from_errno(errno); }

// How much of a file is written before the disk is asked to start on it.
constexpr uint64_t WRITE_BEHIND_BYTES = uint64_t{8} << 20;

// The system would read such a name only up to its first NUL byte and act on another file
// (and the removal of a stale temporary file would delete it).
OsError nul_error() { return OsError{0, "file name contained an unexpected NUL byte"}; }

// Writes all bytes, retrying interrupted and partial writes; false with errno set on failure.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = g_calls.write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {  // no progress on a regular file: give up rather than spin
      errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// The file a path names once the symbolic links standing at its last component are followed.
// A path that names nothing (yet) or cannot be looked at is returned as it is: creating the
// file there reports the real error.
Result<fs::path, OsError> follow_links(fs::path p) {
  for (int hops = 0;; ++hops) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    if (hops == 40) return err(OsError::from_errno(ELOOP));
    std::string link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    for (;;) {
      const ssize_t n = ::readlink(p.c_str(), link.data(), link.size());
      if (n < 0) return err(last_error());
      if (static_cast<size_t>(n) < link.size()) {
        link.resize(static_cast<size_t>(n));
        break;
      }
      link.resize(link.size() * 2);  // the link grew since lstat
    }
    const fs::path next(link);
    p = next.is_absolute() ? next : p.parent_path() / next;
  }
}

// Writes the pieces as the temporary file of `name` inside dir_fd, flushed when asked, and
// returns the temporary name; on failure nothing of the temporary file remains.
Result<std::string, OsError> write_temporary(int dir_fd, const std::string& name, const PieceSource& pieces,
                                             TempNameRule temp_name, Flush flush) {
  if (name.find('\0') != std::string::npos) return err(nul_error());
  if (name.empty() || name == "." || name == "..") return err(OsError::from_errno(EISDIR));
  if (name.find('/') != std::string::npos) return err(OsError::from_errno(EINVAL));
  std::string tmp = temp_name(name);

  struct stat old {};
  const bool exists = ::fstatat(dir_fd, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
  // The rename would refuse it; found now, before the file is written, so that a set of files
  // stops before any of them replaced its target.
  if (exists && S_ISDIR(old.st_mode)) return err(OsError::from_errno(EISDIR));
  const bool keep_mode = exists && S_ISREG(old.st_mode);
  // A leftover of an earlier run, or a link planted there, is removed rather than followed;
  // O_EXCL then refuses anything that appears in between.
  if (::unlinkat(dir_fd, tmp.c_str(), 0) != 0 && errno != ENOENT) return err(last_error());
  // Created no wider than the old file, so its bytes are never readable by more users.
  const mode_t create_mode = keep_mode ? (old.st_mode & 0777) : 0666;
  UniqueFd file(::openat(dir_fd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                   create_mode));
  if (file.fd < 0) return err(last_error());

  auto fail = [&](int code) -> Result<std::string, OsError> {
    if (file.fd >= 0) ::close(file.fd);
    file.fd = -1;
    ::unlinkat(dir_fd, tmp.c_str(), 0);  // a partial file would keep a full disk full
    return err(OsError::from_errno(code));
  };
  // The umask narrowed the bits at creation; set exactly the old ones.
  if (keep_mode && ::fchmod(file.fd, old.st_mode & 07777) != 0) return fail(errno);
  int write_error = 0;
  uint64_t offset = 0, flushed = 0;
  const bool written = pieces([&](std::string_view piece) {
    if (!write_all(file.fd, piece)) {
      write_error = errno;
      return false;
    }
    offset += piece.size();
    // The disk starts on what is written while the rest is made, so the flush below waits for
    // the tail alone. A hint: the flush is what makes the file durable.
    if (flush == Flush::ToDisk && offset - flushed >= WRITE_BEHIND_BYTES) {
      ::sync_file_range(file.fd, static_cast<off_t>(flushed), static_cast<off_t>(offset - flushed), SYNC_FILE_RANGE_WRITE);
      flushed = offset;
    }
    return true;
  });
  if (!written) return fail(write_error != 0 ? write_error : EIO);
  if (flush == Flush::ToDisk && g_calls.fsync(file.fd) != 0) return fail(errno);
  const int fd = file.fd;
  file.fd = -1;
  if (::close(fd) != 0) return fail(errno);
  return tmp;
}

}  // namespace

AtomicFileCalls& atomic_file_calls() { return g_calls; }

Result<Unit, OsError> write_file_atomically_at(int dir_fd, const std::string& name, std::string_view bytes,
                                               TempNameRule temp_name, Flush flush) {
  const PieceSource whole = [bytes](const std::function<bool(std::string_view)>& write) { return write(bytes); };
  Result<std::string, OsError> tmp = write_temporary(dir_fd, name, whole, temp_name, flush);
  if (!tmp.ok()) return err(std::move(tmp).error());
  if (g_calls.renameat(dir_fd, tmp.value().c_str(), dir_fd, name.c_str()) != 0) {
    const OsError e = last_error();
    ::unlinkat(dir_fd, tmp.value().c_str(), 0);
    return err(e);
  }
  // Makes the rename itself durable. The new file is in place whatever this reports, so a
  // failure is not turned into a failed write (which would tell the user the old file stayed).
  if (flush == Flush::ToDisk) g_calls.fsync(dir_fd);
  return Unit{};
}

FileSet::~FileSet() { remove_temporaries(); }

void FileSet::remove_temporaries() {
  for (size_t i = replaced_; i < written_.size(); ++i) {
    ::unlinkat(written_[i].dir_fd, written_[i].temporary.c_str(), 0);
  }
  written_.resize(replaced_);
}

Result<Unit, OsError> FileSet::write(int dir_fd, const std::string& name, const PieceSource& pieces) {
  Result<std::string, OsError> tmp = write_temporary(dir_fd, name, pieces, temp_name_, Flush::ToDisk);
  if (!tmp.ok()) {
    // The files written so far would keep a full disk full, and belong to no export.
    remove_temporaries();
    return err(std::move(tmp).error());
  }
  written_.push_back(Written{dir_fd, name, std::move(tmp).value()});
  return Unit{};
}

Result<Unit, OsError> FileSet::replace_all() {
  std::vector<int> dirs;
  std::optional<OsError> failure;
  for (; replaced_ < written_.size(); ++replaced_) {
    const Written& w = written_[replaced_];
    if (g_calls.renameat(w.dir_fd, w.temporary.c_str(), w.dir_fd, w.name.c_str()) != 0) {
      failure = last_error();
      break;
    }
    if (std::find(dirs.begin(), dirs.end(), w.dir_fd) == dirs.end()) dirs.push_back(w.dir_fd);
  }
  // Makes the renames durable, also those before a refused one: those files are new whatever
  // the flush reports, so its failure is not turned into a failed write.
  for (const int dir : dirs) g_calls.fsync(dir);
  if (failure) {
    remove_temporaries();
    return err(*failure);
  }
  return Unit{};
}

Result<Unit, OsError> write_file_atomically(const fs::path& target, std::string_view bytes,
                                            TempNameRule temp_name, LinkAtTarget links) {
  if (target.native().find('\0') != std::string::npos) return err(nul_error());
  Result<fs::path, OsError> resolved = target;
  if (links == LinkAtTarget::Follow) resolved = follow_links(target);
  if (!resolved.ok()) return err(std::move(resolved).error());
  const fs::path& file = resolved.value();
  const fs::path parent = file.parent_path();
  const fs::path dir = parent.empty() ? fs::path(".") : parent;
  int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A directory that may be written but not listed still takes the file; only its flush is
  // then left out.
  if (dir_fd < 0 && errno == EACCES) dir_fd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return err(last_error());
  const UniqueFd dir_guard(dir_fd);
  return write_file_atomically_at(dir_fd, file.filename().native(), bytes, temp_name, Flush::ToDisk);
}

Result<Unit, OsError> write_file_directly(const fs::path& target, std::string_view bytes) {
  if (target.native().find('\0') != std::string::npos) return err(nul_error());
  UniqueFd file(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (file.fd < 0) return err(last_error());
  if (!write_all(file.fd, bytes)) return err(last_error());
  const int fd = file.fd;
  file.fd = -1;
  if (::close(fd) != 0) return err(last_error());
  return Unit{};
}

}  // namespace palvex
