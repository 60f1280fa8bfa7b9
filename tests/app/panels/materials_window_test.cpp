// The Materials window: the density and "Add" rules as tables, then the window in the real frame
// with injected input: a typed density, Escape, removal, a colour drag that previews at once and
// becomes one undo step on release, and a new document dropping what was typed for the old one.
#include "tests/support/field_input.h"
#include "tests/support/frame_harness.h"

#include "app/panels/joints_window.h"
#include "app/widgets/keys.h"
#include "app/panels/materials_window.h"
#include "tests/support/doc_fixtures.h"

#include <gtest/gtest.h>

#include "imgui_internal.h"

#include <cmath>

namespace palvex {
namespace materials_testing {
namespace {

using frame_testing::FrameHarness;

const Material STEEL{7850.0, {0.45f, 0.47f, 0.50f, 1.0f}};

const Command::SetMaterial* as_set(const std::optional<Command>& c) {
  return c ? std::get_if<Command::SetMaterial>(&c->v) : nullptr;
}

TEST(MaterialsRules, ADensityEditCommitsOnlyANumberThatDiffers) {
  struct Case {
    const char* text;
    std::optional<double> want;  // none: no command
  };
  const Case cases[] = {
      {"2700", 2700.0},   {"  2700\t", 2700.0}, {"+12.5", 12.5}, {"-3", -3.0},  // no range check here
      {"7850", {}},       {"7850.0", {}},       {"7.85e3", {}},  {"abc", {}},
      {"", {}},           {"   ", {}},          {"27 00", {}},   {"2700kg", {}},
  };
  for (const Case& c : cases) {
    const auto command = density_command("steel", STEEL, c.text);
    const auto* set = as_set(command);
    ASSERT_EQ(set != nullptr, c.want.has_value()) << c.text;
    if (!set) continue;
    EXPECT_EQ(set->name, "steel");
    EXPECT_EQ(set->material.density, *c.want) << c.text;
    EXPECT_EQ(set->material.color, STEEL.color) << c.text;
  }
  // A text that reads as no finite number always differs; validation refuses it later.
  for (const char* text : {"nan", "inf", "-inf", "1e400", "-1e400"}) {
    const auto command = density_command("steel", STEEL, text);
    const auto* set = as_set(command);
    ASSERT_NE(set, nullptr) << text;
    EXPECT_FALSE(std::isfinite(set->material.density)) << text;
  }
  Material nan_density = STEEL;
  nan_density.density = std::nan("");
  EXPECT_TRUE(density_command("steel", nan_density, "nan"));
}

TEST(MaterialsRules, DensitiesShowAsTheShortestPlainText) {
  EXPECT_EQ(density_text(1000.0), "1000");
  EXPECT_EQ(density_text(7850.5), "7850.5");
  EXPECT_EQ(density_text(0.1), "0.1");
  EXPECT_EQ(density_text(1e22), "10000000000000000000000");
}

TEST(MaterialsRules, AddTrimsTheNameAndEmptiesTheFieldOnlyWhenSomethingIsLeft) {
  struct Case {
    const char* typed;
    const char* want_name;  // null: no command
    const char* field_after;
  };
  const Case cases[] = {
      {"  carbon \t", "carbon", ""},
      {"steel", "steel", ""},
      {"a b", "a b", ""},  // validation refuses it; the field is emptied all the same
      {"   ", nullptr, "   "},
      {"", nullptr, ""},
  };
  for (const Case& c : cases) {
    std::string field = c.typed;
    const auto command = add_material_command(field);
    const auto* set = as_set(command);
    EXPECT_EQ(field, c.field_after) << c.typed;
    ASSERT_EQ(set != nullptr, c.want_name != nullptr) << c.typed;
    if (!set) continue;
    EXPECT_EQ(set->name, c.want_name);
    EXPECT_EQ(set->material, (Material{1000.0, {0.6f, 0.6f, 0.6f, 1.0f}}));
  }
}

TEST(MaterialsRules, AColourCommitNeedsTheMaterialAndADifference) {
  const Robot robot = default_robot();
  const Rgba stored = robot.materials.at("steel").color;
  EXPECT_FALSE(color_commit_command(robot, {"steel", stored}));
  EXPECT_FALSE(color_commit_command(robot, {"unobtainium", {1, 0, 0, 1}}));
  Rgba alpha_only = stored;
  alpha_only[3] = 0.5f;
  const auto command = color_commit_command(robot, {"steel", alpha_only});
  const auto* set = as_set(command);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->material, (Material{robot.materials.at("steel").density, alpha_only}));
}

// The window open at a fixed place on a new document (whose built-in materials are ABS,
// aluminium, nylon, PLA, rubber and steel, in byte order: ABS, PLA, aluminium, nylon, rubber,
// steel), with Dear ImGui's keys mapped as the GLFW back end maps them.
struct MaterialsHarness : FrameHarness {
  MaterialsHarness() {
    field_input::map_keys(io());
    app->materials.open = true;
    frame();
    frame();
  }
  ImGuiWindow* window() { return ImGui::FindWindowByName(MATERIALS_WINDOW); }
  // Index of a material's row among the document's materials (header not counted).
  int row_index(const std::string& name) {
    int i = 0;
    for (const auto& [n, m] : app->robot.materials) {
      if (n == name) return i;
      ++i;
    }
    ADD_FAILURE() << name;
    return 0;
  }
  // The centre of column `column` of a material's row, read from the table's columns.
  ImVec2 cell(const std::string& name, int column) {
    ImGuiTable* table = ImGui::TableFindByID(window()->GetID(MATERIALS_TABLE));
    EXPECT_NE(table, nullptr);
    const ImGuiTableColumn& c = table->Columns[column];
    const float header = ImGui::GetFontSize() + 2 * ImGui::GetStyle().CellPadding.y;
    const float row = ImGui::GetFrameHeight() + 2 * ImGui::GetStyle().CellPadding.y;
    const float x = column == 1 ? c.WorkMinX + 10.0f : c.WorkMinX + 6.0f;
    return ImVec2(x, table->OuterRect.Min.y + header + float(row_index(name)) * row + row * 0.5f);
  }
  void click_elsewhere() { click(ImVec2(5, 690)); }
  void type_density(const std::string& material, const char* text) {
    click(cell(material, 1));
    frame();
    // Select the shown text away first.
    tap(KEY_A, true);
    type(text);
  }
};

TEST(MaterialsWindowFrame, ATypedDensityCommitsOnEnterAndEscapeDropsIt) {
  MaterialsHarness w;
  w.type_density("steel", "2700");
  EXPECT_EQ(w.app->materials.density_texts.at("steel"), "2700");
  EXPECT_EQ(w.app->robot.materials.at("steel").density, 7850.0);
  w.press(KEY_ENTER);
  w.frame();
  EXPECT_EQ(w.app->robot.materials.at("steel").density, 2700.0);
  EXPECT_EQ(w.app->history.undo_stack.size(), 1u);
  EXPECT_TRUE(w.app->materials.density_texts.empty());

  w.type_density("steel", "5");
  w.press(KEY_ESCAPE);
  w.frame();
  EXPECT_EQ(w.app->robot.materials.at("steel").density, 2700.0);
  EXPECT_TRUE(w.app->materials.density_texts.empty());

  // Text that is no number is dropped when the field loses the focus.
  w.type_density("steel", "abc");
  w.click_elsewhere();
  EXPECT_EQ(w.app->robot.materials.at("steel").density, 2700.0);
  EXPECT_TRUE(w.app->materials.density_texts.empty());
  EXPECT_EQ(w.app->history.undo_stack.size(), 1u);
}

TEST(MaterialsWindowFrame, ADensityBeyondTheDoublesIsRefusedAsNotFinite) {
  MaterialsHarness w;
  w.type_density("steel", "1e400");
  w.press(KEY_ENTER);
  w.frame();
  EXPECT_EQ(w.app->robot.materials.at("steel").density, 7850.0);
  EXPECT_EQ(w.app->history.undo_stack.size(), 0u);
  ASSERT_TRUE(w.app->status);
  EXPECT_NE(w.app->status->find("density of material \"steel\" is not a finite number"), std::string::npos)
      << *w.app->status;
}

// Every row's "Remove" whole, and the add row, in view or reachable by scrolling: the window
// follows its table down to the bottom of the view, and scrolls from there.
TEST(MaterialsWindowFrame, EveryRowAndTheAddRowStayReachable) {
  for (int added : {2, 40}) {
    SCOPED_TRACE(added);
    MaterialsHarness w;
    for (int i = 0; i < added; ++i) {
      const std::string name = "extra_" + std::to_string(i);
      ASSERT_TRUE(w.app->apply_command(Command{Command::SetMaterial{name, Material{1000.0, {1, 1, 1, 1}}}}).ok());
      w.frame();
    }
    for (int i = 0; i < 3; ++i) w.frame();
    ImGuiWindow* win = w.window();
    ImGuiTable* table = ImGui::TableFindByID(win->GetID(MATERIALS_TABLE));
    ASSERT_NE(table, nullptr);
    ASSERT_TRUE(w.app->viewport.rect);
    EXPECT_LE(win->Pos.y + win->Size.y, w.app->viewport.rect->max.y);
    EXPECT_EQ(win->ScrollMax.x, 0.0f);
    EXPECT_LE(table->Columns[3].MaxX, win->InnerClipRect.Max.x) << "the Remove buttons are whole";
    if (added < 10) {
      EXPECT_EQ(win->ScrollMax.y, 0.0f) << "a short table is shown whole";
    } else {
      EXPECT_GT(win->ScrollMax.y, 0.0f);
    }
    // Scrolled to its end, the add row is in view.
    w.io().MousePos = ImVec2(win->Pos.x + 20.0f, win->Pos.y + 40.0f);
    for (int i = 0; i < 30; ++i) {
      w.io().MouseWheel = -5.0f;
      w.frame();
    }
    w.frame();
    EXPECT_EQ(win->Scroll.y, win->ScrollMax.y);
    EXPECT_LE(win->ContentRegionRect.Max.y, win->InnerClipRect.Max.y + 0.5f);
  }
}

TEST(MaterialsWindowFrame, RemoveTakesAnUnusedMaterialOnlyAndAddReplaces) {
  MaterialsHarness w;
  // The root uses rubber: its removal is refused.
  ASSERT_TRUE(w.app->apply_command(Command{Command::SetLinkMaterial{std::string("rubber"), w.app->robot.root}}).ok());
  ImGuiTable* table = ImGui::TableFindByID(w.window()->GetID(MATERIALS_TABLE));
  ASSERT_NE(table, nullptr);
  const auto remove = [&](const std::string& name) {
    ImVec2 p = w.cell(name, 3);
    w.click(p);
  };
  remove("rubber");
  EXPECT_EQ(w.app->robot.materials.count("rubber"), 1u);
  EXPECT_TRUE(w.app->status);
  remove("nylon");
  EXPECT_EQ(w.app->robot.materials.count("nylon"), 0u);

  // "Add" with the name of a built-in material replaces it in one command.
  const size_t depth = w.app->history.undo_stack.size();
  w.app->materials.new_name = " steel ";
  // "Add" follows the 120-point field on the row below the table.
  ImGuiWindow* win = w.window();
  const float x = win->DC.CursorStartPos.x + NEW_MATERIAL_FIELD_WIDTH + ImGui::GetStyle().ItemSpacing.x + 6.0f;
  for (float y = table->OuterRect.Max.y + 1.0f; y < win->Pos.y + win->Size.y && !w.app->materials.new_name.empty();
       y += 4.0f) {
    w.click(ImVec2(x, y));
  }
  EXPECT_EQ(w.app->robot.materials.at("steel"), (Material{1000.0, {0.6f, 0.6f, 0.6f, 1.0f}}));
  EXPECT_EQ(w.app->history.undo_stack.size(), depth + 1);
  EXPECT_EQ(w.app->materials.new_name, "");
}

TEST(MaterialsWindowFrame, AColourDragPreviewsAtOnceAndIsOneUndoStep) {
  testing::TempDir dir;
  MaterialsHarness w;
  const LinkId root = w.app->robot.root;
  ASSERT_TRUE(w.app->apply_command(Command{Command::SetLinkMaterial{std::string("steel"), root}}).ok());
  ASSERT_TRUE(w.app->add_mesh_to_link(root, testing::write_cube_stl(dir / "cube.stl")).ok());
  ASSERT_EQ(w.app->visual_instances.size(), 1u);
  const uint32_t instance = w.app->visual_instances.begin()->second;
  w.frame();
  const size_t depth = w.app->history.undo_stack.size();
  const Rgba stored = w.app->robot.materials.at("steel").color;

  // The colour button opens Dear ImGui's picker; drag in its saturation-value square.
  w.click(w.cell("steel", 2));
  w.frame();
  ImGuiContext& g = *ImGui::GetCurrentContext();
  ASSERT_FALSE(g.OpenPopupStack.empty());
  ImGuiWindow* picker = g.OpenPopupStack.back().Window;
  ASSERT_NE(picker, nullptr);
  const ImVec2 square = picker->DC.CursorStartPos;
  w.pointer(ImVec2(square.x + 20, square.y + 20), true);
  w.pointer(ImVec2(square.x + 40, square.y + 30), true);
  w.pointer(ImVec2(square.x + 60, square.y + 50), true);
  ASSERT_TRUE(w.app->materials.pending_color);
  const Rgba dragged = w.app->materials.pending_color->second;
  EXPECT_NE(dragged, stored);
  // Previewed on the instance, not yet in the document.
  EXPECT_EQ(w.app->viewport.scene.find(instance)->color, dragged);
  EXPECT_EQ(w.app->robot.materials.at("steel").color, stored);
  EXPECT_EQ(w.app->history.undo_stack.size(), depth);

  w.pointer(ImVec2(square.x + 60, square.y + 50), false);
  EXPECT_FALSE(w.app->materials.pending_color);
  EXPECT_EQ(w.app->robot.materials.at("steel").color, dragged);
  EXPECT_EQ(w.app->history.undo_stack.size(), depth + 1);
  EXPECT_EQ(w.app->viewport.scene.find(instance)->color, dragged);
  w.app->undo();
  EXPECT_EQ(w.app->robot.materials.at("steel").color, stored);
  EXPECT_EQ(w.app->viewport.scene.find(instance)->color, stored);
}

TEST(MaterialsWindowFrame, ANewDocumentDropsWhatWasTypedForTheOldOne) {
  MaterialsHarness w;
  w.app->materials.pending_color = std::make_pair(std::string("ABS"), Rgba{1, 0, 0, 1});
  w.io().MouseDown[0] = true;  // still dragging: the edit stays pending
  w.frame();
  w.io().MouseDown[0] = false;
  ASSERT_TRUE(w.app->materials.pending_color);
  w.type_density("steel", "2700");
  ASSERT_FALSE(w.app->materials.density_texts.empty());

  w.app->install_document(default_robot(), std::nullopt);
  EXPECT_TRUE(w.app->materials.density_texts.empty());
  EXPECT_FALSE(w.app->materials.pending_color);
  // The field loses the focus in the new document: nothing is committed there.
  w.click_elsewhere();
  EXPECT_EQ(w.app->robot.materials, default_robot().materials);
  EXPECT_FALSE(w.app->is_dirty());
}

bool overlap(const ImRect& a, const viewport::Rect& b) {
  return a.Min.x < b.max.x && b.min.x < a.Max.x && a.Min.y < b.max.y && b.min.y < a.Max.y;
}

// Each of the two floating windows opens where it covers neither the view's tool strip nor the
// other one, whichever opens first.
TEST(FloatingWindows, OpenClearOfTheToolStripAndOfEachOther) {
  for (bool joints_first : {true, false}) {
    SCOPED_TRACE(joints_first ? "Joints first" : "Materials first");
    FrameHarness w;
    // A movable joint, so that the Joints window holds its grid.
    Robot robot = default_robot();
    const LinkId link(*robot.alloc_id());
    const JointId joint(*robot.alloc_id());
    robot.links[link].name = "arm";
    Joint j;
    j.name = "shoulder";
    j.kind = JointKind::Continuous;
    j.parent = robot.root;
    j.child = link;
    robot.joints[joint] = j;
    w.app->install_document(robot, std::nullopt);
    (joints_first ? w.app->joints_window_open : w.app->materials.open) = true;
    for (int i = 0; i < 3; ++i) w.frame();
    (joints_first ? w.app->materials.open : w.app->joints_window_open) = true;
    for (int i = 0; i < 3; ++i) w.frame();
    ImGuiWindow* joints = ImGui::FindWindowByName(JOINTS_WINDOW);
    ImGuiWindow* materials = ImGui::FindWindowByName(MATERIALS_WINDOW);
    ASSERT_TRUE(joints && materials && w.app->tool_strip_rect);
    EXPECT_FALSE(overlap(joints->Rect(), *w.app->tool_strip_rect));
    EXPECT_FALSE(overlap(materials->Rect(), *w.app->tool_strip_rect));
    const ImRect m = materials->Rect();
    EXPECT_FALSE(overlap(joints->Rect(), viewport::Rect{{m.Min.x, m.Min.y}, {m.Max.x, m.Max.y}}));
    // Both inside the view.
    const viewport::Rect view = *w.app->viewport.rect;
    for (const ImGuiWindow* win : {joints, materials}) {
      EXPECT_GE(win->Pos.x, view.min.x);
      EXPECT_LE(win->Pos.y + win->Size.y, view.max.y);
    }
  }
}

}  // namespace
}  // namespace materials_testing
}  // namespace palvex
