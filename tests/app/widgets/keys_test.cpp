/*
 * Feeds key and mouse states into ImGui frames and checks what KeyPresses reports for them. In the
 * shortcut tests each frame calls begin_frame first and then take, which succeeds on an exact
 * match and uses the press up; taken then tells whether a key's press was used in that frame. Keys
 * stay down between frames until release_keys, so one KeyPresses kept over several frames can tell
 * a held key from a new press.
 */
#include "app/widgets/keys.h"

#include "tests/support/imgui_frames.h"

#include <gtest/gtest.h>

namespace palvex {
namespace {

using testing::ImGuiFrames;

struct Chord {
  int key;
  bool ctrl;
  bool shift;
};

struct ChordCase {
  const char* name;
  Chord pressed;
  Chord asked;
  bool alt;
  bool taken;
};

TEST(KeyPresses, ModifiersMustMatchExactly) {
  const ChordCase cases[] = {
      {"ctrl+s asks ctrl+s", {KEY_S, true, false}, {KEY_S, true, false}, false, true},
      {"ctrl+shift+s is not ctrl+s", {KEY_S, true, true}, {KEY_S, true, false}, false, false},
      {"ctrl+s is not ctrl+shift+s", {KEY_S, true, false}, {KEY_S, true, true}, false, false},
      {"ctrl+shift+s asks ctrl+shift+s", {KEY_S, true, true}, {KEY_S, true, true}, false, true},
      {"plain s is not ctrl+s", {KEY_S, false, false}, {KEY_S, true, false}, false, false},
      {"ctrl+s is not plain s", {KEY_S, true, false}, {KEY_S, false, false}, false, false},
      {"ctrl+alt+s is not ctrl+s", {KEY_S, true, false}, {KEY_S, true, false}, true, false},
      {"another key", {KEY_Z, true, false}, {KEY_Y, true, false}, false, false},
      {"escape", {KEY_ESCAPE, false, false}, {KEY_ESCAPE, false, false}, false, true},
      {"shift+delete is not delete", {KEY_DELETE, false, true}, {KEY_DELETE, false, false}, false, false},
  };
  for (const ChordCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh ImGui context and KeyPresses for each row, so no key held or taken in one row leaks
    // into the next.
    ImGuiFrames ui;
    KeyPresses keys;
    ui.press(c.pressed.key, c.pressed.ctrl, c.pressed.shift);
    // press is given only ctrl and shift, so alt is set on the io directly. In the ctrl+alt+s row
    // everything else equals the chord asked for, so only alt can make it fail.
    ui.io().KeyAlt = c.alt;
    bool taken = false;
    ui.frame([&] {
      keys.begin_frame();
      taken = keys.take(c.asked.key, c.asked.ctrl, c.asked.shift);
    });
    EXPECT_EQ(taken, c.taken);
  }
}

// The save shortcuts test the longer chord first; each press serves one of them.
TEST(KeyPresses, APressServesOneShortcutOnce) {
  ImGuiFrames ui;
  KeyPresses keys;
  ui.press(KEY_S, true, true);
  ui.frame([&] {
    keys.begin_frame();
    EXPECT_TRUE(keys.take(KEY_S, true, true));
    EXPECT_FALSE(keys.take(KEY_S, true, true));
    EXPECT_FALSE(keys.take(KEY_S, true, false));
    EXPECT_TRUE(keys.taken(KEY_S));
    EXPECT_FALSE(keys.taken(KEY_N));
  });
  // Held down well past the repeat delay: no new press.
  ui.io().DeltaTime = 0.5f;
  for (int i = 0; i < 3; ++i) {
    ui.frame([&] {
      keys.begin_frame();
      EXPECT_FALSE(keys.take(KEY_S, true, true)) << "frame " << i;
    });
  }
  // Released and pressed again: a new press.
  ui.release_keys();
  // ImGui finds a press by comparing a key with the frame before, so a whole frame with the key up
  // has to run before the second press counts.
  ui.frame([&] { keys.begin_frame(); });
  ui.press(KEY_S, true, true);
  ui.frame([&] {
    keys.begin_frame();
    EXPECT_TRUE(keys.take(KEY_S, true, true));
  });
}

TEST(KeyPresses, ATakenPressIsForgottenOnlyByTheNextFrame) {
  ImGuiFrames ui;
  KeyPresses keys;
  ui.press(KEY_Z, true);
  ui.frame([&] {
    keys.begin_frame();
    EXPECT_TRUE(keys.take(KEY_Z, true, false));
  });
  ui.release_keys();
  ui.frame([&] { keys.begin_frame(); });
  ui.press(KEY_Z, true);
  ui.frame([&] {
    keys.begin_frame();
    // Asked before take, which would set the mark again.
    EXPECT_FALSE(keys.taken(KEY_Z));
    EXPECT_TRUE(keys.take(KEY_Z, true, false));
  });
}

// Shortcuts that edit the document step aside while a text field keeps the keyboard.
TEST(KeyPresses, TextFieldFocusIsSeenOnlyForAnActiveTextField) {
  ImGuiFrames ui;
  char name[32] = "base";
  bool focus_field = false;
  ImVec2 button_centre;
  // The flag is captured by reference, so each frame sees its current value. The first frame has
  // to run before the mouse is placed, as it fills in button_centre.
  const auto panel = [&] {
    testing::fixed_window("panel", ImVec2(0, 0), ImVec2(400, 300), [&] {
      if (focus_field) ImGui::SetKeyboardFocusHere();
      ImGui::InputText("name", name, sizeof name);
      ImGui::Button("apply", ImVec2(100, 30));
      button_centre = ImVec2((ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) / 2,
                             (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) / 2);
    });
  };
  ui.frame(panel);
  ui.frame([&] {
    EXPECT_FALSE(KeyPresses::text_field_focused());
    panel();
  });

  // Holding the pointer on a button makes it the active widget, not a text field.
  ui.mouse(button_centre, true);
  ui.frame(panel);
  ui.frame([&] {
    // Without an active widget the next check would pass for the wrong reason.
    EXPECT_NE(ImGui::GetActiveID(), 0u);
    EXPECT_FALSE(KeyPresses::text_field_focused());
    panel();
  });
  // Lets the button go, so that it is no longer the active widget when the field asks for focus.
  ui.mouse(button_centre, false);
  ui.frame(panel);

  // The focus request takes effect when the field is laid out in the following frame.
  focus_field = true;
  ui.frame(panel);
  focus_field = false;
  ui.frame(panel);
  // The second pass shows that the focus lasts without a new request.
  for (int i = 0; i < 2; ++i) {
    ui.frame([&] {
      EXPECT_TRUE(KeyPresses::text_field_focused()) << "frame " << i;
      panel();
    });
  }
}

}  // namespace
}  // namespace palvex
