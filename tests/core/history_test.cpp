/*
 * Checks the undo history, which stores whole Robot documents instead of reversing commands. The
 * caller owns the current document and passes it to apply, undo and redo. A successful change puts
 * the previous document on the undo stack and empties the redo stack; undo and redo swap the
 * current document with the top of a stack. A saved marker tells whether the document matches the
 * last save, and it has to survive moves in both directions yet be lost once the saved state can
 * no longer be reached.
 */
#include "core/history.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/core/test_robots.h"

namespace palvex {
namespace {

Command rename(const std::string& name) { return Command{Command::RenameLink{name, LinkId(0)}}; }

struct State {
  size_t depth;
  size_t redo;
  bool clean;
};

// The checks are non-fatal and would all point at this helper, so the label tells which step went
// wrong.
void expect_state(const History& h, State s, const char* where) {
  EXPECT_EQ(h.undo_stack.size(), s.depth) << where;
  EXPECT_EQ(h.redo_stack.size(), s.redo) << where;
  EXPECT_EQ(h.is_clean(), s.clean) << where;
}

TEST(History, UndoAndRedoExchangeWholeDocuments) {
  History h;
  Robot doc = default_robot();
  expect_state(h, {0, 0, true}, "fresh");
  ASSERT_TRUE(h.apply(doc, rename("a")).ok());
  EXPECT_EQ(doc.links.at(LinkId(0)).name, "a");
  expect_state(h, {1, 0, false}, "after edit");
  ASSERT_TRUE(h.undo(doc));
  EXPECT_EQ(doc, default_robot());
  expect_state(h, {0, 1, true}, "after undo");
  // With nothing left to undo, the call returns false and is not an error.
  EXPECT_FALSE(h.undo(doc));
  ASSERT_TRUE(h.redo(doc));
  EXPECT_EQ(doc.links.at(LinkId(0)).name, "a");
  expect_state(h, {1, 0, false}, "after redo");
  EXPECT_FALSE(h.redo(doc));
}

TEST(History, RefusedAndUnchangingEditsRecordNothing) {
  History h;
  Robot doc = default_robot();
  ASSERT_TRUE(h.apply(doc, rename("a")).ok());
  ASSERT_TRUE(h.apply(doc, rename("b")).ok());
  // Leaves one entry on each stack, so the loop below would notice both an extra undo entry and a
  // wrongly emptied redo stack.
  ASSERT_TRUE(h.undo(doc));
  const Robot before = doc;
  // An unknown link, the name already held, the root already set, and a name with a space. The
  // loop variable is a copy, which lets each command be moved into apply.
  for (Command c : {Command{Command::RemoveLink{LinkId(9)}}, rename("a"),
                    Command{Command::SetRoot{LinkId(0)}}, rename("bad name")}) {
    CommandResult res = h.apply(doc, std::move(c));
    EXPECT_EQ(doc, before);
    expect_state(h, {1, 1, false}, "no-op");
    if (!res.ok()) {
      const std::string text = res.error().to_string();
      EXPECT_TRUE(text == "no link l9 in the document" || text.starts_with("link name")) << text;
    }
  }
  // A change from 0 to -0 compares equal and is dropped; the document keeps its own value.
  Robot zero = default_robot();
  test::add_link(zero, 1, "a");
  test::add_joint(zero, 2, 0, 1);
  History hz;
  Pose negative;
  negative.t[0] = -0.0;
  ASSERT_TRUE(
      hz.apply(zero, Command{Command::MoveJointFrame{negative, {0, 0, 1}, JointId(2)}}).ok());
  // Only the sign bit can tell the two zeros apart, since 0.0 == -0.0 is true.
  EXPECT_FALSE(std::signbit(zero.joints.at(JointId(2)).origin.t[0]));
  EXPECT_TRUE(hz.undo_stack.empty());
}

TEST(History, SavedMarkerSequences) {
  struct Step {
    char op;  // 'e' edit, 'u' undo, 'r' redo, 's' save
    State after;
  };
  // Depth alone cannot decide cleanliness. In the first sequence the edit made at depth 0 discards
  // the saved document from the redo stack, so reaching depth 2 again is not clean. The second
  // sequence returns to the very document that was saved, so it is clean.
  const std::vector<std::pair<const char*, std::vector<Step>>> sequences = {
      {"save at 2, undo twice, edit: marker lost for good",
       {{'e', {1, 0, false}},
        {'e', {2, 0, false}},
        {'s', {2, 0, true}},
        {'u', {1, 1, false}},
        {'u', {0, 2, false}},
        {'e', {1, 0, false}},
        {'u', {0, 1, false}},
        {'r', {1, 0, false}},
        {'e', {2, 0, false}},
        {'u', {1, 1, false}},
        {'s', {1, 1, true}}}},
      {"save at 2, edit, undo: clean again",
       {{'e', {1, 0, false}},
        {'e', {2, 0, false}},
        {'s', {2, 0, true}},
        {'e', {3, 0, false}},
        {'u', {2, 1, true}},
        {'r', {3, 0, false}}}},
      {"save at 2, undo once, edit: dirty at the old depth",
       {{'e', {1, 0, false}},
        {'e', {2, 0, false}},
        {'s', {2, 0, true}},
        {'u', {1, 1, false}},
        {'e', {2, 0, false}}}},
  };
  for (const auto& [what, steps] : sequences) {
    History h;
    Robot doc = default_robot();
    int n = 0;
    for (const Step& s : steps) {
      switch (s.op) {
        case 'e':
          // Each edit needs a new name, because renaming to the current one is dropped and the
          // depth would not grow.
          ASSERT_TRUE(h.apply(doc, rename("n" + std::to_string(++n))).ok());
          break;
        case 'u':
          ASSERT_TRUE(h.undo(doc));
          break;
        case 'r':
          ASSERT_TRUE(h.redo(doc));
          break;
        case 's':
          h.mark_saved();
          // Saving moves only the marker: in the first sequence the redo entry is still there
          // afterwards.
          break;
      }
      expect_state(h, s.after, what);
    }
  }
}

TEST(History, AddLinkReturnsItsIdAndRefusalKeepsTheCounter) {
  History h;
  Robot doc = default_robot();
  Command add{Command::AddLink{test::make_joint("arm_joint", JointKind::Fixed, {}, {}),
                               test::named_link("arm"), LinkId(0)}};
  CommandResult res = h.apply(doc, add);
  ASSERT_TRUE(res.ok());
  EXPECT_EQ(res.value(), LinkId(1));
  // Adding a link also adds its joint, so two ids are used: the link gets 1 and the counter ends
  // at 3.
  EXPECT_EQ(doc.next_id, 3u);
  CommandResult again = h.apply(doc, add);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().to_string(), "two links are named \"arm\"");
  // A refused command uses up no ids and records nothing.
  EXPECT_EQ(doc.next_id, 3u);
  EXPECT_EQ(h.undo_stack.size(), 1u);
}

TEST(History, KeepsEveryIntermediateDocumentAndResets) {
  History h;
  Robot doc = default_robot();
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(h.apply(doc, rename("n" + std::to_string(i))).ok());
  ASSERT_EQ(h.undo_stack.size(), 100u);
  EXPECT_EQ(h.undo_stack[0], default_robot());
  // Entry i is the document as it was before edit i, so it carries the name set by edit i - 1, and
  // entry 0 is the untouched default.
  for (int i = 1; i < 100; ++i)
    EXPECT_EQ(h.undo_stack[i].links.at(LinkId(0)).name, "n" + std::to_string(i - 1));
  // Puts something on the redo stack, so that reset has both stacks to empty.
  h.undo(doc);
  // reset is not given the document, which keeps the name n98 while the history now counts as
  // clean at depth 0.
  h.reset();
  expect_state(h, {0, 0, true}, "reset");
  EXPECT_EQ(h.saved_marker, 0u);
}

}  // namespace
}  // namespace palvex
