// What the export window runs on the document: the options of the next export, the check of
// the options the resolve leaves to the dialog, whether the preview is out of date, the refusal
// of the last Export while it holds, and the App's export operations themselves (open, refresh,
// export; declared on App).
#pragma once

#include "app/editor/ui_state.h"
#include "export/model.h"

namespace palvex {

class App;

// The options of an export as the dialog stands now; a package mode names the package typed
// in the package name field at this moment.
ExportOptions export_options(const ExportDialog& dialog);

// Checks the options the resolve leaves to the dialog (the package name of the URDF mesh
// paths, as the options stand now) and puts their problems at the front of `problems` in
// place of the earlier ones.
void recheck_export_options(ExportDialog& dialog);

// A preview is out of date when an option it depends on changed, or when it was resolved from
// an older document: the window never shows or writes a model the document no longer is.
bool preview_out_of_date(const App& app);

// Whether a directory has been chosen (and is not the empty path).
bool has_directory(const ExportDialog& dialog);

// Keeps `text` as the refusal of an Export of the dialog as it stands now.
void keep_export_refusal(ExportDialog& dialog, std::string text);

// The text of the kept refusal while the directory, the options and the resolved document are
// still those it was refused for; null otherwise or when the last Export was not refused.
const std::string* export_refusal(const ExportDialog& dialog);

}  // namespace palvex
