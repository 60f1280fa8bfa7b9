// The tree panel in the real frame with injected pointer and keys: row order, selection,
// renaming, the toolbar, and reparenting by drag and drop with the world pose kept.
#include "tests/support/frame_harness.h"
#include "tests/support/doc_fixtures.h"
#include "tests/support/panel_frames.h"

#include "app/widgets/fonts.h"
#include "app/view/glyphs.h"
#include "app/widgets/keys.h"
#include "app/panels/tree.h"
#include "app/widgets/layout.h"
#include "core/file.h"
#include "core/fk.h"

#include <gtest/gtest.h>

#include "imgui_internal.h"

#include <cmath>

namespace palvex {
namespace tree_testing {
namespace {

using frame_testing::FrameHarness;

// A document built by hand: links hung by joints with the given origins.
struct DocBuilder {
  Robot robot = default_robot();
  LinkId add(const std::string& name, LinkId parent, Pose origin = Pose::identity(),
             JointKind kind = JointKind::Fixed, std::optional<JointId>* joint_out = nullptr) {
    const LinkId link(*robot.alloc_id());
    const JointId joint(*robot.alloc_id());
    Link l;
    l.name = name;
    robot.links[link] = l;
    Joint j;
    j.name = name + "_joint";
    j.kind = kind;
    j.parent = parent;
    j.child = link;
    j.origin = origin;
    if (kind == JointKind::Revolute) j.limits = Limits{-1.0, 1.0, 1.0, 1.0};
    robot.joints[joint] = j;
    if (joint_out) *joint_out = joint;
    return link;
  }
};

// The frame harness with Dear ImGui's keys mapped as the GLFW back end maps them, so that text
// fields see Enter and Escape.
struct TreeHarness : FrameHarness {
  TreeHarness() {
    field_input::map_keys(io());
    frame();
  }

  // The centre of the name of the visible row `index` (from 0) at nesting `depth` (root 0),
  // from the scroll area's content start and the style.
  ImVec2 row(int index, int depth) {
    ImGuiWindow* panel = ImGui::FindWindowByName("tree_panel");
    EXPECT_NE(panel, nullptr);
    EXPECT_FALSE(panel->DC.ChildWindows.empty());
    const ImGuiWindow* scroll = panel->DC.ChildWindows[0];
    const ImGuiStyle& style = ImGui::GetStyle();
    const float line = ImGui::GetFontSize();
    return ImVec2(scroll->DC.CursorStartPos.x + float(depth + 1) * style.IndentSpacing + 4.0f,
                  scroll->DC.CursorStartPos.y + float(index) * (line + style.ItemSpacing.y) + line * 0.5f);
  }

  // Frames that let Dear ImGui's double-click time pass.
  void idle() {
    for (int i = 0; i < 30; ++i) frame();
  }
  // The pointer over the status bar, away from every row and field.
  void click_elsewhere() { click(ImVec2(5, 690)); }
  const std::string& name(LinkId l) { return app->robot.links.at(l).name; }
};

TEST(Tree, SiblingsFollowTheirJointIdsAndAClickSelects) {
  TreeHarness w;
  DocBuilder b;
  const LinkId zed = b.add("zed", b.robot.root);
  const LinkId alpha = b.add("alpha", b.robot.root);
  std::optional<JointId> grand_joint;
  const LinkId grand = b.add("grand", zed, Pose::identity(), JointKind::Revolute, &grand_joint);
  w.app->install_document(b.robot, std::nullopt);
  w.frame();
  // Rows: base_link, zed, grand, alpha: zed's joint is older than alpha's, though "alpha" < "zed".
  const std::pair<int, LinkId> expected[] = {{0, w.app->robot.root}, {1, zed}, {2, grand}, {1, alpha}};
  for (int i = 0; i < 4; ++i) {
    w.click(w.row(i, expected[i].first));
    EXPECT_EQ(w.app->selection, Selection::link(expected[i].second)) << "row " << i;
  }
  // The pointer over a row hovers the link's parent joint; the view takes it in the same frame.
  w.pointer(w.row(2, 2), false);
  EXPECT_EQ(w.app->hovered_glyph, grand_joint);
  EXPECT_FALSE(w.app->panel_hovered_joint);
}

TEST(Tree, ACollapsedNodeHidesItsChildren) {
  TreeHarness w;
  DocBuilder b;
  const LinkId arm = b.add("arm", b.robot.root);
  b.add("hand", arm);
  const LinkId leg = b.add("leg", b.robot.root);
  w.app->install_document(b.robot, std::nullopt);
  w.frame();
  // The toggle of "arm" is the indent's width left of its name.
  const ImVec2 arm_row = w.row(1, 1);
  w.click(ImVec2(arm_row.x - ImGui::GetStyle().IndentSpacing * 0.5f - 4.0f, arm_row.y));
  w.frame();
  w.click(w.row(2, 1));
  EXPECT_EQ(w.app->selection, Selection::link(leg));
}

TEST(Tree, DoubleClickOpensAFocusedRenameFieldAndEnterCommits) {
  TreeHarness w;
  DocBuilder b;
  const LinkId arm = b.add("arm", b.robot.root);
  w.app->install_document(b.robot, std::nullopt);
  w.frame();
  const ImVec2 p = w.row(1, 1);
  w.click(p);
  w.click(p);
  ASSERT_TRUE(w.app->renaming);
  EXPECT_EQ(*w.app->renaming, std::make_pair(arm, std::string("arm")));
  w.frame();
  EXPECT_TRUE(KeyPresses::text_field_focused());
  EXPECT_FALSE(w.app->rename_focus);  // a request for one frame only

  // The field opens with the name selected: typing replaces it.
  const size_t undo_depth = w.app->history.undo_stack.size();
  w.type("arm_2");
  EXPECT_EQ(w.app->renaming->second, "arm_2");
  EXPECT_EQ(w.name(arm), "arm");
  w.tap(KEY_ENTER);
  EXPECT_FALSE(w.app->renaming);
  EXPECT_EQ(w.name(arm), "arm_2");
  EXPECT_EQ(w.app->history.undo_stack.size(), undo_depth + 1);
}

TEST(Tree, EscapeCancelsAndAClickElsewhereCommits) {
  TreeHarness w;
  DocBuilder b;
  const LinkId arm = b.add("arm", b.robot.root);
  w.app->install_document(b.robot, std::nullopt);
  w.frame();
  // F2 with the link selected; Escape keeps the name.
  w.app->set_selection(Selection::link(arm));
  w.tap(KEY_F2);
  w.frame();
  w.type("x");
  w.tap(KEY_ESCAPE);
  EXPECT_FALSE(w.app->renaming);
  EXPECT_EQ(w.name(arm), "arm");
  EXPECT_FALSE(w.app->is_dirty());

  // Committing the unchanged name records nothing; a typed one commits on the lost focus.
  w.tap(KEY_F2);
  w.frame();
  w.click_elsewhere();
  EXPECT_FALSE(w.app->renaming);
  EXPECT_FALSE(w.app->is_dirty());
  w.tap(KEY_F2);
  w.frame();
  w.type("wing");
  w.click_elsewhere();
  EXPECT_FALSE(w.app->renaming);
  EXPECT_EQ(w.name(arm), "wing");
}

TEST(Tree, AddLinkGoesUnderTheSelectionAndOpensItsRename) {
  TreeHarness w;
  DocBuilder b;
  std::optional<JointId> joint;
  const LinkId arm = b.add("link", b.robot.root, Pose::identity(), JointKind::Revolute, &joint);
  w.app->install_document(b.robot, std::nullopt);

  struct Case {
    Selection selection;
    LinkId parent;
  };
  const Case cases[] = {{Selection::none(), w.app->robot.root},
                        {Selection::link(arm), arm},
                        {Selection::joint(*joint), arm}};
  for (const Case& c : cases) {
    w.app->set_selection(c.selection);
    const auto before = w.app->robot.links;
    add_link_under_selection(*w.app);
    ASSERT_EQ(w.app->robot.links.size(), before.size() + 1);
    ASSERT_EQ(w.app->selection.kind, Selection::Kind::Link);
    const LinkId added(w.app->selection.id);
    EXPECT_EQ(before.count(added), 0u);
    const auto parent_joint = w.app->robot.parent_joint(added);
    ASSERT_TRUE(parent_joint);
    EXPECT_EQ(w.app->robot.joints.at(*parent_joint).parent, c.parent);
    ASSERT_TRUE(w.app->renaming);
    EXPECT_EQ(w.app->renaming->first, added);
    EXPECT_EQ(w.app->renaming->second, w.name(added));
    EXPECT_TRUE(w.app->rename_focus);
    EXPECT_NE(w.name(added), "link");  // made unique: "link" exists
  }
}

TEST(Tree, TheAddButtonTypesANameInOneCommand) {
  TreeHarness w;
  // "+ Link" sits left of "− Remove" at the header's right edge.
  ImGuiWindow* panel = ImGui::FindWindowByName("tree_panel");
  ASSERT_NE(panel, nullptr);
  const ImGuiStyle& style = ImGui::GetStyle();
  const float remove_width = ImGui::CalcTextSize(REMOVE_LINK_LABEL).x + 2 * style.FramePadding.x;
  const float right = panel->Pos.x + panel->Size.x - style.WindowPadding.x;
  const ImVec2 add(right - remove_width - style.ItemSpacing.x - 10.0f,
                   panel->DC.CursorStartPos.y + ImGui::GetFrameHeight() * 0.5f);
  w.click(add);
  ASSERT_EQ(w.app->robot.links.size(), 2u);
  ASSERT_TRUE(w.app->renaming);
  const LinkId added = w.app->renaming->first;
  EXPECT_EQ(w.name(added), "link");
  w.frame();
  EXPECT_TRUE(KeyPresses::text_field_focused());
  const size_t depth = w.app->history.undo_stack.size();
  w.io().AddInputCharactersUTF8("tip");
  w.frame();
  w.tap(KEY_ENTER);
  EXPECT_EQ(w.name(added), "tip");
  EXPECT_EQ(w.app->history.undo_stack.size(), depth + 1);

  // "− Remove" with the root selected is refused and says so.
  w.app->set_selection(Selection::link(w.app->robot.root));
  w.click(ImVec2(right - remove_width * 0.5f, add.y));
  EXPECT_EQ(w.app->robot.links.size(), 2u);
  EXPECT_TRUE(w.app->status);
}

// A tree panel narrowed below the heading and the toolbar, as in a small window, puts the
// toolbar on a line of its own at the right edge, inside the panel, where it takes clicks.
TEST(Tree, ANarrowedPanelPutsTheToolbarOnALineOfItsOwn) {
  FrameHarness w(500, 600);
  w.frame();
  w.frame();
  ImGuiWindow* panel = ImGui::FindWindowByName("tree_panel");
  ASSERT_NE(panel, nullptr);
  const ImGuiStyle& style = ImGui::GetStyle();
  const float toolbar = button_width(ADD_LINK_LABEL) + style.ItemSpacing.x + button_width(REMOVE_LINK_LABEL);
  ASSERT_LT(panel->Size.x - 2 * style.WindowPadding.x, ImGui::CalcTextSize("Links").x + style.ItemSpacing.x + toolbar);
  const float right = panel->Pos.x + panel->Size.x - style.WindowPadding.x;
  const float second_line = panel->DC.CursorStartPos.y + ImGui::GetFrameHeight() * 1.5f + style.ItemSpacing.y;
  w.click(ImVec2(right - toolbar + button_width(ADD_LINK_LABEL) * 0.5f, second_line));
  EXPECT_EQ(w.app->robot.links.size(), 2u) << "\"+ Link\" added a link";
}

TEST(Tree, DraggingARowOntoAnotherReparentsKeepingTheWorldPose) {
  TreeHarness w;
  DocBuilder b;
  Pose a_origin;
  a_origin.t = {1.0, 0.0, 0.0};
  Pose b_origin;
  b_origin.t = {0.0, 2.0, 0.5};
  b_origin.r = {0.0, 0.0, std::sin(0.4), std::cos(0.4)};
  std::optional<JointId> a_joint;
  const LinkId a = b.add("a", b.robot.root, a_origin, JointKind::Revolute, &a_joint);
  const LinkId bl = b.add("b", b.robot.root, b_origin, JointKind::Revolute);
  w.app->install_document(b.robot, std::nullopt);
  // The view shows other joint values: the kept pose is the zero configuration's.
  w.app->set_joint_value(*a_joint, 0.5);
  w.frame();
  const Pose before = forward_kinematics(w.app->robot, {}).at(a);
  const size_t depth = w.app->history.undo_stack.size();

  // Press on "a", drag past the threshold, hover "b" for two frames and release there.
  const ImVec2 from = w.row(1, 1), onto = w.row(2, 1);
  w.pointer(from, false);
  w.pointer(from, true);
  w.pointer(ImVec2(from.x + 3, from.y + 4), true);
  w.pointer(ImVec2(onto.x, onto.y - 3), true);
  w.pointer(onto, true);
  w.pointer(onto, false);
  w.frame();
  EXPECT_EQ(w.app->history.undo_stack.size(), depth + 1);
  EXPECT_EQ(w.app->robot.joints.at(*w.app->robot.parent_joint(a)).parent, bl);
  EXPECT_EQ(w.app->robot.parent_joint(a), a_joint);  // the joint keeps its id
  const Pose after = forward_kinematics(w.app->robot, {}).at(a);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(after.t[size_t(i)], before.t[size_t(i)], 1e-9);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(std::fabs(after.r[size_t(i)]), std::fabs(before.r[size_t(i)]), 1e-9);
}

TEST(Tree, DropsOnTheOwnRowOrADescendantChangeNothing) {
  TreeHarness w;
  DocBuilder b;
  const LinkId arm = b.add("arm", b.robot.root);
  b.add("hand", arm);
  w.app->install_document(b.robot, std::nullopt);
  w.frame();
  const auto drag = [&](ImVec2 from, ImVec2 onto) {
    w.idle();  // not a double click with the press before
    w.pointer(from, false);
    w.pointer(from, true);
    w.pointer(ImVec2(from.x + 8, from.y), true);
    w.pointer(ImVec2(onto.x + 1, onto.y), true);
    w.pointer(onto, true);
    w.pointer(onto, false);
    w.frame();
  };
  // Onto its own row: nothing at all.
  drag(w.row(1, 1), w.row(1, 1));
  EXPECT_FALSE(w.app->is_dirty());
  EXPECT_FALSE(w.app->status);
  // Onto its own child: refused, with the reason in the status line.
  drag(w.row(1, 1), w.row(2, 2));
  EXPECT_FALSE(w.app->is_dirty());
  EXPECT_TRUE(w.app->status);
  // The root onto any row: refused.
  w.app->status.reset();
  drag(w.row(0, 0), w.row(1, 1));
  EXPECT_FALSE(w.app->is_dirty());
  EXPECT_TRUE(w.app->status);
}

TEST(Tree, TheJointLabelNamesTheKindInLowerCase) {
  Joint j;
  j.name = "elbow";
  j.kind = JointKind::Continuous;
  EXPECT_EQ(joint_label(j), "elbow \xc2\xb7 continuous");
}

}  // namespace
}  // namespace tree_testing
}  // namespace palvex
namespace palvex::tree_testing {
namespace {

// A chain as deep as the export handles is drawn, rebuilt, listed in the snapshot, saved,
// read back, exported as URDF and edited from the window without exhausting the stack (the
// sanitizer build's frames are several times larger than the release build's).
TEST(Tree, AHundredThousandDeepChainDrawsSavesAndExports) {
  namespace fs = std::filesystem;
  constexpr size_t DEPTH = 100'000;
  palvex::testing::TempDir tmp;
  TreeHarness w;
  w.app->install_document(palvex::testing::deep_chain(DEPTH), tmp / "deep.palvex");
  const LinkId deepest(2 * uint32_t(DEPTH) - 1);
  ASSERT_TRUE(w.app->robot.links.count(deepest));
  ASSERT_EQ(w.app->robot.links.at(deepest).name, "link_" + std::to_string(DEPTH - 1));
  w.app->set_selection(Selection::link(deepest));
  w.frame();
  w.frame();  // the content size is measured in the frame before
  ImGuiWindow* scroll = ImGui::FindWindowByName("tree_panel")->DC.ChildWindows[0];
  // Every row takes its height, and the rows reach as far right as the deepest indent.
  const float line = ImGui::GetFontSize() + ImGui::GetStyle().ItemSpacing.y;
  EXPECT_GT(scroll->ContentSize.y, float(DEPTH) * line);
  // Scrolled to the last rows, the deepest row is drawn whole: the tree reaches past it.
  ImGui::SetScrollY(scroll, scroll->ScrollMax.y);
  ImGui::SetScrollX(scroll, scroll->ScrollMax.x);
  w.frame();
  w.frame();
  EXPECT_GT(scroll->ContentSize.x, float(DEPTH) * ImGui::GetStyle().IndentSpacing);
  EXPECT_GT(scroll->Scroll.x, 0.0f);

  EXPECT_EQ(w.app->visual_instances.size(), 0u);
  EXPECT_TRUE(w.app->joint_glyphs().empty());
  const std::string state = w.app->debug_snapshot_json();
  EXPECT_NE(state.find("\"name\": \"link_" + std::to_string(DEPTH - 1) + "\""), std::string::npos);

  // A reparent onto the chain's own end is refused after a walk down the whole chain.
  const LinkId first(1);
  EXPECT_FALSE(w.app->apply_command(Command{Command::ReparentLink{first, deepest, true}}).ok());

  ASSERT_TRUE(w.app->save_document()) << w.app->status.value_or("");
  auto loaded = load_document(tmp / "deep.palvex");
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded.value().robot.links.size(), DEPTH + 1);

  w.app->open_export_window();
  w.app->export_dialog.directory = tmp / "out";
  w.app->export_dialog.format = ExportFormat::Urdf;
  w.frame();
  ASSERT_TRUE(w.app->export_files()) << w.app->status.value_or("");
  EXPECT_TRUE(fs::exists(tmp / "out" / "robot.urdf"));
}

}  // namespace
}  // namespace palvex::tree_testing

namespace palvex::tree_testing {
namespace {

// The grey the window clears to, behind the panels' slightly translucent background.
constexpr double CLEAR_GREY = 0.1;

using Rgb = std::array<double, 3>;

// WCAG 2 relative luminance and contrast ratio of sRGB colours with channels in [0, 1].
double luminance(const Rgb& c) {
  double l[3];
  for (int i = 0; i < 3; ++i) l[i] = c[i] <= 0.04045 ? c[i] / 12.92 : std::pow((c[i] + 0.055) / 1.055, 2.4);
  return 0.2126 * l[0] + 0.7152 * l[1] + 0.0722 * l[2];
}
double contrast(const Rgb& a, const Rgb& b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
// `colour` blended over `below` by its alpha, each channel rounded to 8 bits as the frame
// buffer holds it.
Rgb over(const ImVec4& colour, const Rgb& below) {
  const double c[3] = {colour.x, colour.y, colour.z};
  Rgb out;
  for (int i = 0; i < 3; ++i) out[i] = std::round((c[i] * colour.w + below[i] * (1 - colour.w)) * 255) / 255;
  return out;
}

// The glyphs of the tree's rows as the draw list holds them, each with the fills drawn under it.
struct RowTexts {
  double worst = 1e9;   // the lowest contrast of a glyph against what lies under it
  size_t glyphs = 0;
  size_t on_fill = 0;   // glyphs with a fill under them
  float left = 1e9f, right = -1e9f;  // the horizontal extent of the glyphs in `colour`
};

RowTexts row_texts(const ImDrawList& list, const Rgb& panel, std::optional<ImU32> colour = std::nullopt) {
  const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  const ImVec2 white = atlas.TexUvWhitePixel;
  // Anti-aliased lines are drawn from a strip of the atlas: those quads are no text.
  ImVec4 lines{1, 1, 0, 0};
  for (const ImVec4& uv : atlas.TexUvLines) {
    lines = ImVec4(std::min({lines.x, uv.x, uv.z}), std::min({lines.y, uv.y, uv.w}), std::max({lines.z, uv.x, uv.z}),
                   std::max({lines.w, uv.y, uv.w}));
  }
  std::vector<std::pair<ImRect, ImU32>> fills;
  RowTexts out;
  const auto& v = list.VtxBuffer;
  for (int i = 0; i + 3 < v.Size;) {
    const bool quad = v[i].pos.y == v[i + 1].pos.y && v[i + 1].pos.x == v[i + 2].pos.x &&
                      v[i + 2].pos.y == v[i + 3].pos.y && v[i + 3].pos.x == v[i].pos.x && v[i].col == v[i + 3].col;
    if (!quad) {
      ++i;
      continue;
    }
    const ImRect rect(v[i].pos, v[i + 2].pos);
    const ImVec2 uv = v[i].uv;
    if (uv.x == white.x && uv.y == white.y) {
      fills.emplace_back(rect, v[i].col);
    } else if (!(uv.x >= lines.x && uv.x <= lines.z && uv.y >= lines.y && uv.y <= lines.w)) {
      Rgb below = panel;
      bool filled = false;
      for (const auto& [fill, col] : fills) {
        if (!fill.Contains(rect.GetCenter())) continue;
        below = over(ImGui::ColorConvertU32ToFloat4(col), below);
        filled = true;
      }
      out.worst = std::min(out.worst, contrast(over(ImGui::ColorConvertU32ToFloat4(v[i].col), below), below));
      ++out.glyphs;
      out.on_fill += filled ? 1 : 0;
      if (colour && v[i].col == *colour) {
        out.left = std::min(out.left, rect.Min.x);
        out.right = std::max(out.right, rect.Max.x);
      }
    }
    i += 4;
  }
  return out;
}

// The tree in the window's fonts.
struct FontedTree : TreeHarness {
  FontedTree() {
    panel_testing::use_window_fonts(*app);
    frame();
  }
  const ImDrawList& rows() const {
    return *ImGui::FindWindowByName("tree_panel")->DC.ChildWindows[0]->DrawList;
  }
  // The middle of the joint label in the visible row `index` at `depth`, after the link's name.
  ImVec2 label(int index, int depth, const std::string& name) {
    const ImVec2 at = row(index, depth);
    const float width = app->fonts.ui->CalcTextSizeA(app->fonts.ui->FontSize, FLT_MAX, 0, name.c_str()).x;
    return ImVec2(at.x - 4.0f + width + ImGui::GetStyle().ItemSpacing.x + 10.0f, at.y);
  }
};

// Every text of a row reads at 4.5:1 or more on what is under it, in each state a row can be in.
TEST(Tree, RowTextsKeepTheirContrastInEveryState) {
  FontedTree w;
  DocBuilder b;
  std::optional<JointId> arm_joint, hand_joint;
  const LinkId arm = b.add("arm", b.robot.root, Pose::identity(), JointKind::Revolute, &arm_joint);
  b.add("hand", arm, Pose::identity(), JointKind::Prismatic, &hand_joint);
  w.app->install_document(b.robot, std::nullopt);
  w.frame();
  const ImVec4 bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
  const Rgb panel = over(bg, {CLEAR_GREY, CLEAR_GREY, CLEAR_GREY});

  struct Case {
    const char* state;
    Selection selection;
    std::optional<ImVec2> pointer;
    bool pressed;
    bool renaming;
  };
  const ImVec2 arm_name = w.row(1, 1), arm_label = w.label(1, 1, "arm");
  const Case cases[] = {
      {"plain", Selection::none(), std::nullopt, false, false},
      // Over a name the parent joint's label is highlighted too.
      {"name hovered, label highlighted", Selection::none(), arm_name, false, false},
      {"label hovered and highlighted", Selection::none(), arm_label, false, false},
      {"link selected", Selection::link(arm), std::nullopt, false, false},
      {"joint selected", Selection::joint(*arm_joint), std::nullopt, false, false},
      {"link selected and hovered", Selection::link(arm), arm_name, false, false},
      {"joint selected and hovered", Selection::joint(*arm_joint), arm_label, false, false},
      {"name pressed", Selection::none(), arm_name, true, false},
      {"label pressed", Selection::none(), arm_label, true, false},
      {"renaming", Selection::link(arm), std::nullopt, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    w.app->set_selection(c.selection);
    if (c.renaming) {
      w.app->renaming = std::make_pair(arm, std::string("arm"));
      w.app->rename_focus = true;
    }
    w.pointer(c.pointer.value_or(ImVec2(990, 690)), false);
    if (c.pressed) w.pointer(*c.pointer, true);
    w.frame();
    const RowTexts texts = row_texts(w.rows(), panel);
    EXPECT_GT(texts.glyphs, 20u);
    EXPECT_GE(texts.worst, 4.5);
    if (c.pointer || c.selection.kind != Selection::Kind::None) {
      EXPECT_GT(texts.on_fill, 0u) << "a fill is drawn";
    }
    if (c.pressed) w.pointer(*c.pointer, false);
    if (c.renaming) {
      w.tap(KEY_ESCAPE);
      ASSERT_FALSE(w.app->renaming);
    }
    w.idle();
  }
}

// The highlighted joint label keeps the small size, in the strong (bold) face.
TEST(Tree, TheHighlightedJointLabelIsSmallAndStrong) {
  FontedTree w;
  DocBuilder b;
  b.add("arm", b.robot.root, Pose::identity(), JointKind::Revolute);
  w.app->install_document(b.robot, std::nullopt);
  w.pointer(w.row(1, 1), false);
  w.frame();
  ASSERT_TRUE(w.app->hovered_glyph);
  const ImU32 highlight = IM_COL32(GLYPH_HIGHLIGHT_COLOR[0], GLYPH_HIGHLIGHT_COLOR[1], GLYPH_HIGHLIGHT_COLOR[2], 255);
  const RowTexts texts = row_texts(w.rows(), {0, 0, 0}, highlight);
  ASSERT_LT(texts.left, texts.right) << "the label is drawn in the highlight colour";
  const std::string label = "arm_joint \xc2\xb7 revolute";
  const auto width = [&](ImFont* font) { return font->CalcTextSizeA(font->FontSize, FLT_MAX, 0, label.c_str()).x; };
  const Fonts& f = w.app->fonts;
  // The glyphs' boxes span the text's advance, give or take a pixel at either end.
  EXPECT_NEAR(texts.right - texts.left, width(f.small_strong), 2.0f);
  EXPECT_GT(width(f.small_strong), width(f.small) + 4.0f);
  EXPECT_LT(width(f.small_strong), width(f.strong) - 4.0f);
}

}  // namespace
}  // namespace palvex::tree_testing
