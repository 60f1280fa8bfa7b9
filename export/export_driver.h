// The export driver: puts an export on disk. Inside the output directory it makes "meshes",
// writes the MJCF file "{}.xml" and/or the URDF file "{}.urdf" named after the robot (MJCF
// first), then every mesh as "meshes/{}.stl" in byte order of the names. Every file is written
// whole under a temporary name beside its target and flushed to disk, and only then are all
// renamed over their targets: a reader never sees a half-written file, and an earlier export
// survives a failed one whole.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/os_error.h"
#include "base/result.h"
#include "core/robot.h"
#include "export/model.h"

namespace palvex {

// The failure of an export: the directory or target file (never its temporary name) being
// made, and the operating system's error.
struct ExportError {
  std::filesystem::path path;
  OsError error;
  // "{path}: {system message} (os error N)", the path with invalid UTF-8 replaced by U+FFFD.
  std::string to_string() const;
};

// The robot's name with every "/", "\" and control character (U+0000–U+001F, U+007F) replaced
// by "_": the stem of the model and sample files. An empty name stays empty (".xml", ".urdf").
std::string export_file_stem(std::string_view robot_name);

// The temporary file a target is written through: its extension followed by ".tmp"
// (robot.urdf → robot.urdf.tmp; a name without extension gets "..tmp": robot → robot..tmp).
std::filesystem::path temporary_path(const std::filesystem::path& target);

// Writes the bytes through the temporary path and a rename (write_file_atomically): a
// symbolic link at `path` or at the temporary name is replaced, never followed, so the write
// stays in the target's directory. On failure the target is untouched and no temporary file
// remains.
Result<Unit, OsError> write_atomically(const std::filesystem::path& path,
                                        std::string_view bytes);

// The files an export reads, which it never replaces: the input document or URDF file and
// the mesh files the model was made from.
struct ExportInputs {
  std::filesystem::path input;  // empty: none
  std::vector<std::filesystem::path> meshes;
};

// What an export of `robot` read and must never replace: the document or URDF file `input`
// (empty for none) and every used mesh file. Both the headless export and the export window
// hand it to write_export, which refuses to write over any of them.
ExportInputs export_inputs(const Robot& robot, const std::filesystem::path& input);

// A file the caller adds to an export (the FK sample file): written into the output
// directory after the meshes, under the same checks.
struct ExportFile {
  std::string name;
  std::string bytes;
};

// Writes the model as the options say and returns the written paths in writing order (model
// files, then meshes, then the extra files; not the meshes directory), or the first failure.
// Refused before anything is written: a target that is one of the inputs (the same file by
// device and inode, "{target}: is the input file {input} that the export reads; ..."), and a
// "meshes" that is a symbolic link. Every file is written inside the output directory: a
// symbolic link at a target is replaced by the new file, never followed. From the first write
// to the last rename the export holds an exclusive lock on the output directory, so exports
// into one directory run one after the other. A file that cannot be written (a full disk)
// leaves every target as it was and no temporary file behind. A refused rename, or a stop of
// the process while the files are renamed, leaves the targets renamed before it new and the
// rest old. Nothing else is removed, files of an earlier export that this one does not write
// included.
Result<std::vector<std::filesystem::path>, ExportError> write_export(
    const ResolvedModel& model, const ExportOptions& options,
    const std::filesystem::path& out_dir, const ExportInputs& inputs = {},
    const std::vector<ExportFile>& extra_files = {});

}  // namespace palvex
