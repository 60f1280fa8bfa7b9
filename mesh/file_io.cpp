#include "mesh/file_io.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace palvex {

namespace {

// A Linux read() that restarts after signals; returns bytes read or -1 with errno.
ssize_t read_some(int fd, uint8_t* buf, size_t len) {
  for (;;) {
    const ssize_t r = ::read(fd, buf, len);
    if (r >= 0 || errno != EINTR) return r;
  }
}

}  // namespace

void prefault_pages(const void* data, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  const uintptr_t page = 4096;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(page - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)bytes;
#endif
}

Result<ByteBuffer, std::string> read_mesh_bytes(const std::filesystem::path& path) {
  // What the path names is looked at before it is opened: opening a device can act on it, and a
  // socket cannot be opened at all. The check after the open below is the one that counts.
  struct stat named;
  if (::stat(path.c_str(), &named) == 0 && !S_ISREG(named.st_mode) && !S_ISDIR(named.st_mode)) {
    return err(std::string("not a regular file"));
  }
  // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused right after.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return err(os_error_text(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  struct stat st;
  if (::fstat(fd, &st) != 0) return err(os_error_text(errno));
  // A directory reads as the system's own error, as read() would report it.
  if (S_ISDIR(st.st_mode)) return err(os_error_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return err(std::string("not a regular file"));

  ByteBuffer bytes;
  // The size is a hint only: the file may have changed since; read until the end.
  size_t capacity = st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 4096;
  bytes.resize(capacity);
  prefault_pages(bytes.data(), bytes.size());
  size_t used = 0;
  for (;;) {
    if (used == bytes.size()) bytes.resize(bytes.size() * 2);
    const ssize_t r = read_some(fd, bytes.data() + used, bytes.size() - used);
    if (r < 0) return err(os_error_text(errno));
    if (r == 0) break;
    used += static_cast<size_t>(r);
  }
  bytes.resize(used);
  return bytes;
}

}  // namespace palvex
