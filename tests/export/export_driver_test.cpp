#include "export/export_driver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <thread>

#include "export/mjcf.h"
#include "export/urdf.h"
#include "mesh/stl.h"
#include "tests/export/arm_model.h"
#include "tests/support/failing_calls.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_dir.h"

namespace palvex {
namespace {

namespace fs = std::filesystem;
using testing::file_text;
using ::testing::ElementsAre;
using testing::arm_model;
using testing::one_triangle;

void write_file(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

std::string stl_text(const SharedMesh& m) {
  const std::vector<uint8_t> b = write_binary_stl(*m);
  return std::string(b.begin(), b.end());
}

class ExportDriver : public ::testing::Test {
 protected:

  // The names of every entry under dir, recursively, relative to it.
  std::vector<std::string> tree(const fs::path& dir) const {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      names.push_back(e.path().lexically_relative(dir).string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Every regular file under dir, by its name relative to dir, with its bytes; directories
  // and links by their names alone.
  static std::map<std::string, std::string> contents(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      const std::string name = e.path().lexically_relative(dir).string();
      files[name] = e.is_regular_file() && !e.is_symlink() ? file_text(e.path()) : std::string("(not a file)");
    }
    return files;
  }

  // model_with_meshes with meshes of `triangles` triangles each (50 bytes apiece as STL), and
  // model files of another text.
  static ResolvedModel model_with_large_meshes(std::vector<std::string> names, size_t triangles) {
    ResolvedModel m = model_with_meshes(names);
    m.bodies[0].name = "large_base";
    for (auto& entry : m.meshes) {
      auto mesh = std::make_shared<TriMesh>();
      for (size_t i = 0; i < triangles; ++i) {
        const float x = static_cast<float>(i);
        mesh->push_triangle({x, 0, 0}, {x + 1, 0, 0}, {x, 1, 0});
      }
      entry.second = mesh;
    }
    for (ResolvedGeom& g : m.bodies[0].visuals) {
      auto& geom = std::get<ResolvedGeom::Mesh>(g.v);
      geom.mesh = m.meshes.at(geom.name);
    }
    return m;
  }

  static ResolvedModel model_with_meshes(std::vector<std::string> names) {
    ResolvedModel m;
    m.name = "arm";
    ResolvedBody body;
    body.name = "base_link";
    double s = 1.0;
    for (const std::string& n : names) {
      m.meshes[n] = one_triangle(s);
      s += 1.0;
      body.visuals.push_back(testing::mesh_geom(m, n));
    }
    m.bodies.push_back(body);
    return m;
  }

  testing::TempDir scratch_;
  const fs::path root_ = scratch_.path();
  const fs::path out_ = root_ / "out";
};

TEST_F(ExportDriver, MjcfOnlyWritesModelThenMeshes) {
  const ResolvedModel m = model_with_meshes({"link1", "base"});
  auto r = write_export(m, ExportOptions{ExportFormat::Mjcf, {}, false}, out_);
  ASSERT_TRUE(r.ok()) << r.error().to_string();
  EXPECT_THAT(r.value(), ElementsAre(out_ / "arm.xml", out_ / "meshes/base.stl",
                                     out_ / "meshes/link1.stl"));
  EXPECT_THAT(tree(out_), ElementsAre("arm.xml", "meshes", "meshes/base.stl", "meshes/link1.stl"));
  EXPECT_EQ(file_text(out_ / "arm.xml"), write_mjcf(m));
  EXPECT_EQ(file_text(out_ / "meshes/base.stl"), stl_text(m.meshes.at("base")));
  EXPECT_EQ(file_text(out_ / "meshes/link1.stl"), stl_text(m.meshes.at("link1")));
}

TEST_F(ExportDriver, BothWritesMjcfBeforeUrdfAndMeshesInByteOrder) {
  const ResolvedModel m = model_with_meshes({"base", "Link"});
  ExportOptions o{ExportFormat::Both, MeshPathMode{MeshPathMode::Absolute{}}, false};
  auto r = write_export(m, o, out_);
  ASSERT_TRUE(r.ok()) << r.error().to_string();
  EXPECT_THAT(r.value(), ElementsAre(out_ / "arm.xml", out_ / "arm.urdf", out_ / "meshes/Link.stl",
                                     out_ / "meshes/base.stl"));
  EXPECT_EQ(file_text(out_ / "arm.urdf"), write_urdf(m, o, out_));
  EXPECT_THAT(file_text(out_ / "arm.urdf"),
              ::testing::HasSubstr("filename=\"" + (out_ / "meshes/Link.stl").string() + "\""));
}

TEST_F(ExportDriver, UrdfOnlyAndNoMeshes) {
  ResolvedModel m = arm_model();
  m.meshes.clear();
  m.bodies[0].visuals.clear();
  m.bodies[1].visuals.clear();
  m.bodies[1].collisions.clear();
  const fs::path deep = out_ / "a" / "b";  // missing parents are made
  auto r = write_export(m, ExportOptions{ExportFormat::Urdf, {}, false}, deep);
  ASSERT_TRUE(r.ok()) << r.error().to_string();
  EXPECT_THAT(r.value(), ElementsAre(deep / "arm.urdf"));
  EXPECT_THAT(tree(deep), ElementsAre("arm.urdf", "meshes"));
}

// Both slashes would steer a model file into a folder (MuJoCo reads "\" as one), and a control
// character in a file name breaks the written paths' one-a-line list.
TEST_F(ExportDriver, FileStemReplacesSlashesAndControlCharacters) {
  const struct {
    std::string name, stem;
  } cases[] = {
      {"a/b", "a_b"},
      {"/x//y/", "_x__y_"},
      {"a\\b", "a_b"},
      {"two\nlines\tand\rreturn", "two_lines_and_return"},
      {std::string("nul\0\x01\x1f\x7f", 7), "nul____"},
      {"gr\xC3\xBCn arm-2.v \x20~", "gr\xC3\xBCn arm-2.v  ~"},  // all else is kept
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(export_file_stem(c.name), c.stem) << ::testing::PrintToString(c.name);
  ResolvedModel m = model_with_meshes({});
  m.name = "a/b";
  auto r = write_export(m, ExportOptions{}, out_);
  ASSERT_TRUE(r.ok());
  EXPECT_THAT(r.value(), ElementsAre(out_ / "a_b.xml", out_ / "a_b.urdf"));
  m.name = "arm\\left\n";
  r = write_export(m, ExportOptions{}, out_);
  ASSERT_TRUE(r.ok());
  EXPECT_THAT(r.value(), ElementsAre(out_ / "arm_left_.xml", out_ / "arm_left_.urdf"));
  m.name = "";
  r = write_export(m, ExportOptions{}, out_);
  ASSERT_TRUE(r.ok());
  EXPECT_THAT(r.value(), ElementsAre(out_ / ".xml", out_ / ".urdf"));
}

TEST_F(ExportDriver, RerunReplacesTargetsAndLeavesOtherFiles) {
  ResolvedModel m = model_with_meshes({"base", "old"});
  ASSERT_TRUE(write_export(m, ExportOptions{}, out_).ok());
  write_file(out_ / "notes.txt", "mine");
  m = model_with_meshes({"base"});
  m.meshes["base"] = one_triangle(7.0);
  m.name = "arm";
  auto r = write_export(m, ExportOptions{ExportFormat::Urdf, {}, false}, out_);
  ASSERT_TRUE(r.ok()) << r.error().to_string();
  EXPECT_THAT(r.value(), ElementsAre(out_ / "arm.urdf", out_ / "meshes/base.stl"));
  EXPECT_EQ(file_text(out_ / "meshes/base.stl"), stl_text(m.meshes.at("base")));
  EXPECT_EQ(file_text(out_ / "arm.urdf"), write_urdf(m, ExportOptions{}, out_));
  // Nothing of the earlier export is removed, no temporary file is left behind.
  EXPECT_THAT(tree(out_), ElementsAre("arm.urdf", "arm.xml", "meshes", "meshes/base.stl",
                                      "meshes/old.stl", "notes.txt"));
}

TEST_F(ExportDriver, UnmakeableMeshesDirectoryIsNamed) {
  write_file(out_, "a file where the directory should be");
  auto r = write_export(arm_model(), ExportOptions{}, out_);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().path, out_ / "meshes");
  EXPECT_EQ(r.error().to_string(), (out_ / "meshes").string() + ": Not a directory (os error 20)");

  fs::remove(out_);
  fs::create_directories(out_);
  write_file(out_ / "meshes", "a file");
  r = write_export(arm_model(), ExportOptions{}, out_);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().path, out_ / "meshes");
  // The system's own error for making a directory where a file is.
  EXPECT_EQ(r.error().to_string(), (out_ / "meshes").string() + ": File exists (os error 17)");
  EXPECT_THAT(tree(out_), ElementsAre("meshes"));
}

// A dangling link where DIR or one of its parents should be cannot be made a directory; it is
// named for what it is rather than with the system's "File exists".
TEST_F(ExportDriver, ADanglingLinkOnTheWayToDirIsNamed) {
  fs::create_symlink(root_ / "nowhere", out_);
  auto r = write_export(arm_model(), ExportOptions{}, out_);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().path, out_);
  EXPECT_EQ(r.error().to_string(), out_.string() + ": is a symbolic link to nothing");
  EXPECT_FALSE(fs::exists(root_ / "nowhere"));

  fs::create_symlink(root_ / "nowhere" / "deeper", root_ / "gone");
  r = write_export(arm_model(), ExportOptions{}, root_ / "gone" / "sub");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().to_string(), (root_ / "gone").string() + ": is a symbolic link to nothing");
  EXPECT_FALSE(fs::exists(root_ / "nowhere"));
}

// Meshes are never written through a link, to a directory or dangling: they would replace
// files wherever it points.
TEST_F(ExportDriver, ASymlinkedMeshesDirectoryIsRefused) {
  fs::create_directories(root_ / "elsewhere");
  write_file(root_ / "elsewhere" / "base.stl", "someone's mesh");
  fs::create_directories(out_);
  for (const fs::path& to : {root_ / "elsewhere", root_ / "nowhere"}) {
    fs::remove(out_ / "meshes");
    fs::create_symlink(to, out_ / "meshes");
    auto r = write_export(model_with_meshes({"base"}), ExportOptions{}, out_);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().path, out_ / "meshes");
    EXPECT_EQ(r.error().to_string(),
              (out_ / "meshes").string() + ": is a symbolic link, not a directory");
    EXPECT_THAT(tree(out_), ElementsAre("meshes"));  // nothing written, the model files neither
  }
  EXPECT_EQ(file_text(root_ / "elsewhere" / "base.stl"), "someone's mesh");
  EXPECT_FALSE(fs::exists(root_ / "nowhere"));
  // The output directory itself may be a link: the user named it.
  fs::remove(out_ / "meshes");
  fs::create_directory_symlink(root_ / "elsewhere", root_ / "out-link");
  auto r = write_export(model_with_meshes({"base"}), ExportOptions{ExportFormat::Mjcf, {}, false},
                        root_ / "out-link" / "." / "");
  ASSERT_TRUE(r.ok()) << r.error().to_string();
  EXPECT_TRUE(fs::is_regular_file(root_ / "elsewhere" / "meshes" / "base.stl"));
}

// An export into its own input's directory stops before it writes anything when one of its
// files is a file it reads, under whatever name the caller gave that file.
TEST_F(ExportDriver, AnExportNeverReplacesWhatItReads) {
  fs::create_directories(out_ / "meshes");
  const fs::path urdf = out_ / "robot.urdf";
  const fs::path mesh = out_ / "meshes" / "x.stl";
  write_file(urdf, "the input");
  write_file(mesh, "a mesh the export reads");
  fs::create_symlink(urdf, root_ / "linked.urdf");
  fs::create_hard_link(mesh, root_ / "hard.stl");
  const std::string tail = " that the export reads; an export does not replace its own input";
  struct Case {
    ExportFormat format;
    ExportInputs inputs;
    std::vector<ExportFile> extra;
    fs::path target;
    std::string what;
  } cases[] = {
      {ExportFormat::Urdf, {urdf, {}}, {}, urdf, "the input file " + urdf.string()},
      {ExportFormat::Both, {root_ / "linked.urdf", {}}, {}, urdf,
       "the input file " + (root_ / "linked.urdf").string()},
      {ExportFormat::Urdf, {out_ / "meshes" / ".." / "robot.urdf", {}}, {}, urdf,
       "the input file " + (out_ / "meshes" / ".." / "robot.urdf").string()},
      {ExportFormat::Mjcf, {root_ / "doc.palvex", {mesh}}, {}, mesh,
       "the mesh file " + mesh.string()},
      {ExportFormat::Mjcf, {{}, {root_ / "elsewhere.stl", root_ / "hard.stl"}}, {}, mesh,
       "the mesh file " + (root_ / "hard.stl").string()},
      {ExportFormat::Mjcf, {out_ / "robot.fk.json", {}}, {{"robot.fk.json", "{}"}},
       out_ / "robot.fk.json", "the input file " + (out_ / "robot.fk.json").string()},
  };
  write_file(out_ / "robot.fk.json", "samples");
  ResolvedModel m = model_with_meshes({"x"});
  m.name = "robot";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target.string());
    auto r = write_export(m, ExportOptions{c.format, {}, false}, out_, c.inputs, c.extra);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().path, c.target);
    EXPECT_EQ(r.error().to_string(), c.target.string() + ": is " + c.what + tail);
    EXPECT_THAT(tree(out_), ElementsAre("meshes", "meshes/x.stl", "robot.fk.json", "robot.urdf"));
    EXPECT_EQ(file_text(urdf), "the input");
    EXPECT_EQ(file_text(mesh), "a mesh the export reads");
  }
  // Files of the same names elsewhere are other files: the export replaces its old output.
  write_file(root_ / "robot.urdf", "another input");
  write_file(root_ / "x.stl", "another mesh");
  auto r = write_export(m, ExportOptions{}, out_, {root_ / "robot.urdf", {root_ / "x.stl"}});
  ASSERT_TRUE(r.ok()) << r.error().to_string();
  EXPECT_EQ(file_text(mesh), stl_text(m.meshes.at("x")));
}

// Two exports into one directory at once take turns: both succeed, and what stays is one
// run's export whole, never a mix of the two.
TEST_F(ExportDriver, ExportsIntoOneDirectoryRunOneAfterTheOther) {
  std::vector<ResolvedModel> models;
  for (double scale : {1.0, 100.0}) {
    ResolvedModel m = model_with_meshes({"a", "b", "c", "d"});
    for (auto& entry : m.meshes) entry.second = one_triangle(scale++);
    models.push_back(std::move(m));
  }
  for (int round = 0; round < 6; ++round) {
    std::string failures[2];
    std::vector<std::thread> runs;
    for (int i = 0; i < 2; ++i) {
      runs.emplace_back([&, i] {
        auto r = write_export(models[i], ExportOptions{ExportFormat::Mjcf, {}, false}, out_);
        if (!r.ok()) failures[i] = r.error().to_string();
      });
    }
    for (std::thread& t : runs) t.join();
    ASSERT_EQ(failures[0], "") << round;
    ASSERT_EQ(failures[1], "") << round;
    ASSERT_THAT(tree(out_), ElementsAre("arm.xml", "meshes", "meshes/a.stl", "meshes/b.stl",
                                        "meshes/c.stl", "meshes/d.stl"));
    const bool first_last = file_text(out_ / "meshes/a.stl") == stl_text(models[0].meshes.at("a"));
    const int last = first_last ? 0 : 1;
    for (const auto& [name, mesh] : models[last].meshes) {
      ASSERT_EQ(file_text(out_ / "meshes" / (name + ".stl")), stl_text(mesh)) << round << name;
    }
  }
}

TEST_F(ExportDriver, FailureOnFirstModelFileNamesItsTarget) {
  fs::create_directories(out_ / "arm.xml");  // a directory cannot be replaced by a file
  auto r = write_export(arm_model(), ExportOptions{}, out_);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().path, out_ / "arm.xml");
  EXPECT_EQ(r.error().to_string(), (out_ / "arm.xml").string() + ": Is a directory (os error 21)");
  EXPECT_FALSE(fs::exists(out_ / "arm.urdf"));  // later files are not attempted
}

// A file that cannot be written (a directory stands at its name) is found before any target
// is replaced: the earlier export stays whole, and the error names that file's target.
TEST_F(ExportDriver, AFileThatCannotBeWrittenLeavesTheEarlierExportWhole) {
  ASSERT_TRUE(write_export(model_with_meshes({"a", "c"}), ExportOptions{}, out_).ok());
  fs::create_directories(out_ / "meshes" / "b.stl");
  const std::map<std::string, std::string> before = contents(out_);
  const ResolvedModel m = model_with_meshes({"a", "b", "c"});
  auto r = write_export(m, ExportOptions{}, out_);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().path, out_ / "meshes/b.stl");
  EXPECT_EQ(r.error().to_string(),
            (out_ / "meshes/b.stl").string() + ": Is a directory (os error 21)");
  EXPECT_EQ(contents(out_), before);
}

// A re-export onto a disk that holds its model files but not its meshes, or not the FK sample
// file after them: every file of the earlier export stays as it was, byte for byte, no
// temporary file is left, and the error names the file the disk filled up in.
TEST_F(ExportDriver, ADiskThatFillsUpLeavesTheEarlierExportWhole) {
  const std::vector<ExportFile> samples = {{"arm.fk.json", "the earlier samples"}};
  ASSERT_TRUE(write_export(model_with_meshes({"base", "link1"}), ExportOptions{}, out_, {}, samples).ok());
  const std::map<std::string, std::string> before = contents(out_);
  const ResolvedModel m = model_with_large_meshes({"base", "link1"}, 2000);
  const std::vector<ExportFile> new_samples = {{"arm.fk.json", "the new samples"}};
  const size_t models = write_mjcf(m).size() + write_urdf(m, ExportOptions{}, out_).size();
  const size_t mesh = stl_text(m.meshes.at("base")).size();
  const struct {
    size_t room;
    const char* full;
  } cases[] = {
      {models, "meshes/base.stl"},
      {models + mesh / 2, "meshes/base.stl"},
      {models + mesh + 84, "meshes/link1.stl"},
      {models + 2 * mesh + 3, "arm.fk.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.room);
    const testing::SmallDisk disk(c.room);
    auto r = write_export(m, ExportOptions{}, out_, {}, new_samples);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().to_string(), (out_ / c.full).string() + ": No space left on device (os error 28)");
    EXPECT_EQ(contents(out_), before);
  }
}

// A small file system of its own, mounted for one test (which needs the right to mount) and
// unmounted after it.
class SmallFileSystem {
 public:
  SmallFileSystem(const fs::path& at, const char* size) : at_(at) {
    fs::create_directories(at);
    const std::string options = std::string("size=") + size + ",mode=0700";
    mounted_ = ::mount("palvex-test", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    if (!mounted_) error_ = std::strerror(errno);
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }

 private:
  fs::path at_;
  bool mounted_ = false;
  std::string error_;
};

// The same on a real full disk: a file system with room for an earlier export and the new
// model files, but not for the new meshes beside the old ones.
TEST_F(ExportDriver, AReExportOntoAFullDiskLeavesTheEarlierExportWhole) {
  const fs::path disk_dir = root_ / "disk";
  const SmallFileSystem disk(disk_dir, "64k");
  // Where mounting is not allowed (a container without the right, a user other than root) the
  // injected full disk above still holds the rule.
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here: " << disk.error();
  const fs::path out = disk_dir / "out";
  const std::vector<ExportFile> samples = {{"arm.fk.json", "the earlier samples"}};
  ASSERT_TRUE(write_export(model_with_meshes({"base", "link1"}), ExportOptions{}, out, {}, samples).ok());
  const std::map<std::string, std::string> before = contents(out);
  // Each mesh alone is about as large as the whole disk.
  const ResolvedModel m = model_with_large_meshes({"base", "link1"}, 1200);
  auto r = write_export(m, ExportOptions{}, out, {}, {{"arm.fk.json", "the new samples"}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().to_string(), (out / "meshes/base.stl").string() + ": No space left on device (os error 28)");
  EXPECT_EQ(contents(out), before);
  // The room the failed export took is free again: a small one still fits.
  ASSERT_TRUE(write_export(model_with_meshes({"base"}), ExportOptions{}, out).ok());
}

// A full disk or a failed rename mid-export: an earlier export's file stays whole, no
// temporary file remains, and the error names the target.
TEST_F(ExportDriver, AFailedWriteKeepsTheEarlierExportAndNamesTheTarget) {
  const ResolvedModel m = model_with_meshes({"base"});
  ASSERT_TRUE(write_export(m, ExportOptions{ExportFormat::Mjcf, {}, false}, out_).ok());
  for (testing::FailAt at : {testing::FailAt::Write, testing::FailAt::Rename}) {
    const testing::FailingCall fault(at, ENOSPC);
    auto r = write_export(model_with_meshes({"base", "link1"}), ExportOptions{}, out_);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().to_string(),
              (out_ / "arm.xml").string() + ": No space left on device (os error 28)");
    EXPECT_EQ(file_text(out_ / "arm.xml"), write_mjcf(m));
    EXPECT_THAT(tree(out_), ElementsAre("arm.xml", "meshes", "meshes/base.stl"));
  }
}

// A model file is written piece by piece as it is made; a disk that fills up part way through
// still leaves the earlier export's file whole and no temporary file behind.
TEST_F(ExportDriver, AModelFileFailingPartWayThroughKeepsTheEarlierOne) {
  const ResolvedModel before = testing::wide_model(10);
  const ResolvedModel large = testing::wide_model(3000);
  for (const ExportFormat format : {ExportFormat::Mjcf, ExportFormat::Urdf}) {
    const ExportOptions options{format, {}, false};
    ASSERT_TRUE(write_export(before, options, out_).ok());
    const fs::path target = out_ / (format == ExportFormat::Mjcf ? "wide.xml" : "wide.urdf");
    const std::string earlier = file_text(target);
    {
      const testing::FailingCall fault(testing::FailAt::Write, ENOSPC);
      auto r = write_export(large, options, out_);
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().to_string(), target.string() + ": No space left on device (os error 28)");
    }
    EXPECT_EQ(file_text(target), earlier);
    EXPECT_FALSE(fs::exists(temporary_path(target)));
    ASSERT_TRUE(write_export(large, options, out_).ok());
    EXPECT_EQ(file_text(target), format == ExportFormat::Mjcf ? write_mjcf(large) : write_urdf(large, options, out_));
  }
}

// Both writers hand on the whole document in pieces, and stop at the first refused one.
TEST(ModelWriters, PiecesMakeTheWholeDocumentAndStopAtARefusal) {
  const ResolvedModel m = testing::wide_model(3000);
  const ExportOptions options;
  using Streamed = std::function<bool(const XmlPieceSink&)>;
  const struct {
    std::string whole;
    Streamed pieces;
  } cases[] = {
      {write_mjcf(m), [&](const XmlPieceSink& sink) { return write_mjcf_pieces(m, sink); }},
      {write_urdf(m, options, "out"),
       [&](const XmlPieceSink& sink) { return write_urdf_pieces(m, options, "out", sink); }},
  };
  for (const auto& c : cases) {
    std::string joined;
    int calls = 0;
    EXPECT_TRUE(c.pieces([&](std::string_view piece) {
      ++calls;
      joined += piece;
      return true;
    }));
    EXPECT_GT(calls, 2);
    EXPECT_EQ(joined, c.whole);
    calls = 0;
    EXPECT_FALSE(c.pieces([&](std::string_view) { return ++calls < 2; }));
    EXPECT_EQ(calls, 2);
  }
}

TEST_F(ExportDriver, ErrorTextShowsInvalidUtf8AsReplacement) {
  const ExportError e{"/d\xff/x.xml", OsError::from_errno(EACCES)};
  EXPECT_EQ(e.to_string(), "/d\xEF\xBF\xBD/x.xml: Permission denied (os error 13)");
}

TEST(TemporaryPath, ExtensionThenTmp) {
  struct Case {
    const char* target;
    const char* tmp;
  } cases[] = {
      {"out/robot.urdf", "out/robot.urdf.tmp"},
      {"out/meshes/base.stl", "out/meshes/base.stl.tmp"},
      {"out/robot", "out/robot..tmp"},
      {"out/.xml", "out/.xml..tmp"},
      {"out/x.fk.json", "out/x.fk.json.tmp"},
      {"out/a.", "out/a..tmp"},
      {"out/a.\xff", "out/a..tmp"},  // an extension that is not UTF-8 counts as empty
      {"robot.xml", "robot.xml.tmp"},
  };
  for (const Case& c : cases) EXPECT_EQ(temporary_path(c.target), fs::path(c.tmp)) << c.target;
}

// Links planted at the temporary names of an export's files, in DIR and in its "meshes", are
// removed rather than written through: the files they point to stay as they were.
TEST_F(ExportDriver, AnExportReplacesLinksAtItsTemporaryNames) {
  fs::create_directories(out_ / "meshes");
  const fs::path victim = root_ / "victim";
  write_file(victim, "precious");
  for (const char* tmp : {"arm.xml.tmp", "arm.urdf.tmp", "meshes/base.stl.tmp", "arm.fk.json.tmp"}) {
    fs::create_symlink(victim, out_ / tmp);
  }
  fs::create_symlink(root_ / "made-there", out_ / "meshes" / "link1.stl.tmp");
  const ResolvedModel m = model_with_meshes({"base", "link1"});
  auto r = write_export(m, ExportOptions{}, out_, {}, {{"arm.fk.json", "samples"}});
  ASSERT_TRUE(r.ok()) << r.error().to_string();
  EXPECT_EQ(file_text(victim), "precious");
  EXPECT_FALSE(fs::exists(root_ / "made-there"));
  EXPECT_EQ(file_text(out_ / "arm.xml"), write_mjcf(m));
  EXPECT_EQ(file_text(out_ / "meshes" / "base.stl"), stl_text(m.meshes.at("base")));
  EXPECT_THAT(tree(out_), ElementsAre("arm.fk.json", "arm.urdf", "arm.xml", "meshes", "meshes/base.stl",
                                      "meshes/link1.stl"));
}

// Links left in an export directory, to files elsewhere or to nothing, never take the export
// outside it: each file of the export replaces the link standing at its name. A link to a file
// the export reads is replaced the same way, which leaves that file alone, so it is no refusal.
TEST_F(ExportDriver, AnExportReplacesLinksAtItsTargetsAndWritesOnlyIntoItsDirectory) {
  fs::create_directories(out_ / "meshes");
  fs::create_directories(root_ / "elsewhere");
  const fs::path outside_xml = root_ / "elsewhere" / "model.xml";
  const fs::path outside_stl = root_ / "elsewhere" / "base.stl";
  const fs::path input = root_ / "elsewhere" / "robot.urdf";
  write_file(outside_xml, "someone's model");
  write_file(outside_stl, "someone's mesh");
  write_file(input, "the input");
  fs::create_symlink(outside_xml, out_ / "arm.xml");
  fs::create_symlink(input, out_ / "arm.urdf");
  fs::create_symlink("../../elsewhere/base.stl", out_ / "meshes" / "base.stl");
  fs::create_symlink(root_ / "elsewhere" / "nothing.stl", out_ / "meshes" / "link1.stl");
  fs::create_symlink(outside_xml, out_ / "arm.fk.json");
  const ResolvedModel m = model_with_meshes({"base", "link1"});
  auto r = write_export(m, ExportOptions{ExportFormat::Both, {}, false}, out_, {input, {}},
                        {{"arm.fk.json", "samples"}});
  ASSERT_TRUE(r.ok()) << r.error().to_string();
  EXPECT_EQ(file_text(outside_xml), "someone's model");
  EXPECT_EQ(file_text(outside_stl), "someone's mesh");
  EXPECT_EQ(file_text(input), "the input");
  EXPECT_THAT(tree(root_ / "elsewhere"), ElementsAre("base.stl", "model.xml", "robot.urdf"));
  for (const fs::path& p : r.value()) EXPECT_FALSE(fs::is_symlink(p)) << p;
  EXPECT_EQ(file_text(out_ / "arm.xml"), write_mjcf(m));
  EXPECT_EQ(file_text(out_ / "meshes" / "base.stl"), stl_text(m.meshes.at("base")));
  EXPECT_EQ(file_text(out_ / "meshes" / "link1.stl"), stl_text(m.meshes.at("link1")));
  EXPECT_EQ(file_text(out_ / "arm.fk.json"), "samples");
  EXPECT_THAT(tree(out_), ElementsAre("arm.fk.json", "arm.urdf", "arm.xml", "meshes", "meshes/base.stl",
                                      "meshes/link1.stl"));
}

TEST_F(ExportDriver, AtomicWriteOverLeftoversAndWithoutExtension) {
  fs::create_directories(out_);
  write_file(out_ / "robot..tmp", "leftover of a failed run, longer than the new text");
  write_file(out_ / "robot", "old");
  ASSERT_TRUE(write_atomically(out_ / "robot", "new").ok());
  EXPECT_EQ(file_text(out_ / "robot"), "new");
  EXPECT_FALSE(fs::exists(out_ / "robot..tmp"));
  std::string big(3 << 20, 'x');
  big[12345] = 'y';
  ASSERT_TRUE(write_atomically(out_ / "big.stl", big).ok());
  EXPECT_EQ(file_text(out_ / "big.stl"), big);
  auto r = write_atomically(root_ / "missing-dir" / "f.xml", "x");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, ENOENT);
}

// A path holding a NUL byte would reach the system cut short, naming another file (which the
// removal of a stale temporary file would delete): refused before anything is touched.
TEST_F(ExportDriver, PathsWithANulByteAreRefused) {
  fs::create_directories(out_);
  write_file(out_ / "a", "precious");
  const std::string nul_name("a\0b.xml", 7);
  auto r = write_atomically(out_ / nul_name, "text");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().to_string(), "file name contained an unexpected NUL byte");
  EXPECT_EQ(file_text(out_ / "a"), "precious");

  ResolvedModel m = model_with_meshes({});
  EXPECT_FALSE(write_export(m, ExportOptions{}, out_ / std::string("d\0", 2)).ok());
  EXPECT_EQ(file_text(out_ / "a"), "precious");
  EXPECT_THAT(tree(out_), ElementsAre("a"));  // no "d" made on the way
}

}  // namespace
}  // namespace palvex
