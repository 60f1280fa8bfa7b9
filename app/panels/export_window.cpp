// The export window: the modal with its options, the preview's outcome and the buttons, and
// the step that refreshes a stale preview and runs the folder dialog and the chosen button.
#include "app/panels/export_window.h"

#include "app/editor/app.h"
#include "app/editor/export_operations.h"
#include "app/widgets/fields.h"
#include "app/widgets/item_probe.h"
#include "app/widgets/layout.h"
#include "app/widgets/modal.h"
#include "app/widgets/shortened_path.h"
#include "app/widgets/style.h"
#include "base/text.h"
#include "export/export_driver.h"
#include "export/resolve.h"

#include "imgui.h"
#include "imgui_stdlib.h"

#include <algorithm>
#include <string>
#include <type_traits>
#include <variant>

namespace palvex {

namespace {

std::string count_text(size_t n) { return std::to_string(n); }

// A single-line field editing `text` in place, with a hint shown while it is empty; true when
// the text changed.
bool text_field(const char* id, const char* hint, std::string& text) {
  return ImGui::InputTextWithHint(id, hint, &text);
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

// The directory's label ends by `right_end` (screen points) with "Choose…" after it: a path too
// long for that is shortened in the middle, and shown whole in a tooltip on hover.
void export_directory_row(const std::optional<std::filesystem::path>& directory, bool& choose_requested,
                          float right_end) {
  const std::string whole = directory ? path_display(*directory) : std::string();
  if (whole.empty()) {
    text_weak("(none chosen)");
  } else {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float room = right_end - ImGui::GetCursorScreenPos().x - style.ItemSpacing.x - button_width("Choose…");
    const std::string shown = shortened_path(whole, room, [](std::string_view text) {
      return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x;
    });
    ImGui::TextUnformatted(shown.c_str());
    probe_item(shown);
    if (shown != whole && ImGui::IsItemHovered()) {
      ImGui::BeginTooltip();
      ImGui::PushTextWrapPos(modal_content_width_limit());
      ImGui::TextUnformatted(whole.c_str());
      ImGui::PopTextWrapPos();
      probe_item(whole);
      ImGui::EndTooltip();
    }
  }
  ImGui::SameLine();
  if (ImGui::Button("Choose…")) choose_requested = true;
  probe_item("Choose…");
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
  ImGui::BeginDisabled(disabled);
  grid_label(label);
  ImGui::EndDisabled();
  ImGui::PushID(label);
  ImGui::BeginDisabled(disabled);
  controls();
  ImGui::EndDisabled();
  ImGui::PopID();
}

void export_dialog_ui(ExportDialog& d, bool& choose_requested, float right_end) {
  grid_row("format", false, [&] { export_format_radios(d.format, d.stale); });
  grid_row("directory", false, [&] { export_directory_row(d.directory, choose_requested, right_end); });
  // The mode and the name leave the resolve as it is: only the name's own check runs again.
  grid_row("URDF mesh paths", d.format == ExportFormat::Mjcf, [&] {
    if (mesh_path_mode_radios(d.mesh_paths, d.package_name)) recheck_export_options(d);
  });
  grid_row("MJCF", d.format == ExportFormat::Urdf, [&] { floating_base_checkbox(d.floating_base, d.stale); });
}

// One line of the problems: problems and refusals name paths that may be longer than the window
// is wide, so the line wraps at `wrap_x` (window coordinates) and is shown in full.
void problem_line(const std::string& problem, float wrap_x) {
  const std::string line = "• " + problem;
  ImGui::PushTextWrapPos(wrap_x);
  ImGui::TextUnformatted(line.c_str());
  ImGui::PopTextWrapPos();
  probe_item(line);
}

// The problems, the refusal of the last Export while it holds, else the summary.
void export_outcome(const ExportDialog& d, float wrap_x) {
  if (!d.problems.empty()) {
    const std::string heading = export_problems_heading(d.problems.size());
    text_warning(heading);
    probe_item(heading);
    for (const std::string& problem : d.problems) problem_line(problem, wrap_x);
  } else if (const std::string* refusal = export_refusal(d)) {
    const std::string heading = export_problems_heading(1);
    text_warning(heading);
    probe_item(heading);
    problem_line(*refusal, wrap_x);
  } else if (!d.preview) {
    text_weak("resolving…");
  } else {
    const std::string summary = export_summary(*d.preview);
    text_weak(summary);
    probe_item(summary);
  }
}

void export_buttons(const ExportDialog& d, ExportAction& action) {
  ImGui::BeginDisabled(!d.problems.empty() || !d.preview);
  if (ImGui::Button("Export")) action = export_window_export;
  probe_item("Export");
  ImGui::EndDisabled();
  ImGui::SameLine();
  if (ImGui::Button("Cancel")) action = export_window_close;
  probe_item("Cancel");
}

}  // namespace

std::string export_problems_heading(size_t count) {
  return count_text(count) + " problem" + (count == 1 ? "" : "s") + " block the export:";
}

std::string export_summary(const ResolvedModel& model) {
  return count_text(model.bodies.size()) + " links, " + count_text(model.joints.size()) + " joints, " +
         count_text(model.meshes.size()) + " mesh files — ready";
}

void export_window_ui(const Fonts& fonts, ExportDialog& dialog, bool& choose_requested, ExportAction& action) {
  const float start_x = ImGui::GetCursorPosX();
  // The content stays within what a modal can show of it on this display, even where that is
  // less than its minimum width.
  const float most = modal_content_width_limit();
  const float least = std::min(EXPORT_WINDOW_MIN_WIDTH, most);
  // A table cell keeps its padding on the right, inside the content.
  const float right_end = ImGui::GetCursorScreenPos().x + most - ImGui::GetStyle().CellPadding.x;
  heading(fonts, "Export to MJCF / URDF");
  if (ImGui::BeginTable("export_grid", 2, ImGuiTableFlags_SizingFixedFit)) {
    export_dialog_ui(dialog, choose_requested, right_end);
    ImGui::EndTable();
  }
  ImGui::Dummy(ImVec2(0.0f, 8.0f));
  // The content is as wide as its widest row, at least the minimum, as laid out the frame before.
  const float wrap_x = std::min(std::max(start_x + least, ImGui::GetWindowContentRegionMax().x), start_x + most);
  export_outcome(dialog, wrap_x);
  ImGui::Dummy(ImVec2(0.0f, 8.0f));
  export_buttons(dialog, action);
  // A zero-height item at the end of the button row widens the content to its minimum.
  ImGui::SameLine(0.0f, 0.0f);
  ImGui::Dummy(ImVec2(std::max(0.0f, start_x + least - ImGui::GetCursorPosX()), 0.0f));
}

void export_window_export(App& app) { (void)app.export_files(); }
void export_window_close(App& app) { app.export_dialog.open = false; }

void export_window_step(App& app) {
  ExportDialog& dialog = app.export_dialog;
  if (preview_out_of_date(app)) app.refresh_export_preview();
  // A refusal goes for good once the directory, an option or the document it was made for
  // changed, even if they change back.
  if (!export_refusal(dialog)) dialog.refusal.reset();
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
