// The tree panel in the real frame with injected pointer and keys: row order, selection,
// renaming, the toolbar, and reparenting by drag and drop with the world pose kept.
#include "frame_harness.h"

#include "app/keys.h"
#include "app/tree.h"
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
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Enter] = KEY_ENTER;
    io.KeyMap[ImGuiKey_Escape] = KEY_ESCAPE;
    io.KeyMap[ImGuiKey_Backspace] = KEY_BACKSPACE;
    io.KeyMap[ImGuiKey_Tab] = KEY_TAB;
    io.KeyMap[ImGuiKey_LeftArrow] = KEY_LEFT;
    io.KeyMap[ImGuiKey_RightArrow] = KEY_RIGHT;
    io.KeyMap[ImGuiKey_A] = KEY_A;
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

  void move(ImVec2 p, bool down) {
    io().MousePos = p;
    io().MouseDown[0] = down;
    frame();
  }
  // Dear ImGui finds the hovered window from the pointer of the frame before: the pointer
  // rests a frame before it presses.
  void click(ImVec2 p) {
    move(p, false);
    move(p, true);
    move(p, false);
  }
  // Frames that let Dear ImGui's double-click time pass.
  void idle() {
    for (int i = 0; i < 30; ++i) frame();
  }
  // A key press with the whole frame drawn while the key is down and after it went up. (The
  // harness's own press draws nothing in its key-up frame; the windows missing for a frame lose
  // a focus request of the frame after.)
  void tap(int key) {
    io().KeysDown[key] = true;
    frame();
    io().KeysDown[key] = false;
    frame();
  }
  void type(const char* text) {
    io().AddInputCharactersUTF8(text);
    frame();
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
  w.move(w.row(2, 2), false);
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
  w.move(from, false);
  w.move(from, true);
  w.move(ImVec2(from.x + 3, from.y + 4), true);
  w.move(ImVec2(onto.x, onto.y - 3), true);
  w.move(onto, true);
  w.move(onto, false);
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
    w.move(from, false);
    w.move(from, true);
    w.move(ImVec2(from.x + 8, from.y), true);
    w.move(ImVec2(onto.x + 1, onto.y), true);
    w.move(onto, true);
    w.move(onto, false);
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
