// The properties panel through the real frame: what each selection shows, the link's name and
// material rows, one command per finished edit, the layout of the rows and the glyphs of their
// texts.
#include "app/widgets/fields.h"
#include "app/widgets/fonts.h"
#include "app/panels/properties/properties.h"
#include "base/text.h"
#include "tests/support/doc_fixtures.h"
#include "tests/support/panel_frames.h"

#include <gtest/gtest.h>

#include <set>

namespace palvex {
namespace {

using panel_testing::PanelFrames;

void ok(const CommandResult& r) { ASSERT_TRUE(r.ok()) << r.error().to_string(); }

// A root with the link "arm" of steel below it, and two materials.
class PropertiesPanel : public ::testing::Test {
 protected:
  PropertiesPanel() {
    App& a = f.app();
    root = a.robot.root;
    ok(a.apply_command(Command{Command::SetMaterial{"steel", Material{7850.0, {0.6f, 0.6f, 0.6f, 1.0f}}}}));
    ok(a.apply_command(Command{Command::SetMaterial{"alu", Material{2700.0, {0.8f, 0.8f, 0.8f, 1.0f}}}}));
    Link l;
    l.name = "arm";
    arm = a.add_link(l, root).value();
    ok(a.apply_command(Command{Command::SetLinkMaterial{"steel", arm}}));
    f.select(Selection::link(arm));
  }
  std::string name_id() const { return "link " + arm.to_string() + "/name"; }
  const Link& arm_link() { return f.app().robot.links.at(arm); }

  PanelFrames f;
  LinkId root, arm;
};

TEST_F(PropertiesPanel, NothingSelectedShowsOnlyTheHeadingAndTheHint) {
  f.select(Selection::none());
  EXPECT_EQ(f.probe.texts, (std::vector<std::string>{"Properties", "Nothing selected"}));
  EXPECT_LT(f.probe.find("Properties")->max.y, f.probe.find("Nothing selected")->min.y);
  // A selection that names nothing draws an empty body.
  f.select(Selection::link(LinkId(999)));
  EXPECT_EQ(f.probe.texts, std::vector<std::string>{"Properties"});
  f.select(Selection::joint(JointId(999)));
  EXPECT_EQ(f.probe.texts, std::vector<std::string>{"Properties"});
}

TEST_F(PropertiesPanel, ALinkShowsItsRowsAndSectionsInOrder) {
  const std::vector<std::string> order{"Properties", "name", "material", "steel", "Meshes", "Add mesh to this link\xe2\x80\xa6",
                                       "no meshes; drop a file or add one above",
                                       // The Inertial and Collision sections below.
                                       "Inertial", "mode", "Computed", "density override", "kg/m\xc2\xb3",
                                       "computed from the meshes", "mass", "0 kg", "CoM", "0 0 0 m", "principal",
                                       "0 0 0 kg\xc2\xb7m\xc2\xb2", "Collision", "policy", "Same as visual",
                                       "the visual meshes collide (MuJoCo takes their convex hulls)"};
  EXPECT_EQ(f.probe.texts, order);
  float last = 0;
  for (const char* text : {"name", "material", "Meshes", "no meshes; drop a file or add one above"}) {
    EXPECT_GT(f.probe.find(text)->min.y, last) << text;
    last = f.probe.find(text)->min.y;
  }
  EXPECT_EQ(f.shown(name_id()), "arm");
  EXPECT_EQ(f.probe.find(name_id())->max.x - f.probe.find(name_id())->min.x, 160.0f);
}

TEST_F(PropertiesPanel, ANameCommitsOnceWhenTheFieldLosesFocus) {
  const size_t depth = f.undo_depth();
  f.driver.replace_text(f.at(name_id()), "forearm");
  f.frame();
  EXPECT_EQ(arm_link().name, "arm");  // still typing
  EXPECT_EQ(f.shown(name_id()), "forearm");
  f.driver.click(PanelFrames::empty_place());
  EXPECT_EQ(arm_link().name, "forearm");
  EXPECT_EQ(f.undo_depth(), depth + 1);

  // Escape drops the typed text and the field shows the name again.
  f.driver.replace_text(f.at(name_id()), "elbow");
  f.driver.key(KEY_ESCAPE);
  EXPECT_EQ(arm_link().name, "forearm");
  EXPECT_EQ(f.undo_depth(), depth + 1);
  EXPECT_EQ(f.shown(name_id()), "forearm");
  EXPECT_TRUE(f.app().edit_texts.empty());
}

TEST_F(PropertiesPanel, TheCurrentNameQueuesNothingAndATakenNameIsRefused) {
  const size_t depth = f.undo_depth();
  f.commit(name_id(), "arm");
  EXPECT_EQ(f.undo_depth(), depth);
  EXPECT_FALSE(f.app().status);

  const std::string root_name = f.app().robot.links.at(root).name;
  f.commit(name_id(), root_name.c_str());
  EXPECT_EQ(arm_link().name, "arm");
  EXPECT_EQ(f.undo_depth(), depth);
  EXPECT_TRUE(f.app().status);
  f.frame();
  EXPECT_EQ(f.shown(name_id()), "arm");
}

TEST_F(PropertiesPanel, TheMaterialComboOffersNoneAndTheMaterialsByName) {
  f.driver.click(f.at("steel"));
  f.settle();
  // The new document's materials and "alu", after "(none)" and the closed text.
  std::vector<std::string> entries;
  for (const ProbedItem& item : f.probe.items)
    if (item.min.y > f.probe.find("material")->max.y && item.max.x > f.probe.find("steel")->min.x)
      entries.push_back(item.name);
  std::vector<std::string> expected{"(none)"};
  for (const auto& [name, material] : f.app().robot.materials) expected.push_back(name);
  ASSERT_GE(expected.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(entries.begin(), entries.begin() + std::min(entries.size(), expected.size())),
            expected);
  EXPECT_EQ(material_combo_items(f.app().robot).front(), std::nullopt);
  EXPECT_EQ(material_combo_items(f.app().robot).size(), expected.size());

  const size_t depth = f.undo_depth();
  f.driver.click(f.at("(none)"));
  f.settle();
  EXPECT_EQ(arm_link().material, std::nullopt);
  EXPECT_EQ(f.undo_depth(), depth + 1);
  // The entry already chosen: nothing.
  f.choose("(none)", "(none)");
  EXPECT_EQ(f.undo_depth(), depth + 1);
  f.choose("(none)", "alu");
  EXPECT_EQ(arm_link().material, "alu");
  EXPECT_EQ(f.undo_depth(), depth + 2);
}

TEST_F(PropertiesPanel, AddMeshAsksForAFileAndACancelChangesNothing) {
  const Robot before = f.app().robot;
  f.driver.click(f.at("Add mesh to this link\xe2\x80\xa6"));
  EXPECT_EQ(f.w.dialogs->open_asks.size(), 1u);
  EXPECT_EQ(f.app().robot, before);
  EXPECT_FALSE(f.app().status);
}

bool overlap(const ProbedItem& a, const ProbedItem& b) {
  return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y;
}

// Every recorded widget stands apart from the others and starts inside the panel; with
// `within` it also ends inside the panel's width or as far beyond it as the panel scrolls.
void expect_tidy(const ItemProbe& probe, bool within) {
  for (size_t i = 0; i < probe.items.size(); ++i) {
    const ProbedItem& a = probe.items[i];
    EXPECT_GE(a.min.x, 620.0f) << a.name;
    if (within) {
      EXPECT_LE(a.max.x, 1000.0f + panel_testing::PanelFrames::sideways_room()) << a.name;
    }
    for (size_t j = i + 1; j < probe.items.size(); ++j)
      EXPECT_FALSE(overlap(a, probe.items[j])) << a.name << " and " << probe.items[j].name;
  }
}

// Every code point of the texts has a glyph of its own in the UI font and in the strong one.
void expect_glyphs(const Fonts& fonts, const std::set<std::string>& texts) {
  for (const std::string& text : texts) {
    for (size_t i = 0; i < text.size();) {
      const auto ch = utf8_char_at(text, i);
      ASSERT_TRUE(ch) << text;
      for (ImFont* font : {fonts.ui, fonts.strong})
        EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(ch->code_point)), nullptr)
            << text << ": U+" << std::hex << static_cast<uint32_t>(ch->code_point);
      i += ch->length;
    }
  }
}

// With the window's fonts, over each kind of selection and with the combos open.
TEST(PropertiesPanelLayout, RowsStandApartAndEveryCharacterHasAGlyph) {
  std::set<std::string> texts;
  testing::TempDir dir;
  PanelFrames f(true);
  App& a = f.app();
  // The window draws few frames when nothing moves: the first frame after a change of the
  // selection must already stand apart; its sideways scroll follows in the next.
  const auto show = [&](Selection selection) {
    a.set_selection(selection);
    f.frame();
    expect_tidy(f.probe, false);
    // The sideways scroll takes the width the rows had in the frame before.
    f.frame();
    expect_tidy(f.probe, true);
    texts.insert(f.probe.texts.begin(), f.probe.texts.end());
  };
  show(Selection::none());

  Link l;
  l.name = "arm";
  const LinkId arm = a.add_link(l, a.robot.root).value();
  ASSERT_TRUE(a.add_mesh_to_link(arm, testing::write_cube_stl(dir / "cube.stl")).ok());
  ASSERT_TRUE(a.add_mesh_to_link(arm, testing::write_cube_stl(dir / "second.stl")).ok());
  show(Selection::link(arm));
  f.driver.click(f.at("(none)"));  // the open material combo
  f.settle();
  texts.insert(f.probe.texts.begin(), f.probe.texts.end());
  f.driver.key(KEY_ESCAPE);

  const JointId joint = *a.robot.parent_joint(arm);
  for (JointKind kind : joint_kind_combo_items()) {
    Joint j = a.robot.joints.at(joint);
    switch_joint_kind(j, kind);
    ASSERT_TRUE(a.apply_command(Command{Command::SetJoint{j, joint}}).ok()) << to_string(kind);
    show(Selection::none());
    show(Selection::joint(joint));
  }
  f.driver.click(f.at("Prismatic"));  // the open kind combo
  f.settle();
  texts.insert(f.probe.texts.begin(), f.probe.texts.end());

  for (const char* expected : {"rotation \xc2\xb0", "fix-up \xc2\xb0", "lower \xc2\xb0", "lower m", "Remove",
                               "Continuous", "cube.stl", "Add mesh to this link\xe2\x80\xa6"})
    EXPECT_TRUE(texts.count(expected)) << expected;
  expect_glyphs(a.fonts, texts);
}

// At the UI font every number field shows its whole six-decimal text, however long: a cut
// "0.707107" reads as another number. None is narrower than "-0.000000".
TEST(PropertiesPanelLayout, NumberFieldsShowTheirWholeText) {
  PanelFrames f(true);
  App& a = f.app();
  Link l;
  l.name = "arm";
  const LinkId arm = a.add_link(l, a.robot.root).value();
  const JointId joint = *a.robot.parent_joint(arm);
  Joint j = a.robot.joints.at(joint);
  j.origin = Pose{{0.707107, -0.785398, -123.456789}, rpy_to_quat({deg_to_rad(-170.5), 0.0, deg_to_rad(1e-6)})};
  ASSERT_TRUE(a.apply_command(Command{Command::SetJoint{j, joint}}).ok());
  f.select(Selection::joint(joint));

  const auto width = [&](const std::string& text) {
    return a.fonts.ui->CalcTextSizeA(a.fonts.ui->FontSize, FLT_MAX, 0.0f, text.c_str()).x;
  };
  std::set<std::string> shown;
  for (const ProbedItem& item : f.probe.items) {
    if (item.text == item.name || !parse_number_text(item.text)) continue;
    const float inner = item.max.x - item.min.x - 2.0f * ImGui::GetStyle().FramePadding.x;
    EXPECT_GE(inner, width(item.text)) << item.name << " " << item.text;
    EXPECT_GE(inner, width("-0.000000")) << item.name << " " << item.text;
    shown.insert(item.text);
  }
  for (const char* text : {"0.707107", "-0.785398", "-123.456789", "-170.5", "0.000001", "0"})
    EXPECT_TRUE(shown.count(text)) << text;
}

}  // namespace
}  // namespace palvex
