// The headless export road run as a process: what reaches standard output and standard error,
// the exit status and the files left in DIR.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "app/program/example.h"
#include "app/program/headless.h"
#include "base/file_bytes.h"
#include "core/file.h"
#include "export/resolve.h"
#include "mesh/mesh_file.h"
#include "mesh/stl.h"
#include "tests/export/mujoco_readers.h"
#include "tests/export/urdf_numbers.h"
#include "tests/support/file_text.h"
#include "tests/support/run_process.h"
#include "tests/support/memory_limit.h"

#include <mujoco/mujoco.h>
#include "tests/support/temp_dir.h"
#include "tests/support/text_lines.h"

namespace palvex {
namespace {

using testing::lines_of;

namespace fs = std::filesystem;
using testing::ProcessOptions;
using testing::file_text;
using testing::run_palvex;

// The stream is a temporary that closes at the end of the statement, so the bytes are written out
// before a palvex process is started to read them. An existing file is replaced, and binary mode
// keeps mesh bytes unchanged.
void write_file(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// Every file below dir, relative to it, sorted.
std::vector<std::string> tree(const fs::path& dir) {
  // Directories are listed as well, which is why an expected list holds "meshes" beside
  // "meshes/base.stl". The iterator gives no fixed order, hence the sort. It throws when dir does
  // not exist.
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    files.push_back(fs::relative(e.path(), dir).string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// MuJoCo's own reader takes the MJCF file: the number of bodies it built (the world included),
// or -1 with its message added as a test failure.
int mujoco_bodies(const fs::path& file) {
  // Starts as an empty string so that the failure message below can print it even if the reader
  // leaves it alone.
  char error[1000] = "";
  mjModel* m = mj_loadXML(file.c_str(), nullptr, error, sizeof error);
  if (m == nullptr) {
    ADD_FAILURE() << "MuJoCo refuses " << file << ": " << error;
    return -1;
  }
  // Read before the model is deleted, since the count lives inside it.
  const int n = m->nbody;
  mj_deleteModel(m);
  return n;
}

// Runs the URDF checker through the shell and returns the status from std::system, where 0 means
// that the checker accepted the file. The quotes keep a path with spaces in one piece, and the
// checker's own output is dropped.
int check_urdf(const fs::path& file) {
  const std::string cmd = std::string(PALVEX_CHECK_URDF) + " '" + file.string() + "' > /dev/null 2>&1";
  return std::system(cmd.c_str());
}

// A scratch directory holding an unpacked example; runs use it as their working directory
// so that paths in messages are short and fixed.
class HeadlessTest : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so tests can rely on example_ naming an
  // unpacked document.
  void SetUp() override {
    auto doc = write_example(dir_);
    ASSERT_TRUE(doc.ok()) << doc.error();
    example_ = doc.value();
  }
  // Runs palvex with relative paths resolved against the scratch directory. Tests that need other
  // process options, such as a redirected output, call run_palvex themselves.
  testing::ProcessResult run(const std::vector<std::string>& args) {
    ProcessOptions o;
    o.cwd = dir_;
    return run_palvex(args, o);
  }
  // Must be declared before dir_, which is initialized from it: members are built in the order of
  // their declaration.
  testing::TempDir scratch_;
  const fs::path dir_ = scratch_.path();
  fs::path example_;
};

TEST_F(HeadlessTest, ExportsTheExampleWithFkSamplesAndOverwritesOnARerun) {
  const std::string doc = "palvex-example-arm/arm.palvex";
  // This is the order of printing: the model files, then the meshes by name, then the samples. It
  // differs from the document's mesh order, where fore.stl comes last.
  const std::vector<std::string> expected = {
      "out/arm.xml",          "out/arm.urdf",         "out/meshes/base.stl",
      "out/meshes/fore.stl",  "out/meshes/shoulder.stl", "out/meshes/upper.stl",
      "out/arm.fk.json"};
  std::string first_urdf;
  // The second pass runs over the files of the first, two of them spoiled in between, to show that
  // a rerun replaces what it finds.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    const auto r = run({"--export", "both", "--out", "out", "--fk-samples", doc});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(lines_of(r.out), expected);
    // An exact list of what is on the disk, so a temporary file left behind would fail it.
    EXPECT_THAT(tree(dir_ / "out"),
                ::testing::ElementsAre("arm.fk.json", "arm.urdf", "arm.xml", "meshes",
                                       "meshes/base.stl", "meshes/fore.stl",
                                       "meshes/shoulder.stl", "meshes/upper.stl"));
    EXPECT_EQ(check_urdf(dir_ / "out/arm.urdf"), 0);
    EXPECT_EQ(mujoco_bodies(dir_ / "out/arm.xml"), 6);  // the world and the five links
    // The costly comparisons with MuJoCo run once; the second pass compares the URDF with the text
    // that passed them.
    if (pass == 0) {
      // Both MuJoCos place every link where the written sample file says.
      const FkSamples samples = testing::read_fk_sample_file(file_text(dir_ / "out/arm.fk.json"));
      ASSERT_EQ(samples.samples.size(), 5u);
      const std::vector<testing::JointValues> q = testing::joint_values(samples);
      testing::expect_sampled_poses(testing::seen_by_mujoco2(dir_ / "out/arm.xml", q), samples);
      // The MuJoCo 3 checks depend on the machine, so they are left out where it does not run.
      if (testing::mujoco3_runs_here()) {
        const testing::Mujoco3Model m = testing::mujoco3_load(dir_ / "out/arm.xml", q);
        EXPECT_EQ(m.bodies.size(), 6u);
        testing::expect_sampled_poses(testing::seen_by_mujoco3(m), samples);
      }
      // Every tensor entry of the URDF reads back as the double palvex computed, and both
      // MuJoCos simulate with that tensor.
      auto loaded = load_document(dir_ / doc);
      ASSERT_TRUE(loaded.ok());
      // The model is resolved again inside the test with the format the process was given, to have
      // the computed doubles to compare with the written digits.
      ExportOptions both;
      both.format = ExportFormat::Both;
      const auto model = resolve_from_files(loaded.value().robot, both);
      ASSERT_TRUE(model.ok());
      const std::string urdf = file_text(dir_ / "out/arm.urdf");
      for (const ResolvedBody& body : model.value().bodies) {
        if (!body.inertial) continue;
        // URDF gives each product once: palvex's tensor as written, its lower triangle.
        std::array<double, 9> written = body.inertial->inertia;
        // The nine numbers are a 3 x 3 matrix, so index 1 (first row, second column) mirrors index
        // 3 (second row, first column). Copying lower entries over upper ones removes rounding
        // differences between the halves, which an exact comparison would otherwise report.
        written[1] = written[3];
        written[2] = written[6];
        written[5] = written[7];
        EXPECT_EQ(testing::urdf_inertia(urdf, body.name), written) << body.name;
      }
      testing::expect_full_tensors(testing::seen_by_mujoco2(dir_ / "out/arm.xml"), model.value());
      if (testing::mujoco3_runs_here()) {
        testing::expect_full_tensors(testing::seen_by_mujoco3(testing::mujoco3_load(dir_ / "out/arm.xml")),
                                     model.value());
      }
      // Kept before the file is spoiled, as the next pass compares against it.
      first_urdf = urdf;
      write_file(dir_ / "out/arm.urdf", "stale");
      write_file(dir_ / "out/meshes/base.stl", "stale");
    } else {
      EXPECT_EQ(file_text(dir_ / "out/arm.urdf"), first_urdf);
      // 84 bytes of header and count plus 108 triangles of 50 bytes: 84 + 5400 = 5484.
      EXPECT_EQ(fs::file_size(dir_ / "out/meshes/base.stl"), 5484u);
    }
  }
}

TEST_F(HeadlessTest, WrittenPathsThatCannotBePrintedAreAFailure) {
  ProcessOptions o;
  o.cwd = dir_;
  // On Linux a write to this device fails with ENOSPC, error 28, so the export itself succeeds and
  // just the list of written paths is lost.
  o.stdout_file = "/dev/full";
  const auto r = run_palvex({"--export", "urdf", "--out", "out", "palvex-example-arm/arm.palvex"}, o);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "cannot write to standard output: No space left on device (os error 28)\n");
  // The files are written before their paths are printed, so they stay although the run reports
  // failure.
  EXPECT_TRUE(fs::exists(dir_ / "out/arm.urdf"));
}

// Checks that a single format leaves the other model file out of the listing or off the disk, and
// that a DIR whose parent is missing too is created.
TEST_F(HeadlessTest, FormatChoosesTheModelFiles) {
  auto r = run({"--export", "urdf", "--out", "u", "palvex-example-arm/arm.palvex"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lines_of(r.out), (std::vector<std::string>{"u/arm.urdf", "u/meshes/base.stl",
                                                       "u/meshes/fore.stl", "u/meshes/shoulder.stl",
                                                       "u/meshes/upper.stl"}));
  r = run({"--export", "mjcf", "--out", "m/deeper", "palvex-example-arm/arm.palvex"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lines_of(r.out).front(), "m/deeper/arm.xml");
  EXPECT_FALSE(fs::exists(dir_ / "m/deeper/arm.urdf"));
}

// Three inputs fail at different stages: opening the file, checking its schema version and parsing
// it. None may reach the point where DIR is created, which the last line checks for all of them.
TEST_F(HeadlessTest, InputsThatCannotBeRead) {
  auto r = run({"--export", "both", "--out", "out", "missing.palvex"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "missing.palvex: No such file or directory (os error 2)\n");

  std::string v2 = file_text(example_);
  // 19 is the length of the replaced text, quotes, colon, space and digit included.
  v2.replace(v2.find("\"schema_version\": 1"), 19, "\"schema_version\": 2");
  write_file(dir_ / "v2.palvex", v2);
  r = run({"--export", "both", "--out", "out", "v2.palvex"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "v2.palvex: schema version 2 is newer than the 1 this build reads\n");

  // Only the extension "urdf" (any case) imports as URDF; this is read as a document.
  write_file(dir_ / "robot.urdf.palvex", "<robot name=\"r\"/>");
  r = run({"--export", "both", "--out", "out", "robot.urdf.palvex"});
  EXPECT_EQ(r.status, 1);
  // Just the prefix is fixed; the rest is the parser's own wording.
  EXPECT_THAT(r.err, ::testing::StartsWith("robot.urdf.palvex: "));

  EXPECT_FALSE(fs::exists(dir_ / "out"));
}

// A changed hash is a warning, not an error: the run goes on with the bytes now on the disk, and
// the exported mesh has to show the shift.
TEST_F(HeadlessTest, EditedMeshWarnsAndExportsTheEditedMesh) {
  // Move the base mesh 10 mm along x: its bytes, and so its hash, no longer match the document.
  const fs::path base = dir_ / "palvex-example-arm/base.stl";
  std::string stl = file_text(base);
  // Walks the 50-byte records after the 84-byte header; the corners start 12 bytes in, behind the
  // normal. The normals can stay, since a shift does not turn a triangle.
  for (size_t at = 84; at + 50 <= stl.size(); at += 50) {
    for (size_t corner = 0; corner < 3; ++corner) {
      float x = 0;
      std::memcpy(&x, stl.data() + at + 12 + 12 * corner, 4);
      x += 10.0f;
      std::memcpy(stl.data() + at + 12 + 12 * corner, &x, 4);
    }
  }
  write_file(base, stl);
  const auto r = run({"--export", "urdf", "--out", "out", "palvex-example-arm/arm.palvex"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The warning carries the full path, although the document was named by a relative one.
  EXPECT_EQ(r.err, "warning: mesh m1 (" + base.string() +
                       ") has changed since the document was saved\n");
  EXPECT_EQ(lines_of(r.out).front(), "out/arm.urdf");
  auto exported = load_mesh_file(dir_ / "out/meshes/base.stl");
  ASSERT_TRUE(exported.ok()) << exported.error().to_string();
  const Aabb box = exported.value().bounds();
  // The base spans -30 to 30 in its file, so the shift gives -20 to 40, and the document's scale
  // of 0.001 makes that -0.02 to 0.04. The tolerance leaves room for float rounding.
  EXPECT_NEAR(box.min[0], -0.02, 1e-6);
  EXPECT_NEAR(box.max[0], 0.04, 1e-6);
}

// The same URDF text is written under each name, so the name alone decides how it is read. ".urdf"
// counts as a name without an extension, because std::filesystem takes a leading dot as part of
// the stem.
TEST_F(HeadlessTest, OnlyTheUrdfExtensionInAnyCaseImportsAsUrdf) {
  const std::string urdf = "<robot name=\"r\"><link name=\"base_link\"/></robot>\n";
  struct Case {
    const char* name;
    bool as_urdf;
  } cases[] = {
      {"r.Urdf", true}, {"r.URDF", true}, {"r.urdf", true},
      {"noext", false}, {".urdf", false}, {"r.urdf.palvex", false}, {"r.xml", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir_ / c.name, urdf);
    const auto r = run({"--export", "urdf", "--out", "out", c.name});
    if (c.as_urdf) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.out, "out/r.urdf\n");
    } else {
      // Read as a document: the JSON reader refuses the XML, naming the file.
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_THAT(r.err, ::testing::StartsWith(std::string(c.name) + ": "));
      // One newline means that the parser's complaint stays on a single line.
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
    }
  }
}

// A missing mesh is first reported as a warning while the document loads, then as a problem when
// the robot is resolved, and the second is what ends the run. Both are expected on standard error,
// in that order.
TEST_F(HeadlessTest, MissingMeshWarnsThenFailsWithoutCreatingDir) {
  fs::remove(dir_ / "palvex-example-arm/upper.stl");
  const std::string doc = "palvex-example-arm/arm.palvex";
  const auto r = run({"--export", "both", "--out", "out", "--fk-samples", doc});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  const fs::path upper = dir_ / "palvex-example-arm/upper.stl";
  // The texts of the parts come from the library; the order and prefixes are this road's.
  auto loaded = load_document(dir_ / doc);
  ASSERT_TRUE(loaded.ok());
  // The expected text starts with exactly one warning, so a second issue would make it wrong.
  ASSERT_EQ(loaded.value().issues.size(), 1u);
  ExportOptions options;
  auto resolved = resolve_from_files(loaded.value().robot, options);
  ASSERT_FALSE(resolved.ok());
  std::string expected = "warning: mesh m9 (" + upper.string() +
                         ") cannot be read: No such file or directory (os error 2)\n";
  for (const ResolveError& p : resolved.error()) expected += "cannot export: " + p.to_string() + "\n";
  EXPECT_EQ(r.err, expected);
  const std::vector<std::string> lines = lines_of(r.err);
  // One warning and at least two problems: losing the mesh costs more than the mesh itself, and
  // the line about the file comes last.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_THAT(lines.back(), ::testing::StartsWith("cannot export: mesh "));
  EXPECT_THAT(lines.back(), ::testing::HasSubstr("upper.stl"));
  EXPECT_FALSE(fs::exists(dir_ / "out"));
}

// Files too large to read whole end the run with their message, not with the process.
TEST_F(HeadlessTest, FilesOverTheReadLimitFailTheRun) {
  const std::string too_large = ": file too large (1073741825 bytes; at most 1073741824)";
  for (const char* input : {"huge.palvex", "huge.urdf"}) {
    // One byte over the limit of 1073741824, the smallest size that is refused. Both extensions
    // are tried because documents and URDF files are loaded by different readers. A sparse file
    // reaches this size without a gigabyte being written.
    testing::make_sparse_file(dir_ / input, MAX_INPUT_FILE_BYTES + 1);
    const auto r = run({"--export", "both", "--out", "out", input});
    EXPECT_EQ(r.status, 1) << input;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, input + too_large + "\n");
  }
  EXPECT_FALSE(fs::exists(dir_ / "out"));
}

// A DIR that is a link to nothing is named for what it is.
TEST_F(HeadlessTest, DanglingLinkAsDirIsNamed) {
  // The link's target is relative to the link's own directory, so it means dir_ / "nowhere".
  fs::create_symlink("nowhere", dir_ / "out");
  const auto r = run({"--export", "both", "--out", "out", "palvex-example-arm/arm.palvex"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "out: is a symbolic link to nothing\n");
  // Creating DIR through the link would have made this directory.
  EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
}

TEST_F(HeadlessTest, UpperCaseUrdfExtensionImportsAsUrdf) {
  // The mesh path is relative to the URDF file, and its scale turns the file's millimetres into
  // metres. Both links carry their own mass and inertia, so nothing has to be computed from a
  // mesh.
  write_file(dir_ / "R.URDF", R"(<?xml version="1.0"?>
<robot name="two/parts">
  <link name="base_link">
    <inertial>
      <mass value="1"/>
      <inertia ixx="0.01" ixy="0" ixz="0" iyy="0.01" iyz="0" izz="0.01"/>
    </inertial>
    <visual><geometry><mesh filename="palvex-example-arm/base.stl" scale="0.001 0.001 0.001"/></geometry></visual>
  </link>
  <link name="tip">
    <inertial>
      <mass value="0.5"/>
      <inertia ixx="0.001" ixy="0" ixz="0" iyy="0.001" iyz="0" izz="0.001"/>
    </inertial>
  </link>
  <joint name="hinge" type="revolute">
    <parent link="base_link"/><child link="tip"/>
    <origin xyz="0 0 0.06"/><axis xyz="0 1 0"/>
    <limit lower="-1" upper="1" effort="2" velocity="3"/>
  </joint>
</robot>
)");
  const auto r = run({"--export", "both", "--out", "out", "--fk-samples", "R.URDF"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The robot's "/" becomes "_" in every file name, the sample file's too.
  EXPECT_EQ(lines_of(r.out), (std::vector<std::string>{"out/two_parts.xml", "out/two_parts.urdf",
                                                       "out/meshes/base.stl",
                                                       "out/two_parts.fk.json"}));
  EXPECT_EQ(check_urdf(dir_ / "out/two_parts.urdf"), 0);
  // A leftover with the suffix .tmp would mean that a file was not moved to its final name.
  EXPECT_THAT(tree(dir_ / "out"), ::testing::Not(::testing::Contains(::testing::HasSubstr(".tmp"))));
}

// MuJoCo 3 loads no mesh of fewer than four distinct points, even one that only shows: MJCF is
// refused with the count, before anything is written, and URDF goes ahead.
TEST_F(HeadlessTest, AMeshOfOneTriangleIsRefusedForMjcfOnly) {
  // Three positions used once each, the smallest mesh with a face. The file is written by the
  // program's own STL writer, so its format is not what gets refused.
  TriMesh triangle;
  triangle.positions = {{0, 0, 0}, {0.1, 0, 0}, {0, 0.1, 0}};
  triangle.indices = {0, 1, 2};
  const std::vector<uint8_t> stl = write_binary_stl(triangle);
  write_file(dir_ / "tri.stl", std::string(stl.begin(), stl.end()));
  write_file(dir_ / "tri.urdf", R"(<?xml version="1.0"?>
<robot name="tri">
  <link name="base_link">
    <inertial>
      <mass value="1"/>
      <inertia ixx="0.01" ixy="0" ixz="0" iyy="0.01" iyz="0" izz="0.01"/>
    </inertial>
    <visual><geometry><mesh filename="tri.stl"/></geometry></visual>
  </link>
</robot>
)");
  // "both" includes MJCF and is refused as a whole: no URDF is written on the side, as the missing
  // DIR shows.
  for (const char* format : {"mjcf", "both"}) {
    SCOPED_TRACE(format);
    const auto r = run({"--export", format, "--out", "out", "tri.urdf"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "cannot export: mesh " + (dir_ / "tri.stl").string() +
                         ": it has 3 distinct points, and MuJoCo loads no mesh with fewer than four; use a mesh "
                         "with more points, or remove it from the links, to export MJCF\n");
    EXPECT_FALSE(fs::exists(dir_ / "out"));
  }
  const auto r = run({"--export", "urdf", "--out", "out", "tri.urdf"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(check_urdf(dir_ / "out/tri.urdf"), 0);
}

// The limits themselves are finite numbers and the URDF is accepted; just the sums along the chain
// overflow. The run therefore has to work out the samples before it creates DIR.
TEST_F(HeadlessTest, FkSamplesPastTheRangeOfNumbersFailBeforeAnythingIsWritten) {
  // Four slides of ±1e308 in a row: half way out in each, the fourth link lies past 1.8e308.
  std::string urdf = "<robot name=\"far\">\n";
  const char* links[] = {"l0", "l1", "l2", "l3", "l4"};
  for (const char* l : links) {
    urdf += std::string("<link name=\"") + l + "\"><inertial><mass value=\"1\"/>"
            "<inertia ixx=\"1\" ixy=\"0\" ixz=\"0\" iyy=\"1\" iyz=\"0\" izz=\"1\"/></inertial></link>\n";
  }
  const char* joints[] = {"a", "b", "c", "d"};
  // Joint i connects link i to link i + 1, so the four slides along x add up. With 5e307 in each,
  // three reach 1.5e308, still a finite double, and the fourth makes 2e308; hence the message
  // names joint "d" and link "l4".
  for (int i = 0; i < 4; ++i) {
    urdf += std::string("<joint name=\"") + joints[i] + "\" type=\"prismatic\"><parent link=\"" + links[i] +
            "\"/><child link=\"" + links[i + 1] + "\"/><axis xyz=\"1 0 0\"/>"
            "<limit lower=\"-1e308\" upper=\"1e308\" effort=\"1\" velocity=\"1\"/></joint>\n";
  }
  write_file(dir_ / "far.urdf", urdf + "</robot>\n");
  const auto r = run({"--export", "mjcf", "--out", "out", "--fk-samples", "far.urdf"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "joint \"d\": FK sample 2 puts link \"l4\" at a pose that is not a finite number\n");
  EXPECT_FALSE(fs::exists(dir_ / "out"));
  // Without the samples the same robot exports.
  EXPECT_EQ(run({"--export", "mjcf", "--out", "out", "far.urdf"}).status, 0);
}

TEST_F(HeadlessTest, ARobotNameTooLongForItsFilesWritesNothing) {
  // "{name}.xml.tmp" fits in 255 bytes, "{name}.urdf.tmp" does not: refused before any write.
  const std::string name(247, 'r');
  // 247 bytes and the 8 of ".xml.tmp" make 255, while the 9 of ".urdf.tmp" make 256. The limit is
  // judged on the temporary name, the longer one.
  std::string text = file_text(example_);
  // 13 is the length of the replaced text with its quotes, colon and space.
  text.replace(text.find("\"name\": \"arm\""), 13, "\"name\": \"" + name + "\"");
  // Placed beside the example's meshes so that the document's references to them still resolve.
  write_file(dir_ / "palvex-example-arm/long.palvex", text);
  const auto r = run({"--export", "both", "--out", "out", "palvex-example-arm/long.palvex"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "cannot export: the file name \"" + name +
                       ".urdf.tmp\" is 256 bytes, more than the 255 a file name may have; shorten the robot name\n");
  // The MJCF name would have fitted, but the check covers the whole set of files before the first
  // is written. The run below, with MJCF alone, goes through.
  EXPECT_FALSE(fs::exists(dir_ / "out"));
  EXPECT_EQ(run({"--export", "mjcf", "--out", "out", "palvex-example-arm/long.palvex"}).status, 0);
}

// The separators in the robot name become underscores, so the dots lose their meaning as parent
// directories and the name stays a single file name.
TEST_F(HeadlessTest, RobotNameCannotPlaceTheSampleFileOutsideDir) {
  std::string text = file_text(example_);
  text.replace(text.find("\"name\": \"arm\""), 13, "\"name\": \"../../x\"");
  write_file(dir_ / "palvex-example-arm/evil.palvex", text);
  // These directories exist beforehand so that a file written outside DIR would have a place to
  // land and be found by the checks below.
  fs::create_directories(dir_ / "a/b");
  const auto r = run({"--export", "urdf", "--out", "a/b/out", "--fk-samples",
                      "palvex-example-arm/evil.palvex"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lines_of(r.out).back(), "a/b/out/.._.._x.fk.json");
  // Taken as a path, a/b/out/../../x.fk.json would lead here; the next line covers a climb of one
  // level.
  EXPECT_FALSE(fs::exists(dir_ / "a/x.fk.json"));
  EXPECT_FALSE(fs::exists(dir_ / "a/b/x.fk.json"));
}

// Exporting an exported URDF again into its own directory would replace the file being read,
// or the meshes it reads: refused before anything is written, naming both files.
TEST_F(HeadlessTest, ReexportingIntoTheInputsOwnDirectoryIsRefused) {
  auto r = run({"--export", "both", "--out", "out", "palvex-example-arm/arm.palvex"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Kept to show later that the refused runs changed none of the three files.
  const std::string xml = file_text(dir_ / "out/arm.xml");
  const std::string urdf = file_text(dir_ / "out/arm.urdf");
  const std::string base = file_text(dir_ / "out/meshes/base.stl");
  const std::string tail = " that the export reads; an export does not replace its own input\n";

  // The URDF would be written over the very file it is read from.
  r = run({"--export", "urdf", "--out", "out", "out/arm.urdf"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "out/arm.urdf: is the input file out/arm.urdf" + tail);

  // MJCF writes arm.xml, so the input file itself is not in the way; the clash is with the mesh
  // that the URDF refers to inside out/meshes.
  r = run({"--export", "mjcf", "--out", "out", "--fk-samples", "out/arm.urdf"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "out/meshes/base.stl: is the mesh file " +
                       (dir_ / "out/meshes/base.stl").string() + tail);
  EXPECT_EQ(file_text(dir_ / "out/arm.xml"), xml);
  EXPECT_EQ(file_text(dir_ / "out/arm.urdf"), urdf);
  EXPECT_EQ(file_text(dir_ / "out/meshes/base.stl"), base);
  // The samples were asked for as well, and their name clashes with nothing, yet they are not
  // written either.
  EXPECT_FALSE(fs::exists(dir_ / "out/arm.fk.json"));

  // Into another directory the same input exports.
  r = run({"--export", "mjcf", "--out", "again", "out/arm.urdf"});
  EXPECT_EQ(r.status, 0) << r.err;
}

// Calls the text helpers directly, without a process, to fix their exact wording and separators.
TEST(HeadlessText, ProblemsTextAndMeshIssueDisplay) {
  EXPECT_EQ(export_problems_text({}), "");
  ResolveError one{ResolveError::Massless{"arm", LinkId(2)}};
  const std::string line =
      "cannot export: link \"arm\" moves but has no mass (add a mesh, a material, or an override)";
  EXPECT_EQ(export_problems_text({one}), line);
  // Problems are joined by newlines with none at the end, so printing the text needs one more
  // newline.
  EXPECT_EQ(export_problems_text({one, one}), line + "\n" + line);
  // The byte 0xff is not valid UTF-8 and becomes the replacement character U+FFFD, whose encoding
  // is EF BF BD. Error number 13 is EACCES on Linux.
  EXPECT_EQ(io_error_with_path("/d\xff/x.xml", 13),
            "/d\xEF\xBF\xBD/x.xml: Permission denied (os error 13)");
  MeshIssue changed{MeshIssue::Changed{MeshId(3), "/p/base.stl"}};
  // The text has no "warning: " prefix; the program's output adds it.
  EXPECT_EQ(mesh_issue_ref_display(changed),
            "mesh m3 (/p/base.stl) has changed since the document was saved");
}

}  // namespace
}  // namespace palvex
