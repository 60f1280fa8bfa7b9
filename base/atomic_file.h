// Replacing a file whole: the one way palvex writes a file. The bytes go to a temporary file
// beside the target, are flushed to disk and renamed over the target, and the directory is
// flushed after the rename (the flushes only where the caller asks for them, see Flush). A reader sees the old file or the new one, never a part of either;
// a failed write removes its temporary file and leaves the target as it was. A FileSet does the
// same for several files at once, renaming none before all are written.
//
// write_file_directly is the exception, for a debug dump only: it truncates and writes the
// target in place, so a failure can leave it partly written.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/os_error.h"
#include "base/result.h"

namespace palvex {

// The temporary file name for a target's file name ("arm.palvex" → "arm.palvex.tmp"). The
// temporary file is made in the target's own directory, so the rename never crosses file
// systems.
using TempNameRule = std::string (*)(const std::string& file_name);

// What a write does with a symbolic link standing at its target.
enum class LinkAtTarget {
  // The link is followed (at most 40 in a chain): it stays, and the file it points to is
  // replaced. For a document or settings file the user keeps behind a link.
  Follow,
  // The link itself is replaced by the new file, which lies in the target's own directory: the
  // write never reaches a file elsewhere. For export files.
  Replace,
};

// Writes `bytes` as the file `target`; a link at the target is treated as `links` says.
// Whatever stands at the temporary name is removed, never followed, and the temporary file is
// created exclusively. An existing regular file keeps its permission bits; a new file gets
// 0666 less the umask. On failure the target is untouched and no temporary file remains; the
// error is the system's (a path holding a NUL byte is refused before anything is touched).
Result<Unit, OsError> write_file_atomically(const std::filesystem::path& target,
                                            std::string_view bytes, TempNameRule temp_name,
                                            LinkAtTarget links);

// Whether a write waits until its file and its rename are on the disk. What the user keeps is
// always flushed. `None` is for files made anew at every start of the program, which a crash
// can cost no more than the next start writes again, and whose flushes would only hold up that
// start.
enum class Flush { ToDisk, None };

// The same inside an open directory, replacing the entry `name` itself: a symbolic link there
// is replaced by the file, not followed. For a caller that has checked the directory and
// writes only into it.
Result<Unit, OsError> write_file_atomically_at(int dir_fd, const std::string& name,
                                               std::string_view bytes, TempNameRule temp_name, Flush flush);

// A file's bytes made piece by piece: hands each piece in order to `write`, and returns false as
// soon as `write` does (a piece could not be written).
using PieceSource = std::function<bool(const std::function<bool(std::string_view piece)>& write)>;

// Files that belong together and are replaced together, such as the model files and meshes of
// one export. Each is written whole under its temporary name and flushed, as
// write_file_atomically_at does, but none is renamed over its target until every one is
// written: a file that cannot be written (a full disk) leaves every target as it was. The
// renames then run in the order the files were written, and each directory is flushed once
// after them. Only a failure during the renames (or a stop of the process) can leave some
// targets new and the rest old. A temporary file that was not renamed is removed when a write
// or rename fails and when the set is destroyed.
class FileSet {
 public:
  explicit FileSet(TempNameRule temp_name) : temp_name_(temp_name) {}
  ~FileSet();
  FileSet(const FileSet&) = delete;
  FileSet& operator=(const FileSet&) = delete;

  // Writes the temporary file of the entry `name` inside the open directory `dir_fd`, which
  // stays open until replace_all; the steps and errors of write_file_atomically_at, built
  // piece by piece so that a large file is never held whole. Every name in one directory is
  // written once. On failure every temporary file of the set is removed.
  Result<Unit, OsError> write(int dir_fd, const std::string& name, const PieceSource& pieces);
  // Renames the written files over their targets, in writing order; a link at a target is
  // replaced, not followed. On the first refused rename it stops, removes the temporary files
  // left and returns the system's error: replaced() then tells how many targets are new.
  Result<Unit, OsError> replace_all();
  size_t replaced() const { return replaced_; }

 private:
  struct Written {
    int dir_fd;
    std::string name;
    std::string temporary;
  };
  void remove_temporaries();
  TempNameRule temp_name_;
  std::vector<Written> written_;
  size_t replaced_ = 0;
};

// Writes `bytes` as the file `target` in place: created (0666 less the umask) or truncated,
// following symbolic links, without a temporary file or a flush to disk. The error is the
// system's (a path holding a NUL byte is refused before anything is touched).
Result<Unit, OsError> write_file_directly(const std::filesystem::path& target, std::string_view bytes);

// The system calls the writes go through. Tests swap in failing ones to see what a full disk,
// a failed flush or a refused rename leave behind; palvex itself never changes them.
struct AtomicFileCalls {
  ssize_t (*write)(int fd, const void* data, size_t size);
  int (*fsync)(int fd);
  int (*renameat)(int from_dir, const char* from, int to_dir, const char* to);
};
AtomicFileCalls& atomic_file_calls();

}  // namespace palvex
