#include "app/widgets/keys.h"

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
  // The active widget with an edit state: a text field, or a drag or slider being typed into.
  // io.WantTextInput would say the same one frame late, and would still hold the keys for a
  // frame after a click elsewhere (or a modal) took the field's focus away.
  const ImGuiID active = ImGui::GetActiveID();
  return active != 0 && ImGui::GetInputTextState(active) != nullptr;
}

}  // namespace palvex
