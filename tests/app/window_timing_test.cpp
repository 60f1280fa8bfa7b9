// The start-up timing lines of the real window under Xvfb: written to standard error only when
// the program is started with --timing.
//
// Needs Xvfb and xdotool; without them the test skips, unless CI is set, where it fails.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/window_harness.h"
#include "tests/support/x11_close.h"

namespace palvex {
namespace {

using namespace palvex::testing;

TEST(WindowTiming, TheStartupLinesComeOnlyWithTheTimingOption) {
  for (const char* tool : {"Xvfb", "xdotool"}) {
    if (tool_on_path(tool)) continue;
    const char* ci = std::getenv("CI");
    if (ci && *ci) FAIL() << "the window tests need " << tool;
    GTEST_SKIP() << "the window tests need " << tool;
  }
  std::string tmpl = (fs::temp_directory_path() / "palvex-timing-XXXXXX").string();
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  const fs::path dir = tmpl;
  Xvfb xvfb;
  const auto display = xvfb.start(dir / "xvfb.log");
  ASSERT_TRUE(display) << "Xvfb did not start: " << file_text(dir / "xvfb.log");

  for (const bool timing : {false, true}) {
    SCOPED_TRACE(timing ? "with --timing" : "without --timing");
    const fs::path run = dir / (timing ? "timed" : "plain");
    for (const char* d : {"tmp", "config", "home", "work"}) fs::create_directories(run / d);
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::map<std::string, std::string> env = {
        {"DISPLAY", *display},
        {"TMPDIR", (run / "tmp").string()},
        {"XDG_CONFIG_HOME", (run / "config").string()},
        {"HOME", (run / "home").string()},
        // As in the other window tests: the GL driver's allocations escape the leak check.
        {"ASAN_OPTIONS", std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "detect_leaks=0"}};
    std::vector<std::string> argv = {PALVEX_BINARY, "--example", "arm"};
    if (timing) argv.push_back("--timing");
    Child app;
    ASSERT_TRUE(app.start(argv, env, run / "work", run / "stderr.txt"));
    // The title is set by the first frame's update, the one that writes the first-frame line.
    std::string window;
    const bool titled = wait_until(
        [&] {
          window = tool_output(*display, "xdotool search --onlyvisible --class '^palvex$'");
          return (!window.empty() && window.find('\n') == std::string::npos &&
                  tool_output(*display, "xdotool getwindowname " + window) == "arm.palvex \u2014 palvex") ||
                 !app.running();
        },
        30s);
    ASSERT_TRUE(titled && app.running()) << "no window with the example's title; stderr: "
                                         << file_text(run / "stderr.txt");
    ASSERT_TRUE(send_close_request(*display, std::stoul(window)));
    ASSERT_EQ(app.wait_exit(15s), std::optional<int>(0)) << file_text(run / "stderr.txt");

    const std::string err = file_text(run / "stderr.txt");
    if (timing) {
      EXPECT_NE(err.find("startup: app created after "), std::string::npos) << err;
      EXPECT_NE(err.find("startup: first frame after "), std::string::npos) << err;
    } else {
      EXPECT_EQ(err.find("startup:"), std::string::npos) << err;
    }
  }
  if (!::testing::Test::HasFailure()) {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
}

}  // namespace
}  // namespace palvex
