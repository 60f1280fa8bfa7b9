// Native file dialogs as the application asks for them. The window's shell answers them with
// GTK's file chooser; tests answer them with a provider of their own.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace palvex {

// One filter of a file dialog: its name as shown and the extensions it lets through, lower
// case and without the dot; matching ignores case ("pie.STL" passes "stl").
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
  bool operator==(const FileFilter&) const = default;
};

class DialogProvider {
 public:
  virtual ~DialogProvider() = default;
  // One existing file; none when cancelled.
  virtual std::optional<std::filesystem::path> open_file(const std::vector<FileFilter>& filters) = 0;
  // One or more existing files; empty when cancelled.
  virtual std::vector<std::filesystem::path> open_files(const std::vector<FileFilter>& filters) = 0;
  // A file name to save under, proposing `file_name` in `start_dir` when given; none when
  // cancelled.
  virtual std::optional<std::filesystem::path> save_file(const std::vector<FileFilter>& filters,
                                                         const std::string& file_name,
                                                         const std::optional<std::filesystem::path>& start_dir) = 0;
  // A directory; none when cancelled.
  virtual std::optional<std::filesystem::path> pick_folder(const std::optional<std::filesystem::path>& start_dir) = 0;
  // Asks "{file name} already exists. Replace it?" with Replace and Cancel; true for Replace.
  virtual bool confirm_replace(const std::string& file_name) = 0;
};

// The filters the dialogs offer: Open lists documents, meshes and URDF files in this order, Save
// As documents only, Import URDF… URDF files, and "Add mesh to this link…" meshes.
inline const FileFilter PALVEX_DOCUMENTS_FILTER{"Palvex documents", {"palvex"}};
inline const FileFilter MESHES_FILTER{"Meshes (STL, OBJ)", {"stl", "obj"}};
inline const FileFilter URDF_FILTER{"URDF", {"urdf"}};

}  // namespace palvex
