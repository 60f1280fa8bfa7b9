// The modifiers that Dear ImGui holds, kept with the keyboard's.
//
// A window manager that takes a chord (Alt+F4, Alt+Tab) grabs the keyboard when the chord's
// second key goes down. X then tells the window of a focus change in grab mode, which GLFW 3.3
// drops, and the modifier's release goes to the window manager: Dear ImGui would hold Alt down
// until it is pressed and let go once more, and every shortcut would be refused meanwhile. Each
// key and mouse-button event from GLFW carries `mods`, the modifiers down when it happened; a
// modifier key that `mods` says is up is let go before the event is handed on.
#pragma once

#include "app/widgets/keys.h"

#include <array>
#include <set>
#include <vector>

namespace palvex {

// GLFW's bits in an event's `mods`.
inline constexpr int MOD_SHIFT = 0x1;
inline constexpr int MOD_CONTROL = 0x2;
inline constexpr int MOD_ALT = 0x4;
inline constexpr int MOD_SUPER = 0x8;

// The key of an event that is no key event (a mouse button, a focus regained).
inline constexpr int NO_KEY = -1;

struct ModifierKey {
  int key = 0;
  int mod = 0;  // its bit in `mods`
};
inline constexpr std::array<ModifierKey, 8> MODIFIER_KEYS{{{KEY_LEFT_SHIFT, MOD_SHIFT},
                                                           {KEY_LEFT_CONTROL, MOD_CONTROL},
                                                           {KEY_LEFT_ALT, MOD_ALT},
                                                           {KEY_LEFT_SUPER, MOD_SUPER},
                                                           {KEY_RIGHT_SHIFT, MOD_SHIFT},
                                                           {KEY_RIGHT_CONTROL, MOD_CONTROL},
                                                           {KEY_RIGHT_ALT, MOD_ALT},
                                                           {KEY_RIGHT_SUPER, MOD_SUPER}}};

// The keys among `down` (the keys held, of any kind) to let go before an event of `event_key`
// (or NO_KEY) with `mods` is handed on: the modifier keys whose modifier `mods` says is up, in
// GLFW's key order. X gives a key event the modifiers as they were before its key moved, so the
// modifier of a modifier key's own event is left to that event. Lock bits in `mods` count for
// nothing.
std::vector<int> modifiers_to_let_go(const std::set<int>& down, int mods, int event_key);

}  // namespace palvex
