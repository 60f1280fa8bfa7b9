#include "app/panels/status_bar.h"

#include "tests/support/doc_fixtures.h"
#include "tests/support/imgui_frames.h"
#include "tests/support/ui_app_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace palvex {
namespace {

using testing::ImGuiFrames;
using testing::UiApp;

TEST(WindowTitle, NamesTheFileWithAStarForUnsavedChanges) {
  struct Case {
    std::optional<std::filesystem::path> path;
    bool edited;
    const char* title;
  };
  const Case cases[] = {
      {"/tmp/robots/arm.palvex", false, "arm.palvex \u2014 palvex"},
      {"/tmp/robots/arm.palvex", true, "arm.palvex* \u2014 palvex"},
      {std::nullopt, true, "untitled* \u2014 palvex"},
      {std::nullopt, false, "untitled \u2014 palvex"},
      {"/tmp/robots/robot.PALVEX", false, "robot.PALVEX \u2014 palvex"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    UiApp ui;
    ui.app.path = c.path;
    if (c.edited) ui.edit();
    EXPECT_EQ(ui.app.window_title(), c.title);
  }
}

TEST(WindowTitle, FollowsUndoBackToTheSavedState) {
  UiApp ui;
  ui.app.path = "/tmp/arm.palvex";
  ui.edit();
  ui.app.undo();
  EXPECT_EQ(ui.app.window_title(), "arm.palvex \u2014 palvex");
}

TEST(PickLabel, NamesTheLinkOfTheInstanceWhenThereIsOne) {
  UiApp ui;
  const LinkId root = ui.app.robot.root;
  ui.app.robot.links.at(root).name = "base";
  ui.app.visual_instances[{root, GeomId(5)}] = 3;
  // An instance whose link has gone since.
  ui.app.visual_instances[{LinkId(999), GeomId(6)}] = 4;
  EXPECT_EQ(ui.app.pick_label(3, 12), "base (i3/t12)");
  EXPECT_EQ(ui.app.pick_label(3, 0), "base (i3/t0)");
  EXPECT_EQ(ui.app.pick_label(7, 12), "i7/t12");
  EXPECT_EQ(ui.app.pick_label(4, 1), "i4/t1");
  EXPECT_EQ(ui.app.pick_label(4294967295u, 4294967295u), "i4294967295/t4294967295");
}

TEST(ImportUnitText, NamesTheFourUnitsWithinTheirToleranceElseTheScale) {
  struct Case {
    double scale;
    const char* text;
  };
  const Case cases[] = {
      {0.001, "mm"},
      {0.001 + 0.9e-12, "mm"},
      {0.001 - 0.9e-12, "mm"},
      {0.01, "cm"},
      {1.0, "m"},
      {1.0 + 0.9e-12, "m"},
      {0.0254, "in"},
      {0.0254 - 0.9e-12, "in"},
      {0.001 + 2e-12, "\u00d70.001000000002"},
      {2.0, "\u00d72"},
      {0.5, "\u00d70.5"},
      {0.1, "\u00d70.1"},
      {1e-7, "\u00d70.0000001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(import_unit_text(c.scale), c.text);
  }
}

TEST(FrameTimeLabel, ShowsMillisecondsAndFramesPerSecond) {
  EXPECT_EQ(frame_time_label(0.02f), "20.00 ms (50 fps)");
  EXPECT_EQ(frame_time_label(1.0f / 60.0f), "16.67 ms (60 fps)");
  EXPECT_EQ(frame_time_label(0.5f), "500.00 ms (2 fps)");
  EXPECT_EQ(frame_time_label(0.0001f), "0.10 ms (10000 fps)");
}

StatusBarInfo sample_info() {
  StatusBarInfo info;
  info.frame_time = 0.02f;
  info.document = "arm.palvex*";
  info.import_unit = "mm";
  info.hover = "base (i3/t12)";
  info.selected = "fore (i4/t0)";
  info.instances = 4;
  return info;
}

TEST(StatusBarItems, ListTheBarLeftToRightWithTheStatusMessageLast) {
  StatusBarInfo info = sample_info();
  const std::vector<StatusItem> without_status{
      {"palvex", StatusStyle::Plain},        {"arm.palvex*", StatusStyle::Plain},
      {"import: mm", StatusStyle::Plain},    {"hover: base (i3/t12)", StatusStyle::Plain},
      {"selected: fore (i4/t0)", StatusStyle::Plain}, {"4 instances", StatusStyle::Plain},
  };
  EXPECT_EQ(status_bar_items(info), without_status);

  info.status = "saved arm.palvex";
  std::vector<StatusItem> with_status = without_status;
  with_status.push_back({"saved arm.palvex", StatusStyle::Plain});
  EXPECT_EQ(status_bar_items(info), with_status);
}

TEST(StatusBarItems, NoHoverOrSelectionShowsAWeakDash) {
  StatusBarInfo info = sample_info();
  info.hover.reset();
  info.selected.reset();
  const std::vector<StatusItem> items = status_bar_items(info);
  ASSERT_EQ(items.size(), 6u);
  EXPECT_EQ(items[3], (StatusItem{"hover: \u2014", StatusStyle::Weak}));
  EXPECT_EQ(items[4], (StatusItem{"selected: \u2014", StatusStyle::Weak}));
}

// The bar is one row; the frame time ends flush with the right edge of the panel.
TEST(StatusBarUi, LaysOutOneRowWithTheFrameTimeAtTheRightEnd) {
  ImGuiFrames ui(1400, 600);
  for (const bool with_frame_time : {true, false}) {
    SCOPED_TRACE(with_frame_time);
    StatusBarInfo info = sample_info();
    info.status = "saved arm.palvex";
    if (!with_frame_time) info.frame_time.reset();
    float row_top = 0, last_top = 0, last_right = 0, content_right = 0;
    ui.frame([&] {
      testing::fixed_window("status_bar", ImVec2(0, 570), ImVec2(1400, 30), [&] {
        row_top = ImGui::GetCursorScreenPos().y;
        status_bar_ui(info, Fonts{});
        last_top = ImGui::GetItemRectMin().y;
        last_right = ImGui::GetItemRectMax().x;
        content_right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
      });
    });
    EXPECT_NEAR(last_top, row_top, 4.0f) << "the last item sits on the first row";
    if (with_frame_time) {
      EXPECT_NEAR(last_right, content_right, 1.0f);
    } else {
      EXPECT_LT(last_right, content_right - 300.0f);
    }
  }
}

// The vertices of the status window drawn in the weak text colour.
int weak_vertices(const StatusBarInfo& info) {
  ImGuiFrames ui(1400, 600);
  int count = 0;
  ui.frame([&] {
    testing::fixed_window("status_bar", ImVec2(0, 570), ImVec2(1400, 30), [&] { status_bar_ui(info, Fonts{}); });
  });
  const ImU32 weak = ImGui::GetColorU32(ImGuiCol_TextDisabled);
  const ImDrawList* list = ImGui::FindWindowByName("status_bar")->DrawList;
  for (const ImDrawVert& v : list->VtxBuffer) count += v.col == weak ? 1 : 0;
  return count;
}

TEST(StatusBarUi, DrawsOnlyTheMissingHoverAndSelectionWeak) {
  StatusBarInfo info = sample_info();
  EXPECT_EQ(weak_vertices(info), 0);
  info.hover.reset();
  const int hover_only = weak_vertices(info);
  EXPECT_GT(hover_only, 0);
  info.selected.reset();
  EXPECT_GT(weak_vertices(info), hover_only);
}

TEST(BuildStatusBarInfo, TakesTheBarsTextsFromTheApp) {
  UiApp ui;
  App& app = ui.app;
  app.path = "/tmp/arm.palvex";
  ui.edit();
  const LinkId root = app.robot.root;
  // Three instances in the viewport: the root shows a cube three times.
  const testing::TempDir dir;
  const MeshId cube(*app.robot.alloc_id());
  app.robot.assets[cube] = MeshAsset{testing::write_cube_stl(dir / "cube.stl"), 0, 1.0, std::nullopt};
  for (int i = 0; i < 3; ++i) {
    app.robot.links.at(root).visuals.push_back(Geom{GeomId(*app.robot.alloc_id()), cube, Pose{}, std::nullopt});
  }
  app.rebuild_scene();
  app.visual_instances[{root, GeomId(5)}] = 3;
  app.viewport.scene.picks.hovered = viewport::PickHit{3, 12};
  app.frame_dt = 0.02f;
  app.import_scale = 0.0254;
  app.status = "opened arm.palvex";

  StatusBarInfo info = build_status_bar_info(app);
  EXPECT_EQ(info.frame_time, std::optional<float>(0.02f));
  EXPECT_EQ(info.document, "arm.palvex*");
  EXPECT_EQ(info.import_unit, "in");
  EXPECT_EQ(info.hover, app.robot.links.at(root).name + " (i3/t12)");
  EXPECT_EQ(info.selected, std::nullopt);
  EXPECT_EQ(info.instances, 3u);
  EXPECT_EQ(status_bar_items(info)[5], (StatusItem{"3 instances", StatusStyle::Plain}));
  EXPECT_EQ(info.status, std::optional<std::string>("opened arm.palvex"));

  app.show_frame_time = false;
  app.viewport.scene.picks.selected = viewport::PickHit{8, 0};
  info = build_status_bar_info(app);
  EXPECT_EQ(info.frame_time, std::nullopt);
  EXPECT_EQ(info.selected, std::optional<std::string>("i8/t0"));
}

TEST(BuildStatusBarInfo, AHoveredJointGlyphWinsOverTheHoverPickWhileTheJointExists) {
  UiApp ui;
  App& app = ui.app;
  Joint joint;
  joint.name = "elbow";
  app.robot.joints[JointId(77)] = joint;
  app.viewport.scene.picks.hovered = viewport::PickHit{9, 2};
  app.hovered_glyph = JointId(77);
  EXPECT_EQ(build_status_bar_info(app).hover, std::optional<std::string>("elbow (joint)"));
  app.hovered_glyph = JointId(78);
  EXPECT_EQ(build_status_bar_info(app).hover, std::optional<std::string>("i9/t2"));
  app.viewport.scene.picks.hovered.reset();
  EXPECT_EQ(build_status_bar_info(app).hover, std::nullopt);
}

}  // namespace
}  // namespace palvex
