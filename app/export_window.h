// The export window's state: the options chosen for the next export, the directory, and the
// outcome of the last resolve (a model ready to write, or the problems that block it).
#pragma once

#include "export/model.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace palvex {

struct ExportDialog {
  std::string package_name;
  std::vector<std::string> problems;
  std::optional<std::filesystem::path> directory;
  std::optional<ResolvedModel> preview;
  MeshPathMode mesh_paths;
  bool floating_base = false;
  ExportFormat format = ExportFormat::Both;
  bool open = false;
  bool stale = false;
};

}  // namespace palvex
