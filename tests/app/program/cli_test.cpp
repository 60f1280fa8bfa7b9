/*
 * Checks the command line layer without opening a window: parse_args must turn argument lists into
 * an expected CliCommand or an error, and help_text and version_line must match fixed layouts.
 * Tables of cases drive the parsing tests; window and exporting build the expected commands, so
 * one comparison covers a whole value. The error cases append USAGE to their message, since a
 * refusal carries the usage text too. The last test runs the CMake script that generates the build
 * information and expects placeholders with the widths that version_line is held to.
 */
#include "app/program/cli.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "app/program/headless.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_dir.h"

namespace palvex {
namespace {

using Args = std::vector<std::string>;
// Held as a std::string so that it can be joined to a case's message with +.
const std::string USAGE(USAGE_TEXT);

// The defaults describe a plain launch, so a case names a flag just where it sets one. The files
// are converted from strings here, which lets the tables hold odd bytes and empty names.
CliCommand window(std::vector<std::string> files, bool example = false, bool timing = false) {
  CliCommand::Window w;
  for (auto& f : files) w.files.emplace_back(f);
  w.example = example;
  w.timing = timing;
  return CliCommand{w};
}

CliCommand exporting(std::string out, std::string input, bool fk, ExportFormat f) {
  return CliCommand{CliCommand::Export{out, input, fk, f}};
}

// The cases fix a left-to-right reading in which help or version ends the parse at once: "x -h
// --bogus" is help although an unknown flag follows, and "--version --help" is version. A lone "-"
// and an empty string count as files, not flags.
TEST(ParseArgs, Commands) {
  // The bytes 0xff and 0xfe occur in no valid UTF-8 text, so this name shows that a file argument
  // is kept byte for byte.
  const std::string not_utf8 = "\xff\xfe.palvex";
  struct Case {
    Args args;
    CliCommand expected;
  } cases[] = {
      {{}, window({})},
      {{"a.palvex", "b.stl"}, window({"a.palvex", "b.stl"})},
      {{"-", ""}, window({"-", ""})},
      {{not_utf8}, window({not_utf8})},
      {{"--example", "arm", "--timing", "x.palvex"}, window({"x.palvex"}, true, true)},
      {{"--example", "arm", "--example", "arm"}, window({}, true)},
      {{"--help"}, CliCommand{CliCommand::Help{}}},
      {{"x", "-h", "--bogus"}, CliCommand{CliCommand::Help{}}},
      {{"-V"}, CliCommand{CliCommand::Version{}}},
      {{"--version", "--help"}, CliCommand{CliCommand::Version{}}},
      {{"--export", "mjcf", "--out", "d", "in.palvex"},
       exporting("d", "in.palvex", false, ExportFormat::Mjcf)},
      {{"in.urdf", "--fk-samples", "--export", "urdf", "--out", "d"},
       exporting("d", "in.urdf", true, ExportFormat::Urdf)},
      // The later value wins; --out takes anything, even a flag, as its directory.
      {{"--export", "mjcf", "--export", "both", "--out", "a", "--out", "--help", "i"},
       exporting("--help", "i", false, ExportFormat::Both)},
      {{"--export", "both", "--out", "\xff", "i"}, exporting("\xff", "i", false, ExportFormat::Both)},
  };
  for (const Case& c : cases) {
    auto r = parse_args(c.args);
    // Fatal, because the next line calls value(), which needs a successful result.
    ASSERT_TRUE(r.ok()) << ::testing::PrintToString(c.args) << ": " << r.error();
    EXPECT_EQ(r.value(), c.expected) << ::testing::PrintToString(c.args);
  }
}

TEST(ParseArgs, ErrorsEndWithTheUsageText) {
  struct Case {
    Args args;
    std::string message;
  } cases[] = {
      {{"--bogus"}, "unknown flag --bogus"},
      {{"--bogus", "--help"}, "unknown flag --bogus"},
      {{"-hV"}, "unknown flag -hV"},
      {{"--out=dir"}, "unknown flag --out=dir"},
      {{"--a\x01\n"}, "unknown flag --a\\u{1}\\n"},
      {{"--example"}, "--example expects one of arm, got None"},
      {{"--example", "leg"}, "--example expects one of arm, got Some(\"leg\")"},
      {{"--example", "\xff"}, "--example expects one of arm, got None"},
      {{"--example", "a\"b\\c\n\x01\x7f"},
       "--example expects one of arm, got Some(\"a\\\"b\\\\c\\n\\u{1}\\u{7f}\")"},
      {{"--example", "--help"}, "--example expects one of arm, got Some(\"--help\")"},
      {{"--export"}, "--export expects mjcf, urdf or both, got None"},
      {{"--export", "MJCF", "--out", "d", "i"},
       "--export expects mjcf, urdf or both, got Some(\"MJCF\")"},
      {{"--export", "sdf"}, "--export expects mjcf, urdf or both, got Some(\"sdf\")"},
      {{"--out"}, "--out expects a directory"},
      {{"--export", "both", "--out", "", "i"}, "--out expects a directory"},
      {{"--out", "d"}, "--out and --fk-samples need --export"},
      {{"--out", "--help"}, "--out and --fk-samples need --export"},
      {{"--fk-samples", "x.palvex"}, "--out and --fk-samples need --export"},
      {{"--export", "both", "--timing"},
       "--example and --timing are for the window; --export opens none"},
      {{"--export", "both", "--example", "arm", "--out", "d", "i"},
       "--example and --timing are for the window; --export opens none"},
      {{"--export", "both", "--out", "d"}, "INPUT is required"},
      {{"--export", "both", "a", "b"}, "only one INPUT is exported at a time"},
      {{"--export", "both", "a"}, "--out is required"},
  };
  for (const Case& c : cases) {
    auto r = parse_args(c.args);
    ASSERT_FALSE(r.ok()) << ::testing::PrintToString(c.args);
    // The whole error is compared, so the message is followed by one newline and the unchanged
    // usage text, with nothing after it.
    EXPECT_EQ(r.error(), c.message + "\n" + USAGE) << ::testing::PrintToString(c.args);
  }
}

TEST(HelpText, LayoutAndColumns) {
  const std::string text = help_text();
  ASSERT_FALSE(text.empty());
  // Looked at in the raw text because std::getline drops the newlines, and the line list built
  // below would look the same without the last one.
  EXPECT_EQ(text.back(), '\n');
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Fatal, since fixed indices up to 16 are used from here on.
  ASSERT_EQ(lines.size(), 17u);
  EXPECT_EQ(lines[0], version_line());
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "usage:");
  EXPECT_EQ(lines[8], "");
  EXPECT_EQ(lines[9], "options:");
  EXPECT_EQ(lines[10],
            "  --example NAME          open a bundled example: arm (the five-link sample robot)");
  EXPECT_EQ(lines[15], "  -h, --help              print this help");
  EXPECT_EQ(lines[16],
            "  -V, --version           print the version and the git commit it was built from");
  // Descriptions and option help texts begin in column 27.
  for (size_t i : {4u, 5u, 7u, 10u, 11u, 12u, 13u, 14u, 15u, 16u}) {
    ASSERT_GT(lines[i].size(), 27u) << lines[i];
    EXPECT_EQ(lines[i].substr(0, 2), "  ");
    EXPECT_EQ(lines[i][25], ' ') << lines[i];
    // Together with the blank at index 25 this pins the start of the text: counting from 1, index
    // 26 is column 27.
    EXPECT_NE(lines[i][26], ' ') << lines[i];
  }
}

TEST(HelpText, WholeTextAfterTheVersionLine) {
  // The version line is taken from the program because its commit and date change from build to
  // build; the rest is spelled out.
  const std::string expected =
      version_line() +
      "\n"
      "A robot assembler for researchers in robot learning: meshes in, MJCF and URDF out.\n"
      "\n"
      "usage:\n"
      "  palvex [FILE...]        open a .palvex document, or drop meshes (.stl, .obj) as links\n"
      "  palvex --example arm    open the bundled sample arm\n"
      "  palvex --export mjcf|urdf|both --out DIR [--fk-samples] INPUT\n"
      "                          write INPUT's export to DIR without opening a window\n"
      "\n"
      "options:\n"
      "  --example NAME          open a bundled example: arm (the five-link sample robot)\n"
      "  --export FORMAT         headless export of INPUT (.palvex or .urdf): mjcf, urdf or both\n"
      "  --out DIR               where --export writes; created if missing\n"
      "  --fk-samples            with --export: also write <name>.fk.json, five sampled joint "
      "configurations\n"
      "  --timing                print the time from launch to the first frame on stderr\n"
      "  -h, --help              print this help\n"
      "  -V, --version           print the version and the git commit it was built from\n";
  EXPECT_EQ(help_text(), expected);
}

TEST(VersionLine, NameVersionCommitAndDate) {
  const std::string v = version_line();
  // 14 characters up to and including the bracket, 7 for the commit, a space, 10 for the date and
  // the closing bracket make 33.
  EXPECT_EQ(v.size(), 33u);
  EXPECT_TRUE(std::regex_match(v, std::regex(R"(palvex 0\.2\.0 \([0-9a-f]{7} \d{4}-\d{2}-\d{2}\))")))
      << v;
}

}  // namespace
}  // namespace palvex

namespace palvex {
namespace {

// Outside a git checkout the build still states a commit and a date, as a fixed placeholder
// of the same width.
TEST(BuildInfo, PlaceholderOutsideGit) {
  const testing::TempDir scratch;
  const std::filesystem::path& dir = scratch.path();
  const std::filesystem::path out = dir / "build_info.cpp";
  // PALVEX_SOURCE_DIR has to be a string literal macro, as it is joined to its neighbours at
  // compile time. The output is discarded, so the exit status below is what reports a failing
  // script.
  const std::string cmd = "cmake -DSOURCE_DIR='" + dir.string() + "' -DOUTPUT='" + out.string() +
                          "' -P '" PALVEX_SOURCE_DIR "/tools/build_info.cmake' > /dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const std::string text = testing::file_text(out);
  // The closing quote is part of the match, so a longer commit would fail; seven zeros also
  // satisfy the hexadecimal pattern of the version line.
  EXPECT_THAT(text, ::testing::HasSubstr("BUILD_COMMIT[] = \"0000000\";"));
  EXPECT_THAT(text, ::testing::HasSubstr("BUILD_DATE[] = \"0000-00-00\";"));
}

}  // namespace
}  // namespace palvex
