#include "core/fs.h"

#include "base/path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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

// Feeds every byte of the open file to `sink`; false with `e` set on a read error.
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
    sink(std::string_view(buf, static_cast<size_t>(n)));
  }
}

}  // namespace

Result<std::string, OsError> read_regular_file(const std::filesystem::path& p) {
  OsError e;
  int fd = open_regular(p, e);
  if (fd < 0) return err(e);
  std::string out;
  struct stat st {};
  if (fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  bool ok = read_all(fd, e, [&](std::string_view b) { out.append(b); });
  ::close(fd);
  if (!ok) return err(e);
  return out;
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
  FileIdentity before;
  if (!file_identity(fd, &before) || before.size > KEPT_BYTES_LIMIT) {
    Fnv1a64 h;
    if (!read_all(fd, e, [&](std::string_view b) { h.update(b); })) return err(e);
    return h.value();
  }
  // Read whole and kept: the mesh decode that follows the hash takes these bytes.
  ByteBuffer bytes(static_cast<size_t>(before.size) + 1);
  advise_huge_pages(bytes.data(), bytes.size());
  size_t used = 0;
  for (;;) {
    if (used == bytes.size()) bytes.resize(bytes.size() * 2);
    const ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(OsError::from_errno(errno));
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  bytes.resize(used);
  FileIdentity after;
  const bool unchanged = file_identity(fd, &after) && after == before && settled(after);
  // A binary STL mesh is decoded as it is hashed, and the mesh is kept instead of the bytes.
  uint64_t hash = 0;
  if (unchanged && lowercase_extension(p) == "stl") {
    std::optional<Result<TriMesh, MeshError>> mesh = parse_plain_binary_stl_hashing(bytes, path_display(p), &hash);
    if (mesh) {
      if (mesh->ok()) keep_read_input(p, after, MeshInput(std::move(*mesh).value()));
      return hash;
    }
  }
  hash = fnv1a64(std::string_view(reinterpret_cast<const char*>(bytes.data()), used));
  if (unchanged) keep_read_input(p, after, MeshInput(std::move(bytes)));
  return hash;
}

}  // namespace palvex
