// The headless export: one INPUT (a .palvex document or a URDF file) exported into DIR
// without a window, with the small text and path helpers the shell shares.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "app/program/cli.h"
#include "core/file.h"
#include "export/resolve.h"
#include "base/result.h"

namespace palvex {

// Reads, checks, resolves and writes the export; warnings go to standard error as
// "warning: {}". Returns the written paths in writing order, or one error text (possibly
// several lines, without a final newline).
Result<std::vector<std::filesystem::path>, std::string> export_headless(
    const CliCommand::Export& cmd);

// "{}: {}": the path as messages show it (invalid UTF-8 replaced), then the system's text for
// the errno value ("Permission denied (os error 13)").
std::string io_error_with_path(const std::filesystem::path& path, int errnum);

// The warning text of one mesh issue of a loaded document ("mesh m3 (...) cannot be read: ...").
std::string mesh_issue_ref_display(const MeshIssue& issue);

// Each problem as "cannot export: {}", joined by newlines, no newline after the last; empty
// for no problems.
std::string export_problems_text(const std::vector<ResolveError>& problems);

}  // namespace palvex
