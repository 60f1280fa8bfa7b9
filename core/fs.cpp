#include "core/fs.h"

#include "base/path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "core/json.h"
#include "mesh/mesh_file.h"
#include "mesh/stl.h"

namespace palvex {

std::filesystem::path normalize_path(const std::filesystem::path& p) {
  const std::string& s = p.native();
  bool rooted = !s.empty() && s[0] == '/';
  std::vector<std::string_view> names;  // the components after the root, ".." included
  size_t i = 0;
  while (i < s.size()) {
    size_t j = s.find('/', i);
    if (j == std::string::npos) j = s.size();
    std::string_view c(s.data() + i, j - i);
    i = j + 1;
    if (c.empty() || c == ".") continue;
    if (c == "..") {
      if (!names.empty() && names.back() != "..") {
        names.pop_back();
      } else if (names.empty() && rooted) {
        // ".." of the root is the root
      } else {
        names.push_back(c);
      }
      continue;
    }
    names.push_back(c);
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < names.size(); ++k) {
    if (k > 0) out += '/';
    out += names[k];
  }
  return std::filesystem::path(out);
}

Result<std::filesystem::path, OsError> absolute_path(const std::filesystem::path& p) {
  const std::string& s = p.native();
  if (s.empty()) return err(OsError{0, "cannot make an empty path absolute"});
  if (s[0] == '/') return p;
  std::vector<char> buf(4096);
  while (getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return err(OsError::from_errno(errno));
    buf.resize(buf.size() * 2);
  }
  std::string rest = s;
  while (rest.size() >= 2 && rest[0] == '.' && rest[1] == '/') {
    rest.erase(0, 2);
    while (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
  }
  std::string cwd(buf.data());
  if (cwd.empty() || cwd.back() != '/') cwd += '/';
  return std::filesystem::path(cwd + rest);
}

namespace {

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

Result<std::string, OsError> read_regular_file(const std::filesystem::path& p) {
  OsError e;
  int fd = open_regular(p, e);
  if (fd < 0) return err(e);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (fstat(fd, &st) != 0) return err(OsError::from_errno(errno));
  if (static_cast<uint64_t>(st.st_size) > MAX_INPUT_FILE_BYTES) {
    return err(OsError{0, file_too_large_text(static_cast<uint64_t>(st.st_size))});
  }
  try {
    std::string out;
    if (st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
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

Result<uint64_t, OsError> fnv1a64_file(const std::filesystem::path& p) {
  OsError e;
  int fd = open_regular(p, e);
  if (fd < 0) return err(e);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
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
  // Read whole and kept: the mesh decode that follows the hash takes these bytes. A hash needs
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
  // A binary STL mesh is decoded as it is hashed, and the mesh is kept instead of the bytes.
  // What is kept only saves the decode a read: when memory runs short it is not kept.
  uint64_t hash = 0;
  try {
    if (unchanged && lowercase_extension(p) == "stl") {
      std::optional<Result<TriMesh, MeshError>> mesh = parse_plain_binary_stl_hashing(bytes, path_display(p), &hash);
      if (mesh) {
        if (mesh->ok()) keep_read_input(p, after, MeshInput(std::move(*mesh).value()));
        return hash;
      }
    }
  } catch (const std::bad_alloc&) {
  }
  hash = fnv1a64(std::string_view(reinterpret_cast<const char*>(bytes.data()), used));
  try {
    if (unchanged) keep_read_input(p, after, MeshInput(std::move(bytes)));
  } catch (const std::bad_alloc&) {
  }
  return hash;
}

}  // namespace palvex
