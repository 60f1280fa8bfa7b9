/*
 * Checks the path and file helpers: cleaning paths as text, making them absolute, FNV-1a hashing,
 * reading whole files under a size limit, and showing paths as valid UTF-8. It also covers the
 * link between hashing and mesh loading: fnv1a64_file may keep the bytes it read, and
 * load_mesh_file may use them instead of reading again. Those tests therefore run in a fixed
 * order, write, hash, change the file, load, and require the load to match what is on disk at the
 * end. Files live in a scratch directory held by the fixture.
 */
#include "core/fs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <limits>
#include <fstream>
#include <thread>

#include "mesh/mesh_file.h"
#include "mesh/stl.h"
#include "tests/mesh/memory_limit.h"
#include "tests/support/temp_dir.h"

namespace palvex {
namespace {

namespace fs = std::filesystem;

TEST(NormalizePath, LexicalRules) {
  // A ".." cancels the name before it, vanishes at the root and is kept at the front of a relative
  // path. In "a/../../b" the first ".." removes a, the second finds nothing to remove and stays,
  // giving "../b".
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"/a/b/../c/./d", "/a/c/d"}, {"a/../../b", "../b"}, {"/../x", "/x"}, {"./x/", "x"},
      {"//a//b", "/a/b"},          {"a/..", ""},          {"", ""},         {".", ""},
      {"/..", "/"},                {"../../x", "../../x"}, {"/", "/"},      {"a/./b/", "a/b"},
      {"../a/../..", "../.."},
  };
  // Compares the text, because path equality goes element by element and would accept "/a//b" for
  // "/a/b".
  for (const Case& c : cases) EXPECT_EQ(normalize_path(c.in).native(), c.out) << c.in;
}

TEST(AbsolutePath, RelativeJoinsWorkingDirectory) {
  std::string cwd = fs::current_path().native();
  EXPECT_EQ(absolute_path("/x/../y").value().native(), "/x/../y");
  EXPECT_EQ(absolute_path("./a/b").value().native(), cwd + "/a/b");
  // The ".." is left in place. Cancelling it as text could name another file when the directory
  // before it is a symbolic link.
  EXPECT_EQ(absolute_path("../a").value().native(), cwd + "/../a");
  auto e = absolute_path("");
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error().to_string(), "cannot make an empty path absolute");
}

TEST(Fnv1a64, KnownValuesAndStreaming) {
  EXPECT_EQ(fnv1a64(""), 14695981039346656037ull);
  EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(fnv1a64("foobar"), 0x85944171f73967e8ull);
  // The hash state carries over between updates, so where the input is split must not change the
  // result.
  Fnv1a64 h;
  h.update("foo");
  h.update("bar");
  EXPECT_EQ(h.value(), fnv1a64("foobar"));
}

// Inside palvex a plain testing:: finds the project's own helpers, so gtest's base class needs the
// leading colons. The members must stay in this order, since dir_ is initialised from scratch_.
class FsFiles : public ::testing::Test {
 protected:
  testing::TempDir scratch_;
  const fs::path dir_ = scratch_.path();
};

TEST_F(FsFiles, ReadsAndHashesRegularFileInPieces) {
  std::string big(200000, 'x');
  // Every seventh byte takes the low byte of its index, so the data includes zero bytes and varies
  // along its length; lost or misplaced pieces would show.
  for (size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>(i);
  fs::path p = dir_ / "m.stl";
  std::ofstream(p, std::ios::binary) << big;
  EXPECT_EQ(read_regular_file(p).value(), big);
  EXPECT_EQ(fnv1a64_file(p).value(), fnv1a64(big));
}

// A file read whole is held to the read limit; a hash needs no buffer, so where memory runs
// short it is computed in pieces all the same.
TEST_F(FsFiles, ReadLimitAndHashingInLittleMemory) {
  const fs::path huge = dir_ / "huge.urdf";
  // One byte over the limit. A sparse file has the size without taking up the disk space.
  testing::make_sparse_file(huge, MAX_INPUT_FILE_BYTES + 1);
  EXPECT_EQ(read_regular_file(huge).error().to_string(), "file too large (1073741825 bytes; at most 1073741824)");

  if (!testing::ALLOCATION_FAILURE_OBSERVABLE) GTEST_SKIP() << "the sanitizer's allocator ends the process";
  const fs::path big = dir_ / "big.stl";
  // 64 MiB against the 16 MiB allowed below: a whole read cannot fit, while hashing in pieces can.
  testing::make_sparse_file(big, size_t{64} << 20, "not a mesh");
  const uint64_t want = fnv1a64_file(big).value();
  const auto in_little = testing::in_little_memory(size_t{16} << 20, [&] {
    auto h = fnv1a64_file(big);
    return (h.ok() ? std::to_string(h.value()) : h.error().to_string()) + "; " +
           read_regular_file(big).error().to_string() + "; " + read_regular_file(huge).error().to_string();
  });
  // The limit is checked before anything is allocated.
  EXPECT_EQ(in_little, std::to_string(want) + "; out of memory; file too large (1073741825 bytes; at most 1073741824)");
}

TEST_F(FsFiles, RefusesWhatIsNotARegularFileWithoutBlocking) {
  fs::path fifo = dir_ / "pipe";
  // Opening a pipe for reading normally waits for a writer, and /dev/zero never ends, so a helper
  // that simply opened and read would hang here.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const fs::path& p : {fifo, fs::path("/dev/zero")}) {
    auto r = read_regular_file(p);
    ASSERT_FALSE(r.ok()) << p;
    EXPECT_EQ(r.error().to_string(), "not a regular file");
    auto h = fnv1a64_file(p);
    ASSERT_FALSE(h.ok());
    EXPECT_EQ(h.error().to_string(), "not a regular file");
  }
  // Directories and missing paths report the system's own error text instead of "not a regular
  // file".
  EXPECT_EQ(read_regular_file(dir_).error().to_string(), "Is a directory (os error 21)");
  EXPECT_EQ(read_regular_file(dir_ / "missing").error().to_string(),
            "No such file or directory (os error 2)");
}

// Hashing a mesh keeps its bytes for the decode that follows; whatever happens to the file in
// between, the decode sees the file's present content.
TEST_F(FsFiles, AMeshDecodedAfterItsHashIsItsPresentContent) {
  // One facet whose first corner has the given x. Files made with different x have equal length,
  // so their size cannot reveal a change.
  auto stl = [](double x) {
    TriMesh m;
    m.push_triangle({x, 0, 0}, {1, 0, 0}, {0, 1, 0});
    const std::vector<uint8_t> b = write_binary_stl(m);
    return std::string(b.begin(), b.end());
  };
  auto first_x = [](const fs::path& p) {
    auto m = load_mesh_file(p);
    // -1.0 stands for a failed load; no file here has that x.
    return m.ok() ? m->positions[0][0] : -1.0;
  };
  auto write = [](const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; };
  const std::string old_bytes = stl(0.0), new_bytes = stl(0.5);
  ASSERT_EQ(old_bytes.size(), new_bytes.size());
  const fs::path unchanged = dir_ / "unchanged.stl", replaced = dir_ / "replaced.stl",
                 rewritten = dir_ / "rewritten.stl", grown = dir_ / "grown.stl", fresh = dir_ / "fresh.stl",
                 ascii = dir_ / "ascii.stl", not_finite = dir_ / "nan.stl";
  for (const fs::path& p : {unchanged, replaced, rewritten, grown}) write(p, old_bytes);
  const std::string ascii_bytes =
      "solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\n"
      "endfacet\nendsolid t\n";
  write(ascii, ascii_bytes);
  std::string nan_bytes = old_bytes;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The header and facet count take 80 + 4 bytes, then the normal and first corner take 12 + 12,
  // so this x starts at byte 108.
  std::memcpy(nan_bytes.data() + 84 + 24, &nan, 4);  // the second corner's x
  write(not_finite, nan_bytes);
  // Older than the last second, so that their bytes are kept.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  // Written after the sleep, so it is still new when hashed. Its bytes must not be relied on, as a
  // quick rewrite of equal size might leave the same timestamp.
  write(fresh, old_bytes);
  for (const fs::path& p : {unchanged, replaced, rewritten, grown, fresh}) {
    ASSERT_EQ(fnv1a64_file(p).value(), fnv1a64(old_bytes)) << p;
  }
  EXPECT_EQ(fnv1a64_file(ascii).value(), fnv1a64(ascii_bytes));
  EXPECT_EQ(fnv1a64_file(not_finite).value(), fnv1a64(nan_bytes));
  write(dir_ / "new.stl", new_bytes);
  // The rename puts a different file under the same path, whereas the next line rewrites the
  // existing file in place. Both keep the old size.
  fs::rename(dir_ / "new.stl", replaced);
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
  // The first load may decode kept bytes and the second reads the file again; both must fail with
  // the same message.
  EXPECT_EQ(n.error().to_string(), load_mesh_file(not_finite).error().to_string());
  EXPECT_NE(n.error().to_string().find("vertex 1 has a non-finite position"), std::string::npos);
  const auto g = load_mesh_file(grown);
  ASSERT_FALSE(g.ok());
  // One facet needs 84 + 50 = 134 bytes, and the appended "x" makes 135.
  EXPECT_EQ(g.error().to_string(), grown.native() +
                                       ": not binary STL (header says 1 facets (134 bytes) but the file is 135 bytes)");
}

TEST(DisplayPath, InvalidBytesBecomeReplacementCharacters) {
  // The byte FF can never occur in UTF-8, so it turns into U+FFFD, encoded as EF BF BD. The "z"
  // also ends the hex escape; a letter from a to f there would be read as part of it.
  EXPECT_EQ(path_display(fs::path("/tmp/a\xFFz.stl")), "/tmp/a\xEF\xBF\xBDz.stl");
}

}  // namespace
}  // namespace palvex
