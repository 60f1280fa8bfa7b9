// The built program run as a process: what it prints where, and its exit status.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

#include "app/program/cli.h"
#include "app/program/example.h"
#include "core/file.h"
#include "tests/support/file_text.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"

namespace palvex {
namespace {

namespace fs = std::filesystem;
using testing::ProcessOptions;
using testing::file_text;
using testing::run_palvex;

// Standard error is compared whole, so the expected text takes the program's own USAGE_TEXT plus
// the newline that ends it. Rewording the usage text then needs no change in the table of cases.
const std::string USAGE = std::string(USAGE_TEXT) + "\n";
// The window road without a display: the shell cannot start (GLFW's own reason follows).
const std::string NO_WINDOW =
    "Error: cannot start the window system: X11: The DISPLAY environment variable is missing\n";

// Relative names in the arguments, such as the "d" after --out, resolve inside the given
// directory. DISPLAY is set to nullopt rather than to an empty string because NO_WINDOW is the
// message for a missing variable.
ProcessOptions in_dir(const fs::path& d) {
  ProcessOptions o;
  o.cwd = d;
  o.env["DISPLAY"] = std::nullopt;
  return o;
}

// The example is unpacked below TMPDIR before the window is tried. Without a display, a run that
// ends with NO_WINDOW has therefore got past the unpacking.
ProcessOptions with_tmpdir(const std::string& t) {
  ProcessOptions o;
  o.env["TMPDIR"] = t;
  o.env["DISPLAY"] = std::nullopt;
  return o;
}

ProcessOptions to_stdout_file(const fs::path& p) {
  ProcessOptions o;
  o.stdout_file = p;
  return o;
}

// The example's files as the build's generator writes them beside the program, apart from the
// copy compiled into it.
const fs::path BUILT_EXAMPLE = fs::path(PALVEX_BINARY).parent_path() / "palvex-example-arm";

// A fresh directory for one test, removed afterwards.
class ProgramTest : public ::testing::Test {
 protected:
  // Must stay declared before dir_: members are initialised in declaration order, and dir_ takes
  // its path from this one.
  testing::TempDir scratch_;
  const fs::path dir_ = scratch_.path();
};

// Arguments are judged from left to right: "-h --bogus" prints the help with status 0, while
// "--bogus --help" stops at the unknown flag with status 2. Short flags are not bundled, so "-hV"
// is one unknown flag. Status 2 marks wrong arguments; status 1 marks accepted arguments whose
// window could not start.
TEST_F(ProgramTest, HelpVersionAndArgumentErrors) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {{"--help"}, 0, help_text(), ""},
      {{"-h", "--bogus"}, 0, help_text(), ""},
      {{"-V"}, 0, version_line() + "\n", ""},
      {{"--version"}, 0, version_line() + "\n", ""},
      {{"--bogus"}, 2, "", "unknown flag --bogus\n" + USAGE},
      {{"--bogus", "--help"}, 2, "", "unknown flag --bogus\n" + USAGE},
      {{"-hV"}, 2, "", "unknown flag -hV\n" + USAGE},
      {{"--example"}, 2, "", "--example expects one of arm, got None\n" + USAGE},
      {{"--example", "leg"}, 2, "", "--example expects one of arm, got Some(\"leg\")\n" + USAGE},
      {{"--export", "MJCF", "--out", "d", "x.palvex"}, 2, "",
       "--export expects mjcf, urdf or both, got Some(\"MJCF\")\n" + USAGE},
      {{"--export"}, 2, "", "--export expects mjcf, urdf or both, got None\n" + USAGE},
      {{"--export", "both", "--out"}, 2, "", "--out expects a directory\n" + USAGE},
      {{"--export", "both", "--out", "", "x.palvex"}, 2, "", "--out expects a directory\n" + USAGE},
      {{"--out", "d", "x.palvex"}, 2, "", "--out and --fk-samples need --export\n" + USAGE},
      {{"--fk-samples"}, 2, "", "--out and --fk-samples need --export\n" + USAGE},
      {{"--export", "both", "--timing", "--out", "d", "x.palvex"}, 2, "",
       "--example and --timing are for the window; --export opens none\n" + USAGE},
      {{"--export", "urdf", "--example", "arm"}, 2, "",
       "--example and --timing are for the window; --export opens none\n" + USAGE},
      {{"--export", "both", "--out", "d"}, 2, "", "INPUT is required\n" + USAGE},
      {{"--export", "both", "a.palvex", "b.palvex"}, 2, "",
       "only one INPUT is exported at a time\n" + USAGE},
      {{"--export", "mjcf", "x.palvex"}, 2, "", "--out is required\n" + USAGE},
      {{}, 1, "", NO_WINDOW},
      {{"x.palvex"}, 1, "", NO_WINDOW},
  };
  // All rows share one directory, so the single emptiness check after the loop covers each of
  // them.
  for (const Case& c : cases) {
    const auto r = run_palvex(c.args, in_dir(dir_));
    const std::string what = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.status, c.status) << what;
    EXPECT_EQ(r.out, c.out) << what;
    EXPECT_EQ(r.err, c.err) << what;
  }
  // Several rows name "d" as the output directory, so one created before the arguments were fully
  // checked would show up here.
  EXPECT_TRUE(fs::is_empty(dir_)) << "nothing is written by these runs";
}

TEST_F(ProgramTest, FailedWriteToStandardOutputIsAFailure) {
  // Writing to /dev/full fails with ENOSPC, error 28. A short text can wait in a buffer until it
  // is flushed, so a program that ignored the result of the flush would still exit with 0.
  for (const char* flag : {"--help", "-V"}) {
    const auto r = run_palvex({flag}, to_stdout_file("/dev/full"));
    EXPECT_EQ(r.status, 1) << flag;
    EXPECT_EQ(r.err, "cannot write to standard output: No space left on device (os error 28)\n");
  }
}

TEST_F(ProgramTest, ExampleUnpacksTheFiveFilesAndRewritesThem) {
  const fs::path base = dir_ / "not" / "yet";  // missing parents are made
  const fs::path ex = base / "palvex-example-arm";
  // The first pass creates the directory and its parents; the second finds them in place, with
  // base.stl cut down to the word "edited", and must restore the same bytes.
  for (int run = 0; run < 2; ++run) {
    // Giving the flag twice is accepted and has the same result as giving it once.
    const auto r = run_palvex({"--example", "arm", "--example", "arm"},
                              with_tmpdir(base.string()));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, NO_WINDOW);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(ex)) names.push_back(e.path().filename());
    // Directory order is unspecified, hence the unordered match. It is also exact, so a temporary
    // file left behind would fail it.
    EXPECT_THAT(names, ::testing::UnorderedElementsAre("arm.palvex", "base.stl", "shoulder.stl",
                                                       "upper.stl", "fore.stl"));
    for (const char* name : {"arm.palvex", "base.stl", "shoulder.stl", "upper.stl", "fore.stl"}) {
      EXPECT_EQ(file_text(ex / name), file_text(BUILT_EXAMPLE / name)) << name;
    }
    // A rerun replaces edited files whole.
    if (run == 0) std::ofstream(ex / "base.stl") << "edited";
  }
  // Binary STL: an 80-byte header, the triangle count, then 50 bytes a triangle.
  for (const auto& [name, triangles] : {std::pair{"base.stl", 108u}, {"shoulder.stl", 108u}, {"upper.stl", 108u},
                                        {"fore.stl", 204u}}) {
    const std::string bytes = file_text(ex / name);
    // Stops the test before bytes 80 to 83 are indexed: 80 of header and 4 of count make 84.
    ASSERT_GE(bytes.size(), 84u) << name;
    // The count is little-endian. The uint8_t casts keep a byte above 127 from turning negative,
    // and the top byte is widened to uint32_t so that its shift by 24 cannot overflow an int. For
    // 108 the bytes are 108, 0, 0, 0.
    const auto count = static_cast<uint32_t>(uint8_t(bytes[80]) | uint8_t(bytes[81]) << 8 |
                                             uint8_t(bytes[82]) << 16 | uint32_t(uint8_t(bytes[83])) << 24);
    EXPECT_EQ(count, triangles) << name;
    // The length must follow from the count with nothing trailing: 108 triangles give 84 + 5400 =
    // 5484 bytes, and 204 give 10284.
    EXPECT_EQ(bytes.size(), 84u + 50u * triangles) << name;
  }
  // The document opens with every mesh as it was saved, each one of the unpacked files.
  const auto loaded = load_document(ex / "arm.palvex");
  ASSERT_TRUE(loaded.ok()) << loaded.error().to_string();
  EXPECT_TRUE(loaded.value().issues.empty());
  EXPECT_EQ(loaded.value().robot.name, "arm");
  std::vector<std::string> meshes;
  for (const auto& [id, asset] : loaded.value().robot.assets) {
    // Paths compare element by element, so the expected directory is normalised in case the
    // temporary path holds dots.
    EXPECT_EQ(asset.path.parent_path(), ex.lexically_normal());
    meshes.push_back(asset.path.filename());
  }
  EXPECT_THAT(meshes, ::testing::UnorderedElementsAre("base.stl", "shoulder.stl", "upper.stl", "fore.stl"));
}

TEST_F(ProgramTest, ExampleRefusesDirectoriesThatAreNotItsOwn) {
  const fs::path ex = dir_ / "palvex-example-arm";
  const fs::path elsewhere = dir_ / "elsewhere";
  fs::create_directory(elsewhere);
  // The link leads to a real, writable directory, so a program that merely followed it would
  // succeed and fill elsewhere.
  fs::create_directory_symlink(elsewhere, ex);
  auto r = run_palvex({"--example", "arm"}, with_tmpdir(dir_.string()));
  EXPECT_EQ(r.status, 1);
  // The message is what tells a refusal from a missing display, since both end with status 1.
  EXPECT_EQ(r.err, "cannot unpack the example: " + ex.string() +
                       ": is a symbolic link, not a directory\n");
  EXPECT_TRUE(fs::is_empty(elsewhere));

  // This removes the link itself, not the directory it points to, and frees the name for a plain
  // file.
  fs::remove(ex);
  std::ofstream(ex) << "a file";
  r = run_palvex({"--example", "arm"}, with_tmpdir(dir_.string()));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "cannot unpack the example: " + ex.string() +
                       ": Not a directory (os error 20)\n");

  // TMPDIR naming a file: its child cannot be made.
  r = run_palvex({"--example", "arm"}, with_tmpdir(ex.string()));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "cannot unpack the example: " + (ex / "palvex-example-arm").string() +
                       ": Not a directory (os error 20)\n");

  if (::geteuid() == 0) {  // only root can hand a directory to another user
    fs::remove(ex);
    fs::create_directory(ex);
    ASSERT_EQ(::chown(ex.c_str(), 65534, 65534), 0);
    r = run_palvex({"--example", "arm"}, with_tmpdir(dir_.string()));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "cannot unpack the example: " + ex.string() + ": is owned by another user\n");
    // Ownership has to be checked before the first write, or files would already be here.
    EXPECT_TRUE(fs::is_empty(ex));
  }
}

// One link sits at a final name and the other at a temporary name beside base.stl. Writing through
// either would change the victim's text.
TEST_F(ProgramTest, ExampleReplacesPlantedLinksInsteadOfFollowingThem) {
  const fs::path ex = dir_ / "palvex-example-arm";
  const fs::path victim = dir_ / "victim";
  std::ofstream(victim) << "keep";
  fs::create_directory(ex);
  fs::create_symlink(victim, ex / "arm.palvex");
  fs::create_symlink(victim, ex / "base.stl.tmp");
  const auto r = run_palvex({"--example", "arm"}, with_tmpdir(dir_.string()));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, NO_WINDOW);
  EXPECT_EQ(file_text(victim), "keep");
  EXPECT_FALSE(fs::is_symlink(ex / "arm.palvex"));
  EXPECT_EQ(file_text(ex / "arm.palvex"), file_text(BUILT_EXAMPLE / "arm.palvex"));
  // symlink_status looks at the link itself, so even a link whose target is gone would count as
  // left behind.
  EXPECT_FALSE(fs::exists(fs::symlink_status(ex / "base.stl.tmp")));
}

TEST(ExampleBaseDir, TmpdirElseTmp) {
  const char* before = std::getenv("TMPDIR");
  // Copied into a string because the pointer from getenv may no longer be valid once setenv
  // changes the variable.
  const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
  ::setenv("TMPDIR", "/some/where", 1);
  // The checks are EXPECT rather than ASSERT so that a failure still reaches the restoring line at
  // the end.
  EXPECT_EQ(example_base_dir(), fs::path("/some/where"));
  ::setenv("TMPDIR", "", 1);
  // An empty TMPDIR counts as unset; taken literally it would give a path relative to the working
  // directory.
  EXPECT_EQ(example_base_dir(), fs::path("/tmp"));
  ::unsetenv("TMPDIR");
  EXPECT_EQ(example_base_dir(), fs::path("/tmp"));
  if (saved) ::setenv("TMPDIR", saved->c_str(), 1);  // later tests keep the runner's TMPDIR
}

}  // namespace
}  // namespace palvex
