// The export window's state: the options chosen for the next export, the directory, and the
// outcome of the last resolve (a model ready to write, or the problems that block it). Also the
// dialog's content, which only edits the options and records what the user asked for: the
// frame runs the folder dialog and the chosen button's operation after it has been drawn.
#pragma once

#include "export/model.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace palvex {

class App;
struct Fonts;

struct ExportDialog {
  std::string package_name;
  // The package name's problems, then the last resolve's. The name is checked on its own
  // (recheck_export_options) and its problems stand first, so that an edit of the name
  // replaces just those without a new resolve.
  std::vector<std::string> problems;
  size_t package_problems = 0;  // how many of `problems`, at the front, are the name's
  std::optional<std::filesystem::path> directory;
  std::optional<ResolvedModel> preview;
  MeshPathMode mesh_paths;
  bool floating_base = false;
  ExportFormat format = ExportFormat::Both;
  bool open = false;
  bool stale = false;
  // The document revision (App::document_revision) the outcome was resolved from: a preview of
  // an older document is out of date however the options stand.
  uint64_t revision = 0;
  // The format and floating base the outcome was resolved for: the MJCF-only checks and the
  // floating base follow them, so an outcome resolved for other ones is out of date too.
  ExportFormat resolved_format = ExportFormat::Both;
  bool resolved_floating_base = false;
};

inline constexpr float EXPORT_WINDOW_MIN_WIDTH = 460.0f;
inline constexpr float PACKAGE_NAME_FIELD_WIDTH = 120.0f;

// A button's operation: export_window_export or export_window_close.
using ExportAction = std::function<void(App&)>;

// The options of an export as the dialog stands now; a package mode names the package typed
// in the package name field at this moment.
ExportOptions export_options(const ExportDialog& dialog);

// Checks the options the resolve leaves to the dialog (the package name of the URDF mesh
// paths, as the options stand now) and puts their problems at the front of `problems` in
// place of the earlier ones.
void recheck_export_options(ExportDialog& dialog);

// The dialog's content: heading, the grid "export_grid" of options, the preview's outcome and
// the buttons. "Choose…" sets `choose_requested`; a button stores its operation in `action`.
void export_window_ui(const Fonts& fonts, ExportDialog& dialog, bool& choose_requested, ExportAction& action);

// "{} problem{} block the export:".
std::string export_problems_heading(size_t count);
// "{} links, {} joints, {} mesh files — ready".
std::string export_summary(const ResolvedModel& model);

// The two button operations: App::export_files (its result dropped), and closing the window.
void export_window_export(App& app);
void export_window_close(App& app);

}  // namespace palvex
