// The snapshot undo history of one open document: every edit runs on a copy of the robot and
// is kept, with the old document pushed on the undo stack, only when it succeeded and changed
// something. A saved marker remembers the undo depth at which the document equals its file.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "core/command.h"
#include "core/robot.h"

namespace palvex {

struct History {
  // Undo depth at which the document equals its file; absent once that state is unreachable.
  std::optional<size_t> saved_marker = 0;
  std::vector<Robot> undo_stack;  // oldest first; undo brings back the last
  std::vector<Robot> redo_stack;  // redo brings back the last

  // Applies the command to a copy of `doc`. A refusal leaves doc and history untouched; a
  // result equal to doc records nothing (doc keeps its own values); otherwise the old doc
  // goes onto the undo stack and the redo stack is emptied. Returns what the command returned.
  CommandResult apply(Robot& doc, Command command);

  // The document equals its file: the marker is present and equals the undo depth.
  bool is_clean() const;
  // After a successful save: the marker becomes the current undo depth.
  void mark_saved();
  // Undo: the last undo entry becomes the document and the current one goes onto the redo
  // stack; redo the other way round. The saved marker stays; false (nothing changed) when
  // the stack to take from is empty.
  bool undo(Robot& doc);
  bool redo(Robot& doc);
  // Another document was installed: both stacks empty, clean at depth 0.
  void reset();
};

}  // namespace palvex
