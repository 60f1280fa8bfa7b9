#include "mesh/mesh_file.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <thread>

#include "base/file_bytes.h"
#include "base/text.h"
#include "mesh/stl.h"
#include "tests/support/bytes_read.h"
#include "tests/support/memory_limit.h"
#include "tests/support/temp_dir.h"

namespace palvex {
namespace {

namespace fs = std::filesystem;

TriMesh one_triangle() {
  TriMesh m;
  m.push_triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  return m;
}

const char OBJ_TRIANGLE[] = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";

TEST(LoadMeshFile, ChoosesTheLoaderByExtension) {
  testing::TempDir dir;
  const auto stl = write_binary_stl(one_triangle());
  for (const char* name : {"MESH.STL", "part.Stl", "a.b.stl"}) {
    auto r = load_mesh_file(dir.write(name, stl));
    ASSERT_TRUE(r.ok()) << name << ": " << r.error().to_string();
    EXPECT_EQ(r->triangle_count(), 1u);
  }
  for (const char* name : {"mesh.obj", "MESH.OBJ"}) {
    auto r = load_mesh_file(dir.write(name, std::string_view(OBJ_TRIANGLE)));
    ASSERT_TRUE(r.ok()) << name << ": " << r.error().to_string();
    EXPECT_EQ(r->positions.size(), 3u);
    EXPECT_EQ(r->normals[0], (P3{0, 0, 1}));
  }
  // OBJ bytes under an STL name are read as STL, and fail as STL.
  const auto wrong = dir.write("tri.stl", std::string_view(OBJ_TRIANGLE));
  EXPECT_EQ(load_mesh_file(wrong).error().to_string(),
            wrong.string() + ": not binary STL (32 bytes is shorter than the 84-byte header)");
}

TEST(LoadMeshFile, OtherExtensionsAreRefusedWithoutOpening) {
  struct Case {
    const char* name;
    const char* shown;
  } cases[] = {
      {"mesh.ply", "\".ply\""}, {"MESH.PLY", "\".ply\""}, {"mesh", "\".\""}, {"mesh.", "\".\""}, {".stl", "\".\""},
  };
  testing::TempDir dir;
  for (const Case& c : cases) {
    const auto p = dir.path() / c.name;  // never created
    auto r = load_mesh_file(p);
    ASSERT_FALSE(r.ok());
    ASSERT_TRUE(std::holds_alternative<MeshError::UnsupportedFormat>(r.error().v)) << c.name;
    EXPECT_EQ(r.error().to_string(),
              p.string() + ": unsupported format " + c.shown + " (STL and OBJ are supported)");
  }
}

TEST(LoadMeshFile, ReadsRegularFilesOnly) {
  testing::TempDir dir;
  const auto fifo = dir.path() / "pipe.stl";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto start = std::chrono::steady_clock::now();
  auto r = load_mesh_file(fifo);  // no writer: a blocking open or read would hang here
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().to_string(), fifo.string() + ": not a regular file");
  EXPECT_TRUE(std::holds_alternative<MeshError::Io>(r.error().v));

  EXPECT_EQ(load_mesh_file("/dev/zero.stl").error().to_string(),
            "/dev/zero.stl: No such file or directory (os error 2)");
  std::filesystem::create_symlink("/dev/zero", dir.path() / "zero.obj");
  EXPECT_EQ(load_mesh_file(dir.path() / "zero.obj").error().to_string(),
            (dir.path() / "zero.obj").string() + ": not a regular file");
  // A socket cannot even be opened for reading; it is refused for what it is.
  const auto socket_path = dir.path() / "sock.stl";
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(socket_path.native().size(), sizeof(addr.sun_path));
  std::memcpy(addr.sun_path, socket_path.c_str(), socket_path.native().size());
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)), 0);
  EXPECT_EQ(load_mesh_file(socket_path).error().to_string(), socket_path.string() + ": not a regular file");
  ::close(fd);
  std::filesystem::create_directory(dir.path() / "dir.stl");
  EXPECT_EQ(load_mesh_file(dir.path() / "dir.stl").error().to_string(),
            (dir.path() / "dir.stl").string() + ": Is a directory (os error 21)");
}

// A file too large to be a mesh is refused from its size, before a buffer is sized from it.
TEST(LoadMeshFile, FilesOverTheReadLimitAreRefused) {
  testing::TempDir dir;
  for (const char* name : {"huge.stl", "huge.obj"}) {
    const auto p = dir.path() / name;
    testing::make_sparse_file(p, MAX_INPUT_FILE_BYTES + 1);
    const auto r = load_mesh_file(p);
    ASSERT_FALSE(r.ok()) << name;
    EXPECT_TRUE(std::holds_alternative<MeshError::Io>(r.error().v));
    EXPECT_EQ(r.error().to_string(), p.string() + ": file too large (1073741825 bytes; at most 1073741824)");
  }
}

// Memory that runs out while a mesh is read or decoded is the loader's error; the hash, which
// needs no buffer, still comes out.
TEST(LoadMeshFile, MemoryRunningOutIsAnError) {
  if (!testing::ALLOCATION_FAILURE_OBSERVABLE) GTEST_SKIP() << "the sanitizer's allocator ends the process";
  testing::TempDir dir;
  // 128 MiB of bytes to read, in 32 MiB of room: the read's buffer cannot be had (the
  // loaders report it themselves; load_mesh_file reports what runs out in any of them).
  const auto big = dir.path() / "big.stl";
  testing::make_sparse_file(big, size_t{128} << 20);
  // 400,000 zero facets read in 20 MB and decode to three times that: the decode fails.
  const auto facets = dir.path() / "facets.stl";
  const uint32_t n = 400000;
  std::string header(84, '\0');
  for (int i = 0; i < 4; ++i) header[80 + i] = static_cast<char>(n >> (8 * i));
  testing::make_sparse_file(facets, 84 + 50 * uint64_t{n}, header);

  const auto read = testing::in_little_memory(size_t{32} << 20, [&] { return load_stl_mesh(big).error().to_string(); });
  EXPECT_EQ(read, big.string() + ": out of memory");
  const auto decoded =
      testing::in_little_memory(size_t{40} << 20, [&] { return load_mesh_file(facets).error().to_string(); });
  EXPECT_EQ(decoded, facets.string() + ": out of memory");
  // With room enough the same file loads.
  const auto loaded = load_mesh_file(facets);
  ASSERT_TRUE(loaded.ok()) << loaded.error().to_string();
  EXPECT_EQ(loaded->triangle_count(), n);
}

TEST(LoadMeshFile, PathTextReplacesInvalidUtf8) {
  testing::TempDir dir;
  const auto p = dir.path() / "bad\xff\xfe-\xe2\x82.stl";
  auto r = load_mesh_file(p);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().to_string(),
            dir.path().string() + "/bad\xEF\xBF\xBD\xEF\xBF\xBD-\xEF\xBF\xBD.stl: No such file or directory (os error 2)");
}

// Hashing a mesh keeps its bytes for the decode that follows; whatever happens to the file in
// between, the decode sees the file's present content.
TEST(LoadMeshFile, AMeshDecodedAfterItsHashIsItsPresentContent) {
  const testing::TempDir dir;
  auto stl = [](double x) {
    TriMesh m;
    m.push_triangle({x, 0, 0}, {1, 0, 0}, {0, 1, 0});
    const std::vector<uint8_t> b = write_binary_stl(m);
    return std::string(b.begin(), b.end());
  };
  auto first_x = [](const fs::path& p) {
    auto m = load_mesh_file(p);
    return m.ok() ? m->positions[0][0] : -1.0;
  };
  auto write = [](const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; };
  const std::string old_bytes = stl(0.0), new_bytes = stl(0.5);
  ASSERT_EQ(old_bytes.size(), new_bytes.size());
  const fs::path unchanged = dir.path() / "unchanged.stl", replaced = dir.path() / "replaced.stl",
                 rewritten = dir.path() / "rewritten.stl", grown = dir.path() / "grown.stl", fresh = dir.path() / "fresh.stl",
                 ascii = dir.path() / "ascii.stl", not_finite = dir.path() / "nan.stl";
  for (const fs::path& p : {unchanged, replaced, rewritten, grown}) write(p, old_bytes);
  const std::string ascii_bytes =
      "solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\n"
      "endfacet\nendsolid t\n";
  write(ascii, ascii_bytes);
  std::string nan_bytes = old_bytes;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::memcpy(nan_bytes.data() + 84 + 24, &nan, 4);  // the second corner's x
  write(not_finite, nan_bytes);
  // Older than the last second, so that their bytes are kept.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  write(fresh, old_bytes);
  for (const fs::path& p : {unchanged, replaced, rewritten, grown, fresh}) {
    ASSERT_EQ(fnv1a64_file(p).value(), fnv1a64(old_bytes)) << p;
  }
  EXPECT_EQ(fnv1a64_file(ascii).value(), fnv1a64(ascii_bytes));
  EXPECT_EQ(fnv1a64_file(not_finite).value(), fnv1a64(nan_bytes));
  write(dir.path() / "new.stl", new_bytes);
  fs::rename(dir.path() / "new.stl", replaced);
  write(rewritten, new_bytes);
  std::ofstream(grown, std::ios::binary | std::ios::app) << "x";
  write(fresh, new_bytes);

  EXPECT_EQ(first_x(unchanged), 0.0);
  EXPECT_EQ(first_x(unchanged), 0.0);  // read again once the kept bytes are taken
  EXPECT_EQ(first_x(replaced), 0.5);
  EXPECT_EQ(first_x(rewritten), 0.5);
  EXPECT_EQ(first_x(fresh), 0.5);
  EXPECT_EQ(first_x(ascii), 0.0);
  const auto n = load_mesh_file(not_finite);
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(n.error().to_string(), load_mesh_file(not_finite).error().to_string());
  EXPECT_NE(n.error().to_string().find("vertex 1 has a non-finite position"), std::string::npos);
  const auto g = load_mesh_file(grown);
  ASSERT_FALSE(g.ok());
  EXPECT_EQ(g.error().to_string(), grown.native() +
                                       ": not binary STL (header says 1 facets (134 bytes) but the file is 135 bytes)");
}

// A settled binary STL file checked against a hash has it exactly when the hash is its own, and
// its load takes the mesh decoded by the check, the file's read whole, whichever the answer.
TEST(LoadMeshFile, AMeshCheckedAgainstAHashHasItsOwnAndIsDecodedByTheCheck) {
  const testing::TempDir dir;
  TriMesh mesh;
  for (int i = 0; i < 3001; ++i) mesh.push_triangle({i * 0.5, 0, 0}, {i * 0.5 + 1, 0.25, 0}, {0, i * 0.125, 1});
  const std::vector<uint8_t> bytes = write_binary_stl(mesh);
  const std::string text(bytes.begin(), bytes.end());
  const fs::path p = dir.write("m.stl", bytes);
  const TriMesh whole = parse_stl(bytes, "m.stl").value();
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // settled: the decode is kept
  for (const size_t changed : {size_t{0}, bytes.size() / 2, bytes.size() - 1}) {
    std::string other = text;
    other[changed] ^= 1;
    EXPECT_FALSE(fnv1a64_file_is(p, fnv1a64(other)).value()) << changed;
    EXPECT_EQ(load_mesh_file(p).value(), whole);
  }
  EXPECT_TRUE(fnv1a64_file_is(p, fnv1a64(text)).value());
  EXPECT_EQ(load_mesh_file(p).value(), whole);
}

using testing::bytes_read_so_far;

// A mesh file hashed once it is settled is read once: its load takes what the hash read, the
// decoded mesh of a binary STL file or the bytes of any other.
TEST(LoadMeshFile, AMeshHashedFirstIsReadOnce) {
  if (!bytes_read_so_far()) GTEST_SKIP() << "the kernel does not count the bytes read";
  const testing::TempDir dir;
  TriMesh stl_mesh;
  for (int i = 0; i < 20000; ++i) stl_mesh.push_triangle({double(i), 0, 0}, {double(i) + 1, 0, 0}, {double(i), 1, 0});
  std::string obj;
  for (int i = 0; i < 20000; ++i) obj += "v " + std::to_string(i) + " 0 0\n";
  obj += "f 1 2 20000\n";
  const fs::path stl = dir.write("many.stl", write_binary_stl(stl_mesh)), obj_path = dir.write("many.obj", obj);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  for (const fs::path& p : {stl, obj_path}) {
    SCOPED_TRACE(p.native());
    ASSERT_TRUE(fnv1a64_file(p).ok());
    const uint64_t before = *bytes_read_so_far();
    auto loaded = load_mesh_file(p);
    const uint64_t after = *bytes_read_so_far();
    ASSERT_TRUE(loaded.ok()) << loaded.error().to_string();
    EXPECT_EQ(loaded->triangle_count(), p == stl ? 20000u : 1u);
    EXPECT_LT(after - before, fs::file_size(p) / 2);
  }
}

TEST(FileIo, LossyUtf8ReplacesMaximalInvalidSequences) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80", "\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80"},
      {"a\x80z", "a\xEF\xBF\xBDz"},
      {"\xe2\x82z", "\xEF\xBF\xBDz"},                       // cut-off sequence: one replacement
      {"\xf0\x9f\x98", "\xEF\xBF\xBD"},                     // cut off at the end
      {"\xed\xa0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate: byte by byte
      {"\xc0\xaf", "\xEF\xBF\xBD\xEF\xBF\xBD"},             // overlong
      {"\xf4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // past U+10FFFF
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lossy_utf8(c.in), c.out) << c.in;
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << c.in;
  }
}

TEST(FileIo, OsErrorTextIsEnglish) {
  EXPECT_EQ(os_error_text(2), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(13), "Permission denied (os error 13)");
}

}  // namespace
}  // namespace palvex
