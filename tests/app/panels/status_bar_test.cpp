/*
 * Checks the status bar from the texts it is made of to the vertices it draws, and the window
 * title beside it. The path under test starts at build_status_bar_info, which gathers a
 * StatusBarInfo from the App; status_bar_items turns that into styled items, fit_status_items cuts
 * them to the room there is, and status_bar_ui draws the row. The text functions are called with
 * plain values, and the cutting takes its measure as a function, so expected cuts can be counted
 * by hand. The drawn bar is judged by item rectangles and by the colour and position of the
 * vertices in its window's draw list.
 */
#include "app/panels/status_bar.h"

#include "base/text.h"

#include "tests/support/doc_fixtures.h"
#include "tests/support/imgui_frames.h"
#include "tests/support/ui_app_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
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
  // The title takes the last part of the path with its extension and letter case kept, and the
  // star goes directly after the name. Without a path the name is "untitled", starred by the same
  // rule.
  const Case cases[] = {
      {"/tmp/robots/arm.palvex", false, "arm.palvex \u2014 palvex"},
      {"/tmp/robots/arm.palvex", true, "arm.palvex* \u2014 palvex"},
      {std::nullopt, true, "untitled* \u2014 palvex"},
      {std::nullopt, false, "untitled \u2014 palvex"},
      {"/tmp/robots/robot.PALVEX", false, "robot.PALVEX \u2014 palvex"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // A fresh app for each case, so that an edit made for one case cannot star the next title.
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
  // One undo takes back the one edit, so the star must go again: a mark that edits set and undo
  // leaves alone would fail here.
  ui.app.undo();
  EXPECT_EQ(ui.app.window_title(), "arm.palvex \u2014 palvex");
}

TEST(PickLabel, NamesTheLinkOfTheInstanceWhenThereIsOne) {
  UiApp ui;
  const LinkId root = ui.app.robot.root;
  ui.app.robot.links.at(root).name = "base";
  // The map runs from link and geometry to instance, while a pick brings the instance, so the
  // label has to be found from the value back to the key.
  ui.app.visual_instances[{root, GeomId(5)}] = 3;
  // An instance whose link has gone since.
  ui.app.visual_instances[{LinkId(999), GeomId(6)}] = 4;
  // Instance 3 leads to the root and its name. Instance 7 has no entry, and instance 4 has one
  // whose link 999 is not in the robot; both fall back to the bare numbers. The largest 32-bit
  // values must print unsigned, not as -1.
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
  // An offset of 0.9e-12 still counts as the unit and one of 2e-12 does not, so the tolerance lies
  // between them. Outside it the scale is written with enough digits to show the difference
  // (0.001000000002), without trailing zeros, and in fixed notation even for 1e-7.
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
  // The argument is in seconds: 0.02 gives 0.02 * 1000 = 20.00 ms and 1 / 0.02 = 50 fps.
  // Milliseconds keep two decimals, so a sixtieth of a second, 16.666..., rounds to 16.67.
  EXPECT_EQ(frame_time_label(0.02f), "20.00 ms (50 fps)");
  EXPECT_EQ(frame_time_label(1.0f / 60.0f), "16.67 ms (60 fps)");
  EXPECT_EQ(frame_time_label(0.5f), "500.00 ms (2 fps)");
  EXPECT_EQ(frame_time_label(0.0001f), "0.10 ms (10000 fps)");
}

// A bar with every field these tests read except the status message, which a test adds when it
// needs one. The item tests count on this: without a status there are six items.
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
  // The sample has a frame time, yet no item carries it: status_bar_ui places it apart from this
  // list, at the right end.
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
  // A missing hover or selection keeps its place in the list, so the count stays six and the
  // indices 3 and 4 hold. The assertion stops the test before a shorter list is indexed.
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
        // The cursor is read before the bar draws anything, which gives the top of the first row
        // to compare the last item with.
        row_top = ImGui::GetCursorScreenPos().y;
        status_bar_ui(info, Fonts{});
        // ImGui keeps the rectangle of the latest item alone, so it has to be read straight after
        // status_bar_ui, before another item is submitted.
        last_top = ImGui::GetItemRectMin().y;
        last_right = ImGui::GetItemRectMax().x;
        // The content region is given relative to the window, while item rectangles are in screen
        // coordinates; adding the window position makes the two comparable.
        content_right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
      });
    });
    EXPECT_NEAR(last_top, row_top, 4.0f) << "the last item sits on the first row";
    if (with_frame_time) {
      EXPECT_NEAR(last_right, content_right, 1.0f);
    } else {
      // With no frame time the last item is the status message, which follows the others from the
      // left and so ends well short of the edge.
      EXPECT_LT(last_right, content_right - 300.0f);
    }
  }
}

// A stand-in for the font: every character one point wide, and a byte of no whole character
// (which a font draws as a replacement glyph) half a point.
float characters(std::string_view text) {
  float n = 0;
  for (size_t i = 0; i < text.size();) {
    const std::optional<Utf8Char> c = utf8_char_at(text, i);
    n += c ? 1.0f : 0.5f;
    // A byte that decodes to nothing still moves the index by one; without that step the loop
    // would never end on malformed text.
    i += c ? c->length : 1;
  }
  return n;
}

TEST(ClipWithEllipsis, CutsWholeCharactersAndEndsInAnEllipsis) {
  struct Case {
    const char* text;
    float room;
    const char* shown;
  };
  // The ellipsis takes one point of the room: 7 leaves 6 characters, and 5.5 leaves 4.5, so 4
  // whole ones. With 0.5 not even the ellipsis fits and nothing is shown. The malformed byte
  // measures half a point, so "ab" and it fill exactly the 2.5 left of 3.5. That literal is split
  // because the hex escape would otherwise take in the letters after it.
  const Case cases[] = {
      {"abcdefgh", 8, "abcdefgh"},
      {"abcdefgh", 20, "abcdefgh"},
      {"abcdefgh", 7, "abcdef\u2026"},
      {"abcdefgh", 5.5f, "abcd\u2026"},
      {"abcdefgh", 1, "\u2026"},
      {"abcdefgh", 0.5f, ""},
      {"", 0, ""},
      // Two-byte and three-byte characters are never split.
      {"\u00e9\u00e9\u00e9\u00e9", 3, "\u00e9\u00e9\u2026"},
      {"\u00e9\u00e9\u00e9\u00e9", 2.5f, "\u00e9\u2026"},
      {"a\u2014b\u2014c", 4, "a\u2014b\u2026"},
      // A byte that starts no character counts as one.
      {"ab\xff" "cdef", 3.5f, "ab\xff\u2026"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " in " + std::to_string(c.room));
    EXPECT_EQ(clip_with_ellipsis(c.text, c.room, characters), c.shown);
  }
}

std::vector<StatusItem> plain_items(const std::vector<std::string>& texts) {
  std::vector<StatusItem> items;
  for (const std::string& t : texts) items.push_back({t, StatusStyle::Plain});
  return items;
}

TEST(FitStatusItems, KeepsWholeItemsCutsTheFirstThatRunsOverAndDropsTheRest) {
  struct Case {
    float room;
    std::vector<std::string> shown;
  };
  // "palvex" (6), gap 2, "4 instances" (11), gap 2, the status (30).
  const std::vector<std::string> texts = {"palvex", "4 instances", "link name \"/a\" is not valid (x"};
  // All three need 6 + 2 + 11 + 2 + 30 = 51, so 51 fits exactly and 50 cuts. The status begins
  // after 21: room 30 leaves it 9, eight characters and the ellipsis, room 22 leaves the ellipsis
  // alone, and room 21 drops it. At 12 the second item has 12 - 8 = 4 left and is cut to "4 i" and
  // the ellipsis, and the status after it goes entirely.
  const Case cases[] = {
      {60, {"palvex", "4 instances", "link name \"/a\" is not valid (x"}},
      {51, {"palvex", "4 instances", "link name \"/a\" is not valid (x"}},
      {50, {"palvex", "4 instances", "link name \"/a\" is not valid \u2026"}},
      {30, {"palvex", "4 instances", "link nam\u2026"}},
      {22, {"palvex", "4 instances", "\u2026"}},
      {21, {"palvex", "4 instances"}},
      {12, {"palvex", "4 i\u2026"}},
      {3, {"pa\u2026"}},
      {0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.room);
    EXPECT_EQ(fit_status_items(plain_items(texts), c.room, 2, characters), plain_items(c.shown));
  }
  // The style of a cut item stays.
  const std::vector<StatusItem> weak = fit_status_items({{"hover: \u2014", StatusStyle::Weak}}, 4, 2, characters);
  // "hover: " and the dash measure 8, so room 4 keeps three characters and the ellipsis.
  EXPECT_EQ(weak, (std::vector<StatusItem>{{"hov\u2026", StatusStyle::Weak}}));
}

// The vertices of the texts the status bar drew, with the rectangle of the last item (the frame
// time when it is drawn).
struct DrawnBar {
  std::vector<ImVec2> vertices;
  ImRect readout;
  float content_right = 0;
};

DrawnBar draw_bar(float width, const StatusBarInfo& info) {
  ImGuiFrames ui(width, 600);
  DrawnBar drawn;
  ui.frame([&] {
    testing::fixed_window("status_bar", ImVec2(0, 570), ImVec2(width, 30), [&] {
      status_bar_ui(info, Fonts{});
      drawn.readout = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
      drawn.content_right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    });
  });
  const ImU32 plain = ImGui::GetColorU32(ImGuiCol_Text), weak = ImGui::GetColorU32(ImGuiCol_TextDisabled);
  // The draw list keeps the frame's vertices until the next frame begins, so they can still be
  // read here while `ui` lives. Filtering by the two text colours leaves out backgrounds and
  // borders in other colours.
  for (const ImDrawVert& v : ImGui::FindWindowByName("status_bar")->DrawList->VtxBuffer) {
    if (v.col == plain || v.col == weak) drawn.vertices.push_back(v.pos);
  }
  return drawn;
}

// A long import error at the default window width and in a narrower window: the message stops
// before the frame time, which stays whole at the right end, and nothing but the frame time is
// drawn where it is; without the frame time the message stops before the bar's edge. (What the
// message is cut to is the business of fit_status_items.)
TEST(StatusBarUi, ALongStatusMessageIsCutBeforeTheFrameTime) {
  const std::string message =
      "link name \"/wam_base_segment0_segment1_segment2_segment3_segment4_segment5_segment6_segment7\" is not a "
      "valid identifier (letter or _ first, then letters, digits, _ . -)";
  for (const float width : {1280.0f, 900.0f}) {
    SCOPED_TRACE(width);
    StatusBarInfo info = sample_info();
    // The bar without a message is the baseline: what it draws in the readout's place is the frame
    // time itself.
    const DrawnBar without_message = draw_bar(width, info);
    info.status = message;
    const DrawnBar with_message = draw_bar(width, info);
    const ImRect readout = with_message.readout;
    EXPECT_NEAR(readout.Max.x, with_message.content_right, 1.0f) << "the frame time stays at the right end";
    // Both bars are counted against the same left edge, which works because the same frame time at
    // the same width lands in the same place. Equal counts then mean the message added no vertex
    // there.
    const auto under_readout = [&](const DrawnBar& bar) {
      return std::count_if(bar.vertices.begin(), bar.vertices.end(),
                           [&](const ImVec2& p) { return p.x > readout.Min.x - 1.0f; });
    };
    EXPECT_EQ(under_readout(with_message), under_readout(without_message)) << "only the frame time is drawn there";
    float message_right = 0;
    for (const ImVec2& p : with_message.vertices) {
      if (p.x <= readout.Min.x - 1.0f) message_right = std::max(message_right, p.x);
    }
    // The other side of the check: a message cut far too early would also keep clear of the frame
    // time, so its right end must come within 40 points of it.
    EXPECT_GT(message_right, readout.Min.x - 40.0f) << "the message uses the room up to the frame time";

    // The long message stays in `info`, so now the bar's own edge has to stop it.
    info.frame_time.reset();
    const DrawnBar no_readout = draw_bar(width, info);
    for (const ImVec2& p : no_readout.vertices) EXPECT_LE(p.x, no_readout.content_right + 1.0f);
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
  // The sample has a hover, a selection and a frame time, so zero means that none of these is
  // drawn weak when present.
  EXPECT_EQ(weak_vertices(info), 0);
  info.hover.reset();
  const int hover_only = weak_vertices(info);
  EXPECT_GT(hover_only, 0);
  info.selected.reset();
  // The count must grow again, which shows that the selection's dash is weak in its own right and
  // not just the hover's.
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
  // Three visuals share one mesh asset, so the expected count of 3 tells instances from meshes.
  for (int i = 0; i < 3; ++i) {
    app.robot.links.at(root).visuals.push_back(Geom{GeomId(*app.robot.alloc_id()), cube, Pose{}, std::nullopt});
  }
  // The visuals were put into the robot directly, without a command, so the scene is rebuilt by
  // hand before the instances are counted.
  app.rebuild_scene();
  // This entry matches the hovered instance 3 below, which is how the hover text gets the root's
  // name. Instance 8, selected later, resolves to no link and shows as "i8/t0".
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
  // The info is a snapshot, so it is built again after the app changes. With show_frame_time off
  // the time is left out although frame_dt still holds 0.02.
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
  // Joint 78 does not exist, so the glyph is passed over and the pick shows instead. Once the pick
  // is reset as well, the stale glyph alone gives no hover text.
  app.hovered_glyph = JointId(78);
  EXPECT_EQ(build_status_bar_info(app).hover, std::optional<std::string>("i9/t2"));
  app.viewport.scene.picks.hovered.reset();
  EXPECT_EQ(build_status_bar_info(app).hover, std::nullopt);
}

}  // namespace
}  // namespace palvex
