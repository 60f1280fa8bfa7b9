// The export window: the proposed directory, the preview over the mesh cache and when it is
// resolved again, the dialog's rows and buttons, and what an export writes and refuses.
#include "app/editor/export_operations.h"
#include "app/panels/export_window.h"

#include "app/editor/app.h"
#include "app/widgets/keys.h"
#include "app/widgets/modal.h"
#include "app/widgets/shortened_path.h"
#include "base/text.h"
#include "tests/support/doc_fixtures.h"
#include "tests/support/field_input.h"
#include "tests/support/frame_harness.h"
#include "tests/support/mujoco3.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <mujoco/mujoco.h>

#include "imgui_internal.h"
#include <sys/wait.h>

#include <cstdlib>
#include <functional>

namespace palvex {
namespace {

namespace fs = std::filesystem;
using frame_testing::FrameHarness;
using palvex::testing::TempDir;

LinkId child_link(const App& app);

// A document of a root and one steel cube link made from `dir`/cube.stl, saved as
// `dir`/arm.palvex.
void cube_document(App& app, const fs::path& dir) {
  fs::create_directories(dir);
  testing::write_cube_stl(dir / "cube.stl", 0.05);
  app.import_scale = 1.0;
  app.open_paths({dir / "cube.stl"});
  ASSERT_EQ(app.robot.links.size(), 2u) << app.status.value_or("");
  Robot robot = app.robot;
  if (robot.materials.empty()) robot.materials = default_materials();
  robot.links.at(child_link(app)).material = robot.materials.begin()->first;
  app.install_document(std::move(robot), std::nullopt);
  ASSERT_TRUE(app.write_document_to(dir / "arm.palvex")) << app.status.value_or("");
}

LinkId child_link(const App& app) {
  for (const auto& [id, link] : app.robot.links) {
    if (id != app.robot.root) return id;
  }
  return app.robot.root;
}

// ---- the dialog drawn alone, clicked wherever the pointer can go ----

// What a click on the dialog changed, for one starting state.
struct Clicked {
  ExportDialog dialog;
  bool choose = false;
  bool export_stored = false;
  bool close_stored = false;
};

const ImVec2 DIALOG_POS{20, 20};

// Draws the dialog in a window at DIALOG_POS, as the modal lays it out.
Clicked draw_dialog(palvex::testing::ImGuiFrames& ui, Clicked state) {
  const Fonts fonts;
  ExportAction action;
  ui.frame([&] {
    ImGui::SetNextWindowPos(DIALOG_POS);
    ImGui::Begin("dialog", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize |
                                        ImGuiWindowFlags_NoSavedSettings);
    export_window_ui(fonts, state.dialog, state.choose, action);
    ImGui::End();
  });
  if (action) {
    // Tell the two operations apart by what they do to an app-free stand-in: compare targets.
    using Fn = void (*)(App&);
    const Fn* fn = action.target<Fn>();
    state.export_stored = fn && *fn == &export_window_export;
    state.close_stored = fn && *fn == &export_window_close;
  }
  return state;
}

// Clicks at `at` on a dialog starting as `start`: the pointer moves there, goes down, comes up.
Clicked click_dialog(palvex::testing::ImGuiFrames& ui, const ExportDialog& start, ImVec2 at) {
  Clicked c{start};
  Clicked all{start};
  palvex::testing::FrameInput input{[&] {
    c = draw_dialog(ui, c);
    all.export_stored |= c.export_stored;
    all.close_stored |= c.close_stored;
  }};
  input.click(at);
  all.dialog = c.dialog;
  all.choose = c.choose;
  return all;
}

// A context of its own for drawing the dialog alone; the context that was current before (the
// frame harness's) is current again afterwards.
struct AloneUi {
  struct Restore {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ~Restore() { ImGui::SetCurrentContext(previous); }
  } restore;
  palvex::testing::ImGuiFrames ui{900, 500};
};

// One click at `at` on a dialog drawn in a context of its own, laid out before the click.
Clicked click_once(const ExportDialog& start, ImVec2 at) {
  AloneUi alone;
  palvex::testing::ImGuiFrames& ui = alone.ui;
  draw_dialog(ui, Clicked{start});
  draw_dialog(ui, Clicked{start});
  return click_dialog(ui, start, at);
}

// Clicks every few points over the dialog drawn in `ui`, laid out first; the first point whose
// click makes `found` true, with what that click left, or none.
std::optional<std::pair<ImVec2, Clicked>> sweep_clicks(palvex::testing::ImGuiFrames& ui, const ExportDialog& start,
                                                       const std::function<bool(const Clicked&)>& found) {
  // Two frames let the window size itself to its content.
  draw_dialog(ui, Clicked{start});
  draw_dialog(ui, Clicked{start});
  const ImGuiWindow* window = ImGui::FindWindowByName("dialog");
  for (float y = window->Pos.y; y < window->Pos.y + window->Size.y; y += 5) {
    for (float x = window->Pos.x; x < window->Pos.x + window->Size.x; x += 8) {
      Clicked c = click_dialog(ui, start, ImVec2(x, y));
      if (found(c)) return std::pair{ImVec2(x, y), std::move(c)};
    }
  }
  return std::nullopt;
}

// The first point of a dialog drawn alone whose click makes `found` true, or none.
std::optional<ImVec2> find_click(const ExportDialog& start, const std::function<bool(const Clicked&)>& found) {
  AloneUi alone;
  const auto hit = sweep_clicks(alone.ui, start, found);
  if (!hit) return std::nullopt;
  return hit->first;
}

ResolvedModel ready_model() {
  ResolvedModel m;
  m.name = "arm";
  m.bodies.resize(3);
  m.joints.resize(2);
  m.meshes["cube"] = nullptr;
  return m;
}

ExportDialog ready_dialog(ExportFormat format) {
  ExportDialog d;
  d.format = format;
  d.preview = ready_model();
  d.directory = "/somewhere/arm_export";
  return d;
}

bool paths_changed(const Clicked& c) { return !std::holds_alternative<MeshPathMode::Relative>(c.dialog.mesh_paths.v); }
bool base_changed(const Clicked& c) { return c.dialog.floating_base; }

TEST(ExportDialogUi, TheFormatFadesTheRowsItHasNoUseFor) {
  struct Case {
    ExportFormat format;
    bool mesh_paths_react;
    bool floating_base_reacts;
  } cases[] = {
      {ExportFormat::Mjcf, false, true},
      {ExportFormat::Urdf, true, false},
      {ExportFormat::Both, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.format));
    const ExportDialog start = ready_dialog(c.format);
    EXPECT_EQ(find_click(start, paths_changed).has_value(), c.mesh_paths_react);
    EXPECT_EQ(find_click(start, base_changed).has_value(), c.floating_base_reacts);

    // Faded: Dear ImGui draws disabled text at the disabled alpha, and only disabled rows do.
    AloneUi alone;
    palvex::testing::ImGuiFrames& ui = alone.ui;
    draw_dialog(ui, Clicked{start});
    draw_dialog(ui, Clicked{start});
    const ImU32 faded_text = ImGui::GetColorU32(ImGuiCol_Text, ImGui::GetStyle().DisabledAlpha);
    bool any_faded = false;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int i = 0; i < data->CmdListsCount; ++i) {
      for (const ImDrawVert& v : data->CmdLists[i]->VtxBuffer) any_faded |= v.col == faded_text;
    }
    EXPECT_EQ(any_faded, c.format != ExportFormat::Both);
  }
}

TEST(ExportDialogUi, FormatRadiosMarkThePreviewStaleOnlyForANewFormat) {
  ExportDialog both = ready_dialog(ExportFormat::Both);
  const auto mjcf = find_click(both, [](const Clicked& c) { return c.dialog.format == ExportFormat::Mjcf; });
  const auto again = find_click(both, [](const Clicked& c) { return c.dialog.format == ExportFormat::Urdf; });
  ASSERT_TRUE(mjcf && again);
  EXPECT_TRUE(click_once(both, *mjcf).dialog.stale);
  // "both" lies right of "URDF": a click on the chosen format changes nothing.
  const auto both_at = find_click(ready_dialog(ExportFormat::Mjcf),
                                  [](const Clicked& c) { return c.dialog.format == ExportFormat::Both; });
  ASSERT_TRUE(both_at);
  const Clicked same = click_once(both, *both_at);
  EXPECT_EQ(same.dialog.format, ExportFormat::Both);
  EXPECT_FALSE(same.dialog.stale);
}

TEST(ExportDialogUi, ExportIsStoredOnlyWhenTheModelIsReady) {
  const auto stores_export = [](const Clicked& c) { return c.export_stored; };
  EXPECT_TRUE(find_click(ready_dialog(ExportFormat::Both), stores_export));
  ExportDialog blocked = ready_dialog(ExportFormat::Both);
  blocked.preview.reset();
  blocked.problems = {"link \"a\": has no mass"};
  EXPECT_FALSE(find_click(blocked, stores_export));
  // Resolving: neither problems nor a model.
  blocked.problems.clear();
  EXPECT_FALSE(find_click(blocked, stores_export));
  // Cancel always closes; "Choose…" only asks for the folder dialog.
  EXPECT_TRUE(find_click(blocked, [](const Clicked& c) { return c.close_stored; }));
  EXPECT_TRUE(find_click(blocked, [&](const Clicked& c) { return c.choose && c.dialog.directory == blocked.directory; }));
}

TEST(ExportDialogUi, PackageModeTakesTheNameTypedLater) {
  ExportDialog d = ready_dialog(ExportFormat::Urdf);
  d.package_name = "";
  const auto package = find_click(d, [](const Clicked& c) {
    return std::holds_alternative<MeshPathMode::Package>(c.dialog.mesh_paths.v);
  });
  ASSERT_TRUE(package);
  Clicked c = click_once(d, *package);
  c.dialog.package_name = "my_robot";  // typed into the field shown from the next frame
  const ExportOptions options = export_options(c.dialog);
  ASSERT_TRUE(std::holds_alternative<MeshPathMode::Package>(options.mesh_paths.v));
  EXPECT_EQ(std::get<MeshPathMode::Package>(options.mesh_paths.v).name, "my_robot");
  EXPECT_FALSE(c.dialog.stale);
}

// Types `utf8` into the package name field of a dialog drawn alone. The field is found by
// clicking over the dialog until a click leaves an item active, which only a text field stays
// after the button comes up.
Clicked type_package_name(const ExportDialog& start, const char* utf8) {
  AloneUi alone;
  palvex::testing::ImGuiFrames& ui = alone.ui;
  const auto field = sweep_clicks(ui, start, [](const Clicked&) { return GImGui->ActiveId != 0; });
  if (!field) {
    ADD_FAILURE() << "no package name field";
    return Clicked{start};
  }
  ImGui::GetIO().AddInputCharactersUTF8(utf8);
  const Clicked c = draw_dialog(ui, field->second);
  return draw_dialog(ui, c);
}

const char* const PACKAGE_NAME_FFFF =
    "the package name of the URDF mesh paths holds the character U+FFFF, which XML files cannot carry; remove it "
    "to export";

// A blank typed into the name makes it one no package:// resolver reads: the export is blocked
// from that frame on.
TEST(ExportDialogUi, TypingABlankIntoThePackageNameBlocksTheExport) {
  ExportDialog ready = ready_dialog(ExportFormat::Urdf);
  ready.mesh_paths.v = MeshPathMode::Package{""};
  const Clicked typed = type_package_name(ready, "my pkg");
  EXPECT_EQ(typed.dialog.package_name, "my pkg");
  EXPECT_THAT(typed.dialog.problems,
              ::testing::ElementsAre("the package name \"my pkg\" of the URDF mesh paths holds white space (U+0020), "
                                     "which package:// paths cannot carry; use letters, digits, \"_\", \"-\" and "
                                     "\".\" to export"));
  EXPECT_FALSE(find_click(typed.dialog, [](const Clicked& c) { return c.export_stored; }));
}

// Typing the name checks the name alone: its problem joins the list in front of the last
// resolve's, which stays as it was, and no new resolve is asked for. Leaving the package mode
// takes the problem out again.
TEST(ExportDialogUi, TypingThePackageNameChecksTheNameAlone) {
  ExportDialog d = ready_dialog(ExportFormat::Urdf);
  d.mesh_paths.v = MeshPathMode::Package{""};
  d.preview.reset();
  d.problems = {"link \"a\": has no mass"};
  const Clicked typed = type_package_name(d, "p\xEF\xBF\xBF");
  EXPECT_EQ(typed.dialog.package_name, "p\xEF\xBF\xBF");
  EXPECT_THAT(typed.dialog.problems, ::testing::ElementsAre(PACKAGE_NAME_FFFF, "link \"a\": has no mass"));
  EXPECT_FALSE(typed.dialog.stale);

  ExportDialog ready = ready_dialog(ExportFormat::Urdf);
  ready.mesh_paths.v = MeshPathMode::Package{""};
  const Clicked blocked = type_package_name(ready, "my\xEF\xBF\xBF");
  EXPECT_EQ(blocked.dialog.package_name, "my\xEF\xBF\xBF");
  EXPECT_THAT(blocked.dialog.problems, ::testing::ElementsAre(PACKAGE_NAME_FFFF));
  EXPECT_TRUE(blocked.dialog.preview) << "the preview stays; only the name blocks the export";
  EXPECT_FALSE(find_click(blocked.dialog, [](const Clicked& c) { return c.export_stored; }));
  // Another mode: the name is no longer written, and the export is ready again.
  const auto relative = find_click(blocked.dialog, [](const Clicked& c) {
    return std::holds_alternative<MeshPathMode::Relative>(c.dialog.mesh_paths.v);
  });
  ASSERT_TRUE(relative);
  const Clicked back = click_once(blocked.dialog, *relative);
  EXPECT_TRUE(back.dialog.problems.empty());
  EXPECT_EQ(back.dialog.package_problems, 0u);
  EXPECT_FALSE(back.dialog.stale);
}

TEST(ExportDialogUi, OutcomeTexts) {
  EXPECT_EQ(export_problems_heading(1), "1 problem block the export:");
  EXPECT_EQ(export_problems_heading(2), "2 problems block the export:");
  EXPECT_EQ(export_summary(ready_model()), "3 links, 2 joints, 1 mesh files — ready");
}

// ---- the window in the frame ----

TEST(ExportWindow, OpeningProposesADirectoryBesideTheDocumentNamedLikeTheFiles) {
  TempDir tmp;
  FrameHarness h;
  h.app->open_export_window();
  EXPECT_FALSE(h.app->export_dialog.directory) << "an untitled document proposes nothing";
  h.app->export_dialog.open = false;

  h.app->robot.name = "../up/arm";
  ASSERT_TRUE(h.app->write_document_to(tmp / "arm.palvex"));
  h.app->open_export_window();
  EXPECT_EQ(h.app->export_dialog.directory, tmp / ".._up_arm_export");
  EXPECT_TRUE(h.app->export_dialog.open);
  // The first proposal stays, also for another document.
  h.app->install_document(Robot{}, tmp / "other.palvex");
  h.app->open_export_window();
  EXPECT_EQ(h.app->export_dialog.directory, tmp / ".._up_arm_export");
}

TEST(ExportWindow, NoDirectoryAndProblemsAreReportedOnTheStatusLine) {
  FrameHarness h;
  h.app->open_export_window();
  EXPECT_FALSE(h.app->export_files());
  EXPECT_EQ(h.app->status, "choose an export directory");
  EXPECT_TRUE(h.app->export_dialog.open);

  // The only link has no mass: with a floating base it moves, which blocks the export.
  h.app->export_dialog.directory = "/nonexistent-palvex/out";
  h.app->export_dialog.floating_base = true;
  h.app->export_dialog.stale = true;
  h.frame();
  ASSERT_EQ(h.app->export_dialog.problems.size(), 1u);
  EXPECT_FALSE(h.app->export_dialog.preview);
  EXPECT_FALSE(h.app->export_files());
  EXPECT_EQ(h.app->status, "cannot export: " + h.app->export_dialog.problems[0]);
  // Unchecked again, the problem goes.
  h.app->export_dialog.floating_base = false;
  h.app->export_dialog.stale = true;
  h.frame();
  EXPECT_TRUE(h.app->export_dialog.problems.empty());
  EXPECT_TRUE(h.app->export_dialog.preview);
}

TEST(ExportWindow, ThePreviewIsResolvedAgainOnlyWhenStaleOrTheDocumentChanged) {
  TempDir tmp;
  FrameHarness h;
  cube_document(*h.app, tmp.path());
  h.app->open_export_window();
  ASSERT_TRUE(h.app->export_dialog.preview) << ::testing::PrintToString(h.app->export_dialog.problems);
  EXPECT_EQ(h.app->export_dialog.preview->bodies.size(), 2u);
  // A marker that only a new resolve removes.
  const auto mark = [&] { h.app->export_dialog.preview->name = "marker"; };
  const auto resolved_again = [&] {
    return !h.app->export_dialog.preview || h.app->export_dialog.preview->name != "marker";
  };
  mark();
  h.frame();
  h.frame();
  EXPECT_FALSE(resolved_again());
  // A new directory leaves the preview alone.
  h.app->export_dialog.directory = tmp / "elsewhere";
  h.frame();
  EXPECT_FALSE(resolved_again());
  h.app->export_dialog.stale = true;
  h.frame();
  EXPECT_TRUE(resolved_again());
  EXPECT_FALSE(h.app->export_dialog.stale);
  // The format and the floating base decide what the resolve checks, however they were set.
  for (const auto& [what, set] : std::vector<std::pair<const char*, std::function<void()>>>{
           {"format", [&] { h.app->export_dialog.format = ExportFormat::Urdf; }},
           {"floating base", [&] { h.app->export_dialog.floating_base = !h.app->export_dialog.floating_base; }}}) {
    SCOPED_TRACE(what);
    mark();
    set();
    h.frame();
    EXPECT_TRUE(resolved_again());
  }
  // A floating base makes the massless root move, which the resolve refuses.
  EXPECT_EQ(h.app->export_dialog.problems.size(), 1u);
  h.app->export_dialog.floating_base = false;
  h.frame();
  ASSERT_TRUE(h.app->export_dialog.preview);

  // Every kind of document change: a command, undo, redo, Delete, a new document.
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"command", [&] { ASSERT_TRUE(h.app->apply_command(Command{Command::RenameLink{"renamed", child_link(*h.app)}}).ok()); }},
      {"undo", [&] { h.app->undo(); }},
      {"redo", [&] { h.app->redo(); }},
      {"delete", [&] {
         h.app->set_selection(Selection::link(child_link(*h.app)));
         h.app->delete_selection();
       }},
      {"install", [&] { h.app->install_document(default_robot(), std::nullopt); }},
  };
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    mark();
    const uint64_t before = h.app->document_revision;
    change();
    EXPECT_NE(h.app->document_revision, before);
    h.frame();
    ASSERT_TRUE(h.app->export_dialog.preview);
    EXPECT_TRUE(resolved_again());
  }
}

TEST(ExportWindow, AnExportAfterUndoWritesTheDocumentAsItNowIs) {
  TempDir tmp;
  FrameHarness h;
  cube_document(*h.app, tmp / "doc");
  const LinkId cube = child_link(*h.app);
  const std::string old_name = h.app->robot.links.at(cube).name;
  ASSERT_TRUE(h.app->apply_command(Command{Command::RenameLink{"renamed_link", cube}}).ok());
  h.app->open_export_window();
  h.frame();
  ASSERT_TRUE(h.app->export_dialog.preview);
  h.app->undo();
  // No frame in between: the export itself sees that the preview is older than the document.
  ASSERT_TRUE(h.app->export_files()) << h.app->status.value_or("");
  const std::string mjcf = testing::file_text(*h.app->export_dialog.directory / (h.app->robot.name + ".xml"));
  EXPECT_THAT(mjcf, ::testing::HasSubstr("\"" + old_name + "\""));
  EXPECT_THAT(mjcf, ::testing::Not(::testing::HasSubstr("renamed_link")));
}

TEST(ExportWindow, TheWrittenFilesLoadInMuJoCoAndPassCheckUrdf) {
  TempDir tmp;
  FrameHarness h;
  cube_document(*h.app, tmp / "doc");
  h.app->open_export_window();
  h.frame();
  ASSERT_TRUE(h.app->export_files()) << h.app->status.value_or("");
  const fs::path dir = tmp / "doc" / (h.app->robot.name + "_export");
  EXPECT_EQ(h.app->status, "exported 3 files to " + path_display(dir));
  EXPECT_FALSE(h.app->export_dialog.open);

  const fs::path mjcf = dir / (h.app->robot.name + ".xml");
  char error[1000] = "";
  mjModel* m = mj_loadXML(mjcf.c_str(), nullptr, error, sizeof error);
  ASSERT_TRUE(m) << error;
  EXPECT_EQ(m->nbody, 3);  // the world, the root and the cube
  EXPECT_EQ(m->nmesh, 1);
  mj_deleteModel(m);
  if (testing::mujoco3_runs_here()) {
    const testing::Mujoco3Model m3 = testing::mujoco3_load(mjcf);
    ASSERT_TRUE(m3.loaded) << m3.error;
    EXPECT_EQ(m3.bodies.size(), 3u);
    EXPECT_EQ(m3.meshes, 1);
  }
  const std::string command =
      std::string(PALVEX_CHECK_URDF) + " '" + (dir / (h.app->robot.name + ".urdf")).string() + "' > /dev/null 2>&1";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ExportWindow, StatusTextsCountTheFilesWritten) {
  TempDir tmp;
  FrameHarness h;
  // No meshes, MJCF only: one file.
  h.app->export_dialog.directory = tmp / "one";
  h.app->export_dialog.format = ExportFormat::Mjcf;
  h.app->open_export_window();
  ASSERT_TRUE(h.app->export_files()) << h.app->status.value_or("");
  EXPECT_EQ(h.app->status, "exported 1 file to " + path_display(tmp / "one"));

  // A directory under a file cannot be made: the first thing written names it.
  testing::write_text(tmp / "file", "x");
  h.app->export_dialog.directory = tmp / "file" / "out";
  h.app->open_export_window();
  EXPECT_FALSE(h.app->export_files());
  EXPECT_THAT(h.app->status.value_or(""), ::testing::StartsWith(path_display(tmp / "file" / "out" / "meshes") + ": "));
  EXPECT_TRUE(h.app->export_dialog.open);
}

TEST(ExportWindow, TheHeadlessRefusalsHoldForTheWindow) {
  TempDir tmp;
  FrameHarness h;
  // The mesh the document was made from lies where the export would write its mesh.
  fs::create_directories(tmp / "meshes");
  testing::write_cube_stl(tmp / "meshes" / "cube.stl", 0.05);
  h.app->import_scale = 1.0;  // in millimetres the cube would be too thin for MuJoCo
  h.app->open_paths({tmp / "meshes" / "cube.stl"});
  Robot robot = h.app->robot;
  if (robot.materials.empty()) robot.materials = default_materials();
  robot.links.at(child_link(*h.app)).material = robot.materials.begin()->first;
  h.app->install_document(std::move(robot), std::nullopt);
  ASSERT_TRUE(h.app->write_document_to(tmp / "arm.palvex"));
  const std::string mesh_before = testing::file_text(tmp / "meshes" / "cube.stl");
  h.app->export_dialog.directory = tmp.path();
  h.app->open_export_window();
  EXPECT_FALSE(h.app->export_files());
  EXPECT_THAT(h.app->status.value_or(""), ::testing::HasSubstr("that the export reads"));
  EXPECT_EQ(testing::file_text(tmp / "meshes" / "cube.stl"), mesh_before);

  // A "meshes" link would write wherever it points.
  fs::create_directories(tmp / "out");
  fs::create_directories(tmp / "target");
  fs::create_directory_symlink(tmp / "target", tmp / "out" / "meshes");
  h.app->export_dialog.directory = tmp / "out";
  EXPECT_FALSE(h.app->export_files());
  EXPECT_THAT(h.app->status.value_or(""),
              ::testing::StartsWith(path_display(tmp / "out" / "meshes") + ": is a symbolic link, not a directory"));
  EXPECT_TRUE(fs::is_empty(tmp / "target"));
}

// A name changed after the last check (the field and the Export button in one frame) is
// checked again by the export itself, which writes nothing a fresh resolve would refuse.
TEST(ExportWindow, ExportChecksThePackageNameOnceMore) {
  TempDir tmp;
  FrameHarness h;
  cube_document(*h.app, tmp / "doc");
  ExportDialog& d = h.app->export_dialog;
  d.format = ExportFormat::Urdf;
  d.mesh_paths.v = MeshPathMode::Package{"pkg"};
  d.package_name = "pkg";
  d.directory = tmp / "out";
  h.app->open_export_window();
  h.frame();
  ASSERT_TRUE(d.problems.empty()) << ::testing::PrintToString(d.problems);
  d.package_name = "pkg\xEF\xBF\xBF";
  EXPECT_FALSE(h.app->export_files());
  EXPECT_EQ(h.app->status, std::string("cannot export: ") + PACKAGE_NAME_FFFF);
  EXPECT_FALSE(fs::exists(tmp / "out"));
  EXPECT_TRUE(d.open);
  // Names no package:// resolver reads: a problem as they are typed, and refused by the export.
  for (const char* name : {"", "..", "my pkg", "a/b", "pkg:name"}) {
    SCOPED_TRACE(name);
    d.package_name = name;
    recheck_export_options(d);  // as the field does at each typed character
    ASSERT_EQ(d.problems.size(), 1u);
    EXPECT_THAT(d.problems[0], ::testing::StartsWith("the package name "));
    EXPECT_FALSE(h.app->export_files());
    EXPECT_FALSE(fs::exists(tmp / "out"));
  }

  d.package_name = "my_pkg";
  ASSERT_TRUE(h.app->export_files()) << h.app->status.value_or("");
  EXPECT_THAT(testing::file_text(tmp / "out" / (h.app->robot.name + ".urdf")),
              ::testing::HasSubstr("\"package://my_pkg/meshes/"));
}

// The URDF file a document was imported from is one of the export's inputs for as long as that
// document is open, saved or not: the window refuses to replace it as the headless export does.
TEST(ExportWindow, TheImportedUrdfIsNeverReplaced) {
  TempDir tmp;
  FrameHarness h;
  const fs::path urdf = tmp / "arm.urdf";
  const std::string text =
      "<?xml version=\"1.0\"?>\n<robot name=\"arm\">\n  <link name=\"base\"/>\n</robot>\n";
  testing::write_text(urdf, text);
  // Imported by a relative name: the file stays known after the working directory changes.
  const fs::path cwd = fs::current_path();
  fs::current_path(tmp.path());
  h.app->open_paths({"arm.urdf"});
  fs::current_path(cwd);
  ASSERT_EQ(h.app->status, "imported arm.urdf");
  ExportDialog& d = h.app->export_dialog;
  d.format = ExportFormat::Urdf;
  d.directory = tmp.path();
  const std::string refusal = path_display(urdf) + ": is the input file " + path_display(urdf) +
                              " that the export reads; an export does not replace its own input";
  h.app->open_export_window();
  EXPECT_FALSE(h.app->export_files());
  EXPECT_EQ(h.app->status, refusal);
  EXPECT_EQ(testing::file_text(urdf), text);
  EXPECT_FALSE(fs::exists(tmp / "meshes")) << "refused before anything is written";

  // Saved as a document, it is still the file the document came from.
  ASSERT_TRUE(h.app->write_document_to(tmp / "arm.palvex"));
  EXPECT_FALSE(h.app->export_files());
  EXPECT_EQ(h.app->status, refusal);
  EXPECT_EQ(testing::file_text(urdf), text);

  // Another document knows nothing of it, even one with the same robot.
  h.app->install_document(Robot(h.app->robot), std::nullopt);
  ASSERT_TRUE(h.app->export_files()) << h.app->status.value_or("");
  EXPECT_NE(testing::file_text(urdf), text);
}

TEST(ExportWindow, EscapeClosesAndKeepsTheOptions) {
  FrameHarness h;
  h.app->open_export_window();
  h.app->export_dialog.format = ExportFormat::Urdf;
  h.app->export_dialog.mesh_paths.v = MeshPathMode::Package{"pkg"};
  h.app->export_dialog.package_name = "pkg";
  h.app->export_dialog.directory = "/x/y";
  h.frame();
  h.frame();
  h.press(KEY_ESCAPE);
  h.frame();
  EXPECT_FALSE(h.app->export_dialog.open);
  EXPECT_EQ(h.app->export_dialog.format, ExportFormat::Urdf);
  EXPECT_EQ(h.app->export_dialog.package_name, "pkg");
  EXPECT_EQ(h.app->export_dialog.directory, fs::path("/x/y"));
  EXPECT_FALSE(h.app->status) << "nothing was exported";
  h.app->open_export_window();
  EXPECT_EQ(h.app->export_dialog.format, ExportFormat::Urdf);
}

TEST(ExportWindow, ChooseAsksForAFolderFromTheParentOfTheDirectory) {
  FrameHarness h;
  testing::ScriptedDialogs& dialogs = *h.dialogs;
  h.app->export_dialog.directory = "/work/arm_export";
  h.app->open_export_window();
  h.frame();
  h.frame();
  // "Choose…" sits where the dialog drawn alone has it, relative to the window.
  ExportDialog alone = h.app->export_dialog;
  const auto choose = find_click(alone, [](const Clicked& c) { return c.choose; });
  ASSERT_TRUE(choose);
  const ImGuiWindow* modal = ImGui::FindWindowByName("##palvex modal/export");
  ASSERT_TRUE(modal);
  const ImVec2 at(modal->Pos.x + choose->x - DIALOG_POS.x, modal->Pos.y + choose->y - DIALOG_POS.y);
  // Cancelled: the directory stays.
  h.click(at);
  ASSERT_EQ(dialogs.folder_asks.size(), 1u);
  EXPECT_EQ(dialogs.folder_asks[0], fs::path("/work"));
  EXPECT_EQ(h.app->export_dialog.directory, fs::path("/work/arm_export"));
  // Chosen: the new directory, and the preview is not resolved again for it.
  h.app->export_dialog.preview->name = "marker";
  dialogs.folder_answers.push_back(fs::path("/elsewhere/out"));
  h.click(at);
  EXPECT_EQ(h.app->export_dialog.directory, fs::path("/elsewhere/out"));
  EXPECT_EQ(h.app->export_dialog.preview->name, "marker");
  EXPECT_TRUE(h.app->export_dialog.open);
}


// ---- refusals of an Export whose model is ready ----

// Where the modal has the point that a click on the dialog drawn alone finds.
std::optional<ImVec2> modal_point(const ExportDialog& dialog, const std::function<bool(const Clicked&)>& found) {
  const auto at = find_click(dialog, found);
  const ImGuiWindow* modal = ImGui::FindWindowByName("##palvex modal/export");
  if (!at || !modal) return std::nullopt;
  return ImVec2(modal->Pos.x + at->x - DIALOG_POS.x, modal->Pos.y + at->y - DIALOG_POS.y);
}

// Clicks the window's Export button.
void click_export(FrameHarness& h) {
  const auto at = modal_point(h.app->export_dialog, [](const Clicked& c) { return c.export_stored; });
  ASSERT_TRUE(at) << "no enabled Export button";
  h.click(*at);
}

bool shows(const ItemProbe& probe, const std::string& text) { return probe.find(text) != nullptr; }

// The item lies within the export window, and the window within the display.
void expect_inside_the_window(const ProbedItem& item) {
  const ImGuiWindow* modal = ImGui::FindWindowByName("##palvex modal/export");
  ASSERT_TRUE(modal);
  EXPECT_GE(item.min.x, modal->Pos.x);
  EXPECT_LE(item.max.x, modal->Pos.x + modal->Size.x);
  EXPECT_LE(item.max.y, modal->Pos.y + modal->Size.y);
  EXPECT_GE(modal->Pos.x, 0.0f);
  EXPECT_LE(modal->Pos.x + modal->Size.x, ImGui::GetIO().DisplaySize.x);
}

const std::string ONE_PROBLEM = "1 problem block the export:";

TEST(ExportWindow, ExportWithoutADirectoryShowsWhyInTheWindowUntilOneIsChosen) {
  FrameHarness h;
  h.app->open_export_window();
  h.frame();
  h.frame();
  const std::string ready = export_summary(*h.app->export_dialog.preview);
  ASSERT_TRUE(shows(h.probed_frame(), ready));
  ASSERT_NO_FATAL_FAILURE(click_export(h));
  EXPECT_EQ(h.app->status, "choose an export directory") << "the status line carries it too";
  EXPECT_TRUE(h.app->export_dialog.open);
  for (int i = 0; i < 3; ++i) {
    const ItemProbe probe = h.probed_frame();
    EXPECT_TRUE(shows(probe, ONE_PROBLEM));
    ASSERT_TRUE(shows(probe, "• choose an export directory"));
    expect_inside_the_window(*probe.find("• choose an export directory"));
    EXPECT_FALSE(shows(probe, ready)) << "not ready while the refusal holds";
  }
  // Export stays enabled, and a directory chosen through "Choose…" ends the refusal.
  EXPECT_TRUE(modal_point(h.app->export_dialog, [](const Clicked& c) { return c.export_stored; }));
  const auto choose = modal_point(h.app->export_dialog, [](const Clicked& c) { return c.choose; });
  ASSERT_TRUE(choose);
  h.dialogs->folder_answers.push_back(fs::path("/elsewhere/out"));
  h.click(*choose);
  const ItemProbe probe = h.probed_frame();
  EXPECT_FALSE(shows(probe, "• choose an export directory"));
  EXPECT_TRUE(shows(probe, ready));
}

// The imported URDF file lies in the chosen directory: the refusal names both paths, which are
// longer than the window is wide, and shows whole inside it until an option changes, for good.
TEST(ExportWindow, ARefusalToReplaceTheInputShowsInFullUntilAnOptionChanges) {
  TempDir tmp;
  const fs::path folder = tmp / "a folder with a long name, to make the refusal wider than the window";
  fs::create_directories(folder);
  const fs::path urdf = folder / "arm.urdf";
  testing::write_text(urdf, "<?xml version=\"1.0\"?>\n<robot name=\"arm\">\n  <link name=\"base\"/>\n</robot>\n");
  FrameHarness h;
  h.app->open_paths({urdf});
  ASSERT_EQ(h.app->status, "imported arm.urdf");
  ExportDialog& d = h.app->export_dialog;
  d.format = ExportFormat::Urdf;
  d.directory = folder;
  h.app->open_export_window();
  h.frame();
  h.frame();
  ASSERT_NO_FATAL_FAILURE(click_export(h));
  const std::string refusal = path_display(urdf) + ": is the input file " + path_display(urdf) +
                              " that the export reads; an export does not replace its own input";
  EXPECT_EQ(h.app->status, refusal);
  EXPECT_TRUE(d.open);
  h.frame();
  const ItemProbe probe = h.probed_frame();
  EXPECT_TRUE(shows(probe, ONE_PROBLEM));
  const ProbedItem* shown = probe.find("• " + refusal);
  ASSERT_TRUE(shown) << "the whole text";
  EXPECT_GT(shown->max.y - shown->min.y, 2.0f * ImGui::GetTextLineHeight()) << "wrapped over lines";
  expect_inside_the_window(*shown);
  EXPECT_FALSE(shows(probe, export_summary(*d.preview)));

  // Another format, then the one refused again: the refusal does not come back.
  d.format = ExportFormat::Mjcf;
  d.stale = true;
  EXPECT_FALSE(shows(h.probed_frame(), "• " + refusal));
  d.format = ExportFormat::Urdf;
  d.stale = true;
  const ItemProbe again = h.probed_frame();
  EXPECT_FALSE(shows(again, "• " + refusal));
  EXPECT_TRUE(shows(again, export_summary(*d.preview)));
}

// A failure of the system is no refusal: it stays on the status line, and the window shows the
// model as ready.
TEST(ExportWindow, AFailureOfTheSystemIsNotKeptAsARefusal) {
  TempDir tmp;
  FrameHarness h;
  testing::write_text(tmp / "file", "x");
  h.app->export_dialog.directory = tmp / "file" / "out";
  h.app->open_export_window();
  h.frame();
  EXPECT_FALSE(h.app->export_files());
  EXPECT_THAT(h.app->status.value_or(""), ::testing::StartsWith(path_display(tmp / "file" / "out" / "meshes") + ": "));
  EXPECT_TRUE(shows(h.probed_frame(), export_summary(*h.app->export_dialog.preview)));
}

// ---- the window inside the program's window at any size ----

// The modal lies inside the display with its margin, and the item inside the modal.
void expect_inside_the_display(const ProbedItem& item) {
  const ImGuiWindow* modal = ImGui::FindWindowByName("##palvex modal/export");
  ASSERT_TRUE(modal);
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  EXPECT_GE(modal->Pos.x, MODAL_MARGIN - 0.5f);
  EXPECT_LE(modal->Pos.x + modal->Size.x, display.x - MODAL_MARGIN + 0.5f);
  EXPECT_GE(modal->Pos.y, 0.0f);
  EXPECT_LE(modal->Pos.y + modal->Size.y, display.y);
  EXPECT_GE(item.min.x, modal->Pos.x) << item.name;
  EXPECT_LE(item.max.x, modal->Pos.x + modal->Size.x - modal->WindowPadding.x + 0.5f) << item.name;
  EXPECT_LE(item.max.y, modal->Pos.y + modal->Size.y) << item.name;
}

// A folder of 200 characters, as deep research projects have.
const std::string DEEP = "/home/ada/research-projects/legged-robots-lab/2026-field-trials/"
                         "quadruped-prototype-mark-iv/mechanical-design/exported-models/"
                         "simulation-ready/with-collision-meshes/reviewed-by-the-whole-team/arm_export";

bool tooltip_shown() {
  const ImGuiWindow* tooltip = ImGui::FindWindowByName("##Tooltip_00");
  return tooltip && tooltip->Active;
}

// Opened at 1280 × 800 and resized while open: the directory is shortened in the middle to what
// the window has room for, its start and last folder in sight and the whole path on hover, and
// "Choose…", "Export" and "Cancel" are inside the window, which is inside the display.
TEST(ExportWindow, ALongDirectoryIsShortenedInTheMiddleAndTheWindowStaysInside) {
  ASSERT_GE(DEEP.size(), 200u);
  FrameHarness h(1280, 800);
  h.app->export_dialog.directory = DEEP;
  h.app->open_export_window();
  for (const ImVec2 size : {ImVec2(1280, 800), ImVec2(1024, 700), ImVec2(800, 600), ImVec2(1280, 800)}) {
    SCOPED_TRACE(size.x);
    h.io().DisplaySize = size;
    h.frame();
    h.frame();
    const ItemProbe probe = h.probed_frame();
    const ProbedItem* shown = nullptr;
    for (const ProbedItem& item : probe.items) {
      if (item.name.starts_with("/home/ada/research-pro") && item.name.ends_with("/arm_export")) shown = &item;
    }
    ASSERT_TRUE(shown) << "the directory's start and last folder";
    EXPECT_NE(shown->name.find(ELLIPSIS), std::string::npos) << shown->name;
    EXPECT_LT(shown->name.size(), DEEP.size());
    for (const char* button : {"Choose…", "Export", "Cancel"}) {
      ASSERT_TRUE(probe.find(button)) << button;
      expect_inside_the_display(*probe.find(button));
    }
    EXPECT_GT(probe.find("Choose…")->min.x, shown->max.x) << "after the directory";

    // The whole path on hover, in a tooltip inside the display.
    const ImVec2 label = field_input::centre(shown->min, shown->max);
    h.pointer(label, false);
    const ItemProbe hovered = h.probed_frame();
    EXPECT_TRUE(hovered.find(DEEP)) << "the whole path";
    ASSERT_TRUE(tooltip_shown());
    const ImGuiWindow* tooltip = ImGui::FindWindowByName("##Tooltip_00");
    EXPECT_GE(tooltip->Pos.x, 0.0f);
    EXPECT_LE(tooltip->Pos.x + tooltip->Size.x, size.x);
    h.pointer(ImVec2(1, 1), false);
  }
}

// A display narrower than the row of mesh path modes: the window is no wider than the display
// less its margins, and the buttons stay inside it.
TEST(ExportWindow, OnADisplayNarrowerThanItsRowsTheWindowStaysInside) {
  FrameHarness h(300, 400);
  h.app->export_dialog.directory = DEEP;
  h.app->open_export_window();
  h.frame();
  h.frame();
  const ItemProbe probe = h.probed_frame();
  for (const char* button : {"Choose…", "Export", "Cancel"}) {
    ASSERT_TRUE(probe.find(button)) << button;
    expect_inside_the_display(*probe.find(button));
  }
}

// A directory that fits is shown whole, with no tooltip; the window is no wider than its rows.
TEST(ExportWindow, AShortDirectoryIsShownWhole) {
  FrameHarness h(800, 600);
  h.app->export_dialog.directory = "/work/arm_export";
  h.app->open_export_window();
  h.frame();
  h.frame();
  const ItemProbe probe = h.probed_frame();
  const ProbedItem* shown = probe.find("/work/arm_export");
  ASSERT_TRUE(shown);
  h.pointer(field_input::centre(shown->min, shown->max), false);
  h.frame();
  EXPECT_FALSE(tooltip_shown());
  const ImGuiWindow* modal = ImGui::FindWindowByName("##palvex modal/export");
  EXPECT_LT(modal->Size.x, 800 - 2 * MODAL_MARGIN - 100) << "as wide as its rows, not as the room";
}

// A problem longer than the window is wide wraps inside it at every size, with the buttons below.
TEST(ExportWindow, AProblemLongerThanTheWindowWrapsInsideIt) {
  const std::string problem = "mesh " + DEEP + "/meshes/upper.stl: the file cannot be read: " + DEEP + "/upper.stl";
  for (const ImVec2 size : {ImVec2(1280, 800), ImVec2(1024, 700), ImVec2(800, 600)}) {
    SCOPED_TRACE(size.x);
    FrameHarness h(size.x, size.y);
    h.app->export_dialog.directory = "/work/arm_export";
    h.app->open_export_window();
    h.frame();
    // The outcome stays as set while the document and the options stay.
    h.app->export_dialog.problems = {problem};
    h.frame();
    h.frame();
    const ItemProbe probe = h.probed_frame();
    const ProbedItem* line = probe.find("• " + problem);
    ASSERT_TRUE(line);
    expect_inside_the_display(*line);
    EXPECT_GT(line->max.y - line->min.y, 2.0f * ImGui::GetTextLineHeight()) << "wrapped over lines";
    for (const char* button : {"Choose…", "Export", "Cancel"}) {
      ASSERT_TRUE(probe.find(button)) << button;
      expect_inside_the_display(*probe.find(button));
    }
  }
}

}  // namespace
}  // namespace palvex
