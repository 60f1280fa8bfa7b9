// The whole window under Xvfb: the program opened on the built-in example, looked at through
// screenshots and the window's title, driven by the pointer and the keyboard, and closed the way
// a window manager asks it to close.
//
// Needs Xvfb, xdotool and ImageMagick's import; without them the tests skip, unless CI is set,
// where they fail. Steps that need parts of the editor this build does not have yet skip with
// the name of what is missing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <regex>
#include <set>

#include <sys/stat.h>

#include "app/program/example.h"
#include "core/file.h"
#include "tests/support/doc_fixtures.h"
#include "tests/support/window_harness.h"
#include "tests/support/x11_clipboard.h"
#include "tests/support/x11_close.h"
#include "tests/support/x11_grab.h"

namespace palvex {
namespace {

using namespace palvex::testing;

const std::string CLEAN_TITLE = "arm.palvex \u2014 palvex";
const std::string DIRTY_TITLE = "arm.palvex* \u2014 palvex";

// The centre of the window between the tree and the properties panels, where the framed arm is.
constexpr int VIEW_X0 = 300, VIEW_Y0 = 80, VIEW_X1 = 820, VIEW_Y1 = 680;
// Lit model pixels are far brighter than the viewport's background, whose channels stay low.
constexpr int BRIGHT = 90;

struct LitPixels {
  size_t count = 0;
  size_t shades = 0;  // distinct colours among them
  int x = 0, y = 0;   // the lit pixel nearest to their centroid
};

// Faces of the example's meshes are flat, so a lit arm shows one colour per face direction and
// material; a shade counts when it covers a face-sized patch, not a few edge pixels.
constexpr size_t SHADE_PIXELS = 40;

LitPixels lit_pixels(const Image& img) {
  LitPixels lit;
  std::map<std::array<int, 3>, size_t> shades;
  std::vector<std::pair<int, int>> where;
  double sx = 0, sy = 0;
  for (int y = VIEW_Y0; y < std::min(VIEW_Y1, img.height); ++y) {
    for (int x = VIEW_X0; x < std::min(VIEW_X1, img.width); ++x) {
      const auto c = img.at(x, y);
      if (std::max({c[0], c[1], c[2]}) < BRIGHT) continue;
      ++shades[c];
      where.emplace_back(x, y);
      sx += x;
      sy += y;
    }
  }
  lit.count = where.size();
  for (const auto& [colour, n] : shades) lit.shades += n >= SHADE_PIXELS ? 1 : 0;
  if (where.empty()) return lit;
  const double cx = sx / double(where.size()), cy = sy / double(where.size());
  double best = 1e18;
  for (const auto& [x, y] : where) {
    const double d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
    if (d < best) {
      best = d;
      lit.x = x;
      lit.y = y;
    }
  }
  return lit;
}

// User and system CPU time of a process so far, in clock ticks.
std::optional<long> cpu_ticks(pid_t pid) {
  const std::string stat = file_text("/proc/" + std::to_string(pid) + "/stat");
  const size_t paren = stat.rfind(')');
  if (paren == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(paren + 2));
  std::string f;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> f; ++i) {
    if (i == 14) utime = std::stol(f);
    if (i == 15) stime = std::stol(f);
  }
  return utime + stime;
}

double mean_brightness(const Image& img) {
  double sum = 0;
  for (unsigned char v : img.rgb) sum += v;
  return img.rgb.empty() ? 0 : sum / double(img.rgb.size());
}

// A pixel of a button of a modal in Dear ImGui's dark style: blue over the modal's dark window.
bool is_button_pixel(const Image& img, int x, int y) {
  const auto c = img.at(x, y);
  return c[2] >= 80 && c[2] - c[0] >= 45 && c[2] - c[1] >= 20;
}

// The runs of 20 button pixels or more along row `y`, each from its first to past its last
// column, left to right.
std::vector<std::pair<int, int>> button_runs(const Image& img, int y) {
  std::vector<std::pair<int, int>> runs;
  for (int x = 0; x < img.width;) {
    if (!is_button_pixel(img, x, y)) {
      ++x;
      continue;
    }
    const int start = x;
    while (x < img.width && is_button_pixel(img, x, y)) ++x;
    if (x - start >= 20) runs.emplace_back(start, x);
  }
  return runs;
}

// The buttons of a modal: the centres of the runs of button pixels along the row that holds most
// of them, left to right.
std::vector<std::pair<int, int>> button_centres(const Image& img) {
  int best_row = -1, best_count = 0;
  for (int y = 0; y < img.height; ++y) {
    int n = 0;
    for (int x = 0; x < img.width; ++x) n += is_button_pixel(img, x, y) ? 1 : 0;
    if (n > best_count) {
      best_count = n;
      best_row = y;
    }
  }
  std::vector<std::pair<int, int>> centres;
  if (best_row < 0) return centres;
  for (const auto& [start, end] : button_runs(img, best_row)) centres.emplace_back((start + end) / 2, best_row);
  return centres;
}

// The lines of a tool's output.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

// Where the menus and the items the tests use are drawn at the window's UI font size.
constexpr int MENU_Y = 10;
constexpr int FILE_MENU_X = 18;
constexpr int EXPORT_ITEM_X = 40, EXPORT_ITEM_Y = 139;
constexpr int DEBUG_MENU_X = 228;
constexpr int COPY_STATE_X = 260, COPY_STATE_Y = 36;

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string missing;
    for (const char* tool : {"Xvfb", "xdotool", "import"}) {
      if (!tool_on_path(tool)) missing += std::string(missing.empty() ? "" : ", ") + tool;
    }
    if (!missing.empty()) {
      const char* ci = std::getenv("CI");
      if (ci && *ci) FAIL() << "the window tests need " << missing << " (install xvfb, xdotool and imagemagick)";
      GTEST_SKIP() << "the window tests need " << missing;
    }
    for (const char* d : {"tmp", "config", "home", "work"}) fs::create_directory(dir_ / d);
    auto display = xvfb_.start(dir_ / "xvfb.log", screen_);
    ASSERT_TRUE(display) << "Xvfb did not start: " << file_text(dir_ / "xvfb.log");
    display_ = *display;
  }

  void TearDown() override {
    app_.stop();
    if (dir_.empty()) return;
    if (HasFailure()) {
      for (const auto& e : fs::directory_iterator(dir_)) {
        if (e.path().extension() == ".ppm") {
          tool_output(display_, "convert " + e.path().string() + " " + fs::path(e.path()).replace_extension(".png").string());
        }
      }
      std::cerr << "window test files kept in " << dir_ << "\n";
      scratch_.keep();
    }
  }

  // Starts `palvex ARGS --timing` (by default on the example) and waits for its window, then for
  // its first frame up to `first_frame_wait`.
  void launch(const std::vector<std::string>& args = {"--example", "arm"},
              std::chrono::seconds first_frame_wait = 20s) {
    std::map<std::string, std::string> env = {{"DISPLAY", display_},
                                              {"TMPDIR", (dir_ / "tmp").string()},
                                              {"XDG_CONFIG_HOME", (dir_ / "config").string()},
                                              {"HOME", (dir_ / "home").string()}};
    // The GL driver that GLX loads keeps small allocations and is unloaded by glfwTerminate
    // before the leak check, which can then neither name nor suppress them; the sanitizer build's
    // other checks stay on for the window.
    const char* asan = std::getenv("ASAN_OPTIONS");
    env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "detect_leaks=0";
    std::vector<std::string> argv = {PALVEX_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back("--timing");
    ASSERT_TRUE(app_.start(argv, env, dir_ / "work", dir_ / "stderr.txt"));
    const bool shown = wait_until(
        [&] {
          window_ = tool_output(display_, "xdotool search --onlyvisible --class '^palvex$'");
          return !window_.empty() || !app_.running();
        },
        30s);
    ASSERT_TRUE(shown && !window_.empty()) << "no window of class palvex; stderr: " << err();
    ASSERT_EQ(window_.find('\n'), std::string::npos) << "one window, not: " << window_;
    ASSERT_TRUE(wait_until([&] { return err().find("startup: first frame after") != std::string::npos; },
                           first_frame_wait))
        << "no first frame; stderr: " << err();
  }

  // The program's standard error, and its exit status once it has ended.
  std::string err() {
    std::string text = file_text(dir_ / "stderr.txt");
    if (!app_.running()) text += "[exited with status " + std::to_string(app_.status().value_or(-2)) + "]";
    return text;
  }
  std::string title() const { return tool_output(display_, "xdotool getwindowname " + window_); }
  // Waits up to 10 s for the title; returns the last one seen.
  std::string title_after_waiting_for(const std::string& expected) {
    std::string t;
    wait_until([&] { return (t = title()) == expected || !app_.running(); }, 10s);
    if (!app_.running()) ADD_FAILURE() << "the program has ended; stderr: " << err();
    return t;
  }
  Image shot(const std::string& name) const {
    const fs::path p = dir_ / (name + ".ppm");
    tool_output(display_, "import -window root -depth 8 " + p.string());
    auto img = read_ppm(p);
    EXPECT_TRUE(img.has_value()) << "no screenshot " << p;
    return img ? *img : Image{};
  }
  // The window has the keyboard focus from its start (there is no window manager to move it).
  void key(const std::string& keys) const { tool_output(display_, "xdotool key --clearmodifiers " + keys); }
  // The pointer is moved first and given a moment, so that the view has seen it before the
  // button goes down. (xdotool's --sync would wait forever for a move to where the pointer is.)
  void click(int x, int y) const {
    tool_output(display_, "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y));
    std::this_thread::sleep_for(200ms);
    tool_output(display_, "xdotool click 1");
  }
  // A left-button drag in steps, so that the program sees the way and not only its ends.
  void drag(int x0, int y0, int x1, int y1) const {
    tool_output(display_, "xdotool mousemove " + std::to_string(x0) + " " + std::to_string(y0));
    std::this_thread::sleep_for(200ms);
    tool_output(display_, "xdotool mousedown 1");
    for (int i = 1; i <= 8; ++i) {
      tool_output(display_, "xdotool mousemove " + std::to_string(x0 + (x1 - x0) * i / 8) + " " +
                                std::to_string(y0 + (y1 - y0) * i / 8));
      std::this_thread::sleep_for(50ms);
    }
    std::this_thread::sleep_for(200ms);
    tool_output(display_, "xdotool mouseup 1");
  }
  // Moves the pointer onto the view's empty lower right, where it shows no tooltip, and lets the
  // program draw.
  void rest_pointer() const {
    tool_output(display_, "xdotool mousemove 880 700");
    settle();
  }
  // On the example as it opened: clicks the arm where it is lit and deletes what the click
  // selected, so that the title turns dirty.
  void delete_the_clicked_link() {
    ASSERT_EQ(title_after_waiting_for(CLEAN_TITLE), CLEAN_TITLE);
    settle();
    const LitPixels lit = lit_pixels(shot("opened"));
    ASSERT_GT(lit.count, 0u) << "no arm to click";
    click(lit.x, lit.y);
    settle();
    key("Delete");
    ASSERT_EQ(title_after_waiting_for(DIRTY_TITLE), DIRTY_TITLE);
  }
  void request_close() const {
    ASSERT_TRUE(send_close_request(display_, std::stoul(window_))) << "cannot send WM_DELETE_WINDOW";
  }
  // Lets the program draw what the last input changed.
  static void settle() { std::this_thread::sleep_for(700ms); }

  // What a window manager does for a chord of its own (Alt+F4, Alt+Tab): the modifier (xdotool's
  // name) goes down in the window, another client grabs the keyboard, the modifier is let go
  // while that client has it, and the grab ends. The window sees the modifier go down and never
  // come up; `while_grabbed` runs in the grab.
  void modifier_let_go_in_a_grab(const std::string& modifier, const std::function<void()>& while_grabbed = {}) const {
    tool_output(display_, "xdotool keydown " + modifier);
    settle();
    KeyboardGrab grab;
    ASSERT_TRUE(grab.take(display_)) << "cannot grab the keyboard";
    if (while_grabbed) while_grabbed();
    tool_output(display_, "xdotool keyup " + modifier);
    std::this_thread::sleep_for(200ms);
    grab.release();
    settle();
  }

  // The status line as the program holds it, read through Debug › Copy state (JSON); none when
  // the clipboard holds no such text.
  std::optional<std::string> status_line() {
    click(DEBUG_MENU_X, MENU_Y);
    settle();
    click(COPY_STATE_X, COPY_STATE_Y);
    settle();
    const std::optional<std::string> json = read_clipboard(display_, 5s);
    if (!json) return std::nullopt;
    const std::string key = "\"status\": \"";
    const size_t at = json->find(key);
    if (at == std::string::npos) return std::nullopt;
    std::string text;
    for (size_t i = at + key.size(); i < json->size() && (*json)[i] != '"'; ++i) {
      if ((*json)[i] == '\\' && i + 1 < json->size()) ++i;  // the paths here need no other escape
      text += (*json)[i];
    }
    return text;
  }

  TempDir scratch_;
  const fs::path dir_ = scratch_.path();
  std::string screen_ = Xvfb::SCREEN;
  std::string display_;
  Xvfb xvfb_;
  Child app_;
  std::string window_;
};

TEST_F(WindowTest, OpensTheExampleWithTimingLinesAndClosesCleanlyWithoutAsking) {
  launch();
  EXPECT_EQ(tool_output(display_, "xdotool search --onlyvisible --classname '^palvex$'"), window_)
      << "the X11 instance name is palvex too";
  const std::string e = err();
  EXPECT_TRUE(std::regex_search(
      e, std::regex("(^|\n)startup: app created after [0-9]+ ms \\(the window and the GPU device were created "
                    "before\\)\n")))
      << e;
  EXPECT_TRUE(std::regex_search(e, std::regex("(^|\n)startup: first frame after [0-9]+ ms\n"))) << e;
  EXPECT_LT(e.find("startup: app created"), e.find("startup: first frame")) << e;
  EXPECT_TRUE(fs::exists(dir_ / "tmp" / "palvex-example-arm" / "arm.palvex"));

  // Idle: once the first frames are drawn, no frames come without input and the process sleeps
  // (a drawing loop would take about 150 ticks in 1.5 s). On a loaded machine the first frames
  // take a while, so wait until a half second passes without CPU time, up to ten seconds.
  std::optional<long> settled = cpu_ticks(app_.pid());
  for (int i = 0; i < 20; ++i) {
    std::this_thread::sleep_for(500ms);
    const auto now = cpu_ticks(app_.pid());
    if (now && settled && *now == *settled) break;
    settled = now;
  }
  const auto busy_before = cpu_ticks(app_.pid());
  std::this_thread::sleep_for(1500ms);
  const auto busy_after = cpu_ticks(app_.pid());
  ASSERT_TRUE(busy_before && busy_after);
  EXPECT_LT(*busy_after - *busy_before, 15) << "clock ticks of CPU time in 1.5 s without input";
  // GTK is opened by the first file dialog; the start-up maps none of its libraries.
  EXPECT_EQ(file_text("/proc/" + std::to_string(app_.pid()) + "/maps").find("libgtk-3"), std::string::npos)
      << "GTK was loaded before any dialog";

  // A clean document lets the close go ahead at once.
  request_close();
  EXPECT_EQ(app_.wait_exit(15s), std::optional<int>(0)) << err();
  EXPECT_TRUE(fs::exists(dir_ / "config" / "palvex" / "imgui.ini")) << "Dear ImGui's layout is kept in the config dir";
  EXPECT_TRUE(fs::is_empty(dir_ / "work")) << "nothing is written into the working directory";
  EXPECT_THAT(file_text(dir_ / "config" / "palvex" / "settings"), ::testing::HasSubstr("palvex.import_scale=0.001"))
      << "the settings are saved on close";
}

TEST_F(WindowTest, TheArmIsDrawnLitAndEditsShowInTheTitle) {
  launch();
  EXPECT_EQ(title_after_waiting_for(CLEAN_TITLE), CLEAN_TITLE);

  settle();
  const LitPixels lit = lit_pixels(shot("opened"));
  EXPECT_GT(lit.count, 2000u) << "the arm covers a good part of the view";
  EXPECT_GE(lit.shades, 6u) << "the arm's faces are shaded by their directions, not drawn in one flat colour";

  ASSERT_GT(lit.count, 0u);
  click(lit.x, lit.y);
  settle();
  EXPECT_TRUE(app_.running()) << "a click on the arm selects it; stderr: " << err();
  EXPECT_EQ(title(), CLEAN_TITLE) << "selecting is no edit";

  key("Delete");
  EXPECT_EQ(title_after_waiting_for(DIRTY_TITLE), DIRTY_TITLE) << "Delete removed the selected link";
  key("ctrl+z");
  EXPECT_EQ(title_after_waiting_for(CLEAN_TITLE), CLEAN_TITLE) << "undo returns to the saved document";
  key("ctrl+shift+z");
  EXPECT_EQ(title_after_waiting_for(DIRTY_TITLE), DIRTY_TITLE) << "Ctrl+Shift+Z redoes";
  key("ctrl+z");
  ASSERT_EQ(title_after_waiting_for(CLEAN_TITLE), CLEAN_TITLE);

  // The wheel over the view zooms in: the whole arm again, drawn larger.
  settle();
  const LitPixels before_zoom = lit_pixels(shot("before-zoom"));
  tool_output(display_, "xdotool mousemove 580 400 click --repeat 3 --delay 60 4");
  settle();
  const LitPixels zoomed = lit_pixels(shot("zoomed"));
  EXPECT_GT(double(zoomed.count), 1.2 * double(before_zoom.count)) << "wheel events reach the viewport";
  EXPECT_TRUE(app_.running());
}

TEST_F(WindowTest, ClosingWithUnsavedChangesAsksAndDontSaveQuits) {
  launch();
  ASSERT_NO_FATAL_FAILURE(delete_the_clicked_link());
  settle();
  const Image dirty = shot("dirty");

  request_close();
  settle();
  EXPECT_TRUE(app_.running()) << "a dirty document is not closed at once";
  EXPECT_EQ(title(), DIRTY_TITLE);
  const Image prompt = shot("prompt");
  EXPECT_LT(mean_brightness(prompt), mean_brightness(dirty)) << "the prompt's backdrop darkens the window";

  const auto buttons = button_centres(prompt);
  ASSERT_EQ(buttons.size(), 3u) << "Save, Don't save and Cancel";
  const std::string document = file_text(dir_ / "tmp" / "palvex-example-arm" / "arm.palvex");
  click(buttons[1].first, buttons[1].second);
  EXPECT_EQ(app_.wait_exit(15s), std::optional<int>(0)) << "Don't save quits; stderr: " << err();
  EXPECT_EQ(file_text(dir_ / "tmp" / "palvex-example-arm" / "arm.palvex"), document) << "and saves nothing";
}


// After a chord that another client took, Ctrl+S saves: the keys and clicks that follow carry the
// modifiers really down, and Alt, which they show up, is let go. Alt pressed again still counts:
// Ctrl+Alt+Z is no shortcut, and Ctrl+Z is one once Alt is up again.
TEST_F(WindowTest, CtrlSSavesAfterAltWasLetGoWhileAnotherClientHadTheKeyboard) {
  launch();
  ASSERT_NO_FATAL_FAILURE(delete_the_clicked_link());
  const fs::path doc = dir_ / "tmp" / "palvex-example-arm" / "arm.palvex";
  const std::string before = file_text(doc);
  ASSERT_NO_FATAL_FAILURE(modifier_let_go_in_a_grab("alt"));

  key("ctrl+s");
  EXPECT_EQ(title_after_waiting_for(CLEAN_TITLE), CLEAN_TITLE) << "Ctrl+S saved";
  EXPECT_TRUE(file_text(doc) != before) << "the file is written";

  tool_output(display_, "xdotool keydown alt key ctrl+z keyup alt");
  settle();
  EXPECT_EQ(title(), CLEAN_TITLE) << "Ctrl+Alt+Z undid the deletion";
  key("ctrl+z");
  EXPECT_EQ(title_after_waiting_for(DIRTY_TITLE), DIRTY_TITLE) << "Ctrl+Z undoes with Alt up";
}

// Alt+F4 as a window manager takes it: the close request comes while the keyboard is grabbed and
// Alt is let go there. Cancel in the prompt keeps the document open, and Ctrl+S saves it.
TEST_F(WindowTest, CtrlSSavesAfterTheCloseRequestOfAChordIsCancelled) {
  launch();
  ASSERT_NO_FATAL_FAILURE(delete_the_clicked_link());
  const fs::path doc = dir_ / "tmp" / "palvex-example-arm" / "arm.palvex";
  const std::string before = file_text(doc);
  ASSERT_NO_FATAL_FAILURE(modifier_let_go_in_a_grab("alt", [&] {
    request_close();
    settle();
  }));

  const auto buttons = button_centres(shot("prompt"));
  ASSERT_EQ(buttons.size(), 3u) << "Save, Don't save and Cancel";
  click(buttons[2].first, buttons[2].second);
  settle();
  ASSERT_TRUE(app_.running()) << "Cancel keeps the window; stderr: " << err();
  ASSERT_EQ(title(), DIRTY_TITLE);
  EXPECT_TRUE(file_text(doc) == before) << "Cancel saves nothing";

  key("ctrl+s");
  EXPECT_EQ(title_after_waiting_for(CLEAN_TITLE), CLEAN_TITLE) << "Ctrl+S saved";
  EXPECT_TRUE(file_text(doc) != before) << "the file is written";
}


// Every regular file under `dir` by its path relative to it, with its bytes.
std::map<std::string, std::string> files_under(const fs::path& dir) {
  std::map<std::string, std::string> files;
  if (!fs::is_directory(dir)) return files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) files[fs::relative(e.path(), dir).string()] = file_text(e.path());
  }
  return files;
}

TEST_F(WindowTest, FileExportWritesWhatTheHeadlessExportWrites) {
  launch();
  ASSERT_EQ(title_after_waiting_for(CLEAN_TITLE), CLEAN_TITLE);
  settle();
  const Image before = shot("before-export");
  click(FILE_MENU_X, MENU_Y);
  settle();
  shot("file-menu");
  click(EXPORT_ITEM_X, EXPORT_ITEM_Y);
  settle();
  const Image dialog = shot("export-dialog");
  EXPECT_LT(mean_brightness(dialog), mean_brightness(before)) << "the export window's backdrop darkens the window";
  // Export is drawn enabled (not faded) only when the preview is ready.
  const auto buttons = button_centres(dialog);
  ASSERT_EQ(buttons.size(), 2u) << "Export, enabled, and Cancel";

  const fs::path example = dir_ / "tmp" / "palvex-example-arm";
  click(buttons[0].first, buttons[0].second);
  const fs::path out = example / "arm_export";
  ASSERT_TRUE(wait_until([&] { return fs::exists(out / "arm.urdf"); }, 10s)) << "no export; stderr: " << err();
  settle();
  EXPECT_GT(mean_brightness(shot("exported")), mean_brightness(dialog)) << "the window closed after the export";

  const fs::path headless = dir_ / "headless";
  Child run;
  ASSERT_TRUE(run.start({PALVEX_BINARY, "--export", "both", "--out", headless.string(), (example / "arm.palvex").string()},
                        {{"TMPDIR", (dir_ / "tmp").string()}}, dir_ / "work", dir_ / "headless.txt"));
  ASSERT_EQ(run.wait_exit(30s), std::optional<int>(0)) << file_text(dir_ / "headless.txt");
  const auto from_window = files_under(out);
  const auto from_headless = files_under(headless);
  EXPECT_GE(from_window.size(), 3u);
  ASSERT_EQ(from_window.size(), from_headless.size());
  for (const auto& [name, bytes] : from_headless) {
    ASSERT_TRUE(from_window.contains(name)) << name;
    EXPECT_TRUE(from_window.at(name) == bytes) << name << " differs";
  }
}

// Ctrl+S on a document the user made read-only: the file stays as it was, the edit stays
// unsaved in the title, and the status line names the file and the system's refusal.
TEST_F(WindowTest, SavingAReadOnlyDocumentKeepsTheFileAndTheEdits) {
  launch();
  ASSERT_NO_FATAL_FAILURE(delete_the_clicked_link());
  const fs::path doc = dir_ / "tmp" / "palvex-example-arm" / "arm.palvex";
  const std::string before = file_text(doc);
  ASSERT_EQ(::chmod(doc.c_str(), 0444), 0);
  key("ctrl+s");
  settle();
  EXPECT_TRUE(app_.running()) << err();
  EXPECT_EQ(title(), DIRTY_TITLE) << "the edit is still unsaved";
  EXPECT_EQ(file_text(doc), before);
  EXPECT_EQ(status_line(), doc.string() + ": Permission denied (os error 13)");
  struct stat st {};
  ASSERT_EQ(::stat(doc.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
}

// A URDF file opened in the window and exported as URDF into its own folder: the export is
// refused on the status line, as the headless export refuses it, and the file keeps its bytes.
TEST_F(WindowTest, ExportingAnImportedUrdfIntoItsFolderLeavesTheFileAlone) {
  launch();
  ASSERT_EQ(title_after_waiting_for(CLEAN_TITLE), CLEAN_TITLE);
  settle();
  // File › Export… proposes arm_export beside the example; the proposal stays for the program's
  // run, so the URDF file put there is exported into its own folder.
  click(FILE_MENU_X, MENU_Y);
  settle();
  click(EXPORT_ITEM_X, EXPORT_ITEM_Y);
  settle();
  key("Escape");
  settle();
  const fs::path folder = dir_ / "tmp" / "palvex-example-arm" / "arm_export";
  fs::create_directories(folder);
  const fs::path urdf = folder / "arm.urdf";
  const std::string text = "<?xml version=\"1.0\"?>\n<!-- written by hand -->\n<robot name=\"arm\">\n"
                           "  <link name=\"base\"/>\n</robot>\n";
  {
    std::ofstream(urdf, std::ios::binary) << text;
  }
  // Ctrl+O on the clean document asks for a file at once. Without a window manager the
  // chooser gets the keyboard only when given it; it takes a typed path.
  key("ctrl+o");
  std::string chooser;
  wait_until(
      [&] {
        for (const std::string& w : lines(tool_output(display_, "xdotool search --onlyvisible --name '^palvex$'"))) {
          if (w != window_) chooser = w;
        }
        return !chooser.empty();
      },
      10s);
  ASSERT_FALSE(chooser.empty()) << "no file chooser; stderr: " << err();
  std::this_thread::sleep_for(500ms);
  tool_output(display_, "xdotool windowfocus --sync " + chooser);
  // Ctrl+L opens the chooser's location field first: a path typed at once would lose the
  // characters typed while the field appears.
  tool_output(display_, "xdotool key ctrl+l");
  std::this_thread::sleep_for(700ms);
  tool_output(display_, "xdotool type --delay 10 '" + urdf.string() + "'");
  std::this_thread::sleep_for(500ms);
  shot("chooser");
  tool_output(display_, "xdotool key Return");
  ASSERT_EQ(title_after_waiting_for("untitled \u2014 palvex"), "untitled \u2014 palvex") << err();
  tool_output(display_, "xdotool windowfocus --sync " + window_);
  settle();
  const Image before = shot("imported");

  click(FILE_MENU_X, MENU_Y);
  settle();
  click(EXPORT_ITEM_X, EXPORT_ITEM_Y);
  settle();
  const Image dialog = shot("export-dialog");
  const auto buttons = button_centres(dialog);
  ASSERT_EQ(buttons.size(), 2u) << "Export, enabled, and Cancel";
  click(buttons[0].first, buttons[0].second);
  settle();
  EXPECT_LT(mean_brightness(shot("refused")), mean_brightness(before)) << "the export window stays open";
  key("Escape");
  settle();
  EXPECT_TRUE(app_.running()) << err();
  EXPECT_EQ(file_text(urdf), text);
  EXPECT_FALSE(fs::exists(folder / "meshes")) << "nothing was written";
  EXPECT_EQ(status_line(), urdf.string() + ": is the input file " + urdf.string() +
                               " that the export reads; an export does not replace its own input");
}

// A left drag that starts on the view's background and ends on the arm is no click: it selects
// nothing (Delete then removes nothing), while a click there does.
TEST_F(WindowTest, ADragOntoTheArmSelectsNothing) {
  launch();
  ASSERT_EQ(title_after_waiting_for(CLEAN_TITLE), CLEAN_TITLE);
  settle();
  const Image opened = shot("opened");
  const LitPixels lit = lit_pixels(opened);
  ASSERT_GT(lit.count, 0u) << "no arm to drag onto";
  const int bx = VIEW_X0 + 20, by = VIEW_Y1 - 20;
  ASSERT_LT(std::max({opened.at(bx, by)[0], opened.at(bx, by)[1], opened.at(bx, by)[2]}), BRIGHT) << "background";
  drag(bx, by, lit.x, lit.y);
  settle();
  key("Delete");
  settle();
  EXPECT_EQ(title(), CLEAN_TITLE) << "the drag selected something that Delete removed";
  click(lit.x, lit.y);
  settle();
  key("Delete");
  EXPECT_EQ(title_after_waiting_for(DIRTY_TITLE), DIRTY_TITLE) << "a click on the arm selects it";
}

// Where the Window menu, its items and the view's tool strip are drawn at the UI font size.
constexpr int WINDOW_MENU_X = 164, WINDOW_MENU_Y = 10;
constexpr int JOINTS_ITEM_X = 180, JOINTS_ITEM_Y = 40;
constexpr int MATERIALS_ITEM_X = 190, MATERIALS_ITEM_Y = 64;
constexpr int SELECT_BUTTON_X = 276, MOVE_BUTTON_X = 329, TOOL_BUTTON_Y = 43;

// The selected tool's button is drawn in Dear ImGui's blue header colour, the others on the
// strip's dark fill: pixels of a button's face that are clearly bluer than red.
size_t blue_pixels(const Image& img, int centre_x) {
  size_t n = 0;
  for (int y = TOOL_BUTTON_Y - 6; y <= TOOL_BUTTON_Y + 6; ++y) {
    for (int x = centre_x - 20; x <= centre_x + 20; ++x) {
      const auto c = img.at(x, y);
      n += c[2] - c[0] > 30 ? 1 : 0;
    }
  }
  return n;
}
bool shows_selected(const Image& img, int button_x, int other_x) {
  return blue_pixels(img, button_x) > 200 && blue_pixels(img, other_x) < 50;
}

// A document whose joint has limits far beyond what a slider takes opens the Joints window;
// posing the arm there while the Move tool is active returns to Select; the Materials window
// opens clear of the tool strip and of the Joints window and takes new rows.
TEST_F(WindowTest, TheJointsAndMaterialsWindowsOnHugeLimits) {
  const auto example = write_example(dir_ / "doc");
  ASSERT_TRUE(example.ok()) << example.error();
  auto loaded = load_document(example.value());
  ASSERT_TRUE(loaded.ok());
  Robot robot = std::move(loaded.value().robot);
  for (auto& [id, joint] : robot.joints) {
    if (joint.name == "fore_joint") {
      joint.kind = JointKind::Prismatic;
      joint.limits = Limits{-1e308, 1e308, 5, 3};
    }
  }
  const fs::path huge = example.value().parent_path() / "huge.palvex";
  ASSERT_TRUE(save_document_file(robot, huge).ok());
  const std::string clean = "huge.palvex \u2014 palvex";
  launch({huge.string()});
  ASSERT_EQ(title_after_waiting_for(clean), clean);
  settle();

  click(WINDOW_MENU_X, WINDOW_MENU_Y);
  settle();
  click(JOINTS_ITEM_X, JOINTS_ITEM_Y);
  rest_pointer();
  ASSERT_TRUE(app_.running()) << "Window > Joints on huge limits; stderr: " << err();
  EXPECT_TRUE(shows_selected(shot("joints"), SELECT_BUTTON_X, MOVE_BUTTON_X));

  click(MOVE_BUTTON_X, TOOL_BUTTON_Y);
  rest_pointer();
  ASSERT_TRUE(shows_selected(shot("move"), MOVE_BUTTON_X, SELECT_BUTTON_X)) << "the Move tool is chosen";
  // The Joints window's first slider (shoulder_joint), dragged to the right. The window opens
  // below the tool strip, whose columns it shares beside the properties panel.
  drag(740, 107, 790, 107);
  rest_pointer();
  EXPECT_TRUE(shows_selected(shot("posed"), SELECT_BUTTON_X, MOVE_BUTTON_X)) << "posing returns to Select";
  EXPECT_EQ(title(), clean) << "joint values are no edit";

  click(WINDOW_MENU_X, WINDOW_MENU_Y);
  settle();
  click(MATERIALS_ITEM_X, MATERIALS_ITEM_Y);
  rest_pointer();
  shot("materials");
  EXPECT_TRUE(app_.running()) << err();
}

// How many pixels of the box from (x0, y0) to (x1, y1) differ between two screenshots.
size_t changed_pixels(const Image& a, const Image& b, int x0, int y0, int x1, int y1) {
  size_t n = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) n += a.at(x, y) != b.at(x, y) ? 1 : 0;
  }
  return n;
}

// A click after a chord carries the modifiers too. Ctrl, let go while another client had the
// keyboard, is let go by the press of the mouse button before the click counts: the drag on a
// joint's slider poses the arm, where a Ctrl+click would open the slider for typing.
TEST_F(WindowTest, ADragAfterCtrlWasLetGoInAGrabIsNoCtrlClick) {
  launch();
  ASSERT_EQ(title_after_waiting_for(CLEAN_TITLE), CLEAN_TITLE);
  settle();
  click(WINDOW_MENU_X, WINDOW_MENU_Y);
  settle();
  click(JOINTS_ITEM_X, JOINTS_ITEM_Y);
  rest_pointer();
  const Image before = shot("joints");
  ASSERT_NO_FATAL_FAILURE(modifier_let_go_in_a_grab("ctrl"));
  // The Joints window's first slider (shoulder_joint); no key goes down between the grab and it.
  drag(740, 107, 790, 107);
  rest_pointer();
  // The arm, left of and below the Joints window.
  EXPECT_GT(changed_pixels(before, shot("posed"), VIEW_X0, 250, 600, VIEW_Y1), 500u) << "the drag posed the arm";
  EXPECT_TRUE(app_.running()) << err();
}

// Whether the Debug menu is drawn open: its first item's row covers the view below the title.
bool debug_menu_open(const Image& closed, const Image& now) {
  return changed_pixels(closed, now, COPY_STATE_X - 20, COPY_STATE_Y - 6, COPY_STATE_X + 60, COPY_STATE_Y + 6) > 200;
}
bool file_menu_open(const Image& closed, const Image& now) {
  return changed_pixels(closed, now, EXPORT_ITEM_X - 20, EXPORT_ITEM_Y - 6, EXPORT_ITEM_X + 40, EXPORT_ITEM_Y + 6) > 150;
}

// A menu closed by Escape leaves the menu bar as a click would: the next click on a menu title
// opens that menu, whether it is another one or the same.
TEST_F(WindowTest, OneClickOpensAMenuAfterEscapeClosedTheLastOne) {
  launch();
  ASSERT_EQ(title_after_waiting_for(CLEAN_TITLE), CLEAN_TITLE);
  rest_pointer();
  const Image closed = shot("menus-closed");

  // Closed by a click on its title, as a reference.
  click(FILE_MENU_X, MENU_Y);
  settle();
  ASSERT_TRUE(file_menu_open(closed, shot("file-open"))) << "a click opens File";
  click(FILE_MENU_X, MENU_Y);
  rest_pointer();
  ASSERT_FALSE(file_menu_open(closed, shot("file-clicked-shut")));
  click(DEBUG_MENU_X, MENU_Y);
  settle();
  EXPECT_TRUE(debug_menu_open(closed, shot("debug-after-click"))) << "one click opens Debug after a click closed File";
  click(DEBUG_MENU_X, MENU_Y);
  rest_pointer();
  ASSERT_FALSE(debug_menu_open(closed, shot("debug-clicked-shut")));

  // Closed by Escape.
  for (const bool same : {false, true}) {
    SCOPED_TRACE(same ? "the same menu again" : "another menu");
    click(FILE_MENU_X, MENU_Y);
    settle();
    ASSERT_TRUE(file_menu_open(closed, shot("file-open-again")));
    key("Escape");
    rest_pointer();
    const Image after_escape = shot("file-escaped");
    ASSERT_FALSE(file_menu_open(closed, after_escape)) << "Escape closes File";
    if (same) {
      click(FILE_MENU_X, MENU_Y);
      settle();
      EXPECT_TRUE(file_menu_open(closed, shot("file-after-escape"))) << "one click opens File again";
    } else {
      click(DEBUG_MENU_X, MENU_Y);
      settle();
      EXPECT_TRUE(debug_menu_open(closed, shot("debug-after-escape"))) << "one click opens Debug";
    }
    key("Escape");
    rest_pointer();
  }
  EXPECT_TRUE(app_.running()) << err();
}

// A document whose links hang in one chain, 100,000 deep: it opens and draws, and its debug
// state (some 15 MB of text) is too large for the X clipboard, which would end the program if
// it were handed over; the window stays up with the document as it was.
TEST_F(WindowTest, AHundredThousandDeepChainOpensAndItsStateIsNotCopied) {
  const Robot robot = deep_chain(100'000);
  const fs::path document = dir_ / "deep.palvex";
  ASSERT_TRUE(save_document_file(robot, document).ok());
  const std::string saved = file_text(document);
  // The document is read before the first frame: about 2 s in the release build, but over 20 s in
  // the unoptimised sanitizer build, and more when other tests share the cores.
  launch({document.string()}, 180s);
  const std::string clean = "deep.palvex \u2014 palvex";
  ASSERT_EQ(title_after_waiting_for(clean), clean);
  settle();
  // The tree panel shows rows: light text on the panel's dark background.
  const Image opened = shot("deep-opened");
  size_t text_pixels = 0;
  for (int y = 60; y < 600; ++y) {
    for (int x = 0; x < 230; ++x) text_pixels += opened.at(x, y)[0] > 150 ? 1 : 0;
  }
  EXPECT_GT(text_pixels, 500u) << "the tree's rows are drawn";

  // Each frame of this document takes a while: the pointer rests and the frames come after.
  const auto slow_click = [&](int x, int y) {
    tool_output(display_, "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y));
    std::this_thread::sleep_for(1s);
    tool_output(display_, "xdotool click 1");
    std::this_thread::sleep_for(2s);
  };
  slow_click(DEBUG_MENU_X, MENU_Y);
  const Image menu = shot("debug-menu");
  slow_click(COPY_STATE_X, COPY_STATE_Y);
  const Image after = shot("state-not-copied");
  // A paste asks the clipboard's owner for its text: were the state on the clipboard, handing it
  // over would end the program.
  (void)read_clipboard(display_, 5s);
  EXPECT_TRUE(app_.running()) << err();
  EXPECT_NE(menu.at(COPY_STATE_X, COPY_STATE_Y), after.at(COPY_STATE_X, COPY_STATE_Y))
      << "the click closed the menu";
  EXPECT_EQ(title(), clean) << "nothing changed";
  request_close();
  EXPECT_EQ(app_.wait_exit(30s), std::optional<int>(0)) << err();
  EXPECT_EQ(file_text(document), saved);
}

// The window at the screen's top left, sized `width` × `height`, in Dear ImGui's dark style.
struct WindowBox {
  int width = 0, height = 0;
};
constexpr std::array<int, 3> MENU_BAR_FILL{36, 36, 36};
constexpr std::array<int, 3> WINDOW_BORDER{63, 63, 72};
constexpr int TEXT_BRIGHT = 150;

// The rows of the window where most of its width is the menu bar's fill.
std::vector<int> menu_bar_rows(const Image& img, WindowBox w) {
  std::vector<int> rows;
  for (int y = 0; y < std::min(w.height, img.height); ++y) {
    int n = 0;
    for (int x = 0; x < std::min(w.width, img.width); ++x) n += img.at(x, y) == MENU_BAR_FILL ? 1 : 0;
    if (n * 10 >= w.width * 6) rows.push_back(y);
  }
  return rows;
}

size_t text_pixels(const Image& img, int x0, int y0, int x1, int y1) {
  size_t n = 0;
  for (int y = std::max(y0, 0); y < std::min(y1, img.height); ++y) {
    for (int x = std::max(x0, 0); x < std::min(x1, img.width); ++x) {
      const auto c = img.at(x, y);
      n += std::max({c[0], c[1], c[2]}) >= TEXT_BRIGHT ? 1 : 0;
    }
  }
  return n;
}

// What is wrong with the picture of the window sized `w`, or nothing: one menu bar, at the top,
// with the menus' names; the status bar's text in the last rows above its bottom border, which
// is the window's last row; the screen's black beyond the window's right and bottom edges.
std::string picture_fault(const Image& img, WindowBox w) {
  if (img.width <= w.width || img.height <= w.height) return "the screenshot is no larger than the window";
  const std::vector<int> menu = menu_bar_rows(img, w);
  if (menu.empty() || menu.front() != 0 || menu.back() > 30 || menu.back() - menu.front() + 1 != int(menu.size())) {
    return "the menu bar is not one band of rows at the top (" + std::to_string(menu.size()) + " rows from " +
           std::to_string(menu.empty() ? -1 : menu.front()) + " to " + std::to_string(menu.empty() ? -1 : menu.back()) +
           ")";
  }
  if (text_pixels(img, 0, 0, 200, menu.back()) < 40) return "no menu names in the menu bar";
  int border = 0;
  for (int x = 0; x < w.width; ++x) border += img.at(x, w.height - 1) == WINDOW_BORDER ? 1 : 0;
  if (border * 10 < w.width * 9) return "the window's last row is not the status bar's bottom border";
  if (text_pixels(img, 0, w.height - 30, 100, w.height - 6) < 20) return "no status text above the bottom border";
  for (int y = 0; y < w.height; y += 7) {
    if (img.at(w.width, y) != std::array<int, 3>{0, 0, 0}) return "the picture reaches past the window's right edge";
  }
  for (int x = 0; x < w.width; x += 7) {
    if (img.at(x, w.height) != std::array<int, 3>{0, 0, 0}) return "the picture reaches past the window's bottom";
  }
  return {};
}

// Where the File menu's items are drawn below it when it is open.
constexpr int FILE_ITEMS_X0 = 0, FILE_ITEMS_Y0 = 24, FILE_ITEMS_X1 = 160, FILE_ITEMS_Y1 = 200;

// On a screen larger than the window, whose size the test changes without a window manager.
class LargeScreenWindowTest : public WindowTest {
 protected:
  LargeScreenWindowTest() { screen_ = "1920x1200"; }

  // Away from the window, where the pointer hovers nothing.
  void pointer_off_the_window() const { tool_output(display_, "xdotool mousemove 1910 1190"); }

  // After `step`, once the window has size `w`: the program runs, draws its picture at that size
  // and takes a click on File where it is drawn; a click beside the menu closes it again.
  void expect_whole_window(const std::string& step, WindowBox w) {
    SCOPED_TRACE(step);
    const std::string size = std::to_string(w.width) + "x" + std::to_string(w.height);
    ASSERT_TRUE(wait_until(
        [&] {
          return tool_output(display_, "xdotool getwindowgeometry " + window_).find("Geometry: " + size) !=
                     std::string::npos ||
                 !app_.running();
        },
        10s));
    pointer_off_the_window();
    // The picture comes with the frames after the change, slowly on a loaded machine.
    settle();
    Image img;
    std::string fault;
    wait_until([&] { return (fault = picture_fault(img = shot(step), w)).empty() || !app_.running(); }, 10s);
    ASSERT_TRUE(app_.running()) << "the program ended; stderr: " << err();
    ASSERT_EQ(fault, "") << "in " << step << ".ppm";

    const int menu_y = menu_bar_rows(img, w).back() / 2;
    click(FILE_MENU_X, menu_y);
    pointer_off_the_window();
    settle();
    const Image open = shot(step + "-file-menu");
    EXPECT_GT(changed_pixels(img, open, FILE_ITEMS_X0, FILE_ITEMS_Y0, FILE_ITEMS_X1, FILE_ITEMS_Y1), 3000u)
        << "a click on File where it is drawn opens the menu (" << step << "-file-menu.ppm)";
    // A click beside the menu, on the status bar's empty middle, closes it.
    click(w.width / 2, w.height - 15);
    pointer_off_the_window();
    settle();
    const Image closed = shot(step + "-closed");
    EXPECT_LT(changed_pixels(img, closed, FILE_ITEMS_X0, FILE_ITEMS_Y0, FILE_ITEMS_X1, FILE_ITEMS_Y1), 300u)
        << "a click beside the menu closes it (" << step << "-closed.ppm)";
    ASSERT_TRUE(app_.running()) << err();
  }

  void resize(WindowBox w) const {
    tool_output(display_,
                "xdotool windowsize " + window_ + " " + std::to_string(w.width) + " " + std::to_string(w.height));
  }
  // Resizes the window and waits up to 10 s until X reports the new size; false when it does not.
  bool resize_and_wait(WindowBox w) const {
    resize(w);
    const std::string size = "Geometry: " + std::to_string(w.width) + "x" + std::to_string(w.height);
    return wait_until(
        [&] { return tool_output(display_, "xdotool getwindowgeometry " + window_).find(size) != std::string::npos; },
        10s);
  }
};

// Larger, smaller, larger than before and back: after each change the window draws its whole
// picture at the new size where the pointer finds it; so after the window is unmapped and mapped
// again, and after a burst of changes that come faster than frames.
TEST_F(LargeScreenWindowTest, TheWindowDrawsItsPictureAtEachNewSizeAndAfterItIsMappedAgain) {
  launch();
  ASSERT_EQ(title_after_waiting_for(CLEAN_TITLE), CLEAN_TITLE);
  ASSERT_NO_FATAL_FAILURE(expect_whole_window("opened", {1280, 800}));
  for (const WindowBox w : {WindowBox{1400, 1000}, WindowBox{1000, 700}, WindowBox{1700, 1150}, WindowBox{1280, 800}}) {
    resize(w);
    ASSERT_NO_FATAL_FAILURE(expect_whole_window(std::to_string(w.width) + "x" + std::to_string(w.height), w));
  }

  tool_output(display_, "xdotool windowunmap --sync " + window_);
  std::this_thread::sleep_for(300ms);
  tool_output(display_, "xdotool windowmap --sync " + window_);
  ASSERT_NO_FATAL_FAILURE(expect_whole_window("mapped-again", {1280, 800}));

  // Sizes one after another with the pointer moving over the window, then the last one.
  std::string burst = "xdotool";
  for (int i = 0; i < 150; ++i) {
    burst += " windowsize " + window_ + " " + std::to_string(700 + i * 37 % 1100) + " " +
             std::to_string(500 + i * 53 % 650) + " mousemove " + std::to_string(100 + i * 29 % 900) + " " +
             std::to_string(100 + i * 17 % 600);
  }
  tool_output(display_, burst);
  resize({1100, 900});
  ASSERT_NO_FATAL_FAILURE(expect_whole_window("after-a-burst", {1100, 900}));
}

// ---- the parts of the window in reach at the sizes laptops and tiled windows give ----

// A box of the screenshot, from its first to its last pixel.
struct PixelBox {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The enabled buttons of a modal as boxes: their runs of button pixels, each joined with the runs
// that overlap it in the rows above, across the rows of the label, whose letters cut the face
// into shorter runs.
std::vector<PixelBox> button_boxes(const Image& img) {
  std::vector<PixelBox> boxes;
  for (int y = 0; y < img.height; ++y) {
    for (const auto& [start, end] : button_runs(img, y)) {
      bool joined = false;
      for (PixelBox& b : boxes) {
        if (b.y1 >= y - 16 && start <= b.x1 && end - 1 >= b.x0) {
          b = {std::min(b.x0, start), b.y0, std::max(b.x1, end - 1), y};
          joined = true;
          break;
        }
      }
      if (!joined) boxes.push_back({start, y, end - 1, y});
    }
  }
  // A button is a face some rows high, not one row of a blue line.
  std::erase_if(boxes, [](const PixelBox& b) { return b.y1 - b.y0 < 8; });
  return boxes;
}

// The faded face of a disabled button over a modal, between `x0` and `x1` on row `y` (above its
// label): pixels of Dear ImGui's button blue at the disabled alpha, for 30 columns or more.
bool faded_button_on(const Image& img, int y, int x0, int x1) {
  int run = 0, longest = 0;
  for (int x = std::max(x0, 0); x < std::min(x1, img.width); ++x) {
    const auto c = img.at(x, y);
    const bool faded = std::abs(c[0] - 27) <= 6 && std::abs(c[1] - 47) <= 6 && std::abs(c[2] - 71) <= 6;
    run = faded ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest >= 30;
}

bool inside(const PixelBox& b, WindowBox w) { return b.x0 >= 0 && b.y0 >= 0 && b.x1 < w.width && b.y1 < w.height; }

// The example in a folder whose path is some 200 characters long, as deep research projects
// have; returns the document.
fs::path example_in_a_deep_folder(const fs::path& base) {
  fs::path folder = base / "research-projects";
  for (int i = 0; folder.string().size() < 190; ++i) folder /= "field-trials-of-prototype-" + std::to_string(i);
  const auto example = write_example(folder);
  EXPECT_TRUE(example.ok()) << example.error();
  return example.ok() ? example.value() : fs::path();
}

// With the proposed export folder 200 characters long, and then with a problem line longer than
// the window: at 1280 × 800, 1024 × 700 and 800 × 600 the export window's "Choose…", "Export"
// and "Cancel" are inside the program's window, and Cancel closes it.
TEST_F(LargeScreenWindowTest, TheExportWindowsButtonsAreInsideTheWindowAtEachSize) {
  const fs::path document = example_in_a_deep_folder(dir_);
  ASSERT_GE((document.parent_path() / "arm_export").string().size(), 200u);
  // A mesh that does not load is a problem that names its path, longer than the window is wide.
  const fs::path broken = document.parent_path() / "broken.palvex";
  {
    std::string text = file_text(document);
    const size_t at = text.find("upper.stl");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, std::string("upper.stl").size(), "missing-upper.stl");
    std::ofstream(broken, std::ios::binary) << text;
  }
  for (const bool with_problem : {false, true}) {
    SCOPED_TRACE(with_problem ? "a problem line" : "a long folder");
    launch({(with_problem ? broken : document).string()});
    for (const WindowBox w : {WindowBox{1280, 800}, WindowBox{1024, 700}, WindowBox{800, 600}}) {
      const std::string step = std::string(with_problem ? "problem-" : "folder-") + std::to_string(w.width);
      SCOPED_TRACE(step);
      ASSERT_TRUE(resize_and_wait(w));
      settle();
      click(FILE_MENU_X, MENU_Y);
      settle();
      click(EXPORT_ITEM_X, EXPORT_ITEM_Y);
      pointer_off_the_window();
      settle();
      const Image dialog = shot(step);
      const std::vector<PixelBox> buttons = button_boxes(dialog);
      std::vector<PixelBox> in_window;
      for (const PixelBox& b : buttons) {
        if (inside(b, w)) in_window.push_back(b);
      }
      // Left to right on their rows: Choose… on the directory's row, then Export and Cancel.
      std::sort(in_window.begin(), in_window.end(),
                [](const PixelBox& a, const PixelBox& b) { return std::tie(a.y0, a.x0) < std::tie(b.y0, b.x0); });
      EXPECT_EQ(buttons.size(), in_window.size()) << "no button beyond the window's edges";
      if (in_window.size() != (with_problem ? 2u : 3u)) {
        ADD_FAILURE() << in_window.size() << " enabled buttons inside the window, not Choose…, "
                      << (with_problem ? "" : "Export, ") << "Cancel (" << step << ".ppm)";
        key("Escape");
        settle();
        continue;
      }
      const PixelBox cancel = in_window.back();
      EXPECT_GT(cancel.y0, in_window.front().y1) << "Cancel below Choose…";
      if (with_problem) {
        EXPECT_TRUE(faded_button_on(dialog, cancel.y0 + 2, 0, cancel.x0))
            << "the disabled Export beside Cancel, inside the window (" << step << ".ppm)";
      }
      click((cancel.x0 + cancel.x1) / 2, (cancel.y0 + cancel.y1) / 2);
      pointer_off_the_window();
      settle();
      EXPECT_GT(mean_brightness(shot(step + "-cancelled")), mean_brightness(dialog)) << "Cancel closed the window";
      ASSERT_TRUE(app_.running()) << err();
    }
    request_close();
    EXPECT_EQ(app_.wait_exit(15s), std::optional<int>(0)) << err();
  }
}

// The columns of the window where a side panel's border runs down its whole height: the tree's
// right edge and the properties panel's left edge.
struct PanelEdges {
  int tree_right = -1, properties_left = -1;
};
PanelEdges panel_edges(const Image& img, WindowBox w) {
  const auto border_column = [&](int x) {
    for (int y = 80; y < w.height - 60; y += 10) {
      if (img.at(x, y) != WINDOW_BORDER) return false;
    }
    return true;
  };
  PanelEdges edges;
  for (int x = 40; x < w.width / 2 && edges.tree_right < 0; ++x) {
    if (border_column(x)) edges.tree_right = x;
  }
  for (int x = w.width - 40; x > edges.tree_right + 1 && edges.properties_left < 0; --x) {
    if (border_column(x)) edges.properties_left = x;
  }
  return edges;
}

// The tool strip's frame on the row of its buttons, from the view's left edge: its left and
// right frame columns, or none.
std::optional<std::pair<int, int>> tool_strip_frame(const Image& img, int from, int to) {
  const auto frame = [&](int x) {
    const auto c = img.at(x, TOOL_BUTTON_Y);
    return std::abs(c[0] - 62) <= 3 && std::abs(c[1] - 63) <= 3 && std::abs(c[2] - 72) <= 3;
  };
  int left = -1, right = -1;
  for (int x = from; x < to; ++x) {
    if (!frame(x)) continue;
    if (left < 0) left = x;
    right = x;
  }
  if (left < 0 || right <= left) return std::nullopt;
  return std::pair{left, right};
}

// Opened at 1280 × 800 and narrowed to 1024 × 700 and 800 × 600: the view keeps 40 % of the width
// and its tool strip whole, each of its five tools taking a click; grown back to 1280 × 800, the
// side panels have their first widths.
TEST_F(LargeScreenWindowTest, TheSidePanelsGiveTheViewItsShareAndComeBack) {
  launch();
  ASSERT_EQ(title_after_waiting_for(CLEAN_TITLE), CLEAN_TITLE);
  pointer_off_the_window();
  settle();
  const WindowBox first_size{1280, 800};
  const Image opened = shot("panels-1280");
  const PanelEdges first = panel_edges(opened, first_size);
  ASSERT_GT(first.tree_right, 0) << "panels-1280.ppm";
  ASSERT_GT(first.properties_left, first.tree_right);
  const auto first_strip = tool_strip_frame(opened, first.tree_right + 1, first.properties_left);
  ASSERT_TRUE(first_strip);
  const int strip_width = first_strip->second - first_strip->first;
  // Where the tools' buttons lie in the strip, from the strip's left frame, as the window opens.
  const int tool_offsets[] = {SELECT_BUTTON_X - first_strip->first, MOVE_BUTTON_X - first_strip->first,
                              strip_width * 46 / 100, strip_width * 70 / 100, strip_width - 25};

  for (const WindowBox w : {WindowBox{1024, 700}, WindowBox{800, 600}, WindowBox{1280, 800}}) {
    const std::string step = "panels-" + std::to_string(w.width) + (w.width == 1280 ? "-again" : "");
    SCOPED_TRACE(step);
    ASSERT_TRUE(resize_and_wait(w));
    pointer_off_the_window();
    settle();
    const Image img = shot(step);
    const PanelEdges edges = panel_edges(img, w);
    ASSERT_GT(edges.tree_right, 0) << step << ".ppm";
    ASSERT_GT(edges.properties_left, edges.tree_right) << step << ".ppm";
    const int view = edges.properties_left - edges.tree_right - 1;
    EXPECT_GE(view, int(0.4 * w.width) - 1) << "the view's share of " << w.width << " (" << step << ".ppm)";
    const auto strip = tool_strip_frame(img, edges.tree_right + 1, edges.properties_left);
    ASSERT_TRUE(strip) << step << ".ppm";
    EXPECT_EQ(strip->second - strip->first, strip_width) << "the tool strip whole (" << step << ".ppm)";
    EXPECT_LT(strip->second, edges.properties_left) << "inside the view";
    // Each tool's button takes a click: it shows selected, and Escape returns to Select.
    const int select_x = strip->first + tool_offsets[0];
    for (size_t t = 1; t < std::size(tool_offsets); ++t) {
      const int x = strip->first + tool_offsets[t];
      click(x, TOOL_BUTTON_Y);
      pointer_off_the_window();
      settle();
      EXPECT_TRUE(shows_selected(shot(step + "-tool-" + std::to_string(t)), x, select_x))
          << "tool " << t << " chosen at " << x;
      key("Escape");
      pointer_off_the_window();
      settle();
    }
    EXPECT_TRUE(shows_selected(shot(step + "-select"), select_x, strip->first + tool_offsets[1]));
    if (w.width == 1280) {
      EXPECT_EQ(edges.tree_right, first.tree_right) << "the tree's first width";
      EXPECT_EQ(edges.properties_left, first.properties_left) << "the properties panel's first width";
    }
  }
}

}  // namespace
}  // namespace palvex
