// Drives one section of the properties panel in the real frame of the App, as a user would:
// the section is drawn for the root link in a window of its own after the update, its widgets
// recorded by the item probe; the test clicks them, types into fields and reads the texts
// shown. Every command the section queues in any frame is collected, so that a test sees how
// many one edit gives (the update's own panel shows nothing: the selection stays empty).
#pragma once

#include "app/widgets/item_probe.h"
#include "tests/support/field_input.h"
#include "tests/support/frame_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace palvex::section_testing {

class SectionDriver {
 public:
  using Draw = void (*)(App&, LinkId, const Link&, std::vector<Command>&);

  explicit SectionDriver(Draw draw) : w(1000, 1000), draw_(draw) {
    field_input::map_keys(w.io());
    item_probe() = &probe;
    input.frame = [this] { frame(); };
  }
  ~SectionDriver() { item_probe() = nullptr; }
  SectionDriver(const SectionDriver&) = delete;
  SectionDriver& operator=(const SectionDriver&) = delete;

  App& app() { return *w.app; }

  void frame() {
    probe.items.clear();
    probe.texts.clear();
    w.frame({}, [this] { draw_section(); });
  }
  // The frames in which the grids size their columns and a popup finds its place.
  void settle() {
    for (int i = 0; i < 3; ++i) frame();
  }

  ImVec2 at(const std::string& name) const {
    const ProbedItem* item = probe.find(name);
    EXPECT_NE(item, nullptr) << name;
    return item ? field_input::centre(item->min, item->max) : ImVec2(0, 0);
  }
  bool shows(const std::string& text) const {
    return std::find(probe.texts.begin(), probe.texts.end(), text) != probe.texts.end();
  }
  // What the field (by widget id) shows; empty when it is not drawn.
  std::string shown(const std::string& id) const {
    const ProbedItem* item = probe.find(id);
    return item ? item->text : std::string();
  }

  void click(const std::string& name) {
    input.click(at(name));
    settle();
  }
  // Types `text` over the field with the widget id and presses Enter.
  void commit(const std::string& id, const char* text) {
    input.replace_text(at(id), text);
    input.key(KEY_ENTER);
    settle();
  }
  // Opens the combo showing `closed` and picks the entry `entry`.
  void choose(const std::string& closed, const std::string& entry) {
    click(closed);
    click(entry);
  }

  // The commands queued since the last call.
  std::vector<Command> take() { return std::exchange(queued_, {}); }

  frame_testing::FrameHarness w;
  ItemProbe probe;
  field_input::Driver input;

 private:
  void draw_section() {
    testing::fixed_window("section under test", ImVec2(0, 0), ImVec2(640, 1000), [this] {
      const LinkId root = w.app->robot.root;
      std::vector<Command> commands;
      draw_(*w.app, root, w.app->robot.links.at(root), commands);
      queued_.insert(queued_.end(), commands.begin(), commands.end());
    });
  }

  Draw draw_;
  std::vector<Command> queued_;
};

}  // namespace palvex::section_testing
