#include "mesh/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>

#include "base/huge_pages.h"
#include "base/path.h"
#include "base/text.h"
#include "mesh/stl.h"

namespace palvex {

namespace {

// A Linux read() that restarts after signals; returns bytes read or -1 with errno.
ssize_t read_some(int fd, uint8_t* buf, size_t len) {
  for (;;) {
    const ssize_t r = ::read(fd, buf, len);
    if (r >= 0 || errno != EINTR) return r;
  }
}

struct KeptInput {
  std::string path;
  FileIdentity identity;
  MeshInput input;
  size_t bytes;
};

size_t bytes_held(const MeshInput& input) {
  if (const auto* b = std::get_if<ByteBuffer>(&input)) return b->capacity();
  const TriMesh& m = std::get<TriMesh>(input);
  return (m.positions.capacity() + m.normals.capacity()) * sizeof(P3) + m.indices.capacity() * sizeof(uint32_t);
}

// Oldest first. The window may load on another thread than the one that hashed.
std::mutex kept_mutex;
std::deque<KeptInput> kept;
size_t kept_total = 0;

std::optional<MeshInput> take_kept(const std::string& path, const FileIdentity& identity) {
  std::lock_guard<std::mutex> lock(kept_mutex);
  for (auto it = kept.begin(); it != kept.end(); ++it) {
    if (it->path != path) continue;
    std::optional<MeshInput> out;
    kept_total -= it->bytes;
    if (it->identity == identity) out = std::move(it->input);
    kept.erase(it);
    return out;
  }
  return std::nullopt;
}

// Hands the content of a file, read whole for its content hash, to the next read of the same
// path while the file keeps its identity, so that hashing and decoding a mesh read it once.
// Taken once; the oldest are dropped beyond KEPT_BYTES_LIMIT in all. A file changed within the
// last second is not kept (its identity could hide a further change).
void keep_read_input(const std::filesystem::path& path, const FileIdentity& identity, MeshInput input) {
  const size_t bytes = bytes_held(input);
  if (bytes > KEPT_BYTES_LIMIT || !settled(identity)) return;
  (void)take_kept(path.native(), identity);  // one entry per path, the latest
  std::lock_guard<std::mutex> lock(kept_mutex);
  kept.push_back(KeptInput{path.native(), identity, std::move(input), bytes});
  kept_total += bytes;
  while (kept_total > KEPT_BYTES_LIMIT) {
    kept_total -= kept.front().bytes;
    kept.pop_front();
  }
}

// The keeper of hashed files (base/file_bytes.h): the bytes of a file read whole for its hash
// are kept for the next read. A plain binary STL file never comes here: the reader below decodes
// it as it hashes it. What is kept only saves a read, so when memory runs short nothing is kept.
uint64_t keep_hashed_file(const std::filesystem::path& p, const FileIdentity& identity, ByteBuffer bytes) {
  const uint64_t hash = fnv1a64(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  try {
    keep_read_input(p, identity, MeshInput(std::move(bytes)));
  } catch (const std::bad_alloc&) {
  }
  return hash;
}

// Keeps the mesh of a plain binary STL file read whole, when the file kept its identity while it
// was read. What is kept only saves a read, so when memory runs short nothing is kept.
void keep_decoded(const std::filesystem::path& p, int fd, const FileIdentity& identity, PlainBinaryStlReader reader) {
  FileIdentity after;
  if (!file_identity(fd, &after) || after != identity || !settled(after)) return;
  try {
    std::optional<Result<TriMesh, MeshError>> mesh = std::move(reader).finish(path_display(p));
    if (mesh && mesh->ok()) keep_read_input(p, after, MeshInput(std::move(*mesh).value()));
  } catch (const std::bad_alloc&) {
  }
}

// fnv1a64_file_is of a plain binary STL file: decoded and checked from both ends at once
// (PlainBinaryStlReader::check), `expected` when the file has that hash and another value when
// it has not. Nothing when the file changed while it was read, for the caller to read it again.
std::optional<Result<uint64_t, OsError>> check_hashed_file(const std::filesystem::path& p, const FileIdentity& identity,
                                                           int fd, PlainBinaryStlReader reader, uint64_t expected) {
  int read_error = 0;
  const auto read = [fd, &read_error](uint64_t offset, std::span<uint8_t> into) {
    size_t got = 0;
    while (got < into.size()) {
      const ssize_t r = ::pread(fd, into.data() + got, into.size() - got, static_cast<off_t>(offset + got));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) read_error = errno;
      if (r <= 0) return false;
      got += static_cast<size_t>(r);
    }
    return true;
  };
  std::optional<bool> same;
  try {
    same = reader.check(expected, read);
  } catch (const std::bad_alloc&) {
    return std::nullopt;  // the hash alone needs no room for the mesh
  }
  if (read_error != 0) return Result<uint64_t, OsError>(err(OsError::from_errno(read_error)));
  FileIdentity after;
  if (!same || !file_identity(fd, &after) || after != identity) return std::nullopt;
  keep_decoded(p, fd, identity, std::move(reader));
  return Result<uint64_t, OsError>(*same ? expected : ~expected);
}

// The reader of hashed files (base/file_bytes.h): a settled plain binary STL file is decoded
// as it is hashed, through one small buffer that stays in the cache, and the mesh is kept; its
// bytes are never held whole. Any other file is left to the keeper.
std::optional<Result<uint64_t, OsError>> read_hashed_file(const std::filesystem::path& p, const FileIdentity& identity,
                                                          int fd, const uint64_t* expected) {
  // A file changed within the last second keeps nothing, so it is only hashed.
  if (lowercase_extension(p) != "stl" || !settled(identity)) return std::nullopt;
  uint8_t head[STL_HEADER_SIZE];
  size_t got = 0;
  while (got < sizeof head) {
    const ssize_t r = ::pread(fd, head + got, sizeof head - got, static_cast<off_t>(got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return std::nullopt;
    got += static_cast<size_t>(r);
  }
  std::optional<PlainBinaryStlReader> reader;
  try {
    reader = PlainBinaryStlReader::begin(head, identity.size);
  } catch (const std::bad_alloc&) {
    return std::nullopt;  // the hash alone needs no room for the mesh
  }
  if (!reader) return std::nullopt;
  if (expected != nullptr) return check_hashed_file(p, identity, fd, std::move(*reader), *expected);
  constexpr size_t PIECE_BYTES = size_t{64} << 10;
  const std::unique_ptr<uint8_t[]> piece(new (std::nothrow) uint8_t[PIECE_BYTES]);
  if (!piece) return std::nullopt;
  for (;;) {
    const ssize_t r = read_some(fd, piece.get(), PIECE_BYTES);
    if (r < 0) return Result<uint64_t, OsError>(err(OsError::from_errno(errno)));
    if (r == 0) break;
    reader->feed(std::span<const uint8_t>(piece.get(), static_cast<size_t>(r)));
  }
  const uint64_t hash = reader->hash();
  keep_decoded(p, fd, identity, std::move(*reader));
  return Result<uint64_t, OsError>(hash);
}

// Set with the reader that takes what they keep: any program that reads meshes has them.
struct HashedFileHooksSetter {
  HashedFileHooksSetter() { set_hashed_file_hooks(&read_hashed_file, &keep_hashed_file); }
} hashed_file_hooks_setter;

Result<MeshInput, std::string> read_input(const std::filesystem::path& path, bool decoded_too) {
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
  if (static_cast<uint64_t>(st.st_size) > MAX_INPUT_FILE_BYTES) {
    return err(file_too_large_text(static_cast<uint64_t>(st.st_size)));
  }
  FileIdentity identity;
  if (file_identity(fd, &identity)) {
    std::optional<MeshInput> input = take_kept(path.native(), identity);
    if (input && (decoded_too || std::holds_alternative<ByteBuffer>(*input))) return std::move(*input);
  }

  try {
    ByteBuffer bytes;
    // The size is a hint only: the file may have changed since; read until the end, but never
    // past the limit a file read whole is held to.
    size_t capacity = st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 4096;
    bytes.resize(capacity);
    advise_huge_pages(bytes.data(), bytes.size());
    size_t used = 0;
    for (;;) {
      if (used == bytes.size()) {
        if (used > MAX_INPUT_FILE_BYTES) return err(file_too_large_text(used));
        bytes.resize(std::min<size_t>(bytes.size() * 2, MAX_INPUT_FILE_BYTES + 1));
      }
      const ssize_t r = read_some(fd, bytes.data() + used, bytes.size() - used);
      if (r < 0) return err(os_error_text(errno));
      if (r == 0) break;
      used += static_cast<size_t>(r);
    }
    bytes.resize(used);
    return MeshInput(std::move(bytes));
  } catch (const std::bad_alloc&) {
    return err(std::string(OUT_OF_MEMORY_TEXT));
  }
}

}  // namespace

Result<ByteBuffer, std::string> read_mesh_bytes(const std::filesystem::path& path) {
  Result<MeshInput, std::string> input = read_input(path, false);
  if (!input.ok()) return err(std::move(input).error());
  return std::get<ByteBuffer>(std::move(input).value());
}

Result<MeshInput, std::string> read_mesh_input(const std::filesystem::path& path) { return read_input(path, true); }

}  // namespace palvex
