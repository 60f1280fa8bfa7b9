// The Meshes section: the geom rows, the pose, the asset's scale and fix-up, and Remove.
#include "app/widgets/fields.h"
#include "app/panels/properties/properties.h"
#include "tests/support/doc_fixtures.h"
#include "tests/support/panel_frames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace palvex {
namespace {

using panel_testing::PanelFrames;

// The link "arm" with one geom of cube.stl.
class GeomEditor : public ::testing::Test {
 protected:
  // The selection comes last, once the link has its geom, so the first panel a test looks at
  // already holds that geom's rows.
  GeomEditor() {
    Link l;
    l.name = "arm";
    arm = f.app().add_link(l, f.app().robot.root).value();
    // The scale is set before the import because the tests start from an asset scale of exactly 1.
    f.app().import_scale = 1.0;
    geom = f.app().add_mesh_to_link(arm, testing::write_cube_stl(dir / "cube.stl")).value();
    mesh = link().visuals.at(0).mesh;
    f.select(Selection::link(arm));
  }
  // Both accessors look the object up in the document again on each call, so an expectation after
  // a commit sees the edited value. at() throws if the link or asset is gone.
  const Link& link() { return f.app().robot.links.at(arm); }
  const MeshAsset& asset() { return f.app().robot.assets.at(mesh); }
  // The geom's id is part of the widget id, which keeps the fields of two geoms of one mesh apart:
  // for GeomId(500) and "scale" it ends in "g500/scale". A number after the salt picks a
  // component, so "position/1" is y.
  std::string id(GeomId g, const std::string& salt) const {
    return "link " + arm.to_string() + " " + g.to_string() + "/" + salt;
  }
  std::string id(const std::string& salt) const { return id(geom, salt); }

  testing::TempDir dir;
  PanelFrames f;
  LinkId arm;
  GeomId geom;
  MeshId mesh;
};

TEST_F(GeomEditor, AGeomShowsItsFileNameAndItsRows) {
  for (const char* text : {"Meshes", "cube.stl", "Remove", "position", "rotation \xc2\xb0", "scale", "fix-up \xc2\xb0"})
    EXPECT_TRUE(f.has(text)) << text;
  EXPECT_FALSE(f.has("no meshes; drop a file or add one above"));
  EXPECT_EQ(f.shown(id("scale")), "1");
  // The asset has no fix-up yet, and the field shows that as 0.
  EXPECT_EQ(f.shown(id("fix_up/2")), "0");
  // The header's button stands at the right edge, the title at the left.
  EXPECT_GT(f.probe.find("Remove")->min.x, f.probe.find("cube.stl")->max.x + 100);
}

TEST_F(GeomEditor, AScaleMustBePositive) {
  const size_t depth = f.undo_depth();
  // A refused value leaves the asset alone, puts the field back to the stored scale and adds no
  // undo step.
  for (const char* refused : {"0", "-1"}) {
    f.commit(id("scale"), refused);
    EXPECT_EQ(asset().scale, 1.0) << refused;
    EXPECT_EQ(f.shown(id("scale")), "1");
  }
  EXPECT_EQ(f.undo_depth(), depth);
  f.commit(id("scale"), "0.001");
  EXPECT_EQ(asset().scale, 0.001);
  // Writing the scale must not turn the missing fix-up into an identity rotation.
  EXPECT_EQ(asset().fix_up, std::nullopt);
  EXPECT_EQ(f.undo_depth(), depth + 1);
}

TEST_F(GeomEditor, AFixUpOfZeroAnglesIsNone) {
  f.commit(id("fix_up/2"), "90");
  ASSERT_TRUE(asset().fix_up);
  const Quat q = *asset().fix_up;
  // Quaternions are stored x, y, z, w. A turn of 90° about z is (0, 0, sin 45°, cos 45°), and both
  // last parts are about 0.7071, so one constant serves for the two.
  const double s = std::sin(std::numbers::pi / 4);
  EXPECT_NEAR(q[0], 0, 1e-15);
  EXPECT_NEAR(q[1], 0, 1e-15);
  EXPECT_NEAR(q[2], s, 1e-15);
  EXPECT_NEAR(q[3], s, 1e-15);
  EXPECT_EQ(f.shown(id("fix_up/2")), "90");
  // Angles of zero remove the fix-up instead of storing the identity (0, 0, 0, 1).
  f.commit(id("fix_up/2"), "0");
  EXPECT_EQ(asset().fix_up, std::nullopt);
}

TEST_F(GeomEditor, TwoGeomsOfOneMeshShareItsScale) {
  ASSERT_TRUE(f.app().apply_command(Command{Command::AddGeom{Geom{GeomId(500), mesh, {}, {}}, arm}}).ok());
  // The new geom's fields exist only after the panel is drawn again, so this comes before the
  // commit.
  f.settle();
  f.commit(id(GeomId(500), "scale"), "2");
  EXPECT_EQ(asset().scale, 2.0);
  EXPECT_EQ(f.shown(id("scale")), "2");
  EXPECT_EQ(f.shown(id(GeomId(500), "scale")), "2");
}

TEST_F(GeomEditor, APoseEditMovesTheGeomOnly) {
  f.commit(id("position/1"), "0.25");
  // The pose belongs to the geom, while the scale belongs to the asset that its other geoms share.
  EXPECT_EQ(link().visuals.at(0).pose.t, (Vec3{0, 0.25, 0}));
  EXPECT_EQ(asset().scale, 1.0);
}

TEST_F(GeomEditor, RemoveTakesTheGeomAndLeavesTheAsset) {
  ASSERT_TRUE(f.app().apply_command(Command{Command::AddGeom{Geom{GeomId(500), mesh, {}, {}}, arm}}).ok());
  f.settle();
  const size_t depth = f.undo_depth();
  // The first geom's button: the rows of the second stand below it. Both end the widest row.
  f.reveal("Remove");
  const ProbedItem* first = nullptr;
  for (const ProbedItem& item : f.probe.items)
    if (item.name == "Remove") {
      first = &item;
      break;
    }
  ASSERT_NE(first, nullptr);
  // The centre is worked out before the click begins, so the pointer into the probe's items is not
  // read after it.
  f.driver.click(field_input::centre(first->min, first->max));
  ASSERT_EQ(link().visuals.size(), 1u);
  // The survivor's id shows that the clicked geom went, not just the last in the list.
  EXPECT_EQ(link().visuals[0].id, GeomId(500));
  EXPECT_TRUE(f.app().robot.assets.count(mesh));
  EXPECT_EQ(f.undo_depth(), depth + 1);
}

TEST_F(GeomEditor, AGeomWithoutItsAssetShowsTheMeshIdAndOnlyThePose) {
  // The geom is put straight into the robot without a command, and its mesh id has no asset behind
  // it.
  f.app().robot.links.at(arm).visuals.push_back(Geom{GeomId(600), MeshId(7), {}, {}});
  f.settle();
  EXPECT_TRUE(f.has("m7"));
  EXPECT_TRUE(f.has(id(GeomId(600), "position/0")));
  // Scale and fix-up are stored in the asset, so without one there is no value for these rows to
  // edit.
  EXPECT_FALSE(f.has(id(GeomId(600), "scale")));
  EXPECT_FALSE(f.has(id(GeomId(600), "fix_up/0")));
}

// This does without the fixture, which gives its link a mesh; the root link here has none.
TEST(GeomEditorEmpty, ALinkWithoutMeshesSaysHowToAddOne) {
  PanelFrames f;
  f.select(Selection::link(f.app().robot.root));
  for (const char* text : {"Meshes", "Add mesh to this link\xe2\x80\xa6", "no meshes; drop a file or add one above"})
    EXPECT_TRUE(f.has(text)) << text;
  // Screen y grows downwards, so the heading ends above the hint.
  EXPECT_LT(f.probe.find("Meshes")->max.y, f.probe.find("no meshes; drop a file or add one above")->min.y);
}

}  // namespace
}  // namespace palvex
