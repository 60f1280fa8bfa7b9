/*
 * Undo keeps whole robots instead of inverse edits: apply swaps in an edited copy, and undo and
 * redo pass the live document across between two stacks.
 */
#include "core/history.h"

#include <utility>

namespace palvex {

CommandResult History::apply(Robot& doc, Command command) {
  Robot copy = doc;
  CommandResult result = std::move(command).apply(copy);
  if (!result.ok() || copy == doc) return result;
  // The saved state lay on the redo side, which is about to go.
  if (saved_marker && *saved_marker > undo_stack.size()) saved_marker.reset();
  redo_stack.clear();
  // Pushed only after the marker test: saved at depth 3 and undone to 2, an earlier push would
  // make 3 > 3 false and the new document look clean.
  undo_stack.push_back(std::exchange(doc, std::move(copy)));
  return result;
}

bool History::is_clean() const { return saved_marker && *saved_marker == undo_stack.size(); }

void History::mark_saved() { saved_marker = undo_stack.size(); }

namespace {

bool step(std::vector<Robot>& from, std::vector<Robot>& to, Robot& doc) {
  if (from.empty()) return false;
  to.push_back(std::exchange(doc, std::move(from.back())));
  from.pop_back();
  return true;
}

}  // namespace

bool History::undo(Robot& doc) { return step(undo_stack, redo_stack, doc); }

bool History::redo(Robot& doc) { return step(redo_stack, undo_stack, doc); }

void History::reset() {
  undo_stack.clear();
  redo_stack.clear();
  saved_marker = 0;
}

}  // namespace palvex
