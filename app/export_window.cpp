// The export window: opening it, refreshing its preview over the mesh cache, exporting, and the
// modal with its options. The preview is resolved by the same resolve step as the headless
// export, from the meshes the viewport shows, and the export writes exactly that model.
#include "app/export_window.h"

#include "app/app.h"
#include "app/modal.h"
#include "app/panels.h"
#include "app/style.h"
#include "base/text.h"
#include "export/export_driver.h"
#include "export/resolve.h"

#include "imgui.h"

#include <algorithm>
#include <string>
#include <type_traits>
#include <variant>

namespace palvex {

namespace {

std::string count_text(size_t n) { return std::to_string(n); }

// A preview is out of date when an option it depends on changed, or when it was resolved from
// an older document: the window never shows or writes a model the document no longer is.
bool preview_out_of_date(const App& app) {
  const ExportDialog& dialog = app.export_dialog;
  return dialog.stale || dialog.revision != app.document_revision || dialog.resolved_format != dialog.format ||
         dialog.resolved_floating_base != dialog.floating_base;
}

bool has_directory(const ExportDialog& dialog) { return dialog.directory && !dialog.directory->empty(); }

int string_resize(ImGuiInputTextCallbackData* data) {
  if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
    auto* text = static_cast<std::string*>(data->UserData);
    text->resize(static_cast<size_t>(data->BufTextLen));
    data->Buf = text->data();
  }
  return 0;
}

// A single-line field editing `text` in place, with a hint shown while it is empty; true when
// the text changed.
bool text_field(const char* id, const char* hint, std::string& text) {
  return ImGui::InputTextWithHint(id, hint, text.data(), text.capacity() + 1, ImGuiInputTextFlags_CallbackResize,
                                  string_resize, &text);
}

void export_format_radios(ExportFormat& format, bool& stale) {
  struct Choice {
    const char* label;
    ExportFormat value;
  };
  static constexpr Choice CHOICES[] = {{"MJCF", ExportFormat::Mjcf}, {"URDF", ExportFormat::Urdf}, {"both", ExportFormat::Both}};
  bool first = true;
  for (const Choice& c : CHOICES) {
    if (!first) ImGui::SameLine();
    first = false;
    // The checked one changes nothing: no new resolve for the same format.
    if (ImGui::RadioButton(c.label, format == c.value) && format != c.value) {
      format = c.value;
      stale = true;
    }
  }
}

void export_directory_row(const std::optional<std::filesystem::path>& directory, bool& choose_requested) {
  const std::string shown = directory ? path_display(*directory) : std::string();
  if (shown.empty()) {
    text_weak("(none chosen)");
  } else {
    ImGui::TextUnformatted(shown.c_str());
  }
  ImGui::SameLine();
  if (ImGui::Button("Choose…")) choose_requested = true;
}

// True when the mode or the package name changed.
bool mesh_path_mode_radios(MeshPathMode& mode, std::string& package_name) {
  // The field follows the mode the frame began with, so it shows from the frame after
  // "package://" is chosen.
  const bool package_at_start = std::holds_alternative<MeshPathMode::Package>(mode.v);
  bool changed = false;
  if (ImGui::RadioButton("relative", std::holds_alternative<MeshPathMode::Relative>(mode.v)) &&
      !std::holds_alternative<MeshPathMode::Relative>(mode.v)) {
    mode.v = MeshPathMode::Relative{};
    changed = true;
  }
  ImGui::SameLine();
  if (ImGui::RadioButton("package://", std::holds_alternative<MeshPathMode::Package>(mode.v)) &&
      !std::holds_alternative<MeshPathMode::Package>(mode.v)) {
    mode.v = MeshPathMode::Package{package_name};
    changed = true;
  }
  if (package_at_start) {
    ImGui::SameLine();
    ImGui::SetNextItemWidth(PACKAGE_NAME_FIELD_WIDTH);
    if (text_field("##package_name", "package name", package_name)) changed = true;
  }
  ImGui::SameLine();
  if (ImGui::RadioButton("absolute", std::holds_alternative<MeshPathMode::Absolute>(mode.v)) &&
      !std::holds_alternative<MeshPathMode::Absolute>(mode.v)) {
    mode.v = MeshPathMode::Absolute{};
    changed = true;
  }
  return changed;
}

void floating_base_checkbox(bool& floating_base, bool& stale) {
  // A floating base decides whether a massless root is a problem, so the resolve depends on it.
  if (ImGui::Checkbox("floating base (freejoint)", &floating_base)) stale = true;
}

// One row of the grid: the label and the controls, both faded and inert when disabled.
template <typename F>
void grid_row(const char* label, bool disabled, F&& controls) {
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  ImGui::BeginDisabled(disabled);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(label);
  ImGui::EndDisabled();
  ImGui::TableNextColumn();
  ImGui::PushID(label);
  ImGui::BeginDisabled(disabled);
  controls();
  ImGui::EndDisabled();
  ImGui::PopID();
}

void export_dialog_ui(ExportDialog& d, bool& choose_requested) {
  grid_row("format", false, [&] { export_format_radios(d.format, d.stale); });
  grid_row("directory", false, [&] { export_directory_row(d.directory, choose_requested); });
  // The mode and the name leave the resolve as it is: only the name's own check runs again.
  grid_row("URDF mesh paths", d.format == ExportFormat::Mjcf, [&] {
    if (mesh_path_mode_radios(d.mesh_paths, d.package_name)) recheck_export_options(d);
  });
  grid_row("MJCF", d.format == ExportFormat::Urdf, [&] { floating_base_checkbox(d.floating_base, d.stale); });
}

void export_outcome(const ExportDialog& d) {
  if (!d.problems.empty()) {
    text_warning(export_problems_heading(d.problems.size()));
    for (const std::string& problem : d.problems) ImGui::TextUnformatted(("• " + problem).c_str());
  } else if (!d.preview) {
    text_weak("resolving…");
  } else {
    text_weak(export_summary(*d.preview));
  }
}

void export_buttons(const ExportDialog& d, ExportAction& action) {
  ImGui::BeginDisabled(!d.problems.empty() || !d.preview);
  if (ImGui::Button("Export")) action = export_window_export;
  ImGui::EndDisabled();
  ImGui::SameLine();
  if (ImGui::Button("Cancel")) action = export_window_close;
}

}  // namespace

ExportOptions export_options(const ExportDialog& dialog) {
  ExportOptions options;
  options.format = dialog.format;
  options.mesh_paths = dialog.mesh_paths;
  if (std::holds_alternative<MeshPathMode::Package>(options.mesh_paths.v)) {
    options.mesh_paths.v = MeshPathMode::Package{dialog.package_name};
  }
  options.floating_base = dialog.floating_base;
  return options;
}

void recheck_export_options(ExportDialog& dialog) {
  std::vector<ResolveError> found;
  check_package_name(export_options(dialog), found);
  const size_t old = std::min(dialog.package_problems, dialog.problems.size());
  dialog.problems.erase(dialog.problems.begin(), dialog.problems.begin() + static_cast<std::ptrdiff_t>(old));
  std::vector<std::string> texts;
  for (const ResolveError& problem : found) texts.push_back(problem.to_string());
  dialog.problems.insert(dialog.problems.begin(), texts.begin(), texts.end());
  dialog.package_problems = texts.size();
}

std::string export_problems_heading(size_t count) {
  return count_text(count) + " problem" + (count == 1 ? "" : "s") + " block the export:";
}

std::string export_summary(const ResolvedModel& model) {
  return count_text(model.bodies.size()) + " links, " + count_text(model.joints.size()) + " joints, " +
         count_text(model.meshes.size()) + " mesh files — ready";
}

void export_window_ui(const Fonts& fonts, ExportDialog& dialog, bool& choose_requested, ExportAction& action) {
  const float start_x = ImGui::GetCursorPosX();
  heading(fonts, "Export to MJCF / URDF");
  if (ImGui::BeginTable("export_grid", 2, ImGuiTableFlags_SizingFixedFit)) {
    export_dialog_ui(dialog, choose_requested);
    ImGui::EndTable();
  }
  ImGui::Dummy(ImVec2(0.0f, 8.0f));
  export_outcome(dialog);
  ImGui::Dummy(ImVec2(0.0f, 8.0f));
  export_buttons(dialog, action);
  // A zero-height item at the end of the button row widens the content to its minimum.
  ImGui::SameLine(0.0f, 0.0f);
  ImGui::Dummy(ImVec2(std::max(0.0f, start_x + EXPORT_WINDOW_MIN_WIDTH - ImGui::GetCursorPosX()), 0.0f));
}

void export_window_export(App& app) { (void)app.export_files(); }
void export_window_close(App& app) { app.export_dialog.open = false; }

void App::open_export_window() {
  // The first proposal or choice stays while the program runs. The stem is the export files'
  // own, so no robot name can reach outside the document's directory.
  if (!export_dialog.directory && path) {
    export_dialog.directory = path->parent_path() / (export_file_stem(robot.name) + "_export");
  }
  export_dialog.open = true;
  refresh_export_preview();
}

void App::refresh_export_preview() {
  for (MeshId id : robot.used_mesh_ids()) (void)mesh_cache_entry(id);
  // The resolve runs without the package name, which recheck_export_options checks below and
  // again at each edit of the name: nothing else of the resolve depends on the mesh paths.
  ExportOptions options = export_options(export_dialog);
  options.mesh_paths.v = MeshPathMode::Relative{};
  auto resolved = resolve_model(robot, options, [this](MeshId id) -> SharedMesh {
    const MeshCacheEntry* entry = mesh_cache_entry(id);
    return entry ? entry->transformed : nullptr;
  });
  export_dialog.problems.clear();
  export_dialog.package_problems = 0;
  if (resolved.ok()) {
    export_dialog.preview = std::move(resolved).value();
  } else {
    for (const ResolveError& problem : resolved.error()) export_dialog.problems.push_back(problem.to_string());
    export_dialog.preview.reset();
  }
  recheck_export_options(export_dialog);
  export_dialog.stale = false;
  export_dialog.revision = document_revision;
  export_dialog.resolved_format = export_dialog.format;
  export_dialog.resolved_floating_base = export_dialog.floating_base;
}

bool App::export_files() {
  if (preview_out_of_date(*this)) refresh_export_preview();
  if (!has_directory(export_dialog)) {
    status = "choose an export directory";
    return false;
  }
  // The options as they stand now, however they were edited since the last check: nothing is
  // written that a fresh resolve would refuse.
  recheck_export_options(export_dialog);
  if (!export_dialog.preview || !export_dialog.problems.empty()) {
    status = "cannot export: " + (export_dialog.problems.empty() ? std::string() : export_dialog.problems.front());
    return false;
  }
  // The same refusals as the headless export: never over the document, the URDF file it was
  // imported from or a mesh file it was made from, never through a "meshes" link, one export
  // at a time per directory. Only a URDF can be an export's target, so that is the input kept
  // when both are known.
  const ExportInputs inputs =
      export_inputs(robot, imported_from ? *imported_from : path.value_or(std::filesystem::path()));
  auto written = write_export(*export_dialog.preview, export_options(export_dialog), *export_dialog.directory, inputs);
  if (!written.ok()) {
    status = written.error().to_string();
    return false;
  }
  const size_t n = written.value().size();
  status = "exported " + count_text(n) + " file" + (n == 1 ? "" : "s") + " to " + path_display(*export_dialog.directory);
  export_dialog.open = false;
  return true;
}

void export_window_step(App& app) {
  ExportDialog& dialog = app.export_dialog;
  if (preview_out_of_date(app)) app.refresh_export_preview();
  bool choose_requested = false;
  ExportAction action;
  const bool dismissed =
      show_modal(EXPORT_MODAL, app.keys, [&] { export_window_ui(app.fonts, dialog, choose_requested, action); });
  if (choose_requested && app.dialogs) {
    std::optional<std::filesystem::path> start;
    if (has_directory(dialog) && !dialog.directory->parent_path().empty()) start = dialog.directory->parent_path();
    // A new directory does not change what would be written, so the preview stays.
    if (auto folder = app.dialogs->pick_folder(start)) dialog.directory = *folder;
  }
  if (!action && dismissed) action = export_window_close;
  if (action) action(app);
}

}  // namespace palvex
