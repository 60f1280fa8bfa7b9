#include "base/file_bytes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/memory_limit.h"

namespace palvex {
namespace {

namespace fs = std::filesystem;

TEST(Fnv1a64, KnownValuesAndStreaming) {
  EXPECT_EQ(fnv1a64(""), 14695981039346656037ull);
  EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(fnv1a64("foobar"), 0x85944171f73967e8ull);
  Fnv1a64 h;
  h.update("foo");
  h.update("bar");
  EXPECT_EQ(h.value(), fnv1a64("foobar"));
}

class FileBytes : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("palvex-file-read-test-" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(FileBytes, ReadsAndHashesRegularFileInPieces) {
  std::string big(200000, 'x');
  for (size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>(i);
  fs::path p = dir_ / "m.stl";
  std::ofstream(p, std::ios::binary) << big;
  EXPECT_EQ(read_regular_file(p).value(), big);
  EXPECT_EQ(fnv1a64_file(p).value(), fnv1a64(big));
}

// Whether a file has a hash: true for its own, false for any other, the same refusals as the
// hash itself.
TEST_F(FileBytes, AFileIsCheckedAgainstAHash) {
  std::string big(200000, 'x');
  for (size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>(i);
  for (const std::string& content : {std::string(), std::string("a"), big}) {
    SCOPED_TRACE(content.size());
    const fs::path p = dir_ / "m.bin";
    std::ofstream(p, std::ios::binary) << content;
    EXPECT_TRUE(fnv1a64_file_is(p, fnv1a64(content)).value());
    EXPECT_FALSE(fnv1a64_file_is(p, fnv1a64(content + "b")).value());
  }
  EXPECT_EQ(fnv1a64_file_is(dir_, 0).error().to_string(), fnv1a64_file(dir_).error().to_string());
}

// A file read whole is held to the read limit; a hash needs no buffer, so where memory runs
// short it is computed in pieces all the same.
TEST_F(FileBytes, ReadLimitAndHashingInLittleMemory) {
  const fs::path huge = dir_ / "huge.urdf";
  testing::make_sparse_file(huge, MAX_INPUT_FILE_BYTES + 1);
  EXPECT_EQ(read_regular_file(huge).error().to_string(), "file too large (1073741825 bytes; at most 1073741824)");

  if (!testing::ALLOCATION_FAILURE_OBSERVABLE) GTEST_SKIP() << "the sanitizer's allocator ends the process";
  const fs::path big = dir_ / "big.stl";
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

TEST_F(FileBytes, RefusesWhatIsNotARegularFileWithoutBlocking) {
  fs::path fifo = dir_ / "pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const fs::path& p : {fifo, fs::path("/dev/zero")}) {
    auto r = read_regular_file(p);
    ASSERT_FALSE(r.ok()) << p;
    EXPECT_EQ(r.error().to_string(), "not a regular file");
    auto h = fnv1a64_file(p);
    ASSERT_FALSE(h.ok());
    EXPECT_EQ(h.error().to_string(), "not a regular file");
  }
  EXPECT_EQ(read_regular_file(dir_).error().to_string(), "Is a directory (os error 21)");
  EXPECT_EQ(read_regular_file(dir_ / "missing").error().to_string(),
            "No such file or directory (os error 2)");
}

// What a hash read whole goes on to: a file that kept its identity and is settled reaches the
// keeper with its bytes and identity, and the keeper's value is the hash; a file changed within
// the last second does not, and with no keeper the hash is that of the bytes.
TEST_F(FileBytes, ASettledFileHashedWholeGoesToTheKeeper) {
  struct Handed {
    fs::path path;
    FileIdentity identity;
    std::string bytes;
  };
  static std::vector<Handed> handed;
  handed.clear();
  set_hashed_file_hooks(nullptr, [](const fs::path& p, const FileIdentity& identity, ByteBuffer bytes) -> uint64_t {
    handed.push_back({p, identity, std::string(bytes.begin(), bytes.end())});
    return 7;
  });
  std::string content(100000, 'y');
  for (size_t i = 0; i < content.size(); i += 5) content[i] = static_cast<char>(i);
  const fs::path settled_file = dir_ / "settled.obj", fresh = dir_ / "fresh.obj";
  std::ofstream(settled_file, std::ios::binary) << content;
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  std::ofstream(fresh, std::ios::binary) << content;

  EXPECT_EQ(fnv1a64_file(settled_file).value(), 7u);
  EXPECT_EQ(fnv1a64_file(fresh).value(), fnv1a64(content));
  set_hashed_file_hooks(nullptr, nullptr);
  EXPECT_EQ(fnv1a64_file(settled_file).value(), fnv1a64(content));

  ASSERT_EQ(handed.size(), 1u);
  EXPECT_EQ(handed[0].path, settled_file);
  EXPECT_EQ(handed[0].bytes, content);
  struct stat st {};
  ASSERT_EQ(::stat(settled_file.c_str(), &st), 0);
  EXPECT_EQ(handed[0].identity.inode, st.st_ino);
  EXPECT_EQ(handed[0].identity.size, content.size());
  EXPECT_EQ(handed[0].identity.mtime_ns, int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec);
}

}  // namespace
}  // namespace palvex
