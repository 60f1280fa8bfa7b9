/*
 * Walks the modifier table and picks each held key whose bit is clear in the event, sparing the
 * event key's own modifier.
 */
#include "app/shell/modifier_sync.h"

#include <algorithm>

namespace palvex {

std::vector<int> modifiers_to_let_go(const std::set<int>& down, int mods, int event_key) {
  const auto own = std::find_if(MODIFIER_KEYS.begin(), MODIFIER_KEYS.end(),
                                [&](const ModifierKey& m) { return m.key == event_key; });
  // 0 matches no table entry, so any other event spares none.
  const int own_mod = own == MODIFIER_KEYS.end() ? 0 : own->mod;
  std::vector<int> keys;
  for (const ModifierKey& m : MODIFIER_KEYS) {
    if ((mods & m.mod) == 0 && m.mod != own_mod && down.count(m.key) != 0) keys.push_back(m.key);
  }
  return keys;
}

}  // namespace palvex
