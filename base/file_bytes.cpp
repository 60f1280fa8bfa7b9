#include "base/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <new>

#include "base/huge_pages.h"
#include "base/unique_fd.h"

namespace palvex {

namespace {

// Set as the program starts, before any file is hashed.
HashedFileKeeper hashed_file_keeper = nullptr;
HashedFileReader hashed_file_reader = nullptr;

// Opens a file for reading and makes sure it is a regular file; -1 with `e` set otherwise.
// O_NONBLOCK keeps opening a FIFO from waiting for a writer.
int open_regular(const std::filesystem::path& p, OsError& e) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    e = OsError::from_errno(errno);
    return -1;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    e = OsError::from_errno(errno);
    ::close(fd);
    return -1;
  }
  if (S_ISDIR(st.st_mode)) {
    e = OsError::from_errno(EISDIR);
    ::close(fd);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    e = OsError{0, "not a regular file"};
    ::close(fd);
    return -1;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

// Feeds every byte of the open file to `sink` until it returns false; false with `e` set on a
// read error.
template <typename Sink>
bool read_all(int fd, OsError& e, Sink&& sink) {
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      e = OsError::from_errno(errno);
      return false;
    }
    if (n == 0) return true;
    if (!sink(std::string_view(buf, static_cast<size_t>(n)))) return true;
  }
}

}  // namespace

bool settled(const FileIdentity& identity) {
  // File times come from a coarse clock: a file changed within the last second could change
  // again without changing its identity, so its content is read afresh when decoded.
  struct timespec now;
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
  const int64_t now_ns = int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
  return std::max(identity.mtime_ns, identity.ctime_ns) <= now_ns - 1000000000;
}

bool file_identity(int fd, FileIdentity* out) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  out->device = st.st_dev;
  out->inode = st.st_ino;
  out->size = static_cast<uint64_t>(st.st_size);
  out->mtime_ns = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
  out->ctime_ns = int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec;
  return true;
}

std::string file_too_large_text(uint64_t size) {
  return "file too large (" + std::to_string(size) + " bytes; at most " + std::to_string(MAX_INPUT_FILE_BYTES) + ")";
}

Result<std::string, OsError> read_regular_file(const std::filesystem::path& p) {
  OsError e;
  int fd = open_regular(p, e);
  if (fd < 0) return err(e);
  const UniqueFd closer(fd);
  struct stat st {};
  if (fstat(fd, &st) != 0) return err(OsError::from_errno(errno));
  if (static_cast<uint64_t>(st.st_size) > MAX_INPUT_FILE_BYTES) {
    return err(OsError{0, file_too_large_text(static_cast<uint64_t>(st.st_size))});
  }
  try {
    std::string out;
    if (st.st_size > 0) reserve_on_huge_pages(out, static_cast<size_t>(st.st_size));
    // The size is looked at once; a file that grows past the limit while it is read is
    // refused all the same.
    bool too_large = false;
    bool ok = read_all(fd, e, [&](std::string_view b) {
      too_large = out.size() + b.size() > MAX_INPUT_FILE_BYTES;
      if (!too_large) out.append(b);
      return !too_large;
    });
    if (!ok) return err(e);
    if (too_large) {
      struct stat now {};
      const uint64_t size = fstat(fd, &now) == 0 ? static_cast<uint64_t>(now.st_size) : MAX_INPUT_FILE_BYTES + 1;
      return err(OsError{0, file_too_large_text(std::max(size, MAX_INPUT_FILE_BYTES + 1))});
    }
    return out;
  } catch (const std::bad_alloc&) {
    return err(OsError{0, OUT_OF_MEMORY_TEXT});
  }
}

uint64_t fnv1a64(std::string_view bytes) {
  Fnv1a64 h;
  h.update(bytes);
  return h.value();
}

namespace {

// fnv1a64_file, or with `expected` a value that equals it exactly when the file has that hash.
Result<uint64_t, OsError> hash_file(const std::filesystem::path& p, const uint64_t* expected) {
  OsError e;
  int fd = open_regular(p, e);
  if (fd < 0) return err(e);
  const UniqueFd closer(fd);
  // In pieces, from the start: memory stays small whatever the file's size.
  auto streamed = [&]() -> Result<uint64_t, OsError> {
    if (::lseek(fd, 0, SEEK_SET) != 0) return err(OsError::from_errno(errno));
    Fnv1a64 h;
    if (!read_all(fd, e, [&](std::string_view b) {
          h.update(b);
          return true;
        }))
      return err(e);
    return h.value();
  };
  FileIdentity before;
  if (!file_identity(fd, &before) || before.size > KEPT_BYTES_LIMIT) return streamed();
  if (hashed_file_reader != nullptr) {
    if (std::optional<Result<uint64_t, OsError>> read = hashed_file_reader(p, before, fd, expected)) {
      return std::move(*read);
    }
  }
  // Read whole for the keeper: the decode that follows the hash takes these bytes. A hash needs
  // no buffer, so where memory runs short the file is hashed in pieces instead.
  ByteBuffer bytes;
  size_t used = 0;
  try {
    bytes.resize(static_cast<size_t>(before.size) + 1);
    advise_huge_pages(bytes.data(), bytes.size());
    for (;;) {
      if (used == bytes.size()) {
        if (used > KEPT_BYTES_LIMIT) return streamed();  // grown while read: not kept
        bytes.resize(bytes.size() * 2);
      }
      const ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
      if (n < 0) {
        if (errno == EINTR) continue;
        return err(OsError::from_errno(errno));
      }
      if (n == 0) break;
      used += static_cast<size_t>(n);
    }
  } catch (const std::bad_alloc&) {
    ByteBuffer().swap(bytes);
    return streamed();
  }
  bytes.resize(used);
  FileIdentity after;
  const bool unchanged = file_identity(fd, &after) && after == before && settled(after);
  if (unchanged && hashed_file_keeper != nullptr) return hashed_file_keeper(p, after, std::move(bytes));
  return fnv1a64(std::string_view(reinterpret_cast<const char*>(bytes.data()), used));
}

}  // namespace

Result<uint64_t, OsError> fnv1a64_file(const std::filesystem::path& p) { return hash_file(p, nullptr); }

Result<bool, OsError> fnv1a64_file_is(const std::filesystem::path& p, uint64_t expected) {
  Result<uint64_t, OsError> h = hash_file(p, &expected);
  if (!h.ok()) return err(std::move(h).error());
  return h.value() == expected;
}

void set_hashed_file_hooks(HashedFileReader reader, HashedFileKeeper keeper) {
  hashed_file_reader = reader;
  hashed_file_keeper = keeper;
}

}  // namespace palvex
