// The export window's content, which only edits the options of `App.export_dialog` and records
// what the user asked for, and its step in the frame, which runs the folder dialog and the
// chosen button's operation after the content has been drawn.
#pragma once

#include "app/editor/ui_state.h"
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

inline constexpr float EXPORT_WINDOW_MIN_WIDTH = 460.0f;
inline constexpr float PACKAGE_NAME_FIELD_WIDTH = 120.0f;

// A button's operation: export_window_export or export_window_close.
using ExportAction = std::function<void(App&)>;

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

// The export modal with what runs around it: the stale refresh, the folder dialog and the
// stored button action (shown while the export window is open).
void export_window_step(App& app);

}  // namespace palvex
