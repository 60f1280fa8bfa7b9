// The file flows: opening batches of documents, URDF files and meshes with their status texts,
// meshes added to links, the id counter running out, dropped files, the pending action behind
// the unsaved-changes prompt, and saving with its forced extension.
#include "app/editor/app.h"

#include "core/file.h"
#include "base/file_bytes.h"
#include "export/urdf_in.h"
#include "mesh/mesh_file.h"
#include "tests/support/doc_fixtures.h"
#include "tests/support/memory_limit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>

namespace palvex {
namespace {

namespace fs = std::filesystem;
using testing::AppHarness;
using testing::make_dirty;
using testing::file_text;
using testing::TempDir;
using testing::write_cube_stl;
using testing::write_text;

// Names come in the order of the link ids. Ids are handed out in rising order, so this is also the
// order in which the links were made, which the tests compare against.
std::vector<std::string> child_link_names(const Robot& r) {
  std::vector<std::string> names;
  for (const auto& [id, l] : r.links)
    if (id != r.root) names.push_back(l.name);
  return names;
}

// The text the mesh loader gives for a path, as the flows report it.
std::string mesh_error(const fs::path& p) { return load_mesh_file(p).error().to_string(); }

// A document file holding `robot`.
fs::path write_document(const fs::path& p, const Robot& robot) {
  // Saved through the app's own writer, so the tests open what the program itself produces. The
  // path is returned to let a call stand where a path is needed.
  auto saved = save_document_file(robot, p);
  EXPECT_TRUE(saved.ok()) << (saved.ok() ? "" : saved.error().to_string());
  return p;
}

// The last extension is cut and each character a name may not hold becomes one underscore, so the
// two bytes of "è" give a single one. A stem that starts with a digit or a dot gets an underscore
// in front. A path without a file name gives "part".
TEST(MeshLinkName, FromTheFileStem) {
  struct Case {
    std::string path;
    std::string want;
  };
  // The literal with the accented letter is split in two because a hex escape takes in all hex
  // digits that follow: "ce" would otherwise become part of it.
  const Case cases[] = {
      {"base.stl", "base"},
      {"/d/2nd arm.obj", "_2nd_arm"},
      {"pi\xC3\xA8" "ce.STL", "pi_ce"},
      {"a.b.stl", "a.b"},
      {"x-y_z.obj", "x-y_z"},
      {"_ok.stl", "_ok"},
      {".stl", "_.stl"},
      {"mesh.", "mesh"},
      {"\xff.stl", "_"},
      {"..", "part"},
      {"/", "part"},
      {"d/arm.stl/.", "arm"},
  };
  for (const auto& c : cases) EXPECT_EQ(mesh_link_name(c.path), c.want) << c.path;
}

// Each test begins with the harness's own document: clean, without a path and with no mesh loaded.
// Files are made in a temporary directory and the dialogs are played by a script.
class FileFlowsTest : public ::testing::Test {
 protected:
  App& app() { return h.app; }
  // Questions are recorded in the "asks" lists, and replies are taken from the "answers" lists a
  // test has filled. With no reply waiting, a dialog counts as cancelled and a replace question as
  // refused.
  testing::ScriptedDialogs& dialogs() { return *h.dialogs; }

  TempDir dir;
  AppHarness h;
};

// Several meshes in one batch become one link each, in the order given. Nothing is selected here,
// so all of them hang from the root.
TEST_F(FileFlowsTest, OpeningMeshesMakesLinksUnderTheRootAndFramesTheCamera) {
  // Different from 1.0, so the check on the stored asset shows that the current import scale is
  // recorded with it.
  app().import_scale = 0.01;
  const fs::path base = write_cube_stl(dir / "base.stl");
  testing::write_tetrahedron_obj(dir / "2nd arm.obj");
  write_cube_stl(dir / "pi\xC3\xA8" "ce.STL");
  // A relative, unnormalised path is stored absolute and normalised.
  fs::create_directory(dir / "sub");
  // The path leads into "sub" and out again through "..". Made absolute and normalised it is the
  // plain path of base.stl, which is compared with the stored one below.
  const fs::path relative = fs::relative(dir / "sub", fs::current_path()) / ".." / "base.stl";
  app().open_paths({relative, dir / "2nd arm.obj", dir / "pi\xC3\xA8" "ce.STL"});

  EXPECT_EQ(app().status, "opened 3 files");
  EXPECT_EQ(child_link_names(app().robot), (std::vector<std::string>{"base", "_2nd_arm", "pi_ce"}));
  for (const auto& [id, joint] : app().robot.joints) EXPECT_EQ(joint.parent, app().robot.root);
  EXPECT_EQ(app().robot.joints.begin()->second.name, "base_joint");
  ASSERT_EQ(app().robot.assets.size(), 3u);
  const MeshAsset& first = app().robot.assets.begin()->second;
  EXPECT_EQ(first.path, base);
  // The hash covers the bytes of the file as it is on disk, so a later load can tell whether the
  // mesh has changed since.
  EXPECT_EQ(first.content_hash, fnv1a64(file_text(base)));
  EXPECT_EQ(first.scale, 0.01);
  EXPECT_FALSE(first.fix_up.has_value());
  EXPECT_EQ(app().mesh_cache.size(), 3u);
  EXPECT_EQ(app().viewport.scene.instances.size(), 3u);
  // Each file is one undoable step.
  EXPECT_EQ(app().history.undo_stack.size(), 3u);
  // The camera is not moved at once: an animation towards the new view is started, aimed at the
  // centre of the sphere around the whole scene.
  ASSERT_TRUE(app().viewport.camera.animation.has_value());
  const auto sphere = app().viewport.scene.bounding_sphere();
  ASSERT_TRUE(sphere.has_value());
  EXPECT_FLOAT_EQ(app().viewport.camera.animation->to_target.x, static_cast<float>(sphere->centre[0]));
}

// The parent of a new link comes from the selection: a selected link itself, the child link of a
// selected joint, or the root when nothing is selected.
TEST_F(FileFlowsTest, MeshLinkRecordAndParentFollowTheSelection) {
  write_cube_stl(dir / "a.stl");
  write_cube_stl(dir / "b.stl");
  app().open_paths({dir / "a.stl"});
  // The newest link is the last in the map, because the map is ordered by id and new ids are
  // larger than all earlier ones.
  const LinkId a = app().robot.links.rbegin()->first;
  const Link& link = app().robot.links.at(a);
  ASSERT_EQ(link.visuals.size(), 1u);
  EXPECT_EQ(link.visuals[0].pose, Pose::identity());
  EXPECT_FALSE(link.visuals[0].color.has_value());
  EXPECT_EQ(link.visuals[0].mesh, app().robot.assets.begin()->first);
  EXPECT_EQ(link.collision, CollisionPolicy{CollisionPolicy::SameAsVisual{}});
  EXPECT_EQ(link.inertial, InertialSpec{InertialSpec::Computed{}});
  EXPECT_FALSE(link.material.has_value());
  // Opening a mesh selects nothing, so the next one would go under the root again unless a
  // selection is made, as below.
  EXPECT_EQ(app().selection, Selection::none());

  // A selected joint puts the next mesh under its child link.
  app().set_selection(Selection::joint(*app().robot.parent_joint(a)));
  app().open_paths({dir / "b.stl"});
  const LinkId b = app().robot.links.rbegin()->first;
  EXPECT_EQ(app().robot.joints.at(*app().robot.parent_joint(b)).parent, a);
  // A selected link takes the next one itself.
  app().set_selection(Selection::link(b));
  app().open_paths({dir / "a.stl"});
  const LinkId c = app().robot.links.rbegin()->first;
  // The stem "a" is already the name of the first link, so the second link made from the same file
  // gets the suffix.
  EXPECT_EQ(app().robot.links.at(c).name, "a_2");
  EXPECT_EQ(app().robot.joints.at(*app().robot.parent_joint(c)).parent, b);
}

// A mesh with a hole is accepted: the link is made and the mesh is cached. The warning takes the
// place of the "opened 1 file" text.
TEST_F(FileFlowsTest, AnOpenMeshIsAddedWithAWarning) {
  testing::write_triangle_stl(dir / "tri.stl");
  app().open_paths({dir / "tri.stl"});
  EXPECT_EQ(app().status, "tri.stl: mesh is not closed, so its mass properties cannot be computed");
  EXPECT_EQ(child_link_names(app().robot), std::vector<std::string>{"tri"});
  ASSERT_EQ(app().mesh_cache.size(), 1u);
  EXPECT_TRUE(app().mesh_cache.begin()->second.topology.has_value());
}

// The text depends on the size of the batch and on how many files failed. One failing file shows
// its bare error; in a larger batch the first error follows the count of opened files.
TEST_F(FileFlowsTest, BatchStatusTexts) {
  write_cube_stl(dir / "a.stl");
  write_cube_stl(dir / "c.stl");
  const fs::path missing = dir / "missing.stl";

  // The missing file stands in the middle, which shows that a failure does not stop the batch: the
  // third file is still opened and the camera still moves.
  app().open_paths({dir / "a.stl", missing, dir / "c.stl"});
  EXPECT_EQ(app().status, "opened 2 of 3 files; first error: " + mesh_error(missing));
  EXPECT_TRUE(app().viewport.camera.animation.has_value());

  // The animation left by the first batch is removed, so that one seen after the failed open could
  // only come from that open.
  app().viewport.camera.animation.reset();
  const auto target = app().viewport.camera.target;
  app().open_paths({missing});
  EXPECT_EQ(app().status, mesh_error(missing));
  EXPECT_FALSE(app().viewport.camera.animation.has_value());
  EXPECT_EQ(app().viewport.camera.target, target);

  write_text(dir / "notes.txt", "x");
  app().open_paths({dir / "notes.txt", missing});
  // Both files fail and the first in the given order is named. A file of an unknown kind is handed
  // to the mesh loader, whose error is the one reported.
  EXPECT_EQ(app().status, "opened 0 of 2 files; first error: " + mesh_error(dir / "notes.txt"));

  app().open_paths({dir / "a.stl"});
  EXPECT_EQ(app().status, "opened 1 file");

  app().status = "unchanged";
  // An empty list is no batch at all: it does not even clear the old status.
  app().open_paths({});
  EXPECT_EQ(app().status, "unchanged");
}

// Opening goes through with unsaved changes present, because the question about them is asked
// before this step and not by it. A document that fails to load leaves the current one in place.
TEST_F(FileFlowsTest, OpeningADocumentReplacesTheOldOneAndReportsItsWarnings) {
  Robot r = default_robot();
  r.name = "arm";
  for (uint32_t i = 0; i < 3; ++i) {
    const fs::path mesh = write_cube_stl(dir / ("m" + std::to_string(i) + ".stl"));
    // Mesh and geom ids alternate: 10 and 11, 12 and 13, 14 and 15. All lie below the counter of
    // 20 set after the loop.
    const MeshId m(10 + 2 * i);
    r.assets.emplace(m, MeshAsset{mesh, 12345, 1.0, std::nullopt});  // a hash the files do not have
    r.links.at(r.root).visuals.push_back(Geom{GeomId(11 + 2 * i), m, Pose::identity(), std::nullopt});
  }
  r.next_id = 20;
  const fs::path doc = write_document(dir / "arm.palvex", r);
  const auto loaded = load_document(doc);
  ASSERT_TRUE(loaded.ok());
  // One warning for each mesh whose recorded hash differs from its file. The status shows the
  // first and counts the rest, hence "+2 more" for three.
  ASSERT_EQ(loaded->issues.size(), 3u);

  make_dirty(app());
  // Through a relative path: the document path is stored absolute and normalised.
  app().open_paths({fs::relative(doc, fs::current_path()).string() + "/."});
  EXPECT_EQ(app().status, loaded->issues[0].to_string() + " (+2 more warnings)");
  EXPECT_EQ(app().robot.name, "arm");
  // The document was opened by a relative path with "/." behind it, yet the stored path equals the
  // plain absolute one.
  EXPECT_EQ(app().path, doc);
  EXPECT_FALSE(app().is_dirty());
  EXPECT_EQ(app().viewport.scene.instances.size(), 3u);

  // Without warnings the batch's own text remains.
  const fs::path clean = write_document(dir / "clean.palvex", default_robot());
  app().open_paths({clean});
  EXPECT_EQ(app().status, "opened 1 file");

  write_text(dir / "broken.palvex", "{");
  app().open_paths({dir / "broken.palvex"});
  EXPECT_EQ(app().status, load_document(dir / "broken.palvex").error().to_string());
  // The broken file did not become the current path, so a later save still goes to the last
  // document that loaded.
  EXPECT_EQ(app().path, clean);
}

// A file too large to read, opened, dropped or added to a link, is reported on the status line
// and leaves the document, its history and its meshes as they were.
TEST_F(FileFlowsTest, FilesTooLargeToReadLeaveTheDocumentAsItWas) {
  const fs::path doc = write_document(dir / "arm.palvex", default_robot());
  app().open_paths({doc});
  // The mesh is added after the document was opened, so there is an unsaved change, an undo step,
  // a cached mesh and an instance that a failed read could damage.
  app().open_paths({write_cube_stl(dir / "a.stl")});
  const Robot before = app().robot;
  const size_t undo_depth = app().history.undo_stack.size();
  ASSERT_TRUE(app().is_dirty());
  // The limit is 1073741824 bytes, which is 2 to the power of 30, and it is itself still allowed;
  // the files made here are one byte larger.
  const std::string too_large = ": file too large (1073741825 bytes; at most 1073741824)";
  // Compares everything a partly finished open could have touched: the document, its path, the
  // history, the mesh cache, the scene and the dirty flag.
  auto unchanged = [&](const std::string& what) {
    EXPECT_EQ(app().robot, before) << what;
    EXPECT_EQ(app().path, doc) << what;
    EXPECT_EQ(app().history.undo_stack.size(), undo_depth) << what;
    EXPECT_EQ(app().mesh_cache.size(), 1u) << what;
    EXPECT_EQ(app().viewport.scene.instances.size(), 1u) << what;
    EXPECT_TRUE(app().is_dirty()) << what;
  };
  // One name for each kind of input, two meshes, a document and a URDF file, since all of them
  // must obey the same limit and give the same text.
  for (const char* name : {"huge.stl", "huge.OBJ", "huge.palvex", "huge.urdf"}) {
    // A sparse file has the length without the data, so the test does not have to write a
    // gigabyte.
    testing::make_sparse_file(dir / name, MAX_INPUT_FILE_BYTES + 1);
    const std::string want = (dir / name).string() + too_large;
    app().status.reset();
    app().open_paths({dir / name});
    EXPECT_EQ(app().status, want);
    unchanged(std::string("opened ") + name);
  }
  // Dropped meshes are added at once, also to a dirty document.
  app().status.reset();
  app().handle_dropped_files({dir / "huge.stl"});
  EXPECT_FALSE(app().pending.has_value());
  EXPECT_EQ(app().status, (dir / "huge.stl").string() + too_large);
  unchanged("dropped");

  app().status.reset();
  const auto added = app().add_mesh_to_link(app().robot.root, dir / "huge.OBJ");
  ASSERT_FALSE(added.ok());
  EXPECT_EQ(added.error(), (dir / "huge.OBJ").string() + too_large);
  // The caller gets the error and the user sees the same text; both come from the one failed call.
  EXPECT_EQ(app().status, added.error());
  unchanged("added to a link");
}

// Boxes have no mesh file to refer to, so each box visual is dropped with a warning. The expected
// text is built from the same warning type the importer reports.
TEST_F(FileFlowsTest, ImportingUrdfReportsItsWarnings) {
  struct Case {
    int boxes;
    std::string want;
  };
  const auto dropped = [](const char* link) {
    return ImportWarning{ImportWarning::VisualDropped{link, "box"}}.to_string();
  };
  const Case cases[] = {
      {0, "imported arm.urdf"},
      {1, "imported arm.urdf: " + dropped("base")},
      {2, "imported arm.urdf: " + dropped("base") + " (+1 more warnings)"},
  };
  for (const auto& c : cases) {
    const fs::path urdf = testing::write_urdf(dir / "arm.urdf", c.boxes);
    // A path and an unsaved change are put in place first, to show that the import clears both.
    // The imported document has no path of its own, so its first save has to ask for a name and
    // cannot land on the URDF file.
    app().path = dir / "old.palvex";
    make_dirty(app());
    app().open_paths({urdf});
    EXPECT_EQ(app().status, c.want);
    EXPECT_EQ(app().robot.name, "arm");
    EXPECT_FALSE(app().path.has_value());
    EXPECT_FALSE(app().is_dirty());
  }
  write_text(dir / "bad.urdf", "<robot");
  app().open_paths({dir / "bad.urdf"});
  // The file is malformed, so the document from the last successful import is still there.
  EXPECT_EQ(app().robot.name, "arm");
  EXPECT_NE(app().status, std::nullopt);
  // The parser's exact wording is left open; the message just has to say which file it is about.
  EXPECT_NE(app().status->find("bad.urdf"), std::string::npos) << *app().status;
}

// A mesh added to an existing link makes a geom on it and no new link. The call returns the geom
// id, and success leaves the status as it was.
TEST_F(FileFlowsTest, AddingAMeshToALinkIsOneUndoableStep) {
  const fs::path cube = write_cube_stl(dir / "cube.stl");
  app().status = "kept";
  const LinkId root = app().robot.root;
  const auto geom = app().add_mesh_to_link(root, cube);
  ASSERT_TRUE(geom.ok()) << geom.error();
  EXPECT_EQ(app().status, "kept");
  const Link& link = app().robot.links.at(root);
  ASSERT_EQ(link.visuals.size(), 1u);
  EXPECT_EQ(link.visuals[0].id, *geom);
  EXPECT_EQ(link.visuals[0].pose, Pose::identity());
  const MeshId mesh = link.visuals[0].mesh;
  EXPECT_EQ(app().robot.assets.at(mesh).path, cube);
  EXPECT_EQ(app().viewport.scene.instances.size(), 1u);
  app().undo();
  // The link is looked up anew, because undo puts an earlier document in place and a reference
  // taken before it need not hold.
  EXPECT_TRUE(app().robot.links.at(root).visuals.empty());

  const auto missing = app().add_mesh_to_link(root, dir / "none.stl");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), mesh_error(dir / "none.stl"));
  EXPECT_EQ(app().status, missing.error());

  const auto empty = app().add_mesh_to_link(root, "");
  ASSERT_FALSE(empty.ok());
  // The message has the form path, colon, reason. With an empty path nothing stands before the
  // colon.
  EXPECT_EQ(empty.error(), ": cannot make an empty path absolute");
}

// The ids a step needs must all be available before anything is changed; otherwise a mesh could
// stay behind without its geom or link. UINT32_MAX itself is not handed out, so a counter at
// UINT32_MAX - 1 has one id left.
TEST_F(FileFlowsTest, RunningOutOfIdsLeavesTheDocumentAsItWas) {
  const fs::path cube = write_cube_stl(dir / "cube.stl");
  const std::string exhausted = "more than u32::MAX ids in one document";

  // Adding to a link needs two ids (mesh and geom); one is left.
  app().robot.next_id = UINT32_MAX - 1;
  Robot before = app().robot;
  const auto added = app().add_mesh_to_link(app().robot.root, cube);
  ASSERT_FALSE(added.ok());
  EXPECT_EQ(added.error(), exhausted);
  EXPECT_EQ(app().status, exhausted);
  EXPECT_EQ(app().robot, before);
  // The file itself could be read, but its mesh must not stay in the cache when the document did
  // not take it.
  EXPECT_TRUE(app().mesh_cache.empty());
  EXPECT_FALSE(app().is_dirty());

  // Opening a mesh needs four (mesh, geom, link, joint); three are left.
  app().robot = default_robot();
  app().mesh_cache.clear();
  // The ids left are UINT32_MAX - 3, - 2 and - 1, one short of the four that are needed.
  app().robot.next_id = UINT32_MAX - 3;
  before = app().robot;
  app().open_paths({cube});
  EXPECT_EQ(app().status, exhausted);
  EXPECT_EQ(app().robot, before);
  EXPECT_TRUE(app().mesh_cache.empty());

  // With exactly four left it works.
  app().robot.next_id = UINT32_MAX - 4;
  app().open_paths({cube});
  EXPECT_EQ(app().status, "opened 1 file");
  // The four ids go out in a fixed order: mesh at UINT32_MAX - 4, geom at - 3, link at - 2 and
  // joint at - 1.
  EXPECT_EQ(app().robot.assets.begin()->first, MeshId(UINT32_MAX - 4));
  EXPECT_TRUE(app().robot.links.contains(LinkId(UINT32_MAX - 2)));
  EXPECT_TRUE(app().robot.joints.contains(JointId(UINT32_MAX - 1)));
}

// A drop that contains a document or a URDF file would replace the current document, so with
// unsaved changes the whole drop waits for the user's answer. Meshes just add to the document and
// need no question.
TEST_F(FileFlowsTest, DroppedDocumentsWaitBehindThePromptButMeshesDoNot) {
  write_cube_stl(dir / "a.stl");
  Robot b = default_robot();
  b.name = "b";
  const fs::path doc = write_document(dir / "b.palvex", b);

  make_dirty(app());
  const Robot dirty = app().robot;
  app().handle_dropped_files({dir / "a.stl", doc});
  ASSERT_TRUE(app().pending.has_value());
  // The entire list is kept in its order, including the mesh that could have been added at once;
  // the order decides which document the mesh ends up in.
  EXPECT_EQ(*app().pending, (PendingAction{PendingAction::Open{std::vector<fs::path>{dir / "a.stl", doc}}}));
  EXPECT_EQ(app().robot, dirty);

  // "Don't save": a.stl goes into the old document, then b.palvex replaces it.
  const uint32_t instances_before = app().next_instance_id;
  app().prompt_discard();
  EXPECT_FALSE(app().pending.has_value());
  EXPECT_EQ(app().robot.name, "b");
  EXPECT_EQ(app().path, doc);
  EXPECT_EQ(app().status, "opened 2 files");
  // The new document draws nothing itself, so the higher counter shows that a.stl was really added
  // to the old document before it was replaced.
  EXPECT_GT(app().next_instance_id, instances_before);

  // In the other order the mesh lands in the new document; on a clean one nothing waits.
  app().handle_dropped_files({doc, dir / "a.stl"});
  EXPECT_FALSE(app().pending.has_value());
  // The document came first and the mesh second, so the link is part of the new document, which is
  // thereby dirty for the next step.
  EXPECT_EQ(child_link_names(app().robot), std::vector<std::string>{"a"});

  // Only meshes: added at once, also to a dirty document.
  ASSERT_TRUE(app().is_dirty());
  app().handle_dropped_files({dir / "a.stl"});
  EXPECT_FALSE(app().pending.has_value());
  EXPECT_EQ(child_link_names(app().robot), (std::vector<std::string>{"a", "a_2"}));

  // A URDF file among them also waits.
  app().handle_dropped_files({dir / "a.stl", dir / "x.URDF"});
  EXPECT_TRUE(app().pending.has_value());
}

// There is one place for a waiting action. On a clean document it is not used and the action runs
// directly; on a dirty one the latest request takes the place of the one before.
TEST_F(FileFlowsTest, RequestsRunAtOnceOnACleanDocumentAndReplaceEachOtherOnADirtyOne) {
  app().status = "old";
  app().request_action(PendingAction{PendingAction::New{}});
  EXPECT_FALSE(app().pending.has_value());
  EXPECT_FALSE(app().status.has_value());

  app().request_action(PendingAction{PendingAction::Quit{}});
  EXPECT_TRUE(app().quit_requested);
  // Quitting just sets a flag for the main loop, so the test can go on after clearing it.
  app().quit_requested = false;

  make_dirty(app());
  app().request_action(PendingAction{PendingAction::Quit{}});
  app().request_action(PendingAction{PendingAction::New{}});
  // Quit was requested first and is forgotten: New has taken its place and will be what the prompt
  // runs.
  EXPECT_EQ(app().pending, PendingAction{PendingAction::New{}});
  EXPECT_FALSE(app().quit_requested);

  app().prompt_cancel();
  EXPECT_FALSE(app().pending.has_value());
  EXPECT_TRUE(app().is_dirty());
  EXPECT_EQ(app().robot.links.at(app().robot.root).name, "changed");

  app().request_action(PendingAction{PendingAction::Quit{}});
  // Discarding runs the waiting action without saving; here that sets the quit flag.
  app().prompt_discard();
  EXPECT_TRUE(app().quit_requested);
  EXPECT_FALSE(app().pending.has_value());
}

// The save stands between the user's edits and an action that would throw them away, so the action
// runs after a save that succeeded and is dropped after one that did not.
TEST_F(FileFlowsTest, SaveInThePromptRunsTheActionOnlyAfterASuccessfulSave) {
  // No path and the Save As dialog cancelled: the action is dropped, the document stays dirty.
  make_dirty(app());
  app().request_action(PendingAction{PendingAction::New{}});
  app().prompt_save();
  EXPECT_EQ(dialogs().save_asks.size(), 1u);
  // The request does not stay waiting after the cancelled dialog; the user has to ask for the
  // action again, as the test does below.
  EXPECT_FALSE(app().pending.has_value());
  EXPECT_TRUE(app().is_dirty());
  EXPECT_EQ(app().robot.links.at(app().robot.root).name, "changed");

  // Saved under a chosen name, then the action runs.
  dialogs().save_answers.push_back(dir / "first");
  app().request_action(PendingAction{PendingAction::New{}});
  app().prompt_save();
  // The chosen name "first" had no extension; the save added it.
  EXPECT_TRUE(fs::exists(dir / "first.palvex"));
  EXPECT_EQ(app().robot, default_robot());
  EXPECT_FALSE(app().path.has_value());
  EXPECT_FALSE(app().status.has_value());  // New clears it

  // A document with a path is saved there without a dialog before the action runs.
  const fs::path doc = write_document(dir / "doc.palvex", default_robot());
  app().open_paths({doc});
  make_dirty(app());
  Robot other = default_robot();
  other.name = "other";
  const fs::path other_doc = write_document(dir / "other.palvex", other);
  app().request_action(PendingAction{PendingAction::Open{std::vector<fs::path>{other_doc}}});
  app().prompt_save();
  // The count is still that of the two dialogs above, so this save went to the document's own path
  // without asking.
  EXPECT_EQ(dialogs().save_asks.size(), 2u);
  // Reading the file back shows that the edit reached the disk before the other document took its
  // place.
  EXPECT_EQ(load_document(doc)->robot.links.begin()->second.name, "changed");
  EXPECT_EQ(app().robot.name, "other");
}

// An open action without paths means the user has yet to choose, so the file dialog is shown.
// Cancelling it changes nothing, not even the status.
TEST_F(FileFlowsTest, OpenWithoutPathsAsksWithTheThreeFilters) {
  write_cube_stl(dir / "a.stl");
  app().status = "kept";
  app().run_pending_action(PendingAction{PendingAction::Open{}});
  ASSERT_EQ(dialogs().open_asks.size(), 1u);
  EXPECT_EQ(dialogs().open_asks[0],
            (std::vector<FileFilter>{PALVEX_DOCUMENTS_FILTER, MESHES_FILTER, URDF_FILTER}));
  EXPECT_EQ(app().status, "kept");  // cancelled: nothing

  dialogs().open_answers.push_back({dir / "a.stl"});
  app().run_pending_action(PendingAction{PendingAction::Open{}});
  EXPECT_EQ(app().status, "opened 1 file");
  EXPECT_EQ(child_link_names(app().robot), std::vector<std::string>{"a"});

  gpu::RecordingDevice device;
  // An app built without dialogs has no one to ask: opening does nothing and saving under a new
  // name reports failure.
  App bare(device, nullptr, std::chrono::steady_clock::now(), nullptr);
  bare.run_pending_action(PendingAction{PendingAction::Open{}});
  EXPECT_FALSE(bare.status.has_value());
  EXPECT_FALSE(bare.save_document_as());
}

TEST_F(FileFlowsTest, SavingForcesTheDocumentExtension) {
  struct Case {
    std::string chosen;
    std::string written;
  };
  // A missing or foreign extension is replaced by the document one, and a bare final dot is filled
  // up. "arm.PALVEX" already counts as right, whatever its case, and keeps its spelling.
  const Case cases[] = {{"robot", "robot.palvex"}, {"arm.xml", "arm.palvex"}, {"arm.PALVEX", "arm.PALVEX"},
                        {"x.", "x.palvex"}};
  for (const auto& c : cases) {
    // Needed in each round because the save before it left the document clean, and the check that
    // saving clears the flag would otherwise prove nothing.
    make_dirty(app());
    ASSERT_TRUE(app().write_document_to(dir / c.chosen)) << c.chosen;
    EXPECT_TRUE(fs::exists(dir / c.written)) << c.chosen;
    EXPECT_EQ(app().path, dir / c.written);
    EXPECT_EQ(app().status, "saved " + c.written);
    EXPECT_FALSE(app().is_dirty());
    EXPECT_TRUE(load_document(dir / c.written).ok());
  }
  // The names as chosen must not appear on disk beside the files that were written.
  EXPECT_FALSE(fs::exists(dir / "arm.xml"));
  EXPECT_FALSE(fs::exists(dir / "robot"));
  EXPECT_TRUE(dialogs().replace_asks.empty());
}

// The user picked arm.xml, but the file written would be arm.palvex, which the file dialog never
// asked about. The app has to ask itself, and a refusal leaves file, path, status and dirty flag
// alone.
TEST_F(FileFlowsTest, AForcedNameOfAnExistingFileAsksBeforeReplacingIt) {
  write_text(dir / "arm.palvex", "old");
  make_dirty(app());
  app().status = "kept";
  EXPECT_FALSE(app().write_document_to(dir / "arm.xml"));
  EXPECT_EQ(dialogs().replace_asks, std::vector<std::string>{"arm.palvex"});
  EXPECT_EQ(file_text(dir / "arm.palvex"), "old");
  EXPECT_TRUE(app().is_dirty());
  EXPECT_FALSE(app().path.has_value());
  EXPECT_EQ(app().status, "kept");

  // The same request with a yes ready: this time the old file is replaced.
  dialogs().replace_answers.push_back(true);
  EXPECT_TRUE(app().write_document_to(dir / "arm.xml"));
  EXPECT_NE(file_text(dir / "arm.palvex"), "old");
  EXPECT_FALSE(app().is_dirty());

  // The name the user confirmed is replaced without another question.
  make_dirty(app());
  EXPECT_TRUE(app().write_document_to(dir / "arm.palvex"));
  // The count stays at the two questions from above, because the chosen name was used unchanged.
  EXPECT_EQ(dialogs().replace_asks.size(), 2u);

  // Without dialogs the question counts as refused.
  gpu::RecordingDevice device;
  App bare(device, nullptr, std::chrono::steady_clock::now(), nullptr);
  // "arm" turns into the existing arm.palvex, so the question arises, cannot be asked, and the
  // save is given up.
  EXPECT_FALSE(bare.write_document_to(dir / "arm"));
}

TEST_F(FileFlowsTest, AFailedSaveKeepsTheDocumentDirtyAndItsPath) {
  app().path = dir / "kept.palvex";
  make_dirty(app());
  // The directory does not exist, so the file cannot be created there.
  const fs::path target = dir / "no such dir" / "arm.palvex";
  EXPECT_FALSE(app().write_document_to(target));
  // The expected text is obtained by making the same failing save directly, which keeps the test
  // independent of the system's wording.
  EXPECT_EQ(app().status, save_document_file(app().robot, target).error().to_string());
  EXPECT_TRUE(app().is_dirty());
  // The path changes with a successful save and not with an attempt, so the next plain save still
  // goes to the old file.
  EXPECT_EQ(app().path, dir / "kept.palvex");
}

// Save on a document the user made read-only: the file stays as it was and so do the edits,
// still unsaved, with the permission error on the status line.
TEST_F(FileFlowsTest, SavingAReadOnlyDocumentFailsAndKeepsTheEdits) {
  const fs::path doc = write_document(dir / "arm.palvex", default_robot());
  ASSERT_EQ(app().open_path(doc).ok(), true);
  make_dirty(app());
  const std::string before = file_text(doc);
  // Mode 0444 takes the write permission from everyone, the owner included. The document was
  // opened before that, so just the save meets it.
  ASSERT_EQ(::chmod(doc.c_str(), 0444), 0);
  EXPECT_FALSE(app().save_document());
  EXPECT_EQ(app().status, doc.string() + ": Permission denied (os error 13)");
  EXPECT_TRUE(app().is_dirty());
  EXPECT_EQ(app().path, doc);
  // The content is compared byte for byte: a save that emptied the file before failing would show
  // here.
  EXPECT_EQ(file_text(doc), before);
  // Writable again, the same save goes through.
  ASSERT_EQ(::chmod(doc.c_str(), 0644), 0);
  // Path and edits outlived the failure, so repeating the save is all that is needed.
  EXPECT_TRUE(app().save_document());
  EXPECT_FALSE(app().is_dirty());
}

// Saving a document without a path turns into Save As. The proposed name comes from the robot, and
// the starting folder from the document's path once it has one.
TEST_F(FileFlowsTest, SaveAsProposesTheRobotNameInTheDocumentsFolder) {
  make_dirty(app());
  EXPECT_FALSE(app().save_document());  // no path: the dialog, cancelled
  ASSERT_EQ(dialogs().save_asks.size(), 1u);
  EXPECT_EQ(dialogs().save_asks[0].filters, std::vector<FileFilter>{PALVEX_DOCUMENTS_FILTER});
  EXPECT_EQ(dialogs().save_asks[0].file_name, "robot.palvex");
  EXPECT_FALSE(dialogs().save_asks[0].start_dir.has_value());

  dialogs().save_answers.push_back(dir / "arm.palvex");
  EXPECT_TRUE(app().save_document_as());
  // The dialog was asked before this save gave the document its path, so there was still no folder
  // to start in.
  EXPECT_EQ(dialogs().save_asks[1].start_dir, std::nullopt);
  EXPECT_EQ(app().path, dir / "arm.palvex");

  make_dirty(app());
  EXPECT_TRUE(app().save_document());  // with a path: no dialog
  EXPECT_EQ(dialogs().save_asks.size(), 2u);
  app().robot.name = "other";
  EXPECT_FALSE(app().save_document_as());
  // The current file is arm.palvex, yet the proposal follows the robot's new name; the folder is
  // that of the current file.
  EXPECT_EQ(dialogs().save_asks[2].file_name, "other.palvex");
  EXPECT_EQ(dialogs().save_asks[2].start_dir, dir.path());
}

// The saved state is remembered as a depth of the undo stack, here 3. Undo to 2 is dirty, redo to
// 3 is clean, and two undos with one redo end at 2 again.
TEST_F(FileFlowsTest, CleanAndDirtyFollowTheSavedDepthThroughUndoAndRedo) {
  for (const char* name : {"a", "b", "c"})
    ASSERT_TRUE(app().apply_command(Command{Command::RenameLink{name, app().robot.root}}).ok());
  ASSERT_TRUE(app().write_document_to(dir / "arm.palvex"));
  EXPECT_FALSE(app().is_dirty());
  app().undo();
  EXPECT_TRUE(app().is_dirty());
  app().redo();
  EXPECT_FALSE(app().is_dirty());
  app().undo();
  app().undo();
  app().redo();
  EXPECT_TRUE(app().is_dirty());
  // A new change after undoing past the save: the saved state can no longer come back.
  ASSERT_TRUE(app().apply_command(Command{Command::RenameLink{"d", app().robot.root}}).ok());
  // The second new step is there so that the undo below lands on depth 3, the depth of the save,
  // but with "d" in place of "c".
  ASSERT_TRUE(app().apply_command(Command{Command::RenameLink{"e", app().robot.root}}).ok());
  EXPECT_EQ(app().history.undo_stack.size(), 4u);
  EXPECT_TRUE(app().is_dirty());
  app().undo();
  // Equal depth is not enough here: the steps that led to the saved state were cut off by the new
  // change, so the document must still count as dirty.
  EXPECT_TRUE(app().is_dirty());
}

}  // namespace
}  // namespace palvex
