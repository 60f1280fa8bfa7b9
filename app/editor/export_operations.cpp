// The export operations of the window: opening the export window, refreshing its preview over
// the mesh cache, and exporting. The preview is resolved by the same resolve step as the
// headless export, from the meshes the viewport shows, and the export writes exactly that model.
#include "app/editor/export_operations.h"

#include "app/editor/app.h"
#include "base/text.h"
#include "export/export_driver.h"
#include "export/resolve.h"

#include <algorithm>
#include <string>
#include <variant>

namespace palvex {

namespace {

std::string count_text(size_t n) { return std::to_string(n); }

}  // namespace

bool preview_out_of_date(const App& app) {
  const ExportDialog& dialog = app.export_dialog;
  return dialog.stale || dialog.revision != app.document_revision || dialog.resolved_format != dialog.format ||
         dialog.resolved_floating_base != dialog.floating_base;
}

bool has_directory(const ExportDialog& dialog) { return dialog.directory && !dialog.directory->empty(); }

void keep_export_refusal(ExportDialog& dialog, std::string text) {
  dialog.refusal = ExportRefusal{std::move(text), dialog.directory,    dialog.format,  dialog.mesh_paths,
                                 dialog.package_name, dialog.floating_base, dialog.revision};
}

const std::string* export_refusal(const ExportDialog& dialog) {
  const std::optional<ExportRefusal>& r = dialog.refusal;
  if (!r || r->directory != dialog.directory || r->format != dialog.format || r->mesh_paths != dialog.mesh_paths ||
      r->package_name != dialog.package_name || r->floating_base != dialog.floating_base ||
      r->revision != dialog.revision) {
    return nullptr;
  }
  return &r->text;
}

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
  export_dialog.refusal.reset();
  if (!has_directory(export_dialog)) {
    status = "choose an export directory";
    keep_export_refusal(export_dialog, *status);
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
    // The export's own refusals (a file it reads where it would write, a "meshes" link) come
    // before anything is written and carry no system error; the window shows them until the
    // directory or the options change. A failure of the system stays on the status line alone.
    if (written.error().error.code == 0) keep_export_refusal(export_dialog, *status);
    return false;
  }
  const size_t n = written.value().size();
  status = "exported " + count_text(n) + " file" + (n == 1 ? "" : "s") + " to " + path_display(*export_dialog.directory);
  export_dialog.open = false;
  return true;
}

}  // namespace palvex
