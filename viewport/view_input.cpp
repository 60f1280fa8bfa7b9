/*
 * Turns one frame's wheel events and key presses into plain values for the camera input, and
 * judges the style's background as dark or light, keeping no state between frames.
 */
#include "viewport/view_input.h"

#include "imgui.h"

namespace palvex::viewport {

namespace {

// GLFW's key codes (GLFW/glfw3.h), which the shell puts into Dear ImGui's KeysDown.
constexpr int KEY_0 = 48, KEY_1 = 49, KEY_3 = 51, KEY_5 = 53, KEY_7 = 55, KEY_P = 80;
constexpr int KEY_HOME = 268;
constexpr int KEY_KP_0 = 320, KEY_KP_1 = 321, KEY_KP_3 = 323, KEY_KP_5 = 325, KEY_KP_7 = 327;

// False turns key repeat off, so holding P flips the projection once, not over and over.
bool pressed(int key) { return ImGui::IsKeyPressed(key, false); }

}  // namespace

float wheel_scroll_points(std::span<const WheelEvent> events) {
  double lines = 0;
  for (const auto& e : events) {
    if (e.shift || e.ctrl) continue;
    lines += e.lines_y;
  }
  // Lines of 1 and -0.5 give 25 points; opposite turns cancel out.
  return float(lines * POINTS_PER_WHEEL_LINE);
}

ViewKeys read_view_keys() {
  ViewKeys k;
  const ImGuiIO& io = ImGui::GetIO();
  if (io.WantTextInput) return k;
  k.front = pressed(KEY_1) || pressed(KEY_KP_1);
  k.side = pressed(KEY_3) || pressed(KEY_KP_3);
  k.top = pressed(KEY_7) || pressed(KEY_KP_7);
  k.iso = pressed(KEY_0) || pressed(KEY_KP_0);
  k.toggle_projection = pressed(KEY_5) || pressed(KEY_KP_5) || pressed(KEY_P);
  k.home = pressed(KEY_HOME);
  // A held state that any() leaves out, so Ctrl alone triggers nothing.
  k.ctrl = io.KeyCtrl;
  return k;
}

// Pure green gives 0.7152, not dark; pure blue 0.0722, dark.
bool is_dark_background(float r, float g, float b) { return 0.2126f * r + 0.7152f * g + 0.0722f * b < 0.5f; }

bool is_dark_mode() {
  const ImVec4 bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
  return is_dark_background(bg.x, bg.y, bg.z);
}

}  // namespace palvex::viewport
