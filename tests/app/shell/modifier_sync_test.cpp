// The modifiers that Dear ImGui holds follow the keyboard's: a modifier key held since before a
// window manager took a chord is let go by the first event whose `mods` shows it up.
#include <gtest/gtest.h>

#include "app/shell/modifier_sync.h"

namespace palvex {
namespace {

constexpr int CAPS_LOCK_MOD = 0x10, NUM_LOCK_MOD = 0x20;

struct Case {
  const char* what;
  std::set<int> down;
  int mods;
  int event_key;
  std::vector<int> let_go;
};

TEST(ModifierSync, ModifiersThatModsShowsUpAreLetGoExceptTheEventKeysOwn) {
  const std::vector<Case> cases = {
      {"Alt held through a grab, then S without it", {KEY_LEFT_ALT}, 0, KEY_S, {KEY_LEFT_ALT}},
      {"Alt held and still down", {KEY_LEFT_ALT}, MOD_ALT, KEY_S, {}},
      {"a click after the chord", {KEY_RIGHT_ALT}, 0, NO_KEY, {KEY_RIGHT_ALT}},
      {"both Alt keys held", {KEY_LEFT_ALT, KEY_RIGHT_ALT}, 0, NO_KEY, {KEY_LEFT_ALT, KEY_RIGHT_ALT}},
      {"Ctrl's own press comes without Ctrl", {KEY_LEFT_ALT}, 0, KEY_LEFT_CONTROL, {KEY_LEFT_ALT}},
      {"Ctrl's own release comes with Ctrl", {KEY_LEFT_CONTROL}, MOD_CONTROL, KEY_LEFT_CONTROL, {}},
      {"the left Alt's press while the right one is held", {KEY_RIGHT_ALT}, 0, KEY_LEFT_ALT, {}},
      {"Ctrl+Shift held, Shift up", {KEY_LEFT_CONTROL, KEY_RIGHT_SHIFT}, MOD_CONTROL, KEY_S, {KEY_RIGHT_SHIFT}},
      {"Super and the right Ctrl held, all up", {KEY_RIGHT_CONTROL, KEY_LEFT_SUPER}, 0, KEY_S,
       {KEY_LEFT_SUPER, KEY_RIGHT_CONTROL}},
      {"lock bits are no modifier", {KEY_LEFT_SHIFT}, CAPS_LOCK_MOD | NUM_LOCK_MOD, KEY_S, {KEY_LEFT_SHIFT}},
      {"other keys held stay", {KEY_S, KEY_LEFT_ALT}, MOD_ALT, NO_KEY, {}},
      {"nothing held", {}, 0, KEY_S, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(modifiers_to_let_go(c.down, c.mods, c.event_key), c.let_go) << c.what;
  }
}

}  // namespace
}  // namespace palvex
