// The application object as created and its stored settings.
#include "app/editor/app.h"

#include "gpu/recording_device.h"

#include <gtest/gtest.h>

#include <map>

namespace palvex {
namespace {

// In-memory settings store. A key that was never set reads as nullopt, which stays distinct from a
// stored empty string, and setting a key again replaces its value.
struct MapStore : SettingsStore {
  std::map<std::string, std::string> values;
  std::optional<std::string> get(const std::string& key) const override {
    auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
  void set(const std::string& key, const std::string& value) override { values[key] = value; }
};

TEST(AppSettings, StoredImportScalesAndTheirTolerance) {
  struct Case {
    std::optional<std::string> text;
    double want;
  };
  // An accepted value comes back as read, not snapped: 0.025400000000001 is 1e-15 away from 0.0254
  // and keeps its own digits. A number that is no accepted scale (0.03, 2), unreadable text, a
  // trailing space and a missing entry all fall back to 0.001.
  const Case cases[] = {
      {std::nullopt, 0.001}, {"0.0254", 0.0254},          {"0.025400000000001", 0.025400000000001},
      {"0.03", 0.001},       {"1", 1.0},                  {"0.01", 0.01},
      {"2", 0.001},          {"inches", 0.001},           {"", 0.001},
      {"0.01 ", 0.001},      {"nan", 0.001},
  };
  for (const auto& c : cases) EXPECT_EQ(stored_import_scale(c.text), c.want) << c.text.value_or("(none)");
}

TEST(AppSettings, ANewAppReadsAndSavesTheTwoKeys) {
  gpu::RecordingDevice device;
  {
    // Without a store the app must start from its defaults.
    App fresh(device, nullptr, std::chrono::steady_clock::now(), nullptr);
    EXPECT_EQ(fresh.import_scale, 0.001);
    EXPECT_FALSE(fresh.show_collision);
    EXPECT_EQ(fresh.robot.name, "robot");
    EXPECT_TRUE(fresh.history.is_clean());
    EXPECT_EQ(fresh.tool, Tool::Select);
  }
  // Other spellings of yes must leave the flag off; the stored text has to be exactly "true".
  for (const char* text : {"True", "1", "yes"}) {
    MapStore store;
    store.values["palvex.show_collision"] = text;
    App app(device, &store, std::chrono::steady_clock::now(), nullptr);
    EXPECT_FALSE(app.show_collision) << text;
  }
  MapStore store;
  store.values["palvex.show_collision"] = "true";
  store.values["palvex.import_scale"] = "0.01";
  App app(device, &store, std::chrono::steady_clock::now(), nullptr);
  EXPECT_TRUE(app.show_collision);
  EXPECT_EQ(app.import_scale, 0.01);
  // Both values now differ from those loaded, and the save goes to an empty store, so the texts
  // checked below can come only from the app's current state.
  app.import_scale = 1.0;
  app.show_collision = false;
  MapStore out;
  app.save(out);
  EXPECT_EQ(out.values["palvex.import_scale"], "1");
  EXPECT_EQ(out.values["palvex.show_collision"], "false");
  app.import_scale = 0.001;
  app.save(out);
  EXPECT_EQ(out.values["palvex.import_scale"], "0.001");
}

}  // namespace
}  // namespace palvex
