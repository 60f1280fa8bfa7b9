// Document load and save against real files in a scratch directory.
#include "core/file.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "base/file_bytes.h"
#include "tests/support/child_process.h"
#include "tests/support/failing_calls.h"
#include "tests/support/file_text.h"
#include "tests/support/memory_limit.h"
#include "tests/support/temp_dir.h"

namespace palvex {
namespace {

namespace fs = std::filesystem;
using testing::file_text;

void put(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

class DocumentFiles : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(dir_ / "robots"); }

  // A robot with one mesh link (geom g2 showing m1 at `mesh`) under the default base link.
  Robot robot_with_mesh(const fs::path& mesh, const std::string& bytes) {
    put(mesh, bytes);
    Robot r = default_robot();
    r.assets[MeshId(1)] = MeshAsset{mesh, fnv1a64(bytes), 0.001, std::nullopt};
    Link l;
    l.name = "base";
    l.visuals.push_back(Geom{GeomId(2), MeshId(1), Pose{}, std::nullopt});
    r.links[LinkId(3)] = l;
    Joint j;
    j.name = "base_joint";
    j.parent = LinkId(0);
    j.child = LinkId(3);
    r.joints[JointId(4)] = j;
    r.next_id = 5;
    return r;
  }

  testing::TempDir scratch_;
  const fs::path dir_ = scratch_.path();
};

TEST_F(DocumentFiles, SaveWritesRelativePathsAndLoadResolvesThem) {
  Robot r = robot_with_mesh(dir_ / "parts/base.stl", "solid a\nendsolid a\n");
  r.assets[MeshId(9)] = MeshAsset{dir_ / "unused.stl", 1, 1.0, std::nullopt};  // no geom uses it
  fs::path doc = dir_ / "robots/arm.palvex";
  Robot before = r;
  ASSERT_TRUE(save_document_file(r, doc).ok());
  EXPECT_EQ(r, before);  // the robot in memory is untouched
  EXPECT_FALSE(fs::exists(dir_ / "robots/arm.palvex.tmp"));
  std::string text = file_text(doc);
  EXPECT_NE(text.find("\"path\": \"../parts/base.stl\""), std::string::npos);
  EXPECT_EQ(text.find("m9"), std::string::npos);
  EXPECT_NE(text.find("\"next_id\": 5\n"), std::string::npos);
  EXPECT_EQ(text.back(), '\n');
  EXPECT_NE(text[text.size() - 2], '\n');

  auto loaded = load_document(doc);
  ASSERT_TRUE(loaded.ok()) << loaded.error().to_string();
  EXPECT_TRUE(loaded.value().issues.empty());
  Robot expected = r;
  expected.assets.erase(MeshId(9));
  EXPECT_EQ(loaded.value().robot, expected);
  EXPECT_EQ(loaded.value().robot.assets.at(MeshId(1)).path.native(), (dir_ / "parts/base.stl").native());

  // Saving the loaded document back rewrites exactly the same bytes.
  ASSERT_TRUE(save_document_file(loaded.value().robot, doc).ok());
  EXPECT_EQ(file_text(doc), text);
}

TEST_F(DocumentFiles, MovedTogetherWithItsMeshesLoadsCleanly) {
  Robot r = robot_with_mesh(dir_ / "robots/meshes/base.stl", "abc");
  ASSERT_TRUE(save_document_file(r, dir_ / "robots/arm.palvex").ok());
  fs::rename(dir_ / "robots", dir_ / "moved");
  auto loaded = load_document(dir_ / "moved/arm.palvex");
  ASSERT_TRUE(loaded.ok()) << loaded.error().to_string();
  EXPECT_TRUE(loaded.value().issues.empty());
  EXPECT_EQ(loaded.value().robot.assets.at(MeshId(1)).path, dir_ / "moved/meshes/base.stl");
}

TEST_F(DocumentFiles, MeshWarningsInIdOrder) {
  Robot r = robot_with_mesh(dir_ / "robots/a.stl", "abc");
  for (uint32_t id : {13u, 5u}) {
    fs::path p = dir_ / ("robots/m" + std::to_string(id) + ".stl");
    put(p, "mesh");
    r.assets[MeshId(id)] = MeshAsset{p, fnv1a64("mesh"), 1.0, std::nullopt};
    r.links[LinkId(3)].visuals.push_back(Geom{GeomId(100 + id), MeshId(id), Pose{}, std::nullopt});
  }
  r.next_id = 200;
  fs::path doc = dir_ / "robots/arm.palvex";
  ASSERT_TRUE(save_document_file(r, doc).ok());
  put(dir_ / "robots/a.stl", "abd");                  // m1 changed
  fs::remove(dir_ / "robots/m13.stl");                // m13 deleted
  fs::remove(dir_ / "robots/m5.stl");
  ASSERT_EQ(mkfifo((dir_ / "robots/m5.stl").c_str(), 0600), 0);  // m5 is a FIFO: must not hang
  auto loaded = load_document(doc);
  ASSERT_TRUE(loaded.ok()) << loaded.error().to_string();
  std::vector<std::string> texts;
  for (const MeshIssue& i : loaded.value().issues) texts.push_back(i.to_string());
  std::string d = (dir_ / "robots").native();
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "mesh m1 (" + d + "/a.stl) has changed since the document was saved",
                       "mesh m5 (" + d + "/m5.stl) cannot be read: not a regular file",
                       "mesh m13 (" + d + "/m13.stl) cannot be read: No such file or directory (os error 2)",
                   }));
  EXPECT_EQ(loaded.value().robot.assets.at(MeshId(1)).content_hash, fnv1a64("abc"));  // unchanged
}

TEST_F(DocumentFiles, LoadRefusalsAndTheirTexts) {
  fs::path doc = dir_ / "arm.palvex";
  auto text_of = [&](const std::string& bytes) {
    put(doc, bytes);
    auto r = load_document(doc);
    return r.ok() ? std::string("loaded") : r.error().to_string();
  };
  std::string p = doc.native();
  EXPECT_EQ(text_of(R"({"schema_version": 2, "robot": {"anything": [1, 2]}})"),
            p + ": schema version 2 is newer than the 1 this build reads");
  EXPECT_EQ(text_of(R"({"schema_version": 0})"), p + ": schema version 0 is newer than the 1 this build reads");
  EXPECT_EQ(text_of(R"({"schema_version": 2, "robot": {"a" 1}})"), p + ": expected `:` at line 1 column 37");
  EXPECT_EQ(text_of(R"({"robot": {}})"), p + ": missing field `schema_version` at line 1 column 13");
  EXPECT_EQ(text_of(R"({"schema_version": 1, "x": 0})"),
            p + ": unknown field `x`, expected `schema_version` or `robot` at line 1 column 25");
  EXPECT_EQ(text_of(""), p + ": EOF while parsing a value at line 1 column 0");

  // A parse that succeeds is validated; no mesh is read then.
  std::string t;
  JsonWriter w(t);
  Robot r = default_robot();
  r.joints[JointId(1)] = Joint{"j", JointKind::Fixed, LinkId(0), LinkId(7), Pose{}, {0, 0, 1}, std::nullopt, {}};
  r.assets[MeshId(2)] = MeshAsset{"gone.stl", 0, 1.0, std::nullopt};
  ASSERT_TRUE((FileV1{1, r}.serialize(w).ok()));
  EXPECT_EQ(text_of(t), p + ": joint j1 refers to missing link l7");

  auto missing = load_document(dir_ / "nothing.palvex");
  EXPECT_EQ(missing.error().to_string(), (dir_ / "nothing.palvex").native() + ": No such file or directory (os error 2)");
  EXPECT_TRUE(std::holds_alternative<FileError::Io>(missing.error().v));
  auto dev = load_document("/dev/zero");
  EXPECT_EQ(dev.error().to_string(), "/dev/zero: not a regular file");
}

// A document too large to read is refused from its size; memory that runs out while one is
// read or parsed is an error of the load, never the end of the program.
TEST_F(DocumentFiles, TooLargeOrBeyondMemory) {
  const fs::path huge = dir_ / "huge.palvex";
  testing::make_sparse_file(huge, MAX_INPUT_FILE_BYTES + 1, R"({"schema_version": 1, "robot": )");
  auto r = load_document(huge);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(std::holds_alternative<FileError::Io>(r.error().v));
  EXPECT_EQ(r.error().to_string(), huge.native() + ": file too large (1073741825 bytes; at most 1073741824)");

  if (!testing::ALLOCATION_FAILURE_OBSERVABLE) GTEST_SKIP() << "the sanitizer's allocator ends the process";
  const fs::path big = dir_ / "big.palvex";
  testing::make_sparse_file(big, size_t{64} << 20);
  EXPECT_EQ(testing::in_little_memory(size_t{16} << 20, [&] { return load_document(big).error().to_string(); }),
            big.native() + ": out of memory");
  // Read whole in the room given, but not parsed: a name of 8 MB is another 8 MB.
  std::string t;
  JsonWriter w(t);
  Robot robot = default_robot();
  robot.name = "long";
  ASSERT_TRUE((FileV1{1, robot}.serialize(w).ok()));
  const size_t name_at = t.find("\"long\"");
  ASSERT_NE(name_at, std::string::npos);
  t.replace(name_at + 1, 4, std::string(size_t{8} << 20, 'n'));
  put(dir_ / "long.palvex", t);
  t = std::string();
  EXPECT_EQ(testing::in_little_memory(size_t{12} << 20,
                                      [&] { return load_document(dir_ / "long.palvex").error().to_string(); }),
            (dir_ / "long.palvex").native() + ": out of memory");
}

TEST_F(DocumentFiles, SaveFailuresLeaveTheTargetAlone) {
  fs::path doc = dir_ / "robots/arm.palvex";
  put(doc, "precious");

  Robot invalid = default_robot();
  invalid.root = LinkId(9);
  auto r1 = save_document_file(invalid, doc);
  ASSERT_FALSE(r1.ok());
  EXPECT_EQ(r1.error().to_string(), doc.native() + ": root link l9 does not exist");

  Robot nan = default_robot();
  nan.links[LinkId(0)].inertial.v = InertialSpec::Hybrid{std::nan("")};
  auto r2 = save_document_file(nan, doc);
  ASSERT_FALSE(r2.ok());
  EXPECT_EQ(r2.error().to_string(), doc.native() + ": robot.links.l0.inertial.Hybrid.mass is not a finite number");

  EXPECT_EQ(file_text(doc), "precious");
  EXPECT_FALSE(fs::exists(dir_ / "robots/arm.palvex.tmp"));

  auto r3 = save_document_file(default_robot(), "");
  EXPECT_EQ(r3.error().to_string(), ": cannot make an empty path absolute");
  fs::path nowhere = dir_ / "no/such/dir/arm.palvex";
  auto r4 = save_document_file(default_robot(), nowhere);
  EXPECT_EQ(r4.error().to_string(), nowhere.native() + ": No such file or directory (os error 2)");

  Robot empty_mesh = robot_with_mesh(dir_ / "x.stl", "x");
  empty_mesh.assets[MeshId(1)].path = "";
  auto r5 = save_document_file(empty_mesh, doc);
  EXPECT_EQ(r5.error().to_string(), doc.native() + ": cannot make an empty path absolute");
  Robot bad_utf8 = robot_with_mesh(dir_ / "x.stl", "x");
  bad_utf8.assets[MeshId(1)].path = dir_ / "b\xFFz.stl";
  auto r6 = save_document_file(bad_utf8, doc);
  EXPECT_EQ(r6.error().to_string(), doc.native() + ": path contains invalid UTF-8 characters");
  // Mesh paths are judged one after the other in id order: m1's bad bytes before m7's empty path.
  bad_utf8.assets[MeshId(7)] = MeshAsset{"", 0, 1.0, std::nullopt};
  bad_utf8.links[LinkId(3)].visuals.push_back(Geom{GeomId(8), MeshId(7), Pose{}, std::nullopt});
  bad_utf8.next_id = 9;
  auto r7 = save_document_file(bad_utf8, doc);
  EXPECT_EQ(r7.error().to_string(), doc.native() + ": path contains invalid UTF-8 characters");
  EXPECT_EQ(file_text(doc), "precious");
}

TEST_F(DocumentFiles, ReplacingKeepsPermissionBitsAndTempNames) {
  fs::path doc = dir_ / "robots/arm.palvex";
  put(doc, "old");
  ASSERT_EQ(chmod(doc.c_str(), 0640), 0);
  put(dir_ / "robots/arm.palvex.tmp", "stale leftover");
  ASSERT_TRUE(save_document_file(default_robot(), doc).ok());
  struct stat st {};
  ASSERT_EQ(stat(doc.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_FALSE(fs::exists(dir_ / "robots/arm.palvex.tmp"));
  EXPECT_EQ(load_document(doc).value().robot, default_robot());

  EXPECT_EQ(temp_path_for("/d/arm.palvex"), "/d/arm.palvex.tmp");
  EXPECT_EQ(temp_path_for("/d/arm"), "/d/arm.palvex.tmp");
  EXPECT_EQ(temp_path_for("/d/arm.json"), "/d/arm.palvex.tmp");
  EXPECT_EQ(temp_path_for("/d.x/.hidden"), "/d.x/.hidden.palvex.tmp");

  // A relative target is saved against the working directory and named as given.
  fs::path cwd = fs::current_path();
  fs::current_path(dir_);
  auto rel = save_document_file(default_robot(), "robots/../rel.palvex");
  fs::current_path(cwd);
  ASSERT_TRUE(rel.ok()) << rel.error().to_string();
  EXPECT_TRUE(fs::exists(dir_ / "rel.palvex"));
}

// A document the user made read-only (no write bit at all) is not replaced, though the rename
// could: the save fails with the system's permission error, for root too, and the file stays
// as it was. A link to such a file is judged by the file.
TEST_F(DocumentFiles, AReadOnlyDocumentIsNotReplaced) {
  const fs::path real = dir_ / "repo/arm.palvex";
  const fs::path link = dir_ / "robots/arm.palvex";
  put(real, "old");
  fs::create_directories(link.parent_path());
  fs::create_symlink("../repo/arm.palvex", link);
  struct Case {
    mode_t mode;
    bool refused;
  } cases[] = {
      {0444, true}, {0400, true}, {0000, true}, {0644, false},
  };
  for (const Case& c : cases) {
    for (const fs::path& doc : {real, link}) {
      SCOPED_TRACE(std::to_string(c.mode) + " " + doc.string());
      put(real, "old");
      ASSERT_EQ(chmod(real.c_str(), c.mode), 0);
      auto r = save_document_file(default_robot(), doc);
      if (c.refused) {
        ASSERT_FALSE(r.ok());
        EXPECT_TRUE(std::holds_alternative<FileError::Io>(r.error().v));
        EXPECT_EQ(r.error().to_string(), doc.native() + ": Permission denied (os error 13)");
        ASSERT_EQ(chmod(real.c_str(), 0600), 0);
        EXPECT_EQ(file_text(real), "old");
      } else {
        ASSERT_TRUE(r.ok()) << r.error().to_string();
        ASSERT_EQ(chmod(real.c_str(), 0600), 0);
        EXPECT_EQ(load_document(real).value().robot, default_robot());
      }
      EXPECT_TRUE(fs::is_symlink(link));
      EXPECT_FALSE(fs::exists(dir_ / "repo/arm.palvex.tmp"));
    }
  }
}

// Saves the default robot as `doc` in a child process that runs as the user `uid` (root gives up
// its rights for it; anyone else is that user already) and returns the error text, or "saved".
std::string save_as(uid_t uid, gid_t gid, const fs::path& doc) {
  const auto become_user = [uid, gid] {
    return ::geteuid() != 0 || (::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0);
  };
  const auto save = [&doc] {
    const auto r = save_document_file(default_robot(), doc);
    return r.ok() ? std::string("saved") : r.error().to_string();
  };
  return testing::text_from_child(become_user, save).value_or("(no answer)");
}

// A document with write bits that this user may still not write (its owner's bit is clear,
// or it is another user's) is not replaced, though the rename in a directory the user may
// write could. Judged by an unprivileged process, for which the system's answer is not always
// yes as it is for root; a file the user may write is saved in the same directory.
TEST_F(DocumentFiles, ADocumentThisUserMayNotWriteIsNotReplaced) {
  const bool root = ::geteuid() == 0;
  uid_t uid = ::geteuid();
  gid_t gid = ::getegid();
  if (root) {
    const passwd* nobody = ::getpwnam("nobody");
    uid = nobody != nullptr ? nobody->pw_uid : 65534;
    gid = nobody != nullptr ? nobody->pw_gid : 65534;
    // The user reaches the scratch directory and writes into a directory of its own there.
    ASSERT_EQ(::chmod(dir_.c_str(), 0711), 0);
  }
  const fs::path shared = dir_ / "shared";
  fs::create_directories(shared);
  if (root) {
    ASSERT_EQ(::chown(shared.c_str(), uid, gid), 0);
  }
  struct Case {
    const char* name;
    mode_t mode;
    bool theirs;  // owned by the user who saves, else by root
    bool refused;
  } cases[] = {
      {"others-may-write.palvex", 0022, true, true},
      {"roots.palvex", 0644, false, true},
      {"own.palvex", 0644, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.theirs && !root) continue;  // only root can give a file to another user
    const fs::path doc = shared / c.name;
    put(doc, "old");
    if (root && c.theirs) {
      ASSERT_EQ(::chown(doc.c_str(), uid, gid), 0);
    }
    ASSERT_EQ(::chmod(doc.c_str(), c.mode), 0);
    const std::string saved = save_as(uid, gid, doc);
    ASSERT_EQ(::chmod(doc.c_str(), 0600), 0);
    if (c.refused) {
      EXPECT_EQ(saved, doc.native() + ": Permission denied (os error 13)");
      EXPECT_EQ(file_text(doc), "old");
    } else {
      EXPECT_EQ(saved, "saved");
      EXPECT_EQ(load_document(doc).value().robot, default_robot());
    }
  }
  EXPECT_FALSE(fs::exists(shared / "others-may-write.palvex.tmp"));
  EXPECT_FALSE(fs::exists(shared / "roots.palvex.tmp"));
}

// A document that is a symbolic link (into a repository, say) stays one: the file it points
// to is replaced, and its mesh paths stay relative to the link's directory, where it is opened.
TEST_F(DocumentFiles, SavingALinkedDocumentReplacesItsTargetAndKeepsTheLink) {
  Robot r = robot_with_mesh(dir_ / "robots/base.stl", "solid a\nendsolid a\n");
  const fs::path real = dir_ / "repo/arm.palvex";
  put(real, "old");
  ASSERT_EQ(chmod(real.c_str(), 0600), 0);
  const fs::path doc = dir_ / "robots/arm.palvex";
  fs::create_symlink("../repo/arm.palvex", doc);
  ASSERT_TRUE(save_document_file(r, doc).ok());
  EXPECT_TRUE(fs::is_symlink(doc));
  EXPECT_NE(file_text(real).find("\"path\": \"base.stl\""), std::string::npos);
  struct stat st {};
  ASSERT_EQ(stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_FALSE(fs::exists(dir_ / "repo/arm.palvex.tmp"));
  EXPECT_FALSE(fs::exists(dir_ / "robots/arm.palvex.tmp"));
  auto loaded = load_document(doc);
  ASSERT_TRUE(loaded.ok()) << loaded.error().to_string();
  EXPECT_TRUE(loaded.value().issues.empty());
  EXPECT_EQ(loaded.value().robot, r);
}

// A disk that fills up, a failed flush, a refused rename: the document on disk stays whole,
// no temporary file is left, and the error names the document as the caller gave it.
TEST_F(DocumentFiles, AFailedWriteKeepsTheOldDocumentAndNamesIt) {
  const fs::path doc = dir_ / "robots/arm.palvex";
  put(doc, "precious");
  struct Case {
    testing::FailAt at;
    int error;
    const char* text;
  } cases[] = {
      {testing::FailAt::Write, ENOSPC, ": No space left on device (os error 28)"},
      {testing::FailAt::Fsync, EIO, ": Input/output error (os error 5)"},
      {testing::FailAt::Rename, EROFS, ": Read-only file system (os error 30)"},
  };
  for (const Case& c : cases) {
    const testing::FailingCall fault(c.at, c.error);
    auto r = save_document_file(default_robot(), doc);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().to_string(), doc.native() + c.text);
    EXPECT_EQ(file_text(doc), "precious");
    EXPECT_FALSE(fs::exists(dir_ / "robots/arm.palvex.tmp")) << c.text;
  }
}

TEST(RelativePaths, StepsUpAsNeeded) {
  struct Case {
    const char* target;
    const char* rel;
  } cases[] = {
      {"/home/u/robots/base.stl", "base.stl"},
      {"/home/u/robots/meshes/base.stl", "meshes/base.stl"},
      {"/home/u/parts/base.stl", "../parts/base.stl"},
      {"/mnt/cad/x.stl", "../../../mnt/cad/x.stl"},
      {"/home/u/robots", ""},
      {"/home/u/Robots/x.stl", "../Robots/x.stl"},
  };
  for (const Case& c : cases) EXPECT_EQ(relative_to(c.target, "/home/u/robots").native(), c.rel) << c.target;
  EXPECT_EQ(relative_to("/a/b", "/").native(), "a/b");
}

}  // namespace
}  // namespace palvex
