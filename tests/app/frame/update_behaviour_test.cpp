// The frame's input reaching the document through App::update: the file shortcuts and dropped
// files, and the commands that several panels queue in one frame, applied in panel order.
#include "app/widgets/keys.h"
#include "core/file.h"
#include "tests/support/doc_fixtures.h"
#include "tests/support/frame_harness.h"
#include "tests/support/panel_frames.h"

#include <gtest/gtest.h>

#include <functional>

namespace palvex {
namespace {

namespace fs = std::filesystem;
using frame_testing::FrameHarness;

// An app whose document has a link "arm" below the root, unsaved unless told, beside a saved
// document "other" and a mesh file.
struct Desk {
  testing::TempDir dir;
  fs::path other = dir / "other.palvex";
  fs::path mesh = testing::write_cube_stl(dir / "cube.stl", 0.1);
  FrameHarness w;

  explicit Desk(bool dirty) {
    Robot robot = default_robot();
    robot.name = "other";
    EXPECT_TRUE(save_document_file(robot, other).ok());
    Link arm;
    arm.name = "arm";
    EXPECT_TRUE(w.app->add_link(arm, w.app->robot.root).ok());
    if (!dirty) w.app->history.mark_saved();
    w.frame();
  }
  bool has_link(const std::string& name) const {
    for (const auto& [id, link] : w.app->robot.links) {
      if (link.name == name) return true;
    }
    return false;
  }
};

TEST(UpdateBehaviour, FileShortcutsAndDroppedFilesReachTheirActions) {
  struct Case {
    const char* name;
    bool dirty;
    std::function<void(Desk&)> act;
    std::function<void(Desk&)> check;
  };
  const auto press = [](int key, bool shift = false) {
    return [=](Desk& d) {
      d.w.press(key, true, shift);
      d.w.frame();
    };
  };
  const auto drop = [](fs::path Desk::*file) {
    return [=](Desk& d) { d.w.frame([&](FrameContext& f) { f.dropped_files = {d.*file}; }); };
  };
  const Case cases[] = {
      {"Ctrl+N on a saved document starts a new one", false, press(KEY_N),
       [](Desk& d) {
         EXPECT_EQ(d.w.app->robot, default_robot());
         EXPECT_FALSE(d.w.app->pending);
       }},
      {"Ctrl+N on unsaved changes asks first", true, press(KEY_N),
       [](Desk& d) {
         EXPECT_EQ(d.w.app->pending, PendingAction{PendingAction::New{}});
         EXPECT_TRUE(d.has_link("arm"));
       }},
      {"Ctrl+O asks for files and opens the chosen one", false,
       [&](Desk& d) {
         d.w.dialogs->open_answers.push_back({d.other});
         press(KEY_O)(d);
       },
       [](Desk& d) {
         EXPECT_EQ(d.w.dialogs->open_asks.size(), 1u);
         EXPECT_EQ(d.w.app->path, d.other);
         EXPECT_EQ(d.w.app->robot.name, "other");
       }},
      {"Ctrl+Shift+S asks for a name even when the document has one", false,
       [&](Desk& d) {
         d.w.app->path = d.dir / "mine.palvex";
         d.w.dialogs->save_answers.push_back(d.dir / "copy.palvex");
         press(KEY_S, true)(d);
       },
       [](Desk& d) {
         EXPECT_EQ(d.w.dialogs->save_asks.size(), 1u);
         EXPECT_EQ(d.w.app->path, d.dir / "copy.palvex");
         EXPECT_TRUE(fs::exists(d.dir / "copy.palvex"));
         EXPECT_FALSE(fs::exists(d.dir / "mine.palvex"));
       }},
      {"a dropped document opens over a saved one", false, drop(&Desk::other),
       [](Desk& d) {
         EXPECT_EQ(d.w.app->path, d.other);
         EXPECT_FALSE(d.has_link("arm"));
       }},
      {"a dropped document waits behind the prompt", true, drop(&Desk::other),
       [](Desk& d) {
         EXPECT_EQ(d.w.app->pending, PendingAction{PendingAction::Open{std::vector<fs::path>{d.other}}});
         EXPECT_TRUE(d.has_link("arm"));
       }},
      {"a dropped mesh joins unsaved changes at once", true, drop(&Desk::mesh),
       [](Desk& d) {
         EXPECT_FALSE(d.w.app->pending);
         EXPECT_TRUE(d.has_link("arm"));
         EXPECT_TRUE(d.has_link("cube"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Desk d(c.dirty);
    c.act(d);
    c.check(d);
  }
}

// In one frame the tree commits a rename, the properties panel a name typed into its field and
// the Materials window a colour let go: the history records them in that order.
TEST(UpdateBehaviour, CommandsOfOneFrameAreAppliedInPanelOrder) {
  panel_testing::PanelFrames f;
  App& app = f.app();
  const LinkId root = app.robot.root;
  ASSERT_TRUE(app.apply_command(Command{Command::SetMaterial{"steel", Material{7850.0, {0.6f, 0.6f, 0.6f, 1.0f}}}}).ok());
  Link l;
  l.name = "arm";
  const LinkId arm = app.add_link(l, root).value();
  f.select(Selection::link(arm));
  const size_t depth = f.undo_depth();

  f.driver.replace_text(f.at("link " + arm.to_string() + "/name"), "forearm");
  // The tree's rename field open without the focus takes Enter too; the colour commits in the
  // first frame without a mouse button down.
  app.renaming = std::make_pair(root, std::string("base"));
  const Rgba red{1.0f, 0.0f, 0.0f, 1.0f};
  app.materials.pending_color = std::make_pair(std::string("steel"), red);
  f.driver.key(KEY_ENTER);

  ASSERT_EQ(f.undo_depth(), depth + 3);
  struct Step {
    const char* root, *arm;
    Rgba steel;
  };
  const Rgba grey{0.6f, 0.6f, 0.6f, 1.0f};
  const Step steps[] = {{"base_link", "arm", grey}, {"base", "arm", grey}, {"base", "forearm", grey}};
  const auto expect_state = [&](const Robot& r, const Step& s) {
    EXPECT_EQ(r.links.at(root).name, s.root);
    EXPECT_EQ(r.links.at(arm).name, s.arm);
    EXPECT_EQ(r.materials.at("steel").color, s.steel);
  };
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE("before command " + std::to_string(i + 1));
    expect_state(app.history.undo_stack[depth + i], steps[i]);
  }
  expect_state(app.robot, Step{"base", "forearm", red});
}

}  // namespace
}  // namespace palvex
