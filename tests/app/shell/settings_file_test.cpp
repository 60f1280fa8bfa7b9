// The settings file: where it lives, its text, what a damaged file gives and how it is written.
#include "app/shell/settings_file.h"

#include "gpu/recording_device.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace palvex {
namespace {

namespace fs = std::filesystem;
using testing::file_text;
using testing::TempDir;

// Directory iteration order is unspecified, so the names are sorted to let a test compare them
// with a fixed list.
std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Sets XDG_CONFIG_HOME and HOME for one test and puts the old values back afterwards.
class ConfigEnv : public ::testing::Test {
 protected:
  // Copies each value into a string, because the pointer from getenv may stop being valid once the
  // variable is set again. A variable that is unset is recorded as nullopt, which keeps it apart
  // from one set to the empty string.
  void SetUp() override {
    for (const char* name : {"XDG_CONFIG_HOME", "HOME"}) {
      const char* v = std::getenv(name);
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
  }
  // GoogleTest runs this even when an ASSERT ends the test body early, so changed variables do not
  // leak into later tests of the process.
  void TearDown() override {
    for (const auto& [name, value] : saved_) put(name.c_str(), value);
  }
  // nullopt removes the variable, while an empty string leaves it set but empty; the directory
  // cases use both.
  static void put(const char* name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(ConfigEnv, TheDirectoryComesFromAnAbsoluteXdgConfigHomeElseFromHome) {
  struct Case {
    std::optional<std::string> xdg, home;
    std::optional<fs::path> want;
  };
  const Case cases[] = {
      {"/x/config", "/home/u", fs::path("/x/config/palvex")},
      {"relative/config", "/home/u", fs::path("/home/u/.config/palvex")},
      {"", "/home/u", fs::path("/home/u/.config/palvex")},
      {std::nullopt, "/home/u", fs::path("/home/u/.config/palvex")},
      {"/x/config", std::nullopt, fs::path("/x/config/palvex")},
      // Never the working directory: a relative or missing HOME gives no directory at all.
      {std::nullopt, "home/u", std::nullopt},
      {"relative", std::nullopt, std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    put("XDG_CONFIG_HOME", c.xdg);
    put("HOME", c.home);
    const std::string label = c.xdg.value_or("(unset)") + " / " + c.home.value_or("(unset)");
    EXPECT_EQ(config_dir(), c.want) << label;
    // The ini path must come and go with the directory: "/x/config" gives
    // /x/config/palvex/imgui.ini, and no directory gives no path.
    EXPECT_EQ(imgui_ini_path(), c.want ? std::optional(*c.want / "imgui.ini") : std::nullopt) << label;
  }
}

TEST_F(ConfigEnv, TheDefaultStoreSavesIntoANewConfigDirectoryAndReadsItBack) {
  TempDir tmp;
  // Neither "deep" nor "config" exists yet, so the save has to create several levels of
  // directories.
  const fs::path xdg = tmp.path() / "deep" / "config";
  put("XDG_CONFIG_HOME", xdg.string());
  put("HOME", (tmp.path() / "home").string());

  FileSettingsStore first = FileSettingsStore::open_default();
  EXPECT_EQ(first.file(), xdg / "palvex" / "settings");
  EXPECT_TRUE(first.values().empty());
  first.set("palvex.import_scale", "0.01");
  ASSERT_TRUE(first.save().ok());
  // The rename leaves the settings file alone in the directory, no temporary file beside it.
  EXPECT_EQ(entries(xdg / "palvex"), std::vector<std::string>{"settings"});
  // HOME names a directory that was never made; its absence after the save shows that nothing was
  // written there while XDG_CONFIG_HOME was usable.
  EXPECT_FALSE(fs::exists(tmp.path() / "home"));

  FileSettingsStore second = FileSettingsStore::open_default();
  EXPECT_EQ(second.get("palvex.import_scale"), "0.01");
}

TEST_F(ConfigEnv, WithoutAConfigDirectoryTheStoreKeepsKeysForTheRunOnly) {
  put("XDG_CONFIG_HOME", std::nullopt);
  put("HOME", std::nullopt);
  FileSettingsStore store = FileSettingsStore::open_default();
  EXPECT_FALSE(store.file());
  store.set("k", "v");
  EXPECT_EQ(store.get("k"), "v");
  // With no file to write, saving still reports success, so a caller need not treat a run without
  // a directory as an error.
  EXPECT_TRUE(store.save().ok());
}

TEST(SettingsFile, ValuesSurviveASaveAndALoad) {
  // The "controls" value passes its length, 12, because it holds a NUL byte at which a plain C
  // string would end.
  const std::map<std::string, std::string> values = {
      {"palvex.import_scale", "0.0254"},
      {"empty", ""},
      {"lines", "one\ntwo\n"},
      {"backslashes", "C:\\dir\\n\\"},
      {"equals=in key", "a=b=c"},
      {"controls", std::string("tab\tcr\rnul\0\x7f", 12)},
      {"not utf-8", "\xff\xfe ok \xc3"},
      {"utf-8", "hover: \xe2\x80\x94 \xc2\xb0"},
      {"#not a comment", "x"},
      {"ini", "[Window][Debug##Default]\nPos=60,60\nSize=400,400\n"},
  };
  TempDir tmp;
  const fs::path file = tmp.path() / "settings";
  FileSettingsStore store(file);
  for (const auto& [k, v] : values) store.set(k, v);
  // The empty key is left out of the expected map: it must be dropped without making the save fail
  // or spoiling the other settings.
  store.set("", "an empty key cannot be written");
  ASSERT_TRUE(store.save().ok());

  FileSettingsStore again(file);
  again.load();
  EXPECT_EQ(again.values(), values);
  // Every setting stays on its own line, and the file is text.
  const std::string text = file_text(file);
  // One newline for each of the ten settings plus one for the header line makes 11; a raw newline
  // left inside a value would raise the count.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(values.size()) + 1);
  // The cast matters where char is signed: a byte such as 0xc3 would otherwise be negative and
  // fail the comparison.
  for (char c : text) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << int(c);
}

TEST(SettingsFile, TheTextEscapesWhatWouldBreakALine) {
  EXPECT_EQ(encode_settings({{"a=b", "x\ny\\z"}, {"c", "\t\xff"}}),
            "# palvex settings\n"
            "a\\=b=x\\ny\\\\z\n"
            "c=\\x09\\xff\n");
  EXPECT_EQ(encode_settings({}), "# palvex settings\n");
}

TEST(SettingsFile, HandWrittenTextsThatAreStillReadable) {
  using Map = std::map<std::string, std::string>;
  struct Case {
    std::string text;
    Map want;
  };
  // The first equals sign without a backslash ends the key, so "a==" gives key "a" with value "=";
  // of two lines with the same key the later one wins.
  const Case cases[] = {
      {"", {}},
      {"a=1", {{"a", "1"}}},  // no final newline
      {"\n# note\n\na=1\n", {{"a", "1"}}},
      {"a=1\na=2\n", {{"a", "2"}}},
      {"a==\n", {{"a", "="}}},
      {"a\\=b\\\\=c\\=\\x41\n", {{"a=b\\", "c=A"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_settings(c.text), c.want) << c.text;
}

TEST(SettingsFile, ADamagedFileGivesNoKeysAtAll) {
  // The fixed seed gives the same junk bytes on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  std::string junk(4096, '\0');
  for (char& c : junk) c = static_cast<char>(rng());
  // The first two texts begin with a good line, which must not survive the bad one after it. The
  // last is well formed but three bytes over the size limit, from "a=" and the newline.
  const std::string cases[] = {
      "a=1\nno equals sign\n",
      "a=1\n=empty key\n",
      "a=bad \\q escape\n",
      "a=trailing backslash\\\n",
      "a=short \\x4\n",
      "a=not hex \\xg0\n",
      "a=raw\tcontrol\n",
      "a=crlf\r\n",
      std::string("a=nul") + std::string(1, '\0') + "\n",
      "a=raw \xff byte\n",
      junk,
      "a=" + std::string(MAX_SETTINGS_FILE_SIZE, 'x') + "\n",
  };
  TempDir tmp;
  for (const auto& text : cases) {
    // Cut to 24 bytes so that a failure does not print the junk or the oversized text in full.
    const std::string label = text.substr(0, 24);
    EXPECT_EQ(decode_settings(text), std::nullopt) << label;
    FileSettingsStore store(tmp.write("settings", text));
    // Set before loading, so the empty result proves that a failed load clears earlier keys and
    // does not merge with them.
    store.set("stale", "from before");
    store.load();
    EXPECT_TRUE(store.values().empty()) << label;
  }
}

TEST(SettingsFile, AMissingOrUnreadableFileGivesNoKeys) {
  TempDir tmp;
  // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so a
  // load that simply opened the path would hang the test.
  const fs::path fifo = tmp.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const fs::path& file : {tmp.path() / "absent", tmp.path(), fifo}) {
    FileSettingsStore store(file);
    store.load();
    EXPECT_TRUE(store.values().empty()) << file;
  }
}

TEST(SettingsFile, ASaveThatCannotMakeTheDirectoryFailsAndChangesNothing) {
  TempDir tmp;
  // A regular file stands where a parent directory is needed, which makes creating the directory
  // fail whatever the user's permissions.
  const fs::path blocker = tmp.write("config", "a file where the directory should be");
  FileSettingsStore store(blocker / "palvex" / "settings");
  store.set("k", "v");
  EXPECT_FALSE(store.save().ok());
  EXPECT_EQ(file_text(blocker), "a file where the directory should be");
}

TEST(SettingsFile, TheNextRunStartsWithTheLastRunsImportUnit) {
  TempDir tmp;
  gpu::RecordingDevice device;
  const fs::path file = tmp.path() / "palvex" / "settings";
  {
    // The inner scope destroys the first app and store before the second pair is made, so values
    // can pass between them only through the file. The store is declared before the app that holds
    // its address, and so outlives it.
    FileSettingsStore store(file);
    store.load();
    App app(device, &store, std::chrono::steady_clock::now(), nullptr);
    // Checked before the change, so that the 0.01 found later cannot be the starting value.
    EXPECT_EQ(app.import_scale, 0.001);
    app.import_scale = 0.01;
    app.show_collision = true;
    // Saving takes two steps: the app puts its values into the store, then the store writes them
    // to disk.
    app.save(store);
    ASSERT_TRUE(store.save().ok());
  }
  FileSettingsStore store(file);
  store.load();
  App app(device, &store, std::chrono::steady_clock::now(), nullptr);
  EXPECT_EQ(app.import_scale, 0.01);
  EXPECT_TRUE(app.show_collision);
}

}  // namespace
}  // namespace palvex
