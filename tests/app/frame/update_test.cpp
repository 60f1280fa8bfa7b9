// The per-frame update: close guard, shortcuts with the text-field gate, title, click selection
// from the view, the first-frame timing and the side panels giving way to the view.
#include "tests/support/frame_harness.h"

#include "app/widgets/keys.h"
#include "app/widgets/layout.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace palvex {
namespace {

using frame_testing::FrameHarness;

Command rename_root(const App& app, const std::string& name) {
  return Command{Command::RenameLink{name, app.robot.root}};
}

TEST(Update, ACloseRequestOnADirtyDocumentBecomesThePendingQuit) {
  FrameHarness w;
  // Clean: the close goes ahead.
  auto f = w.frame([](FrameContext& c) { c.close_requested = true; });
  EXPECT_FALSE(f.cancel_close);
  EXPECT_FALSE(w.app->pending);

  ASSERT_TRUE(w.app->apply_command(rename_root(*w.app, "base")).ok());
  w.app->pending = PendingAction{PendingAction::Open{std::vector<std::filesystem::path>{"a.palvex"}}};
  f = w.frame([](FrameContext& c) { c.close_requested = true; });
  EXPECT_TRUE(f.cancel_close);
  EXPECT_FALSE(f.close);
  ASSERT_TRUE(w.app->pending);
  EXPECT_EQ(w.app->pending->reason(), "quitting");
  // Again while the prompt shows: still the one Quit.
  f = w.frame([](FrameContext& c) { c.close_requested = true; });
  EXPECT_TRUE(f.cancel_close);
  EXPECT_EQ(*w.app->pending, PendingAction{PendingAction::Quit{}});

  // Don't save runs it: the update closes the window in the same frame.
  w.app->prompt_discard();
  f = w.frame();
  EXPECT_TRUE(f.close);
  f = w.frame([](FrameContext& c) { c.close_requested = true; });
  EXPECT_FALSE(f.cancel_close);
}

TEST(Update, UndoAndRedoShortcuts) {
  FrameHarness w;
  ASSERT_TRUE(w.app->apply_command(rename_root(*w.app, "a")).ok());
  ASSERT_TRUE(w.app->apply_command(rename_root(*w.app, "b")).ok());
  w.press(KEY_Z, true);
  w.frame();
  EXPECT_EQ(w.app->robot.links.at(w.app->robot.root).name, "a");
  // Ctrl+Shift+Z redoes and does not undo.
  w.press(KEY_Z, true, true);
  w.frame();
  EXPECT_EQ(w.app->robot.links.at(w.app->robot.root).name, "b");
  // An empty redo stack: nothing.
  w.press(KEY_Z, true, true);
  w.frame();
  EXPECT_EQ(w.app->robot.links.at(w.app->robot.root).name, "b");
  w.press(KEY_Z, true);
  w.frame();
  w.press(KEY_Y, true);
  w.frame();
  EXPECT_EQ(w.app->robot.links.at(w.app->robot.root).name, "b");
}

TEST(Update, ATextFieldKeepsUndoButSaveStillActs) {
  FrameHarness w;
  ASSERT_TRUE(w.app->apply_command(rename_root(*w.app, "a")).ok());
  // A focused text field drawn in a window of every frame.
  char text[32] = "";
  int frames = 0;
  auto field = [&] {
    ImGui::Begin("field window");
    if (frames++ == 0) ImGui::SetKeyboardFocusHere();
    ImGui::InputText("name", text, sizeof text);
    ImGui::End();
  };
  for (int i = 0; i < 3; ++i) w.frame({}, field);
  ASSERT_TRUE(ImGui::GetIO().WantTextInput);
  w.press(KEY_Z, true);
  w.frame({}, field);
  EXPECT_EQ(w.app->robot.links.at(w.app->robot.root).name, "a");
  w.press(KEY_S, true);
  w.frame({}, field);
  EXPECT_EQ(w.dialogs->save_asks.size(), 1u);  // untitled: Ctrl+S asks for a name
}

TEST(Update, EscapeLeavesATool) {
  FrameHarness w;
  w.press(KEY_ESCAPE);
  w.frame();
  EXPECT_EQ(w.app->tool, Tool::Select);
  w.app->tool = Tool::PlaceJoint;
  w.app->align_from = Snap{};
  w.press(KEY_ESCAPE);
  w.frame();
  EXPECT_EQ(w.app->tool, Tool::Select);
  EXPECT_FALSE(w.app->align_from);
  // Held back while an action is pending.
  w.app->tool = Tool::Align;
  w.app->pending = PendingAction{PendingAction::New{}};
  w.press(KEY_ESCAPE);
  w.frame();
  EXPECT_EQ(w.app->tool, Tool::Align);
}

TEST(Update, F2StartsRenamingALinkOnly) {
  FrameHarness w;
  w.app->set_selection(Selection::joint(JointId(99)));
  w.press(KEY_F2);
  w.frame();
  EXPECT_FALSE(w.app->renaming);
  w.app->set_selection(Selection::link(w.app->robot.root));
  w.press(KEY_F2);
  w.frame();
  ASSERT_TRUE(w.app->renaming);
  EXPECT_EQ(w.app->renaming->second, "base_link");
}

TEST(Update, DeleteRemovesTheSelectionAndTheTitleFollows) {
  FrameHarness w;
  auto f = w.frame();
  ASSERT_TRUE(f.set_title);
  EXPECT_EQ(*f.set_title, "untitled — palvex");
  f = w.frame();
  EXPECT_FALSE(f.set_title);  // unchanged: not sent again
  Link child;
  child.name = "arm";
  auto added = w.app->add_link(child, w.app->robot.root);
  ASSERT_TRUE(added.ok());
  w.app->set_selection(Selection::link(*added));
  w.press(KEY_DELETE);
  f = w.frame();
  EXPECT_EQ(w.app->robot.links.count(*added), 0u);
  EXPECT_EQ(w.app->selection, Selection::none());
  ASSERT_TRUE(f.set_title);
  EXPECT_EQ(*f.set_title, "untitled* — palvex");
}

TEST(Update, AClickPickInTheViewSelectsItsLink) {
  FrameHarness w;
  w.app->visual_instances[{w.app->robot.root, GeomId(5)}] = 7;
  w.app->viewport.scene.picks.selected = viewport::PickHit{7, 2};
  w.frame();
  EXPECT_EQ(w.app->selection, Selection::link(w.app->robot.root));
  // The same pick again changes nothing, even after another selection.
  w.app->selection = Selection::joint(JointId(3));
  w.frame();
  EXPECT_EQ(w.app->selection, Selection::joint(JointId(3)));
  // An instance of no link, then no pick at all.
  w.app->viewport.scene.picks.selected = viewport::PickHit{8, 0};
  w.frame();
  EXPECT_EQ(w.app->selection, Selection::none());
  w.app->selection = Selection::link(w.app->robot.root);
  w.app->viewport.scene.picks.selected.reset();
  w.frame();
  EXPECT_EQ(w.app->selection, Selection::none());
}

TEST(Update, FrameTimeAndTheFirstFrameAreMeasured) {
  FrameHarness w;
  w.frame();
  EXPECT_FALSE(w.app->frame_dt);
  ASSERT_TRUE(w.app->first_frame_ms);
  const double first = *w.app->first_frame_ms;
  EXPECT_GE(first, 0.0);
  w.frame();
  EXPECT_EQ(*w.app->first_frame_ms, first);
  ASSERT_TRUE(w.app->frame_dt);
  EXPECT_GT(*w.app->frame_dt, 0.0f);
}

// ---- the side panels and the view as the window's width changes ----

SidePanelWidths side_panel_widths() {
  return {ImGui::FindWindowByName("tree_panel")->Size.x, ImGui::FindWindowByName("properties_panel")->Size.x};
}
float view_width() { return ImGui::FindWindowByName("central_panel")->Size.x; }

// Opened at 1280 × 800, the window narrows to 1024 and to 800: the view keeps 40 % of the width,
// the properties panel giving way first; grown back to 1280 the panels have their first widths.
TEST(Update, TheSidePanelsGiveWayToTheViewAndComeBackWhenTheWindowGrows) {
  FrameHarness w(1280, 800);
  w.frame();
  w.frame();
  const SidePanelWidths first = side_panel_widths();
  EXPECT_EQ(first.tree, TREE_PANEL_DEFAULT_WIDTH);
  EXPECT_GE(first.properties, PROPERTIES_PANEL_DEFAULT_WIDTH);
  for (const ImVec2 size : {ImVec2(1024, 700), ImVec2(800, 600), ImVec2(1280, 800)}) {
    SCOPED_TRACE(size.x);
    w.io().DisplaySize = size;
    w.frame();
    w.frame();
    const SidePanelWidths now = side_panel_widths();
    EXPECT_GE(view_width(), VIEW_SHARE_KEPT * size.x - 0.5f);
    EXPECT_LE(now.tree, first.tree);
    EXPECT_LE(now.properties, first.properties);
    EXPECT_FLOAT_EQ(now.tree + now.properties + view_width(), size.x) << "the three fill the window";
  }
  EXPECT_EQ(side_panel_widths(), first);
}

// A drag of the tree's inner edge stays as dragged while the window keeps its width, even past
// what the view's share allows; the next change of the width fits the dragged width.
TEST(Update, ADraggedPanelWidthStaysUntilTheWindowsWidthChanges) {
  FrameHarness w(800, 600);
  w.io().BackendFlags |= ImGuiBackendFlags_HasMouseCursors;  // Dear ImGui resizes from edges only then
  w.frame();
  w.frame();
  const SidePanelWidths fitted = side_panel_widths();
  ASSERT_GE(view_width(), VIEW_SHARE_KEPT * 800 - 0.5f);
  const ImGuiWindow* tree = ImGui::FindWindowByName("tree_panel");
  const ImVec2 edge(tree->Pos.x + tree->Size.x - 1, tree->Pos.y + tree->Size.y / 2);
  w.pointer(edge, false);
  w.drag(edge, ImVec2(edge.x + 120, edge.y));
  w.pointer(ImVec2(edge.x + 120, edge.y), false);
  for (int i = 0; i < 3; ++i) w.frame();
  EXPECT_FLOAT_EQ(side_panel_widths().tree, fitted.tree + 120);
  EXPECT_EQ(side_panel_widths().properties, fitted.properties);
  EXPECT_LT(view_width(), VIEW_SHARE_KEPT * 800) << "as dragged, past the view's share";

  w.io().DisplaySize = ImVec2(801, 600);
  w.frame();
  EXPECT_GE(view_width(), VIEW_SHARE_KEPT * 801 - 0.5f);
  w.io().DisplaySize = ImVec2(1280, 800);
  w.frame();
  EXPECT_EQ(side_panel_widths().tree, fitted.tree + 120) << "the dragged width is the one it returns to";
}

// The layout memory keeps the widths the panels had before they gave way: a run that ended in a
// small window opens the next one, in a larger window, with the panels as they first were.
TEST(Update, TheNextRunOpensThePanelsAtTheWidthsTheyHadBeforeTheyGaveWay) {
  std::string ini;
  SidePanelWidths first;
  {
    FrameHarness w(1280, 800);
    w.frame();
    w.frame();
    first = side_panel_widths();
    w.io().DisplaySize = ImVec2(800, 600);
    w.frame();
    ASSERT_LT(side_panel_widths().properties, first.properties);
    ini = ImGui::SaveIniSettingsToMemory();
  }
  FrameHarness w(1280, 800);
  ImGui::LoadIniSettingsFromMemory(ini.c_str(), ini.size());
  w.frame();
  w.frame();
  EXPECT_EQ(side_panel_widths(), first) << ini;
}

}  // namespace
}  // namespace palvex
