#include "mesh/file_io.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace palvex {

namespace {

// Length of the UTF-8 sequence at p (at most n bytes): a whole valid character when *valid,
// else the maximal prefix of a valid sequence (at least one byte), which is replaced as a unit.
size_t utf8_step(const unsigned char* p, size_t n, bool* valid) {
  const unsigned char b = p[0];
  *valid = false;
  if (b < 0x80) {
    *valid = true;
    return 1;
  }
  size_t len;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return 1;
  }
  size_t i = 1;
  for (; i < len; ++i) {
    if (i >= n) return i;
    const unsigned char c = p[i];
    const unsigned char l = i == 1 ? lo : 0x80, h = i == 1 ? hi : 0xBF;
    if (c < l || c > h) return i;
  }
  *valid = true;
  return len;
}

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

bool is_valid_utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t i = 0;
  const size_t n = bytes.size();
  while (i < n) {
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    bool valid;
    i += utf8_step(p + i, n - i, &valid);
    if (!valid) return false;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t i = 0;
  while (i < bytes.size()) {
    bool valid;
    const size_t len = utf8_step(p + i, bytes.size() - i, &valid);
    if (valid) {
      out.append(bytes.data() + i, len);
    } else {
      out += "\xEF\xBF\xBD";
    }
    i += len;
  }
  return out;
}

std::string path_display(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

std::string os_error_description(int errnum) {
  const char* desc = strerrordesc_np(errnum);
  return desc ? desc : "Unknown error " + std::to_string(errnum);
}

std::string os_error_text(int errnum) {
  return os_error_description(errnum) + " (os error " + std::to_string(errnum) + ")";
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
