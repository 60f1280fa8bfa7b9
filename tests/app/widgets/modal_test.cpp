/*
 * Runs modals through whole ImGui frames and checks which one closes on escape or a backdrop
 * click, and what the unsaved-changes prompt answers. A frame calls begin_frame, draws what lies
 * below, then the modals in order, the last one on top; they share one KeyPresses, so an escape
 * serves only one of them. Frames without input often come first, because ImGui decides what is
 * under the pointer from windows it already knows. The prompt hands back its answer as an action
 * and leaves running it to the caller.
 */
#include "app/widgets/modal.h"
#include "app/panels/prompt.h"

#include "tests/support/imgui_frames.h"
#include "tests/support/ui_app_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace palvex {
namespace {

using testing::ImGuiFrames;
using testing::UiApp;

// On the 800 by 600 display the corner shows only backdrop, while the centre lies on the modal's
// window.
const ImVec2 CORNER{5, 5};
const ImVec2 CENTRE{400, 300};

// A panel under the modals, with a button that must not see clicks through the backdrop.
struct Panel {
  int clicks = 0;
  void draw() {
    testing::fixed_window("panel", ImVec2(0, 0), ImVec2(800, 600), [&] {
      if (ImGui::Button("under", ImVec2(200, 200))) ++clicks;
    });
  }
};

// Draws the panel and then the modals named, in that order; returns their close tests.
struct Scene {
  ImGuiFrames ui;
  KeyPresses keys;
  Panel panel;

  std::vector<bool> frame(const std::vector<const char*>& modals) {
    std::vector<bool> closed;
    ui.frame([&] {
      keys.begin_frame();
      panel.draw();
      // Results are pushed in drawing order, so closed[i] belongs to modals[i].
      for (const char* id : modals) closed.push_back(show_modal(id, keys, [] { ImGui::Text("content"); }));
    });
    return closed;
  }
  // A click (press, then release) at `pos`: the close tests of the press frame.
  std::vector<bool> click(ImVec2 pos, const std::vector<const char*>& modals) {
    std::vector<bool> closed;
    // The click runs this callback for the press and for the release. Only a frame with the button
    // down stores its result, or the release frame would overwrite the answer with false.
    testing::FrameInput input{[&] {
      const bool pressed = ImGui::GetIO().MouseDown[0];
      std::vector<bool> frame_closed = frame(modals);
      if (pressed) closed = std::move(frame_closed);
    }};
    input.click(pos);
    return closed;
  }
  // The key is released after the frame but no frame follows, so the caller must run one before
  // the next escape, or ImGui sees the key as still held.
  std::vector<bool> escape(const std::vector<const char*>& modals) {
    ui.press(KEY_ESCAPE);
    std::vector<bool> closed = frame(modals);
    ui.release_keys();
    return closed;
  }
};

const std::vector<const char*> ONE{UNSAVED_CHANGES_MODAL};
const std::vector<const char*> TWO{UNSAVED_CHANGES_MODAL, EXPORT_MODAL};

TEST(Modal, TheBackdropCoversThePanelsInTranslucentBlack) {
  Scene s;
  s.frame(ONE);
  s.frame(ONE);
  // The draw data stays readable until the next frame begins.
  const ImDrawData* data = ImGui::GetDrawData();
  int panel_list = -1, backdrop_list = -1;
  // Lists are drawn in index order, so a higher index lies on top.
  for (int i = 0; i < data->CmdListsCount; ++i) {
    const ImDrawList* list = data->CmdLists[i];
    if (list->_OwnerName && std::string(list->_OwnerName) == "panel") panel_list = i;
    const ImVector<ImDrawVert>& v = list->VtxBuffer;
    bool covers = false;
    // A plain filled rectangle is four vertices in a row going round from the upper left, so k and
    // k + 2 are opposite corners: here (0, 0) and (800, 600).
    for (int k = 0; k + 3 < v.Size; ++k) {
      if (v[k].col == IM_COL32(0, 0, 0, 100) && v[k].pos.x == 0 && v[k].pos.y == 0 && v[k + 2].pos.x == 800 &&
          v[k + 2].pos.y == 600) {
        covers = true;
      }
    }
    if (covers) backdrop_list = i;
  }
  // Both must be found before they are compared: a missing panel would stay at -1, and any
  // backdrop index would be greater than that.
  ASSERT_GE(panel_list, 0);
  ASSERT_GE(backdrop_list, 0) << "no draw list fills the display with black at alpha 100";
  EXPECT_GT(backdrop_list, panel_list) << "the backdrop is drawn above the panel";
}

TEST(Modal, AClickOnTheBackdropClosesAndReachesNothingBelow) {
  Scene s;
  s.frame(ONE);
  EXPECT_EQ(s.click(CORNER, ONE), std::vector<bool>{true});
  EXPECT_EQ(s.panel.clicks, 0);
}

TEST(Modal, AClickOnTheModalsWindowDoesNotClose) {
  Scene s;
  s.frame(ONE);
  s.frame(ONE);
  EXPECT_EQ(s.click(CENTRE, ONE), std::vector<bool>{false});
  // Without the modal the same click reaches the panel: the test's click is a real one.
  s.click(ImVec2(100, 100), {});
  EXPECT_EQ(s.panel.clicks, 1);
}

TEST(Modal, EscapeClosesOnlyTheTopmostModal) {
  Scene s;
  s.frame(TWO);
  s.frame(TWO);
  // TWO draws the export modal last, so the second result is the topmost one's.
  EXPECT_EQ(s.escape(TWO), (std::vector<bool>{false, true}));
  // The mark can still be read after the frame, since it lasts until the next begin_frame.
  EXPECT_TRUE(s.keys.taken(KEY_ESCAPE));
  // Once the top one is gone the one below is topmost.
  s.frame(ONE);
  EXPECT_EQ(s.escape(ONE), std::vector<bool>{true});
  // Drawn in the other order, the other one is on top.
  s.frame(ONE);
  // Two frames let the new order settle before the key is pressed.
  s.frame({EXPORT_MODAL, UNSAVED_CHANGES_MODAL});
  s.frame({EXPORT_MODAL, UNSAVED_CHANGES_MODAL});
  EXPECT_EQ(s.escape({EXPORT_MODAL, UNSAVED_CHANGES_MODAL}), (std::vector<bool>{false, true}));
}

TEST(Modal, AnEscapeTakenBeforeTheModalDoesNotCloseIt) {
  Scene s;
  s.frame(ONE);
  s.ui.press(KEY_ESCAPE);
  // Written out instead of using Scene::escape, because the take has to fall between begin_frame
  // and the modal.
  s.ui.frame([&] {
    s.keys.begin_frame();
    EXPECT_TRUE(s.keys.take(KEY_ESCAPE, false, false));
    EXPECT_FALSE(show_modal(UNSAVED_CHANGES_MODAL, s.keys, [] {}));
  });
}

TEST(Modal, ABackdropClickClosesOnlyTheModalOnTop) {
  Scene s;
  s.frame(TWO);
  s.frame(TWO);
  // Both backdrops cover the corner; if the click passed through the upper one, both results would
  // be true.
  EXPECT_EQ(s.click(CORNER, TWO), (std::vector<bool>{false, true}));
  // The centre holds the upper modal's window, above the lower modal's window and backdrop.
  EXPECT_EQ(s.click(CENTRE, TWO), (std::vector<bool>{false, false}));
}

TEST(Modal, TakesTheKeyboardFromAFieldUnderTheBackdrop) {
  ImGuiFrames ui;
  KeyPresses keys;
  char text[16] = "";
  bool modal = false;
  const auto frame = [&](bool focus) {
    ui.frame([&] {
      testing::fixed_window("panel", ImVec2(0, 0), ImVec2(800, 600), [&] {
        if (focus) ImGui::SetKeyboardFocusHere();
        ImGui::InputText("field", text, sizeof text);
      });
      if (modal) show_modal(UNSAVED_CHANGES_MODAL, keys, [] {});
    });
  };
  // The first frame asks for focus and the second lets the field take it. The assertion then makes
  // sure that the modal has a focus to take away.
  frame(true);
  frame(false);
  ASSERT_TRUE(KeyPresses::text_field_focused());
  modal = true;
  frame(false);
  frame(false);
  EXPECT_FALSE(KeyPresses::text_field_focused());
}

// The modal is brought to the front every frame, but never over a popup opened inside it.
TEST(Modal, APopupOpenedInTheModalStaysUsable) {
  ImGuiFrames ui;
  KeyPresses keys;
  // Both start empty, so an item still without width after the first click means that the list
  // never opened.
  ImRect combo, item;
  bool chosen = false;
  const auto frame = [&] {
    ui.frame([&] {
      keys.begin_frame();
      show_modal(EXPORT_MODAL, keys, [&] {
        // BeginCombo is true only while the list is open. The last item is then the URDF entry,
        // and otherwise the closed combo itself, so each branch records its own rectangle.
        if (ImGui::BeginCombo("format", "MJCF")) {
          if (ImGui::Selectable("URDF")) chosen = true;
          item = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
          ImGui::EndCombo();
        } else {
          combo = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        }
      });
    });
  };
  // A click, then the frames in which the combo closes.
  const auto click = [&](ImVec2 at) {
    testing::FrameInput{frame}.click(at);
    frame();
    frame();
  };
  frame();
  frame();
  click(combo.GetCenter());
  ASSERT_GT(item.GetWidth(), 0.0f) << "the combo did not open";
  click(item.GetCenter());
  EXPECT_TRUE(chosen);
}

// ---- the unsaved-changes prompt ----

struct Prompt {
  UiApp ui_app;
  ImGuiFrames ui;
  KeyPresses keys;
  std::string log;

  App& app() { return ui_app.app; }
  PromptAction frame() {
    PromptAction action;
    ui.frame([&] {
      keys.begin_frame();
      action = show_unsaved_changes(app(), keys);
    });
    return action;
  }
  // The rectangles of the three buttons, read from the top window's drawing.
  std::vector<ImRect> buttons() {
    // ImGui keeps its windows from back to front, so the last one is the prompt. A button under
    // the pointer is drawn in another colour and would not be found, so this is read before the
    // mouse moves onto one.
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Button);
    std::vector<ImRect> rects;
    const ImVector<ImDrawVert>& v = g.Windows.back()->DrawList->VtxBuffer;
    for (int k = 0; k + 3 < v.Size; k += 1) {
      if (v[k].col == colour && v[k + 1].col == colour && v[k + 2].col == colour && v[k + 3].col == colour) {
        rects.emplace_back(v[k].pos, v[k + 2].pos);
        // Together with the loop's own step this skips the whole rectangle: one found at k = 8
        // continues at 12, so its vertices are not matched again with those of the next button.
        k += 3;
      }
    }
    return rects;
  }
};

void expect_action(const PromptAction& action, void (App::*expected)(), const char* name) {
  SCOPED_TRACE(name);
  ASSERT_TRUE(action);
  // Function objects cannot be compared, so the stored member pointer is taken out and compared
  // instead. target gives null when the action holds something of another type, hence the
  // assertion before it is read.
  const auto* target = action.target<void (App::*)()>();
  ASSERT_NE(target, nullptr);
  EXPECT_TRUE(*target == expected);
}

TEST(UnsavedChangesPrompt, AsksAboutTheDocumentAndTheReason) {
  struct Case {
    std::optional<std::filesystem::path> path;
    PendingAction pending;
    const char* question;
  };
  // The question shows only the file name of the path, and a document without a path is called
  // untitled.
  const Case cases[] = {
      {std::nullopt, {PendingAction::New{}}, "Save the changes to untitled before starting a new document?"},
      {"/tmp/arm.palvex", {PendingAction::Quit{}}, "Save the changes to arm.palvex before quitting?"},
      {"/tmp/arm.palvex", {PendingAction::Open{}}, "Save the changes to arm.palvex before opening another document?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.question);
    Prompt p;
    p.app().path = c.path;
    p.ui_app.edit();
    std::string log;
    PromptAction action;
    p.ui.frame([&] {
      testing::fixed_window("prompt", ImVec2(0, 0), ImVec2(800, 600), [&] {
        // While logging is on, ImGui collects the text of the widgets drawn. It is copied before
        // LogFinish, which empties the buffer.
        ImGui::LogToBuffer();
        unsaved_changes_ui(p.app(), c.pending.reason(), &action);
        log = ImGui::GetCurrentContext()->LogBuffer.c_str();
        ImGui::LogFinish();
      });
    });
    p.log = log;
    // rfind from position 0 can match only at the very start, so the heading has to come first.
    EXPECT_EQ(p.log.rfind("Unsaved changes", 0), 0u) << p.log;
    EXPECT_NE(p.log.find(c.question), std::string::npos) << p.log;
    for (const char* button : {"Save", "Don't save", "Cancel"}) EXPECT_NE(p.log.find(button), std::string::npos);
  }
}

TEST(UnsavedChangesPrompt, IsCentredAndAtLeastItsMinimumWide) {
  Prompt p;
  p.app().pending = PendingAction{PendingAction::Quit{}};
  // The window's size is known only once its content has been laid out, so centring needs a few
  // frames to settle.
  for (int i = 0; i < 3; ++i) p.frame();
  const ImGuiWindow* front = ImGui::GetCurrentContext()->Windows.back();
  EXPECT_GE(front->Size.x, PROMPT_MIN_WIDTH);
  EXPECT_NEAR(front->Pos.x + front->Size.x / 2, 400.0f, 1.0f);
  EXPECT_NEAR(front->Pos.y + front->Size.y / 2, 300.0f, 1.0f);
}

TEST(UnsavedChangesPrompt, ButtonsStoreTheirAnswerWithoutRunningIt) {
  void (App::*const answers[])() = {&App::prompt_save, &App::prompt_discard, &App::prompt_cancel};
  const char* names[] = {"Save", "Don't save", "Cancel"};
  for (int b = 0; b < 3; ++b) {
    Prompt p;
    // An edit makes the document dirty, so the checks below would notice if saving or discarding
    // had really run.
    p.ui_app.edit();
    p.app().pending = PendingAction{PendingAction::Quit{}};
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(p.frame());
    const std::vector<ImRect> rects = p.buttons();
    ASSERT_EQ(rects.size(), 3u);
    const ImVec2 at = rects[static_cast<size_t>(b)].GetCenter();
    // Answers from all frames of the click are gathered, including one more after it, so a button
    // answering twice fails the count.
    std::vector<PromptAction> actions;
    testing::FrameInput input{[&] {
      if (PromptAction a = p.frame()) actions.push_back(std::move(a));
    }};
    input.click(at);
    input.frame();
    ASSERT_EQ(actions.size(), 1u) << names[b];
    expect_action(actions[0], answers[b], names[b]);
    // Nothing ran: the action still waits, the document is unsaved, no save dialog was shown.
    EXPECT_EQ(p.app().pending, PendingAction{PendingAction::Quit{}});
    EXPECT_TRUE(p.app().is_dirty());
    EXPECT_EQ(p.ui_app.dialogs->save_asks.size(), 0u);
    EXPECT_FALSE(p.app().quit_requested);
  }
}

TEST(UnsavedChangesPrompt, EscapeOrABackdropClickAnswersCancel) {
  {
    Prompt p;
    p.app().pending = PendingAction{PendingAction::New{}};
    p.frame();
    p.ui.press(KEY_ESCAPE);
    expect_action(p.frame(), &App::prompt_cancel, "escape");
  }
  {
    Prompt p;
    p.app().pending = PendingAction{PendingAction::New{}};
    p.frame();
    p.ui.mouse(CORNER, true);
    // One frame with the button down is enough: the backdrop answers on the press, not on the
    // release.
    expect_action(p.frame(), &App::prompt_cancel, "backdrop");
  }
}

TEST(UnsavedChangesPrompt, NothingIsShownWithoutAPendingAction) {
  Prompt p;
  // The press is there to show that, with nothing pending, the prompt leaves escape for others to
  // take.
  p.ui.press(KEY_ESCAPE);
  EXPECT_FALSE(p.frame());
  // ImGui keeps windows in this list even when they are not shown, so finding no such name means
  // the modal was never created.
  for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
    EXPECT_EQ(std::string(w->Name).find(UNSAVED_CHANGES_MODAL), std::string::npos) << w->Name;
  }
  EXPECT_FALSE(p.keys.taken(KEY_ESCAPE));
}

}  // namespace
}  // namespace palvex
