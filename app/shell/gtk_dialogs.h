// Native file dialogs through GTK 3's file chooser. GTK is opened and started on the first
// dialog; without it or a display every dialog acts as cancelled and `unavailable_reason` says
// why.
#pragma once

#include "app/editor/dialogs.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace palvex {

// A GTK file-name pattern that matches the extension in any letter case: "stl" gives
// "*.[sS][tT][lL]". GTK's patterns are case-sensitive, and "pie.STL" must still pass the mesh
// filter. Glob metacharacters in the extension are escaped so that they match themselves.
std::string case_insensitive_pattern(const std::string& extension);

class GtkDialogs final : public DialogProvider {
 public:
  GtkDialogs() = default;

  std::optional<std::filesystem::path> open_file(const std::vector<FileFilter>& filters) override;
  std::vector<std::filesystem::path> open_files(const std::vector<FileFilter>& filters) override;
  std::optional<std::filesystem::path> save_file(const std::vector<FileFilter>& filters, const std::string& file_name,
                                                 const std::optional<std::filesystem::path>& start_dir) override;
  std::optional<std::filesystem::path> pick_folder(const std::optional<std::filesystem::path>& start_dir) override;
  bool confirm_replace(const std::string& file_name) override;

  // Why no dialog can be shown (GTK could not be opened or found no display), or none while
  // dialogs work. Known only after the first dialog was asked for.
  std::optional<std::string> unavailable_reason() const;
};

}  // namespace palvex
