// The properties panel as the window opens it (1280 × 800, the panels at their default widths,
// the window's fonts) on the built-in example: every row of every kind of selection shows whole
// inside the panel, without sideways scrolling. Rows of three fields stand on one line while
// their numbers are no wider than six decimals under ten; longer numbers and a narrowed panel
// put fields onto further lines, and only a panel narrower than one field with its label
// scrolls sideways.
#include "app/panels/properties/collision_editor.h"
#include "app/panels/properties/inertial_editor.h"
#include "app/panels/properties/properties.h"
#include "app/program/example.h"
#include "app/shell/shell.h"
#include "app/widgets/fields.h"
#include "app/widgets/layout.h"
#include "tests/support/doc_fixtures.h"
#include "tests/support/panel_frames.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace palvex {
namespace {

using panel_testing::PanelFrames;

constexpr float EPSILON = 0.5f;

ImVec2 default_window() {
  const ShellConfig config;
  return ImVec2(float(config.width), float(config.height));
}

Quat degrees(double roll, double pitch, double yaw) {
  return rpy_to_quat({deg_to_rad(roll), deg_to_rad(pitch), deg_to_rad(yaw)});
}

// The example opened as `palvex --example arm` opens it, its links and joints found by name.
class ExampleInPanel {
 public:
  ExampleInPanel() : f(true, default_window()) {
    const auto doc = write_example(dir.path());
    EXPECT_TRUE(doc.ok()) << doc.error();
    if (doc.ok()) f.app().open_paths({doc.value()});
    f.settle();
  }
  App& app() { return f.app(); }
  LinkId link(const std::string& name) {
    for (const auto& [id, l] : app().robot.links)
      if (l.name == name) return id;
    ADD_FAILURE() << "no link " << name;
    return LinkId(0);
  }
  JointId joint(const std::string& name) {
    for (const auto& [id, j] : app().robot.joints)
      if (j.name == name) return id;
    ADD_FAILURE() << "no joint " << name;
    return JointId(0);
  }
  void apply(Command command) {
    const CommandResult r = app().apply_command(std::move(command));
    ASSERT_TRUE(r.ok()) << r.error().to_string();
  }
  Selection joint_of_kind(JointKind kind, const Pose& origin) {
    const JointId id = joint("upper_joint");
    Joint j = app().robot.joints.at(id);
    switch_joint_kind(j, kind);
    j.origin = origin;
    j.dynamics = Dynamics{0.05, 0.012345, -0.000001};
    apply(Command{Command::SetJoint{j, id}});
    return Selection::joint(id);
  }
  Selection fore_with(InertialSpec spec) {
    const LinkId id = link("fore");
    apply(Command{Command::SetInertial{std::move(spec), id}});
    return Selection::link(id);
  }
  Selection fore_with(CollisionPolicy policy) {
    const LinkId id = link("fore");
    apply(Command{Command::SetCollision{std::move(policy), id}});
    return Selection::link(id);
  }

  testing::TempDir dir;
  PanelFrames f;
};

// Six-decimal values no wider than "-0.000000", as the panel is sized for.
const Pose ORIGIN{{0.012345, -0.054321, 0.1}, degrees(-12.5, 30.25, -45.0)};
const Pose PRIMITIVE_POSE{{-0.09, -0.07, -0.135}, degrees(0.0, 90.0, 0.0)};

struct PanelState {
  const char* name;
  std::function<Selection(ExampleInPanel&)> make;
  std::vector<std::string> shows;  // texts the state must show, so that it shows what it claims
};

const std::vector<PanelState>& panel_states() {
  static const std::vector<PanelState> STATES = {
      {"nothing selected", [](ExampleInPanel&) { return Selection::none(); }, {"Nothing selected"}},
      {"a fixed joint", [](ExampleInPanel& e) { return e.joint_of_kind(JointKind::Fixed, ORIGIN); },
       {"yaw", "armature"}},
      {"a revolute joint", [](ExampleInPanel& e) { return e.joint_of_kind(JointKind::Revolute, ORIGIN); },
       {"yaw", "axis", "lower \xc2\xb0", "velocity"}},
      {"a continuous joint", [](ExampleInPanel& e) { return e.joint_of_kind(JointKind::Continuous, ORIGIN); },
       {"yaw", "axis"}},
      {"a prismatic joint", [](ExampleInPanel& e) { return e.joint_of_kind(JointKind::Prismatic, ORIGIN); },
       {"yaw", "upper m"}},
      {"a link with two meshes and a material",
       [](ExampleInPanel& e) {
         const LinkId fore = e.link("fore");
         EXPECT_TRUE(e.app().add_mesh_to_link(fore, e.dir.path() / "palvex-example-arm" / "upper.stl").ok());
         const Link& l = e.app().robot.links.at(fore);
         e.apply(Command{Command::SetGeomPose{ORIGIN, fore, l.visuals.back().id}});
         MeshAsset asset = e.app().robot.assets.at(l.visuals.front().mesh);
         asset.fix_up = degrees(-90.0, 0.5, 12.25);
         e.apply(Command{Command::SetMeshAsset{asset, l.visuals.front().mesh}});
         return Selection::link(fore);
       },
       {"fore.stl", "upper.stl", "Remove", "Add mesh to this link\xe2\x80\xa6", "fix-up \xc2\xb0", "PLA",
        "the visual meshes collide (MuJoCo takes their convex hulls)"}},
      {"computed inertia with a density override",
       [](ExampleInPanel& e) { return e.fore_with(InertialSpec{InertialSpec::Computed{1250.5}}); },
       {"density override", "kg/m\xc2\xb3", "principal"}},
      {"override inertia",
       [](ExampleInPanel& e) {
         return e.fore_with(InertialSpec{InertialSpec::Override{
             0.123456,
             {-0.012345, 0.023456, -0.034567},
             {0.000123, -0.000012, 0.000023, -0.000012, 0.000234, -0.000034, 0.000023, -0.000034, 0.000345}}});
       },
       {"inertia kg\xc2\xb7m\xc2\xb2", "Izz", "Iyz", "CoM m"}},
      {"hybrid inertia", [](ExampleInPanel& e) { return e.fore_with(InertialSpec{InertialSpec::Hybrid{0.25}}); },
       {"mass kg"}},
      {"no collision", [](ExampleInPanel& e) { return e.fore_with(CollisionPolicy{CollisionPolicy::None{}}); },
       {"this link does not collide"}},
      {"convex hull collision",
       [](ExampleInPanel& e) { return e.fore_with(CollisionPolicy{CollisionPolicy::ConvexHull{}}); },
       {"one convex hull per visual mesh (View \xe2\x80\xba Collision geometry shows them)"}},
      {"one primitive of each kind",
       [](ExampleInPanel& e) {
         return e.fore_with(CollisionPolicy{CollisionPolicy::Primitives{
             {Primitive{Primitive::Box{PRIMITIVE_POSE, {0.123456, 0.2, 0.05}}},
              Primitive{Primitive::Cylinder{PRIMITIVE_POSE, 0.025, 0.135}},
              Primitive{Primitive::Sphere{PRIMITIVE_POSE, 0.05}},
              Primitive{Primitive::Capsule{PRIMITIVE_POSE, 0.025, 0.1}}}}});
       },
       {"+ Capsule", "Box", "Cylinder", "Sphere", "Capsule", "Fit to mesh", "size m", "length m"}},
      {"imported collision meshes",
       [](ExampleInPanel& e) {
         Geom collision = e.app().robot.links.at(e.link("fore")).visuals.front();
         collision.id = GeomId(e.app().robot.next_id);
         return e.fore_with(CollisionPolicy{CollisionPolicy::Meshes{{collision}}});
       },
       {"collision meshes from the import; edit the files to change them"}},
      {"convex decomposition",
       [](ExampleInPanel& e) { return e.fore_with(CollisionPolicy{CollisionPolicy::ConvexDecomposition{8}}); },
       {"convex decomposition into 8 hulls: not supported yet"}},
  };
  return STATES;
}

// Every item of the panel (fields, buttons, texts) lies within the panel's visible width, or,
// with `scrolled`, within the width its sideways scroll reaches.
void expect_within(const std::vector<ProbedItem>& items, const char* state, bool scrolled = false) {
  const ImGuiWindow* area = PanelFrames::scroll_area();
  ASSERT_NE(area, nullptr);
  const float left = area->InnerClipRect.Min.x;
  const float right = area->InnerClipRect.Max.x + (scrolled ? PanelFrames::sideways_room() : 0.0f);
  for (const ProbedItem& item : items) {
    EXPECT_GE(item.min.x, left - EPSILON) << state << ": " << item.name;
    EXPECT_LE(item.max.x, right + EPSILON) << state << ": " << item.name << " ends " << item.max.x - right
                                           << " points past the panel";
  }
}

// The closed texts of the panel's combo boxes: the policies, modes and kinds, and the example's
// material.
std::set<std::string> combo_texts() {
  std::set<std::string> texts{"PLA"};
  for (const char* name : collision_policy_names()) texts.insert(name);
  for (const char* name : inertial_mode_combo_items()) texts.insert(name);
  for (JointKind kind : joint_kind_combo_items()) texts.insert(to_string(kind));
  return texts;
}

// Every combo box shows its closed text whole beside its arrow.
void expect_combos_whole(const PanelFrames& f, const char* state) {
  const std::set<std::string> combos = combo_texts();
  const ImGuiStyle& style = ImGui::GetStyle();
  for (const ProbedItem& item : f.probe.items) {
    if (!combos.count(item.name)) continue;
    const float needed = ImGui::CalcTextSize(item.name.c_str()).x + 2 * style.FramePadding.x + ImGui::GetFrameHeight();
    EXPECT_GE(item.max.x - item.min.x, needed - EPSILON) << state << ": the combo " << item.name << " is cut";
  }
}

void expect_shows(const PanelFrames& f, const PanelState& state) {
  for (const std::string& text : state.shows)
    EXPECT_NE(std::find(f.probe.texts.begin(), f.probe.texts.end(), text), f.probe.texts.end())
        << state.name << ": " << text;
}

// The three fields of each row of three (widget ids ".../0" to ".../2") by their row's id.
std::map<std::string, std::vector<const ProbedItem*>> rows_of_three(const ItemProbe& probe) {
  std::map<std::string, std::vector<const ProbedItem*>> rows;
  for (const ProbedItem& item : probe.items) {
    const size_t slash = item.name.rfind('/');
    if (slash == std::string::npos || item.name.size() != slash + 2) continue;
    const char index = item.name.back();
    if (index >= '0' && index <= '2') rows[item.name.substr(0, slash)].push_back(&item);
  }
  return rows;
}

TEST(PropertiesPanelAtDefaultSize, EveryRowOfEveryStateShowsWholeWithoutSidewaysScrolling) {
  for (const PanelState& state : panel_states()) {
    ExampleInPanel e;
    e.f.select(state.make(e));
    expect_shows(e.f, state);
    EXPECT_EQ(PanelFrames::sideways_room(), 0.0f) << state.name;
    expect_within(e.f.probe.items, state.name);
    expect_combos_whole(e.f, state.name);
    // The panel is as wide as its widest row needs: three fields and their labels on one line.
    for (const auto& [row, fields] : rows_of_three(e.f.probe)) {
      ASSERT_EQ(fields.size(), 3u) << state.name << ": " << row;
      EXPECT_EQ(fields[0]->min.y, fields[2]->min.y) << state.name << ": " << row << " is not one line";
    }
  }
}

// The view keeps its room: the panel grows over its floor of 380 points only as far as its
// widest row needs (a point less and a rotation row no longer fits on one line), and the view
// keeps at least 40 % of the window.
TEST(PropertiesPanelAtDefaultSize, ThePanelIsAsWideAsItsWidestRowAndTheViewKeepsItsShare) {
  ExampleInPanel e;
  const ImGuiWindow* panel = ImGui::FindWindowByName("properties_panel");
  ASSERT_NE(panel, nullptr);
  const float width = panel->Size.x;
  EXPECT_GT(width, PROPERTIES_PANEL_DEFAULT_WIDTH);
  EXPECT_GE(default_window().x - TREE_PANEL_DEFAULT_WIDTH - width, 0.4f * default_window().x);
  std::cout << "properties panel default width: " << width << " points\n";

  // A link's pose rows, beside the vertical scroll bar of its tall content.
  const PanelState& primitives = panel_states()[11];
  ASSERT_EQ(std::string(primitives.name), "one primitive of each kind");
  e.f.select(primitives.make(e));
  ASSERT_GT(PanelFrames::scroll_area()->ScrollbarSizes.x, 0.0f);
  const auto one_line_rows = [&] {
    size_t n = 0;
    for (const auto& [row, fields] : rows_of_three(e.f.probe)) n += fields[0]->min.y == fields[2]->min.y ? 1 : 0;
    return n;
  };
  const size_t rows = rows_of_three(e.f.probe).size();
  EXPECT_EQ(one_line_rows(), rows);
  ImGui::SetWindowSize("properties_panel", ImVec2(width - 1.0f, default_window().y));
  e.f.settle();
  EXPECT_LT(one_line_rows(), rows);
  expect_within(e.f.probe.items, "a point narrower");
}

// Numbers longer than six decimals under ten widen their fields: the rows put fields onto a
// further line instead of out of the panel, and no number is cut.
TEST(PropertiesPanelAtDefaultSize, LongNumbersGoOntoFurtherLinesInsideThePanel) {
  ExampleInPanel e;
  const Pose far{{-123.456789, 123.456789, -123.456789}, degrees(-123.456789, 45.678912, -156.789123)};
  e.f.select(e.joint_of_kind(JointKind::Revolute, far));
  EXPECT_EQ(PanelFrames::sideways_room(), 0.0f);
  expect_within(e.f.probe.items, "long numbers");
  const std::string rotation = "joint " + e.joint("upper_joint").to_string() + "/origin/rotation";
  EXPECT_EQ(e.f.shown(rotation + "/2"), "-156.789123");
  EXPECT_GT(e.f.probe.find(rotation + "/2")->min.y, e.f.probe.find(rotation + "/0")->min.y);
}

// A mesh whose file name is wider than the panel makes the panel scroll sideways; the other rows
// still lay themselves out within what the panel shows, so they stay whole without scrolling.
TEST(PropertiesPanelAtDefaultSize, AnOverlongNameScrollsAloneAndTheOtherRowsStayWhole) {
  ExampleInPanel e;
  const std::string name = "fore_link_as_exported_from_the_assembly_with_its_revision_and_date_2026_12_17.stl";
  const std::filesystem::path arm = e.dir.path() / "palvex-example-arm";
  std::filesystem::copy_file(arm / "fore.stl", arm / name);
  const LinkId fore = e.link("fore");
  ASSERT_TRUE(e.app().add_mesh_to_link(fore, arm / name).ok());
  e.f.select(Selection::link(fore));
  EXPECT_GT(PanelFrames::sideways_room(), 0.0f);
  std::vector<ProbedItem> others = e.f.probe.items;
  std::erase_if(others, [&](const ProbedItem& item) { return item.name == name; });
  ASSERT_LT(others.size(), e.f.probe.items.size());
  expect_within(others, "beside an overlong name");
}

// A panel narrowed by the user keeps its rows whole by wrapping them while one field with its
// label fits; narrower still, it scrolls sideways, and every item is within that scroll.
TEST(PropertiesPanelNarrowed, RowsWrapWhileTheyCanAndThenThePanelScrollsSideways) {
  for (const PanelState& state : panel_states()) {
    ExampleInPanel e;
    const Selection selection = state.make(e);
    ImGui::SetWindowSize("properties_panel", ImVec2(320, default_window().y));
    e.f.select(selection);
    EXPECT_EQ(PanelFrames::sideways_room(), 0.0f) << state.name;
    expect_within(e.f.probe.items, state.name);

    ImGui::SetWindowSize("properties_panel", ImVec2(150, default_window().y));
    e.f.settle();
    if (selection.kind != Selection::Kind::None) {
      EXPECT_GT(PanelFrames::sideways_room(), 0.0f) << state.name;
    }
    expect_within(e.f.probe.items, state.name, true);
  }
}

}  // namespace
}  // namespace palvex
