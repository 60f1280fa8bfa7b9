// The document controller: commands with their status texts, undo and redo, the follow-up on
// joint values and the selection, installing a new document, the viewport highlight of a
// selection, deleting, adding links under unique names, and the reverse instance lookups.
#include "app/editor/app.h"

#include "base/file_bytes.h"
#include "tests/support/doc_fixtures.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace palvex {
namespace {

using testing::AppHarness;
using testing::TempDir;

// The plain base is kept while it is free; otherwise "_2", "_3" and so on are tried until one is
// not taken. The suffix goes behind the whole base, so a taken "link_2" gives "link_2_2" and not
// "link_3".
TEST(UniqueName, FirstFreeSuffixWithoutParsingNumbers) {
  struct Case {
    std::string base;
    std::set<std::string> taken;
    std::string want;
  };
  // The cases fix three properties: a gap is filled ("link" and "link_3" taken gives "link_2"),
  // the count runs on past one digit ("a" to "a_9" taken gives "a_10"), and an empty base follows
  // the same rule and ends as "_2".
  const Case cases[] = {
      {"link", {}, "link"},
      {"link", {"link"}, "link_2"},
      {"link", {"link", "link_2"}, "link_3"},
      {"link", {"link", "link_3"}, "link_2"},
      {"link_2", {"link_2"}, "link_2_2"},
      {"Link", {"link"}, "Link"},  // case matters
      {"", {""}, "_2"},
      {"a", {"a", "a_2", "a_3", "a_4", "a_5", "a_6", "a_7", "a_8", "a_9"}, "a_10"},
  };
  for (const auto& c : cases) EXPECT_EQ(unique_name(c.base, c.taken), c.want) << c.base;
}

// The name is the last real component of the path, so a trailing "/." is skipped and gives
// "arm.palvex". Paths that end in no file name, "/" and "..", fall back to the text for a document
// without a path.
TEST(DocumentDisplayName, FileNameWithExtensionOrUntitled) {
  AppHarness h;
  EXPECT_EQ(h.app.document_display_name(), "untitled");
  struct Case {
    std::string path;
    std::string want;
  };
  // In the last case the byte FF is not valid UTF-8. It is expected back as EF BF BD, the encoding
  // of the replacement character U+FFFD, so that the name can be shown as text.
  const Case cases[] = {
      {"/home/u/arm.palvex", "arm.palvex"},
      {"arm", "arm"},
      {"/home/u/arm.palvex/.", "arm.palvex"},
      {"/", "untitled"},
      {"/home/u/..", "untitled"},
      {"/home/u/\xff.palvex", "\xEF\xBF\xBD.palvex"},
  };
  for (const auto& c : cases) {
    // Assigning the path is enough, since the name is worked out from it at each call; no document
    // has to be installed or saved.
    h.app.path = c.path;
    EXPECT_EQ(h.app.document_display_name(), c.want) << c.path;
  }
}

// A document whose link "arm" (l20) carries the cube twice, as geoms g7 and g3, and hangs from
// the root by the revolute joint j21 limited to [-1, 1]; a second link "tip" (l22) below arm
// by j23 has no visuals.
Robot two_geom_robot(const std::filesystem::path& cube) {
  Robot r = default_robot();
  // The hash is taken from the file itself, so the cube must be on disk before this function is
  // called.
  r.assets.emplace(MeshId(10), MeshAsset{cube, fnv1a64_file(cube).value(), 1.0, std::nullopt});
  Link arm;
  arm.name = "arm";
  // Geom 7 is put in the list before geom 3 on purpose. List order and id order then disagree, and
  // a test can tell "smallest geom id" from "first visual".
  arm.visuals.push_back(Geom{GeomId(7), MeshId(10), Pose::identity(), std::nullopt});
  arm.visuals.push_back(Geom{GeomId(3), MeshId(10), Pose{{0, 0, 1}, {0, 0, 0, 1}}, std::nullopt});
  r.links.emplace(LinkId(20), arm);
  Link tip;
  tip.name = "tip";
  r.links.emplace(LinkId(22), tip);
  Joint j;
  j.name = "shoulder";
  j.kind = JointKind::Revolute;
  j.parent = r.root;
  j.child = LinkId(20);
  // The first two numbers are the lower and upper bound that slider values are clamped to. The
  // wrist joint below gets no limits, which gives the tests one clamped and one unclamped joint.
  j.limits = Limits{-1.0, 1.0, 1.0, 1.0};
  r.joints.emplace(JointId(21), j);
  Joint k;
  k.name = "wrist";
  k.parent = LinkId(20);
  k.child = LinkId(22);
  r.joints.emplace(JointId(23), k);
  // The counter has to lie above the ids used here, the highest being 23. The next ids handed out
  // are then 30 and 31, which the test for adding a link relies on.
  r.next_id = 30;
  return r;
}

// Each test starts from the installed two-geom robot without a path, with a clean history and
// nothing selected. The tests drive the app directly and read its fields afterwards; no window or
// frame loop is involved.
class DocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The cube is written first because building the robot hashes the file, and installing the
    // document needs it to draw the geoms.
    testing::write_cube_stl(dir / "cube.stl");
    h.app.install_document(two_geom_robot(dir / "cube.stl"), std::nullopt);
    // One instance for each geom of arm. A fatal failure here makes the test framework skip the
    // test body, which would otherwise look up instances that do not exist.
    ASSERT_EQ(h.app.visual_instances.size(), 2u);
  }
  App& app() { return h.app; }
  // Leaves undo and redo steps, a selection with its highlight, a hover, a viewport pose and
  // every per-document UI state set, plus window state that must survive an install.
  void make_dirty_and_busy() {
    // Two renames and one undo leave one step on each stack: "arm_a" can be undone and "arm_b" can
    // be redone.
    ASSERT_TRUE(app().apply_command(Command{Command::RenameLink{"arm_a", LinkId(20)}}).ok());
    ASSERT_TRUE(app().apply_command(Command{Command::RenameLink{"arm_b", LinkId(20)}}).ok());
    app().undo();
    ASSERT_FALSE(app().history.redo_stack.empty());
    // The selection has to come before the typed texts and the align start further down, because a
    // changed selection empties both and the later checks would then prove nothing.
    app().set_selection(Selection::link(LinkId(20)));
    ASSERT_TRUE(app().viewport.scene.picks.selected.has_value());
    // The hover is on geom 7, while selecting the link highlighted geom 3, so the two picks point
    // at different instances.
    app().viewport.scene.picks.hovered = viewport::PickHit{instance_of(20, 7), 2};
    app().joint_values[JointId(21)] = 0.5;
    app().renaming = std::pair(LinkId(20), std::string("arm_c"));
    app().edit_texts["name"] = "typed";
    app().gizmo_drag = GizmoDrag{};
    app().link_preview = std::pair(LinkId(20), Pose::identity());
    app().align_from = Snap{};
    app().snap = Snap{};
    app().feature_cache = FeatureCacheEntry{};
    app().status = "busy";
    app().tool = Tool::Move;
    app().joints_window_open = true;
    app().materials.open = true;
    app().export_dialog.package_name = "pkg";
    app().viewport.camera.target = {1, 2, 3};
  }
  // Instances are keyed by link and geom together. The lookup throws for a pair that is not drawn,
  // so a wrong id ends the test instead of yielding a made-up instance.
  uint32_t instance_of(uint32_t link, uint32_t geom) { return app().visual_instances.at({LinkId(link), GeomId(geom)}); }

  // Declared before the app harness and therefore destroyed after it, so the directory object
  // outlives the app that works with its files.
  TempDir dir;
  AppHarness h;
};

// A refusal must leave no trace except the status text. Selection and joint value are set
// beforehand so that a follow-up which ran in spite of the refusal would show.
TEST_F(DocumentTest, ARefusedCommandShowsItsTextAndChangesNothing) {
  app().set_selection(Selection::link(LinkId(20)));
  app().joint_values[JointId(21)] = 0.25;
  // A full copy, so that the comparison below covers the whole document and not just the link that
  // was to be removed.
  const Robot before = app().robot;
  const CommandResult r = app().apply_command(Command{Command::RemoveLink{app().robot.root}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(app().status, "the root link cannot be removed");
  EXPECT_EQ(app().robot, before);
  EXPECT_TRUE(app().history.undo_stack.empty());
  EXPECT_FALSE(app().is_dirty());
  EXPECT_EQ(app().selection, Selection::link(LinkId(20)));
  EXPECT_EQ(app().joint_values.at(JointId(21)), 0.25);
}

// Renaming a link to the name it already has succeeds without producing an undo step. The scene is
// still rebuilt, so a caller may count on the instances matching the document after each
// successful command.
TEST_F(DocumentTest, ANoOpCommandRecordsNothingButRebuildsAndKeepsTheStatus) {
  app().status = "earlier";
  // Drop the scene behind the controller's back: only a rebuild brings the instances back.
  app().viewport.scene.clear();
  app().visual_instances.clear();
  const CommandResult r = app().apply_command(Command{Command::RenameLink{"arm", LinkId(20)}});
  ASSERT_TRUE(r.ok());
  // Success with an empty value is how a command reports that it changed nothing; a refusal is an
  // error instead.
  EXPECT_FALSE(r.value().has_value());
  EXPECT_TRUE(app().history.undo_stack.empty());
  EXPECT_FALSE(app().is_dirty());
  EXPECT_EQ(app().status, "earlier");
  EXPECT_EQ(app().visual_instances.size(), 2u);
  EXPECT_EQ(app().viewport.scene.instances.size(), 2u);
}

// The test keeps copies of the document before and after one edit and expects undo and redo to
// give back exactly these, with the scene and the dirty flag following each step.
TEST_F(DocumentTest, UndoAndRedoMoveWholeDocumentsAndLeaveTheStatusAlone) {
  const Robot original = app().robot;
  ASSERT_TRUE(app().apply_command(Command{Command::RemoveGeom{LinkId(20), GeomId(7)}}).ok());
  const Robot edited = app().robot;
  EXPECT_EQ(app().visual_instances.size(), 1u);
  EXPECT_TRUE(app().is_dirty());
  // Set after the command and checked at the very end, so the text has to survive two undos and
  // two redos, including the two that find an empty stack.
  app().status = "kept";

  app().undo();
  EXPECT_EQ(app().robot, original);
  EXPECT_EQ(app().visual_instances.size(), 2u);  // rebuilt
  EXPECT_FALSE(app().is_dirty());
  app().undo();  // empty stack: nothing
  EXPECT_EQ(app().robot, original);
  // The second undo found nothing to undo and must not touch the redo stack either; the one step
  // there is what the redo below needs.
  EXPECT_EQ(app().history.redo_stack.size(), 1u);

  app().redo();
  EXPECT_EQ(app().robot, edited);
  EXPECT_EQ(app().visual_instances.size(), 1u);
  EXPECT_TRUE(app().is_dirty());
  app().redo();  // empty stack: nothing
  EXPECT_EQ(app().robot, edited);
  EXPECT_EQ(app().status, "kept");
}

// Stored slider values have to stay valid for the current document. They are checked when set and
// again after each change: an out-of-range value moves to the nearest bound, and the value of a
// vanished joint is dropped.
TEST_F(DocumentTest, JointValuesAreClampedToNarrowedLimitsAndDroppedWithTheirJoint) {
  app().set_joint_value(JointId(21), 1.2);
  EXPECT_EQ(app().joint_values.at(JointId(21)), 1.0);  // clamped on the way in
  app().set_joint_value(JointId(21), -7.0);
  EXPECT_EQ(app().joint_values.at(JointId(21)), -1.0);
  app().set_joint_value(JointId(23), 5.0);  // no limits: stored as given
  EXPECT_EQ(app().joint_values.at(JointId(23)), 5.0);
  app().set_joint_value(JointId(99), 0.3);  // no such joint
  EXPECT_FALSE(app().joint_values.contains(JointId(99)));

  // The slider was at 1.0; limits narrowed to [0, 0.5] pull it to 0.5.
  app().set_joint_value(JointId(21), 1.0);
  // The command replaces the joint as a whole, so the edit starts from a copy of the current
  // joint; name, parent, child and kind would otherwise be lost.
  Joint narrowed = app().robot.joints.at(JointId(21));
  narrowed.limits = Limits{0.0, 0.5, 1.0, 1.0};
  ASSERT_TRUE(app().apply_command(Command{Command::SetJoint{narrowed, JointId(21)}}).ok());
  EXPECT_EQ(app().joint_values.at(JointId(21)), 0.5);
  EXPECT_EQ(app().joint_values.at(JointId(23)), 5.0);

  // Undoing the addition of a joint whose slider had a value drops the value.
  auto added = app().add_link(Link{"extra", {}, {}, {}, std::nullopt}, LinkId(22));
  ASSERT_TRUE(added.ok());
  // The new link comes back as an id, and its joint is found through the document. The lookup is
  // taken before the undo, which removes that joint.
  const JointId extra_joint = *app().robot.parent_joint(*added);
  app().set_joint_value(extra_joint, 0.1);
  ASSERT_TRUE(app().joint_values.contains(extra_joint));
  app().undo();
  EXPECT_FALSE(app().joint_values.contains(extra_joint));
  // The undo took back the added link and not the narrowing before it, so the limits are still [0,
  // 0.5] and the value stays.
  EXPECT_EQ(app().joint_values.at(JointId(21)), 0.5);
}

TEST_F(DocumentTest, SelectingALinkHighlightsItsSmallestGeomsInstance) {
  // The highlight starts on the other geom and on triangle 5, so the test sees both numbers
  // replaced: the instance by that of geom 3 and the index by 0.
  app().viewport.scene.picks.selected = viewport::PickHit{instance_of(20, 7), 5};
  app().set_selection(Selection::link(LinkId(20)));
  const viewport::PickHit want{instance_of(20, 3), 0};
  EXPECT_EQ(app().viewport.scene.picks.selected, want);
  // The app's own record of the viewport selection has to match the highlight it has just set.
  EXPECT_EQ(app().seen_viewport_selection, std::pair(want.instance, 0u));

  // None of these has an instance to highlight: tip has no visuals, a joint and the empty
  // selection name no link, and link 999 does not exist.
  for (const Selection s : {Selection::link(LinkId(22)), Selection::link(LinkId(0)), Selection::joint(JointId(21)),
                            Selection::none(), Selection::link(LinkId(999))}) {
    // Selecting arm first puts a highlight back in each round; without it there would be nothing
    // to clear and the checks would pass for free.
    app().set_selection(Selection::link(LinkId(20)));
    app().set_selection(s);
    EXPECT_EQ(app().selection, s);  // stored unchecked, also for a missing link
    EXPECT_FALSE(app().viewport.scene.picks.selected.has_value()) << s.id;
    EXPECT_FALSE(app().seen_viewport_selection.has_value()) << s.id;
  }
}

// Selecting the same thing again must not lose what the user is typing. Kind and id count
// together: joint 20 after link 20 is a change, and so is joint 21 after joint 20.
TEST_F(DocumentTest, OnlyAChangedSelectionEmptiesTypedTextsAndTheAlignStart) {
  app().set_selection(Selection::link(LinkId(20)));
  app().edit_texts["name"] = "typed";
  app().align_from = Snap{};
  app().set_selection(Selection::link(LinkId(20)));
  EXPECT_EQ(app().edit_texts.size(), 1u);
  EXPECT_TRUE(app().align_from.has_value());

  // Same id, other kind: a change.
  app().set_selection(Selection::joint(JointId(20)));
  EXPECT_TRUE(app().edit_texts.empty());
  EXPECT_FALSE(app().align_from.has_value());

  app().edit_texts["name"] = "typed";
  app().set_selection(Selection::joint(JointId(21)));
  EXPECT_TRUE(app().edit_texts.empty());
}

// A joint is deleted through its child: removing joint 21 takes arm, then tip below it, and both
// joints. The selected joint is gone with them, so the selection falls back to none.
TEST_F(DocumentTest, DeletingASelectedJointRemovesItsChildSubtree) {
  app().set_selection(Selection::joint(JointId(21)));
  app().delete_selection();
  EXPECT_FALSE(app().robot.links.contains(LinkId(20)));
  EXPECT_FALSE(app().robot.links.contains(LinkId(22)));
  EXPECT_TRUE(app().robot.joints.empty());
  EXPECT_EQ(app().selection, Selection::none());
  EXPECT_TRUE(app().visual_instances.empty());
  EXPECT_TRUE(app().viewport.scene.instances.empty());
  EXPECT_FALSE(app().status.has_value());

  app().delete_selection();  // nothing selected: nothing happens
  // Still one step: the whole subtree went as a single undoable change, and deleting with nothing
  // selected added none.
  EXPECT_EQ(app().history.undo_stack.size(), 1u);

  // A refused deletion keeps the selection, unlike a successful one, and reports its reason on the
  // status line.
  app().set_selection(Selection::link(app().robot.root));
  app().delete_selection();
  EXPECT_EQ(app().status, "the root link cannot be removed");
  EXPECT_EQ(app().selection, Selection::link(app().robot.root));
  EXPECT_EQ(app().history.undo_stack.size(), 1u);
}

// Counterpart to deleting a joint: the selected link goes while its parent arm stays. The
// selection named the removed link and is therefore cleared.
TEST_F(DocumentTest, DeletingASelectedLinkKeepsItsParentAndClearsASelectionInside) {
  app().set_selection(Selection::link(LinkId(22)));
  app().delete_selection();
  EXPECT_FALSE(app().robot.links.contains(LinkId(22)));
  EXPECT_TRUE(app().robot.links.contains(LinkId(20)));
  EXPECT_EQ(app().selection, Selection::none());
}

TEST_F(DocumentTest, InstallingADocumentStartsItAfreshAndKeepsTheWindowsState) {
  make_dirty_and_busy();
  // Read before the install, to prove below that the new instance's id was not in use for the old
  // document.
  const uint32_t next_instance = app().next_instance_id;
  const auto camera_target = app().viewport.camera.target;

  testing::write_cube_stl(dir / "other.stl");
  Robot other = default_robot();
  other.name = "other";
  other.assets.emplace(MeshId(1), MeshAsset{dir / "other.stl", 0, 1.0, std::nullopt});
  other.links.at(other.root).visuals.push_back(Geom{GeomId(2), MeshId(1), Pose::identity(), std::nullopt});
  // Ids 1 and 2 are taken by the mesh and the geom, so the counter starts at 3.
  other.next_id = 3;
  app().install_document(other, dir / "other.palvex");

  EXPECT_EQ(app().robot, other);
  EXPECT_EQ(app().path, dir / "other.palvex");
  EXPECT_TRUE(app().history.undo_stack.empty());
  EXPECT_TRUE(app().history.redo_stack.empty());
  EXPECT_FALSE(app().is_dirty());
  EXPECT_EQ(app().selection, Selection::none());
  EXPECT_TRUE(app().joint_values.empty());
  EXPECT_FALSE(app().seen_viewport_selection.has_value());
  const auto& picks = app().viewport.scene.picks;
  EXPECT_FALSE(picks.hovered.has_value());
  EXPECT_FALSE(picks.selected.has_value());
  EXPECT_FALSE(picks.pending_pick.has_value());
  EXPECT_FALSE(picks.pick_key.has_value());
  // Per-document UI state of the old document is gone.
  EXPECT_FALSE(app().renaming.has_value());
  EXPECT_TRUE(app().edit_texts.empty());
  EXPECT_FALSE(app().gizmo_drag.has_value());
  EXPECT_FALSE(app().link_preview.has_value());
  EXPECT_FALSE(app().align_from.has_value());
  EXPECT_FALSE(app().snap.has_value());
  EXPECT_FALSE(app().feature_cache.has_value());
  // The new document is drawn from new instance ids, in a scene of only its own instances.
  ASSERT_EQ(app().visual_instances.size(), 1u);
  // Instance ids go on counting across documents, whereas the slot below starts again at 0 because
  // the scene was emptied.
  EXPECT_GE(app().visual_instances.begin()->second, next_instance);
  ASSERT_EQ(app().viewport.scene.instances.size(), 1u);
  EXPECT_EQ(app().viewport.scene.instances[0].slot, 0u);
  // The cache is keyed by mesh id, which has a meaning within one document. The old entry for mesh
  // 10 must be gone and the new mesh 1 loaded.
  EXPECT_EQ(app().mesh_cache.size(), 1u);
  EXPECT_TRUE(app().mesh_cache.contains(MeshId(1)));
  // What belongs to the window stays.
  EXPECT_EQ(app().status, "busy");
  EXPECT_EQ(app().tool, Tool::Move);
  EXPECT_TRUE(app().joints_window_open);
  EXPECT_TRUE(app().materials.open);
  EXPECT_EQ(app().export_dialog.package_name, "pkg");
  EXPECT_EQ(app().viewport.camera.target, camera_target);
}

// The link name is made unique first and the joint name is built from the result. "link" and
// "link_2" are taken, which gives "link_3"; "link_3_joint" is taken too, so the joint becomes
// "link_3_joint_2".
TEST_F(DocumentTest, AddLinkMakesLinkAndJointNamesUnique) {
  // A reference to the live map, so the lookups after the command see the added link.
  auto& links = app().robot.links;
  // The names are written straight into the document, past the commands, just to set up the
  // collisions.
  links.at(LinkId(20)).name = "link";
  links.at(LinkId(22)).name = "link_2";
  app().robot.joints.at(JointId(23)).name = "link_3_joint";
  Link k;
  k.name = "link";
  const auto added = app().add_link(k, LinkId(22));
  ASSERT_TRUE(added.ok());
  // The link takes id 30 from the counter and its joint takes the next one, 31.
  EXPECT_EQ(*added, LinkId(30));
  EXPECT_EQ(links.at(*added).name, "link_3");
  const JointId joint = *app().robot.parent_joint(*added);
  EXPECT_EQ(joint, JointId(31));
  const Joint& j = app().robot.joints.at(joint);
  EXPECT_EQ(j.name, "link_3_joint_2");
  EXPECT_EQ(j.kind, JointKind::Fixed);
  EXPECT_EQ(j.parent, LinkId(22));
  EXPECT_EQ(j.origin, Pose::identity());
  EXPECT_EQ(j.axis, (Vec3{0, 0, 1}));
  EXPECT_FALSE(j.limits.has_value());
  EXPECT_EQ(j.dynamics, Dynamics{});
  EXPECT_EQ(app().selection, Selection::none());  // the caller selects
  EXPECT_FALSE(app().status.has_value());

  const Robot before = app().robot;
  // A missing parent is refused, with the same text in the returned error and on the status line,
  // and the document stays equal to the copy.
  const auto refused = app().add_link(k, LinkId(77));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(app().status, refused.error().to_string());
  EXPECT_EQ(app().status, "no link l77 in the document");
  EXPECT_EQ(app().robot, before);
}

TEST_F(DocumentTest, InstancesLeadBackToTheirLinkAndGeom) {
  const uint32_t i3 = instance_of(20, 3);
  const uint32_t i7 = instance_of(20, 7);
  EXPECT_EQ(app().instance_link(i3), LinkId(20));
  EXPECT_EQ(app().instance_geom(i3), GeomId(3));
  EXPECT_EQ(app().instance_geom(i7), GeomId(7));
  EXPECT_FALSE(app().instance_link(123456).has_value());
  EXPECT_FALSE(app().instance_geom(123456).has_value());
  // Collision shapes have instances of their own, in a separate map. An id found there must not be
  // taken for a visual, although its key names the existing link 20.
  app().collision_instances.emplace(std::pair(LinkId(20), uint64_t{0}), CollisionInstance{{}, 777});
  EXPECT_FALSE(app().instance_link(777).has_value());
}

}  // namespace
}  // namespace palvex
