#include "base/atomic_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "base/unique_fd.h"
#include "tests/support/failing_calls.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_dir.h"

namespace palvex {
namespace {

namespace fs = std::filesystem;
using testing::file_text;
using testing::FailAt;
using testing::FailingCall;
using testing::CountedFsyncs;

std::string tmp_rule(const std::string& name) { return name + ".tmp"; }

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Sets the file-creation mask for one test.
struct Umask {
  explicit Umask(mode_t m) : saved(::umask(m)) {}
  ~Umask() { ::umask(saved); }
  mode_t saved;
};

TEST(AtomicFile, WritesAWholeFileAndReplacesTheOldOne) {
  testing::TempDir dir;
  const fs::path target = dir.path() / "robot.xml";
  ASSERT_TRUE(write_file_atomically(target, "first", tmp_rule, LinkAtTarget::Follow).ok());
  EXPECT_EQ(file_text(target), "first");
  dir.write("robot.xml.tmp", "a leftover of a failed run, longer than the new text");
  ASSERT_TRUE(write_file_atomically(target, "second", tmp_rule, LinkAtTarget::Follow).ok());
  EXPECT_EQ(file_text(target), "second");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"robot.xml"});

  // A relative target lies in the working directory.
  const fs::path cwd = fs::current_path();
  fs::current_path(dir.path());
  const auto relative = write_file_atomically("plain", "text", tmp_rule, LinkAtTarget::Follow);
  fs::current_path(cwd);
  ASSERT_TRUE(relative.ok()) << relative.error().to_string();
  EXPECT_EQ(file_text(dir.path() / "plain"), "text");
}

// Interrupted and partial writes go on where they stopped.
TEST(AtomicFile, ShortAndInterruptedWritesAreCompleted) {
  testing::TempDir dir;
  const AtomicFileCalls saved = atomic_file_calls();
  static int calls = 0;
  calls = 0;
  atomic_file_calls().write = [](int fd, const void* data, size_t size) -> ssize_t {
    if (++calls % 2 == 0) {
      errno = EINTR;
      return -1;
    }
    return ::write(fd, data, std::min<size_t>(size, 3));
  };
  std::string text(1000, 'a');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
  const auto r = write_file_atomically(dir.path() / "f", text, tmp_rule, LinkAtTarget::Follow);
  atomic_file_calls() = saved;
  ASSERT_TRUE(r.ok()) << r.error().to_string();
  EXPECT_EQ(file_text(dir.path() / "f"), text);
}

// A full disk, a failed flush or a refused rename: the old file stays whole, no temporary
// file is left to keep the disk full, and the error is the system's.
TEST(AtomicFile, AFailedWriteLeavesTheOldFileAndNoTemporary) {
  struct Case {
    FailAt at;
    int error;
    const char* text;
  } cases[] = {
      {FailAt::Write, ENOSPC, "No space left on device (os error 28)"},
      {FailAt::Fsync, EIO, "Input/output error (os error 5)"},
      {FailAt::Rename, EACCES, "Permission denied (os error 13)"},
  };
  for (const Case& c : cases) {
    testing::TempDir dir;
    const fs::path target = dir.write("arm.palvex", "the old document");
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    const std::string text(100000, 'n');
    {
      const FailingCall fault(c.at, c.error);
      const auto r = write_file_atomically(target, text, tmp_rule, LinkAtTarget::Follow);
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().to_string(), c.text);
      // A target that does not exist yet is not made either.
      EXPECT_FALSE(write_file_atomically(dir.path() / "new.xml", text, tmp_rule, LinkAtTarget::Follow).ok());
    }
    EXPECT_EQ(file_text(target), "the old document") << c.text;
    EXPECT_EQ(mode_of(target), 0640u);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"arm.palvex"}) << c.text;
  }
}

PieceSource pieces_of(const std::vector<std::string>& pieces) {
  return [&pieces](const std::function<bool(std::string_view)>& write) {
    for (const std::string& p : pieces) {
      if (!write(p)) return false;
    }
    return true;
  };
}

// Three files of one set in two directories, each with an old version on disk.
struct ThreeFiles {
  ThreeFiles() {
    fs::create_directories(dir.path() / "meshes");
    dir.write("arm.xml", "the old model");
    dir.write("meshes/base.stl", "the old base");
    dir.write("meshes/link.stl", "the old link");
    meshes.fd = ::open((dir.path() / "meshes").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  // Writes all three into `set`, stopping at the first failure.
  Result<Unit, OsError> write_all(FileSet& set) const {
    const std::pair<int, const char*> files[] = {{out.fd, "arm.xml"}, {meshes.fd, "base.stl"}, {meshes.fd, "link.stl"}};
    for (size_t i = 0; i < 3; ++i) {
      Result<Unit, OsError> r = set.write(files[i].first, files[i].second, pieces_of(bytes[i]));
      if (!r.ok()) return r;
    }
    return Unit{};
  }
  std::vector<std::string> texts() const {
    return {file_text(dir.path() / "arm.xml"), file_text(dir.path() / "meshes/base.stl"),
            file_text(dir.path() / "meshes/link.stl")};
  }
  std::vector<std::string> joined() const {
    std::vector<std::string> whole;
    for (const auto& file : bytes) {
      whole.emplace_back();
      for (const std::string& piece : file) whole.back() += piece;
    }
    return whole;
  }
  const std::vector<std::string> old_texts = {"the old model", "the old base", "the old link"};
  testing::TempDir dir;
  const UniqueFd out{::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  UniqueFd meshes{-1};
  const std::vector<std::vector<std::string>> bytes = {
      {"<mujoco/>", "\n"}, {"first ", std::string(100000, 'm'), " last"}, {std::string(5000, 'l')}};
};

// The files of a set land whole, their pieces in order, and only once all of them are
// written: until then, and when the set is given up, every target is the old file.
TEST(FileSet, NoTargetIsReplacedBeforeEveryFileIsWritten) {
  {
    const ThreeFiles f;
    const CountedFsyncs fsyncs;
    FileSet set(tmp_rule);
    ASSERT_TRUE(f.write_all(set).ok());
    EXPECT_EQ(f.texts(), f.old_texts);
    EXPECT_EQ(names_in(f.dir.path() / "meshes"),
              (std::vector<std::string>{"base.stl", "base.stl.tmp", "link.stl", "link.stl.tmp"}));
    ASSERT_TRUE(set.replace_all().ok());
    EXPECT_EQ(set.replaced(), 3u);
    EXPECT_EQ(f.texts(), f.joined());
    EXPECT_EQ(names_in(f.dir.path()), (std::vector<std::string>{"arm.xml", "meshes"}));
    EXPECT_EQ(names_in(f.dir.path() / "meshes"), (std::vector<std::string>{"base.stl", "link.stl"}));
    // Each file, then each of the two directories once.
    EXPECT_EQ(fsyncs.count(), 5);
  }
  {
    const ThreeFiles f;
    {
      FileSet set(tmp_rule);
      ASSERT_TRUE(f.write_all(set).ok());
    }
    EXPECT_EQ(f.texts(), f.old_texts);
    EXPECT_EQ(names_in(f.dir.path() / "meshes"), (std::vector<std::string>{"base.stl", "link.stl"}));
  }
}

// A disk that fills up in any file of the set: every target stays the old file and no
// temporary file is left to keep the disk full.
TEST(FileSet, ADiskFullInAnyFileLeavesEveryTargetAsItWas) {
  const size_t model = 10, base = 100011;
  for (const size_t room : {size_t{0}, model - 1, model, model + 50000, model + base + 4999}) {
    SCOPED_TRACE(room);
    const ThreeFiles f;
    FileSet set(tmp_rule);
    {
      const testing::SmallDisk disk(room);
      const auto r = f.write_all(set);
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().to_string(), "No space left on device (os error 28)");
    }
    EXPECT_EQ(f.texts(), f.old_texts);
    EXPECT_EQ(names_in(f.dir.path()), (std::vector<std::string>{"arm.xml", "meshes"}));
    EXPECT_EQ(names_in(f.dir.path() / "meshes"), (std::vector<std::string>{"base.stl", "link.stl"}));
  }
}

// The renames run in writing order; a refused one stops them. What was renamed is new, the
// rest old, and the temporary files not renamed are removed.
TEST(FileSet, TheRenamesRunInOrderAndStopAtARefusedOne) {
  static std::vector<std::string> renamed;
  static size_t refuse_at = 0;
  struct Restore {
    AtomicFileCalls saved = atomic_file_calls();
    ~Restore() { atomic_file_calls() = saved; }
  } restore;
  atomic_file_calls().renameat = [](int from_dir, const char* from, int to_dir, const char* to) {
    if (renamed.size() == refuse_at) {
      errno = EIO;
      return -1;
    }
    renamed.push_back(to);
    return ::renameat(from_dir, from, to_dir, to);
  };
  for (const size_t at : {size_t{0}, size_t{1}, size_t{2}, size_t{3}}) {
    SCOPED_TRACE(at);
    renamed.clear();
    refuse_at = at;
    const ThreeFiles f;
    FileSet set(tmp_rule);
    ASSERT_TRUE(f.write_all(set).ok());
    const auto r = set.replace_all();
    EXPECT_EQ(r.ok(), at == 3);
    if (!r.ok()) {
      EXPECT_EQ(r.error().to_string(), "Input/output error (os error 5)");
    }
    EXPECT_EQ(set.replaced(), at);
    const std::vector<std::string> order = {"arm.xml", "base.stl", "link.stl"};
    EXPECT_EQ(renamed, std::vector<std::string>(order.begin(), order.begin() + static_cast<ptrdiff_t>(at)));
    std::vector<std::string> expected = f.old_texts;
    for (size_t i = 0; i < at; ++i) expected[i] = f.joined()[i];
    EXPECT_EQ(f.texts(), expected);
    EXPECT_EQ(names_in(f.dir.path() / "meshes"), (std::vector<std::string>{"base.stl", "link.stl"}));
  }
}

TEST(AtomicFile, ALinkedTargetIsWrittenThroughAndTheLinkKept) {
  testing::TempDir dir;
  fs::create_directories(dir.path() / "real" / "sub");
  const fs::path file = dir.write("real/sub/arm.palvex", "old");
  ASSERT_EQ(::chmod(file.c_str(), 0604), 0);
  // A chain: an absolute link to a relative one, into another directory.
  fs::create_symlink("real/sub/arm.palvex", dir.path() / "relative");
  fs::create_directories(dir.path() / "links");
  fs::create_symlink(dir.path() / "relative", dir.path() / "links" / "arm.palvex");
  ASSERT_TRUE(write_file_atomically(dir.path() / "links" / "arm.palvex", "new", tmp_rule, LinkAtTarget::Follow).ok());
  EXPECT_EQ(file_text(file), "new");
  EXPECT_EQ(mode_of(file), 0604u);
  EXPECT_TRUE(fs::is_symlink(dir.path() / "links" / "arm.palvex"));
  EXPECT_TRUE(fs::is_symlink(dir.path() / "relative"));
  // The temporary file was made beside the real file, and is gone.
  EXPECT_EQ(names_in(dir.path() / "real" / "sub"), std::vector<std::string>{"arm.palvex"});
  EXPECT_EQ(names_in(dir.path() / "links"), std::vector<std::string>{"arm.palvex"});

  // A dangling link makes the file it names.
  fs::create_symlink("made-here", dir.path() / "dangling");
  ASSERT_TRUE(write_file_atomically(dir.path() / "dangling", "x", tmp_rule, LinkAtTarget::Follow).ok());
  EXPECT_EQ(file_text(dir.path() / "made-here"), "x");
  EXPECT_TRUE(fs::is_symlink(dir.path() / "dangling"));

  // A loop of links is refused, nothing written.
  fs::create_symlink("loop-b", dir.path() / "loop-a");
  fs::create_symlink("loop-a", dir.path() / "loop-b");
  const auto loop = write_file_atomically(dir.path() / "loop-a", "x", tmp_rule, LinkAtTarget::Follow);
  ASSERT_FALSE(loop.ok());
  EXPECT_EQ(loop.error().to_string(), "Too many levels of symbolic links (os error 40)");
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "loop-a.tmp")));
}

// Where the caller asks for it, a link at the target is itself replaced: whatever it points
// to (a file elsewhere, nothing, a loop, a directory) is left alone and the new file stands
// in the target's own directory.
TEST(AtomicFile, ALinkAtTheTargetIsReplacedWhenTheCallerSaysSo) {
  testing::TempDir dir;
  const fs::path victim = dir.write("victim", "precious");
  fs::create_directories(dir.path() / "elsewhere");
  fs::create_directories(dir.path() / "out");
  fs::create_symlink("loop-b", dir.path() / "out" / "loop-a");
  fs::create_symlink("loop-a", dir.path() / "out" / "loop-b");
  struct Case {
    const char* name;
    fs::path to;
  } cases[] = {
      {"arm.xml", victim},
      {"relative.xml", "../victim"},
      {"dangling.xml", dir.path() / "made-there"},
      {"loop-a", "loop-b"},
      {"dir.xml", dir.path() / "elsewhere"},
  };
  for (const Case& c : cases) {
    const fs::path target = dir.path() / "out" / c.name;
    if (!fs::is_symlink(target)) fs::create_symlink(c.to, target);
    const auto r = write_file_atomically(target, "new", tmp_rule, LinkAtTarget::Replace);
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().to_string();
    EXPECT_FALSE(fs::is_symlink(target)) << c.name;
    EXPECT_EQ(file_text(target), "new") << c.name;
  }
  EXPECT_EQ(file_text(victim), "precious");
  EXPECT_FALSE(fs::exists(dir.path() / "made-there"));
  EXPECT_TRUE(fs::is_empty(dir.path() / "elsewhere"));
  EXPECT_TRUE(fs::is_symlink(dir.path() / "out" / "loop-b"));
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"elsewhere", "out", "victim"}));
  EXPECT_EQ(names_in(dir.path() / "out"),
            (std::vector<std::string>{"arm.xml", "dangling.xml", "dir.xml", "loop-a", "loop-b", "relative.xml"}));
}

TEST(AtomicFile, NewFilesGetTheUmaskAndOldOnesKeepTheirBits) {
  testing::TempDir dir;
  {
    const Umask mask(022);
    ASSERT_TRUE(write_file_atomically(dir.path() / "a", "x", tmp_rule, LinkAtTarget::Follow).ok());
    EXPECT_EQ(mode_of(dir.path() / "a"), 0644u);
  }
  {
    const Umask mask(077);
    ASSERT_TRUE(write_file_atomically(dir.path() / "b", "x", tmp_rule, LinkAtTarget::Follow).ok());
    EXPECT_EQ(mode_of(dir.path() / "b"), 0600u);
    // Bits the umask would take away are kept on an existing file.
    ASSERT_EQ(::chmod((dir.path() / "a").c_str(), 0664), 0);
    ASSERT_TRUE(write_file_atomically(dir.path() / "a", "y", tmp_rule, LinkAtTarget::Follow).ok());
    EXPECT_EQ(mode_of(dir.path() / "a"), 0664u);
    EXPECT_EQ(file_text(dir.path() / "a"), "y");
  }
}

TEST(AtomicFile, ALinkPlantedAtTheTemporaryNameIsNotFollowed) {
  testing::TempDir dir;
  const fs::path victim = dir.write("victim", "precious");
  fs::create_directories(dir.path() / "out");
  fs::create_symlink(victim, dir.path() / "out" / "arm.xml.tmp");
  ASSERT_TRUE(write_file_atomically(dir.path() / "out" / "arm.xml", "text", tmp_rule, LinkAtTarget::Follow).ok());
  EXPECT_EQ(file_text(victim), "precious");
  EXPECT_EQ(file_text(dir.path() / "out" / "arm.xml"), "text");
  EXPECT_EQ(names_in(dir.path() / "out"), std::vector<std::string>{"arm.xml"});

  // Inside an open directory the entry itself is replaced, a link there included.
  fs::create_symlink(victim, dir.path() / "out" / "base.stl");
  fs::create_symlink(victim, dir.path() / "out" / "base.stl.tmp");
  const int dir_fd = ::open((dir.path() / "out").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir_fd, 0);
  const auto r = write_file_atomically_at(dir_fd, "base.stl", "mesh", tmp_rule, Flush::ToDisk);
  ::close(dir_fd);
  ASSERT_TRUE(r.ok()) << r.error().to_string();
  EXPECT_EQ(file_text(victim), "precious");
  EXPECT_FALSE(fs::is_symlink(dir.path() / "out" / "base.stl"));
  EXPECT_EQ(file_text(dir.path() / "out" / "base.stl"), "mesh");
  EXPECT_EQ(names_in(dir.path() / "out"), (std::vector<std::string>{"arm.xml", "base.stl"}));
}

TEST(AtomicFile, WhatCannotBeWrittenIsRefusedWithTheSystemsError) {
  testing::TempDir dir;
  const fs::path kept = dir.write("a", "precious");
  struct Case {
    fs::path target;
    const char* text;
  } cases[] = {
      {dir.path() / std::string("a\0b", 3), "file name contained an unexpected NUL byte"},
      {dir.path() / "missing" / "f.xml", "No such file or directory (os error 2)"},
      {dir.path() / "a" / "f.xml", "Not a directory (os error 20)"},
      {dir.path() / "", "Is a directory (os error 21)"},
  };
  for (const Case& c : cases) {
    const auto r = write_file_atomically(c.target, "x", tmp_rule, LinkAtTarget::Follow);
    ASSERT_FALSE(r.ok()) << c.target;
    EXPECT_EQ(r.error().to_string(), c.text) << c.target;
  }
  // A directory at the target: the rename is refused and the temporary file removed.
  fs::create_directories(dir.path() / "d");
  const auto r = write_file_atomically(dir.path() / "d", "x", tmp_rule, LinkAtTarget::Follow);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().to_string(), "Is a directory (os error 21)");
  EXPECT_EQ(file_text(kept), "precious");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a", "d"}));
}

// The in-place write of the debug dump: a shorter text leaves no tail of the old one, a link
// at the target is followed, and refusals carry the system's error.
TEST(DirectFile, WritesInPlaceAndTruncates) {
  testing::TempDir dir;
  const fs::path target = dir.write("state.json", "a much longer old text");
  ASSERT_TRUE(write_file_directly(target, "new").ok());
  EXPECT_EQ(file_text(target), "new");
  fs::create_symlink("state.json", dir.path() / "link.json");
  ASSERT_TRUE(write_file_directly(dir.path() / "link.json", "via link").ok());
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link.json"));
  EXPECT_EQ(file_text(target), "via link");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"link.json", "state.json"}));

  struct Case {
    fs::path target;
    const char* text;
  } cases[] = {
      {dir.path() / std::string("a\0b", 3), "file name contained an unexpected NUL byte"},
      {dir.path() / "missing" / "f.json", "No such file or directory (os error 2)"},
      {dir.path(), "Is a directory (os error 21)"},
  };
  for (const Case& c : cases) {
    const auto r = write_file_directly(c.target, "x");
    ASSERT_FALSE(r.ok()) << c.target;
    EXPECT_EQ(r.error().to_string(), c.text) << c.target;
  }
}

// A flushed write waits for the file and for the rename in its directory; an unflushed one for
// neither. Both leave the same file and no temporary name behind.
TEST(AtomicFile, OnlyAFlushedWriteWaitsForTheDisk) {
  const struct {
    Flush flush;
    int fsyncs;
  } cases[] = {{Flush::ToDisk, 2}, {Flush::None, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fsyncs);
    testing::TempDir dir;
    const UniqueFd dir_fd(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_GE(dir_fd.fd, 0);
    const CountedFsyncs fsyncs;
    ASSERT_TRUE(write_file_atomically_at(dir_fd.fd, "arm.palvex", "{}", tmp_rule, c.flush).ok());
    EXPECT_EQ(fsyncs.count(), c.fsyncs);
    EXPECT_EQ(file_text(dir.path() / "arm.palvex"), "{}");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"arm.palvex"});
  }
}

}  // namespace
}  // namespace palvex
