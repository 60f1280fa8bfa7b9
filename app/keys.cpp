#include "app/keys.h"

#include "base/check.h"

#include "imgui.h"
#include "imgui_internal.h"

namespace palvex {

void KeyPresses::begin_frame() { taken_.reset(); }

bool KeyPresses::take(int key, bool ctrl, bool shift) {
  PALVEX_CHECK(key >= 0 && key < KEY_COUNT, "key code out of range");
  const ImGuiIO& io = ImGui::GetIO();
  if (taken_.test(static_cast<size_t>(key))) return false;
  if (io.KeyCtrl != ctrl || io.KeyShift != shift || io.KeyAlt || io.KeySuper) return false;
  // A held key repeats; a shortcut acts once per press.
  if (!ImGui::IsKeyPressed(key, false)) return false;
  taken_.set(static_cast<size_t>(key));
  return true;
}

bool KeyPresses::taken(int key) const {
  PALVEX_CHECK(key >= 0 && key < KEY_COUNT, "key code out of range");
  return taken_.test(static_cast<size_t>(key));
}

bool KeyPresses::text_field_focused() {
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  // WantTextInput reflects the previous frame's widgets; the active id catches a field that
  // became active since.
  return g.IO.WantTextInput || (g.ActiveId != 0 && ImGui::GetInputTextState(g.ActiveId) != nullptr);
}

}  // namespace palvex
