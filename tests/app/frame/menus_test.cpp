// The menu bar: which items are enabled for which document, the import unit rows, and what each
// item does when clicked.
#include "app/frame/menus.h"
#include "app/widgets/keys.h"
#include "app/panels/status_bar.h"
#include "base/number_text.h"

#include "tests/support/doc_fixtures.h"
#include "tests/support/frame_harness.h"

#include <cmath>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

#include "imgui_internal.h"

namespace palvex {
namespace {

namespace fs = std::filesystem;
using frame_testing::FrameHarness;
using palvex::testing::TempDir;

// The entry labelled `label` of `menu` (submenus not searched).
const MenuEntry& entry(const std::vector<MenuEntry>& menu, const char* label) {
  // Separators are passed over before their label is read. The first match is returned, and the
  // reference points into the menu's own list.
  for (const MenuEntry& e : menu) {
    if (e.kind != MenuEntry::Kind::Separator && std::string_view(e.label) == label) return e;
  }
  ADD_FAILURE() << "no menu entry " << label;
  // Static, so that the reference returned after a miss outlives the call. The failure above does
  // not stop the test.
  static const MenuEntry NONE;
  return NONE;
}

// Clicks an entry the way the bar does: buttons and radio rows act, checkboxes toggle.
void click(App& app, const MenuEntry& e) {
  // An ASSERT here leaves click but not the test that called it, so after a failure the caller's
  // own checks still run on the unchanged state.
  ASSERT_TRUE(e.is_enabled(app)) << e.label << " is disabled";
  ASSERT_TRUE(e.act);
  // The second argument is the value wanted: a checkbox gets the opposite of what it shows now,
  // other kinds get true.
  e.act(app, e.kind == MenuEntry::Kind::Checkbox ? !e.is_checked(app) : true);
}

// Opens `dir`/cube.stl as a link whose collision is its convex hull, so that the collision view
// has something to show.
void hull_cube(App& app, const fs::path& dir) {
  testing::write_cube_stl(dir / "cube.stl");
  app.open_paths({dir / "cube.stl"});
  // The policy is changed on a copy, which then replaces the whole document through
  // install_document. The collision view's flag is not touched here, so a test can still see it go
  // from off to on.
  Robot robot = app.robot;
  for (auto& [id, link] : robot.links) {
    // The root is left out because the opened cube hangs on a link of its own, joined to the root.
    if (id != robot.root) link.collision.v = CollisionPolicy::ConvexHull{};
  }
  app.install_document(std::move(robot), std::nullopt);
}

// The labels in order, with "---" standing for a separator, so that one comparison covers the
// grouping as well as the names.
std::vector<std::string> labels(const std::vector<MenuEntry>& menu) {
  std::vector<std::string> out;
  for (const MenuEntry& e : menu) out.push_back(e.kind == MenuEntry::Kind::Separator ? "---" : e.label);
  return out;
}

// ElementsAre compares count and order too, so an added, moved or renamed item fails here. The
// labels are also the keys by which entry() finds items in the other tests.
TEST(Menus, TheBarHoldsItsMenusInOrder) {
  std::vector<std::string> bar;
  for (const Menu& m : menu_bar_menus()) bar.push_back(m.label);
  EXPECT_THAT(bar, ::testing::ElementsAre("File", "Edit", "View", "Window", "Debug"));
  EXPECT_THAT(labels(file_menu()), ::testing::ElementsAre("New", "Open…", "---", "Save", "Save As…", "---",
                                                          "Import URDF…", "Export…", "---", "Import units", "---",
                                                          "Quit"));
  EXPECT_THAT(labels(edit_menu()), ::testing::ElementsAre("Undo", "Redo", "---", "Delete"));
  EXPECT_THAT(labels(view_menu()), ::testing::ElementsAre("Collision geometry"));
  EXPECT_THAT(labels(window_menu()), ::testing::ElementsAre("Joints", "Materials"));
  EXPECT_THAT(labels(debug_menu()), ::testing::ElementsAre("Copy state (JSON)", "Save state (JSON)…"));
  EXPECT_THAT(labels(import_units_menu()), ::testing::ElementsAre("mm", "cm", "m", "in"));
}

TEST(Menus, EnabledStatesFollowTheDocument) {
  TempDir tmp;
  // The three flags are the expected states of Undo, Redo and Delete. Entries of the other menus
  // are expected to be enabled in each case and so need no column.
  struct Case {
    const char* what;
    std::function<void(App&)> setup;
    bool undo, redo, del;
  } cases[] = {
      {"untitled", [](App&) {}, false, false, false},
      {"clean, saved",
       [&](App& app) {
         palvex::testing::make_dirty(app);
         // Saving keeps the undo history: the case expects Undo to stay enabled although the
         // document is now clean. This ASSERT leaves the lambda only.
         ASSERT_TRUE(app.write_document_to(tmp / "a.palvex"));
       },
       true, false, false},
      {"dirty", [](App& app) { palvex::testing::make_dirty(app); }, true, false, false},
      {"dirty after undo",
       [](App& app) {
         palvex::testing::make_dirty(app);
         app.undo();
       },
       false, true, false},
      {"a link selected", [](App& app) { app.set_selection(Selection::link(app.robot.root)); }, false, false, true},
      {"a joint selected", [](App& app) { app.set_selection(Selection::joint(JointId(7))); }, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh harness for each case, so no history or selection carries over. A fresh document has
    // no joint, so the case with JointId(7) shows that Delete looks at whether something is
    // selected, not at whether it still exists.
    FrameHarness h;
    c.setup(*h.app);
    const App& app = *h.app;
    EXPECT_EQ(entry(edit_menu(), "Undo").is_enabled(app), c.undo);
    EXPECT_EQ(entry(edit_menu(), "Redo").is_enabled(app), c.redo);
    EXPECT_EQ(entry(edit_menu(), "Delete").is_enabled(app), c.del);
    // The loop takes in the separators as well: is_enabled must be true for them too.
    for (const auto* menu : {&file_menu(), &view_menu(), &window_menu(), &import_units_menu(), &debug_menu()}) {
      for (const MenuEntry& e : *menu) EXPECT_TRUE(e.is_enabled(app)) << e.label;
    }
  }
}

TEST(Menus, UnitRowsShowTheStoredScaleWithinTheTolerance) {
  // The scales lie on both sides of each 1e-12 limit: 0.0254 + 0.5e-12 still shows "in", while
  // 0.001 + 2e-12 shows no row at all.
  struct Case {
    double scale;
    const char* chosen;  // null: no row
  } cases[] = {
      {0.001, "mm"}, {0.01, "cm"}, {1.0, "m"}, {0.0254, "in"},
      {0.0254 + 0.5e-12, "in"}, {0.0254 - 0.5e-12, "in"},
      {0.001 + 2e-12, nullptr}, {0.5, nullptr}, {0.0, nullptr},
      // The rows take a scale within 1e-12 of theirs.
      {0.01 + 0.9e-12, "cm"}, {1.0 - 0.9e-12, "m"}, {0.01 - 1.1e-12, nullptr}, {1.0 + 1.1e-12, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    FrameHarness h;
    h.app->import_scale = c.scale;
    // The labels of all checked rows are collected instead of stopping at the first, so two rows
    // checked at once would fail as well.
    std::vector<std::string> chosen;
    for (const MenuEntry& row : import_units_menu()) {
      EXPECT_EQ(row.kind, MenuEntry::Kind::Radio);
      if (row.is_checked(*h.app)) chosen.push_back(row.label);
    }
    if (c.chosen) {
      EXPECT_THAT(chosen, ::testing::ElementsAre(c.chosen));
    } else {
      EXPECT_THAT(chosen, ::testing::IsEmpty());
    }
  }
}

// The scales next to the tolerance's edge, on both sides of each unit: every subtraction here
// is exact (the two numbers lie within a factor of two), so the difference is the one claimed.
// No double lies exactly 1e-12 from any of the four units; the pairs below are the last scale
// whose difference is under 1e-12 and the first whose difference is over it.
TEST(ImportUnits, TheStatusBarTheMenuAndTheSettingsNameTheSameUnitAtTheToleranceEdge) {
  // The hex literals name neighbouring doubles exactly. Above 1.0 they lie 2^-52 apart: 0x1197 is
  // 4503 steps, about 0.99987e-12 and inside, while 0x1198 is 4504 steps, about 1.00009e-12 and
  // outside. Below 1.0 the step is half as large, so the edge falls between 9007 and 9008 steps.
  struct Case {
    double scale;
    double unit;
    bool inside;  // |scale - unit| < 1e-12
    const char* name;  // null: none of the units
  } cases[] = {
      {0.001, 0.001, true, "mm"},
      {0x1.0624dd3380862p-10, 0.001, true, "mm"},
      {0x1.0624dd3380863p-10, 0.001, false, nullptr},
      {0x1.0624dd2ab4b96p-10, 0.001, true, "mm"},
      {0x1.0624dd2ab4b95p-10, 0.001, false, nullptr},
      {0.01, 0.01, true, "cm"},
      {0x1.47ae147b6e047p-7, 0.01, true, "cm"},
      {0x1.47ae147b6e048p-7, 0.01, false, nullptr},
      {1.0, 1.0, true, "m"},
      {0x1.0000000001197p+0, 1.0, true, "m"},
      {0x1.0000000001198p+0, 1.0, false, nullptr},
      {0x1.fffffffffdcd1p-1, 1.0, true, "m"},
      {0x1.fffffffffdcd0p-1, 1.0, false, nullptr},
      {0.0254, 0.0254, true, "in"},
      {0x1.a0275254a708cp-6, 0.0254, true, "in"},
      {0x1.a0275254a708dp-6, 0.0254, false, nullptr},
      {0x1.a02752541a4c0p-6, 0.0254, true, "in"},
      {0x1.a02752541a4bfp-6, 0.0254, false, nullptr},
  };
  // One harness serves all cases because import_scale is the only state they change, and each sets
  // it before reading.
  FrameHarness h;
  for (const Case& c : cases) {
    SCOPED_TRACE(plain_number(c.scale));
    // These two lines check the table itself: that `inside` is right for the row, and that no row
    // sits exactly on the limit, where < and <= would give different answers.
    ASSERT_EQ(std::abs(c.scale - c.unit) < 1e-12, c.inside);
    ASSERT_NE(std::abs(c.scale - c.unit), 1e-12);
    h.app->import_scale = c.scale;
    std::vector<std::string> chosen;
    for (const MenuEntry& row : import_units_menu()) {
      if (row.is_checked(*h.app)) chosen.push_back(row.label);
    }
    if (c.name) {
      EXPECT_EQ(import_unit_text(c.scale), c.name);
      EXPECT_THAT(chosen, ::testing::ElementsAre(c.name));
      // The scale must survive the trip through its text bit for bit, even when it is not the unit
      // itself: the neighbour of 0.001 comes back as that neighbour, not as 0.001.
      EXPECT_EQ(stored_import_scale(plain_number(c.scale)), c.scale);
    } else {
      // Outside the tolerance the three readers differ on purpose: the status bar shows the number
      // after a multiplication sign, the menu checks no row, and the stored text is read back as
      // 0.001.
      EXPECT_EQ(import_unit_text(c.scale), "\u00d7" + plain_number(c.scale));
      EXPECT_THAT(chosen, ::testing::IsEmpty());
      EXPECT_EQ(stored_import_scale(plain_number(c.scale)), 0.001);
    }
  }
}

TEST(Menus, AUnitRowChangesOnlyTheScaleOfMeshesAddedLater) {
  TempDir tmp;
  FrameHarness h;
  h.app->import_scale = 0.0254;
  testing::write_cube_stl(tmp / "cube.stl");
  h.app->open_paths({tmp / "cube.stl"});
  ASSERT_EQ(h.app->robot.assets.size(), 1u);
  // The mesh's scale, the status and the revision are copied before the click, so that the checks
  // after it can show that choosing a unit neither rescales a loaded mesh nor counts as a document
  // edit.
  const double before = h.app->robot.assets.begin()->second.scale;
  const auto status = h.app->status;
  const uint64_t revision = h.app->document_revision;
  click(*h.app, entry(import_units_menu(), "mm"));
  EXPECT_EQ(h.app->import_scale, 0.001);
  EXPECT_EQ(h.app->robot.assets.begin()->second.scale, before);
  EXPECT_EQ(h.app->status, status);
  EXPECT_EQ(h.app->document_revision, revision);
  // Opening the same file again adds a second asset instead of reusing the first, which is what
  // lets the two scales be compared side by side.
  h.app->open_paths({tmp / "cube.stl"});
  ASSERT_EQ(h.app->robot.assets.size(), 2u);
  // The last entry is taken as the newly added mesh; the size check above makes sure that there
  // are two.
  EXPECT_EQ(std::prev(h.app->robot.assets.end())->second.scale, 0.001);
}

// Each item's effect, on the document state it matters for.
TEST(Menus, EachItemActs) {
  TempDir tmp;
  // Written once for all cases. The lambdas that use it or tmp capture by reference, which holds
  // because the table is used up within this test.
  const fs::path urdf = testing::write_urdf(tmp / "arm.urdf", 0);
  // One row is one click. `menu` is a function pointer, so the list is fetched when the case runs,
  // and `setup` may be empty. `setup` and `check` get the same harness, one on each side of the
  // click.
  struct Case {
    const char* what;
    const std::vector<MenuEntry>& (*menu)();
    const char* label;
    std::function<void(FrameHarness&)> setup;
    std::function<void(FrameHarness&)> check;
  } cases[] = {
      {"New, clean", file_menu, "New", [](FrameHarness& h) { h.app->robot.name = "old"; },
       [](FrameHarness& h) {
         // The name was set on the robot directly, which does not make the document dirty, so New
         // runs at once and leaves nothing pending.
         EXPECT_NE(h.app->robot.name, "old");
         EXPECT_FALSE(h.app->pending);
       }},
      {"New, dirty", file_menu, "New", [](FrameHarness& h) { testing::make_dirty(*h.app); },
       [](FrameHarness& h) {
         // With unsaved changes New does not run: it is held in `pending` and the document stays
         // as it was, still dirty.
         EXPECT_EQ(h.app->pending, PendingAction{PendingAction::New{}});
         EXPECT_TRUE(h.app->is_dirty());
       }},
      {"Open…", file_menu, "Open…", {}, [](FrameHarness& h) { EXPECT_EQ(h.dialogs->open_asks.size(), 1u); }},
      {"Save, untitled", file_menu, "Save", {}, [](FrameHarness& h) { EXPECT_EQ(h.dialogs->save_asks.size(), 1u); }},
      {"Save As…", file_menu, "Save As…", {}, [](FrameHarness& h) { EXPECT_EQ(h.dialogs->save_asks.size(), 1u); }},
      {"Import URDF…, dirty", file_menu, "Import URDF…",
       [&](FrameHarness& h) {
         testing::make_dirty(*h.app);
         // Answers for the file dialog are queued before the click. Where no answer is queued, as
         // in the cancelled case below, the dialog still records that it was asked but yields no
         // path.
         h.dialogs->open_answers.push_back({urdf});
       },
       [&](FrameHarness& h) {
         ASSERT_TRUE(h.app->pending);
         EXPECT_EQ(h.app->pending->reason(), "opening another document");
       }},
      {"Import URDF…, clean", file_menu, "Import URDF…",
       [&](FrameHarness& h) { h.dialogs->open_answers.push_back({urdf}); },
       [&](FrameHarness& h) { EXPECT_EQ(h.app->robot.name, "arm"); }},
      {"Import URDF…, cancelled", file_menu, "Import URDF…", [](FrameHarness& h) { h.app->robot.name = "kept"; },
       [](FrameHarness& h) {
         EXPECT_EQ(h.dialogs->open_asks.size(), 1u);
         EXPECT_EQ(h.app->robot.name, "kept");
       }},
      {"Export…", file_menu, "Export…", {}, [](FrameHarness& h) { EXPECT_TRUE(h.app->export_dialog.open); }},
      {"Quit, clean", file_menu, "Quit", {}, [](FrameHarness& h) { EXPECT_TRUE(h.app->quit_requested); }},
      {"Quit, dirty", file_menu, "Quit", [](FrameHarness& h) { testing::make_dirty(*h.app); },
       [](FrameHarness& h) {
         EXPECT_FALSE(h.app->quit_requested);
         EXPECT_EQ(h.app->pending, PendingAction{PendingAction::Quit{}});
       }},
      {"Undo", edit_menu, "Undo", [](FrameHarness& h) { testing::make_dirty(*h.app); },
       [](FrameHarness& h) {
         // make_dirty renames the root link to "changed", so the old name coming back shows that
         // Undo took effect; the Redo case below looks for "changed" again.
         EXPECT_EQ(h.app->robot.links.at(h.app->robot.root).name, "base_link");
         // No frame is run between the click and this check, so the state must come from the
         // history itself and not from something refreshed once per frame.
         EXPECT_TRUE(entry(edit_menu(), "Redo").is_enabled(*h.app)) << "enabled in the same frame";
       }},
      {"Redo", edit_menu, "Redo",
       [](FrameHarness& h) {
         testing::make_dirty(*h.app);
         h.app->undo();
       },
       [](FrameHarness& h) { EXPECT_EQ(h.app->robot.links.at(h.app->robot.root).name, "changed"); }},
      {"Delete, a joint selected", edit_menu, "Delete",
       [&](FrameHarness& h) {
         testing::write_cube_stl(tmp / "cube.stl");
         h.app->open_paths({tmp / "cube.stl"});
         ASSERT_EQ(h.app->robot.joints.size(), 1u);
         h.app->set_selection(Selection::joint(h.app->robot.joints.begin()->first));
       },
       [](FrameHarness& h) {
         // Deleting the joint takes its child link with it: two links before, the root alone
         // afterwards.
         EXPECT_EQ(h.app->robot.links.size(), 1u);
         EXPECT_TRUE(h.app->robot.joints.empty());
       }},
      {"Collision geometry", view_menu, "Collision geometry",
       [&](FrameHarness& h) {
         hull_cube(*h.app, tmp.path());
         // The collision flag is still off here. Without this check, the one after the click could
         // pass on instances that were there before.
         ASSERT_TRUE(h.app->collision_instances.empty());
       },
       [](FrameHarness& h) {
         EXPECT_TRUE(h.app->show_collision);
         EXPECT_FALSE(h.app->collision_instances.empty()) << "the scene is rebuilt at once";
         // Showing the collision shapes is a matter of the view and must not mark the document as
         // changed.
         EXPECT_FALSE(h.app->is_dirty());
       }},
      {"Joints", window_menu, "Joints", {},
       [](FrameHarness& h) {
         EXPECT_TRUE(h.app->joints_window_open);
         EXPECT_FALSE(h.app->materials.open);
       }},
      {"Materials", window_menu, "Materials", {},
       [](FrameHarness& h) {
         EXPECT_TRUE(h.app->materials.open);
         EXPECT_FALSE(h.app->joints_window_open);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FrameHarness h;
    // Rows with {} hold an empty std::function, and calling one would throw.
    if (c.setup) c.setup(h);
    click(*h.app, entry(c.menu(), c.label));
    c.check(h);
  }
}

TEST(Menus, CheckboxesToggleBackAndCollisionRebuildsEachTime) {
  TempDir tmp;
  FrameHarness h;
  hull_cube(*h.app, tmp.path());
  // The reference is kept over several clicks. click reads the checked state anew each time, so
  // the first call turns the view on and the second turns it off.
  const MenuEntry& collision = entry(view_menu(), "Collision geometry");
  click(*h.app, collision);
  EXPECT_FALSE(h.app->collision_instances.empty());
  click(*h.app, collision);
  EXPECT_FALSE(h.app->show_collision);
  EXPECT_TRUE(h.app->collision_instances.empty());
  // A toggle to the value already held changes nothing.
  collision.act(*h.app, false);
  EXPECT_TRUE(h.app->collision_instances.empty());
  const MenuEntry& joints = entry(window_menu(), "Joints");
  click(*h.app, joints);
  click(*h.app, joints);
  EXPECT_FALSE(h.app->joints_window_open);
}

TEST(Menus, TheBarIsAFullWidthStripAboveThePanels) {
  FrameHarness h(1000, 700);
  // Two frames are run before windows are looked at, since Dear ImGui settles parts of its layout
  // from what the frame before has measured.
  h.frame();
  h.frame();
  const ImGuiWindow* bar = ImGui::FindWindowByName("menu_bar");
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->Pos.x, 0);
  EXPECT_EQ(bar->Pos.y, 0);
  EXPECT_EQ(bar->Size.x, 1000);
  EXPECT_EQ(bar->Size.y, ImGui::GetFrameHeight());
  EXPECT_EQ(bar->Flags & ImGuiWindowFlags_MenuBar, ImGuiWindowFlags_MenuBar);
  const ImGuiWindow* tree = ImGui::FindWindowByName("tree_panel");
  ASSERT_TRUE(tree);
  // The tree panel starts exactly where the bar ends, with no gap and no overlap.
  EXPECT_EQ(tree->Pos.y, bar->Size.y);

  // A click on "File" opens its menu; a click on its first item runs New in that frame.
  h.app->robot.name = "old";
  // 14 pixels from the bar's left edge falls on the "File" title, and half the bar's height is its
  // middle.
  const ImVec2 file(bar->Pos.x + 14, bar->Size.y / 2);
  h.click(file);
  // Dear ImGui names a menu's window by its depth, not its title, so whichever top-level menu is
  // open has this name. The window also stays findable after closing, which is why Active is
  // checked too.
  const ImGuiWindow* menu = ImGui::FindWindowByName("##Menu_00");
  ASSERT_TRUE(menu && menu->Active) << "the File menu is open";
  // The middle of the first row: past the window's top padding, then half a line of text down.
  h.click(ImVec2(menu->Pos.x + 20, menu->Pos.y + ImGui::GetStyle().WindowPadding.y + ImGui::GetFontSize() / 2));
  EXPECT_NE(h.app->robot.name, "old");
}

// The centres of the menu titles along the bar, left to right: where the hovered item changes
// as the pointer moves along it.
std::vector<float> menu_title_centres(FrameHarness& h) {
  // Sweeps the pointer along the bar in steps of 2 and groups neighbouring positions with the same
  // hovered id. A title hovered from x = 20 to x = 48 gives the run (20, 48) and the centre 34.
  // The sweep ends at 500, so all titles must lie before that.
  const ImGuiWindow* bar = ImGui::FindWindowByName("menu_bar");
  std::vector<std::pair<float, float>> runs;  // first and last x of each title
  ImGuiID last = 0;
  for (float x = 0; x < 500; x += 2) {
    h.pointer(ImVec2(x, bar->Size.y / 2), false);
    const ImGuiID id = GImGui->HoveredId;
    // An id equal to `last` and not 0 has already opened a run, so back() has an element. Id 0
    // means that nothing is hovered; it ends a run without starting one.
    if (id != 0 && id == last) runs.back().second = x;
    if (id != 0 && id != last) runs.emplace_back(x, x);
    last = id;
  }
  std::vector<float> centres;
  for (const auto& [from, to] : runs) centres.push_back((from + to) / 2);
  return centres;
}

// The left edge of the open menu's window, or none when no menu is open.
std::optional<float> open_menu_x() {
  // This guard must come first: back() on an empty popup stack is undefined.
  if (!menu_open()) return std::nullopt;
  // Dear ImGui fills in the popup's window when the popup is first drawn, so the pointer can still
  // be null just after opening.
  const ImGuiWindow* window = GImGui->OpenPopupStack.back().Window;
  return window ? std::optional(window->Pos.x) : std::nullopt;
}

// Escape closes an open menu, as a click beside it does, and the next click on a title opens
// that menu: another or the same one. With a tool other than Select, the first Escape closes the
// menu and leaves the tool; only the next one returns to Select.
TEST(Menus, EscapeClosesTheOpenMenuAndOneClickOpensTheNext) {
  FrameHarness h(1280, 800);
  h.frame();
  h.frame();
  const std::vector<float> titles = menu_title_centres(h);
  // Checked before use, as titles[0] and titles[4] are read below.
  ASSERT_EQ(titles.size(), 5u) << "File, Edit, View, Window, Debug";
  const float y = ImGui::GetFrameHeight() / 2;
  const ImVec2 file(titles[0], y), debug(titles[4], y), view(640, 400);
  // The sweep leaves the pointer on the bar's row; moving it into the view lets the first click
  // start with no title hovered.
  h.pointer(view, false);

  h.click(file);
  const std::optional<float> file_menu_x = open_menu_x();
  ASSERT_TRUE(file_menu_x) << "a click opens File";
  h.tap(KEY_ESCAPE);
  EXPECT_FALSE(menu_open()) << "Escape closes it";
  h.pointer(view, false);
  h.click(debug);
  const std::optional<float> debug_menu_x = open_menu_x();
  ASSERT_TRUE(debug_menu_x) << "one click opens Debug";
  // All top-level menus share one window name, so the position tells them apart: Debug's left edge
  // must lie well to the right of File's.
  EXPECT_GT(*debug_menu_x, *file_menu_x + 100.0f) << "under its own title";
  h.tap(KEY_ESCAPE);
  EXPECT_FALSE(menu_open());
  h.click(debug);
  // Here the pointer has stayed on the title since the Escape, unlike before the earlier click.
  // Comparing the optionals also fails when no menu is open.
  EXPECT_EQ(open_menu_x(), debug_menu_x) << "one click opens the same menu again";

  // The tool is changed while the Debug menu is still open from the click above, so the next
  // Escape has two possible uses.
  h.app->set_tool(Tool::Move);
  h.tap(KEY_ESCAPE);
  EXPECT_FALSE(menu_open());
  EXPECT_EQ(h.app->tool, Tool::Move) << "the Escape that closes a menu does nothing else";
  h.tap(KEY_ESCAPE);
  EXPECT_EQ(h.app->tool, Tool::Select);
}

}  // namespace
}  // namespace palvex
