// Typing into text fields of a headless Dear ImGui context: clicks, key presses and typed text,
// each followed by the frames that let the widgets see them.
#pragma once

#include "app/widgets/keys.h"
#include "tests/support/imgui_frames.h"

#include "imgui.h"

namespace palvex::field_input {

inline constexpr int KEY_HOME = 268;
inline constexpr int KEY_END = 269;
inline constexpr int KEY_KP_ENTER = 335;

// Dear ImGui's text fields read Enter, Escape, Tab and the editing keys through io.KeyMap, which
// the GLFW back end fills in the window; a headless context needs the same map.
inline void map_keys(ImGuiIO& io) {
  io.KeyMap[ImGuiKey_Tab] = KEY_TAB;
  io.KeyMap[ImGuiKey_LeftArrow] = KEY_LEFT;
  io.KeyMap[ImGuiKey_RightArrow] = KEY_RIGHT;
  io.KeyMap[ImGuiKey_UpArrow] = KEY_UP;
  io.KeyMap[ImGuiKey_DownArrow] = KEY_DOWN;
  io.KeyMap[ImGuiKey_Home] = KEY_HOME;
  io.KeyMap[ImGuiKey_End] = KEY_END;
  io.KeyMap[ImGuiKey_Delete] = KEY_DELETE;
  io.KeyMap[ImGuiKey_Backspace] = KEY_BACKSPACE;
  io.KeyMap[ImGuiKey_Enter] = KEY_ENTER;
  io.KeyMap[ImGuiKey_KeyPadEnter] = KEY_KP_ENTER;
  io.KeyMap[ImGuiKey_Escape] = KEY_ESCAPE;
  io.KeyMap[ImGuiKey_A] = KEY_A;
}

// Drives the frames of a test (`frame` runs one whole frame with the input as set), with the
// editing steps of a text field on top of the pointer and key input.
struct Driver : testing::FrameInput {
  // Clicks into the field at `at`, selects its text and types `text` over it.
  void replace_text(ImVec2 at, const char* text) {
    click(at);
    key(KEY_A, true);
    type(text);
  }
};

inline ImVec2 centre(ImVec2 min, ImVec2 max) { return ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2); }

}  // namespace palvex::field_input
