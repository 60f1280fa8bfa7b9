/*
 * Settles each event's action and the set of keys down on arrival, then delivers the event or
 * queues it; next_frame replays the queue through the same test, so an event may wait several
 * frames.
 */
#include "app/shell/key_queue.h"

namespace palvex {

void KeyQueue::push(const KeyEvent& event, std::vector<KeyEvent>& deliver) {
  KeyEvent e = event;
  if (e.action == KEY_REPEAT && down_.count(e.key) == 0) e.action = KEY_PRESS;
  if (e.action == KEY_PRESS) down_.insert(e.key);
  if (e.action == KEY_RELEASE) down_.erase(e.key);
  place(e, deliver);
}

void KeyQueue::place(const KeyEvent& event, std::vector<KeyEvent>& deliver) {
  const bool changes = event.action == KEY_PRESS || event.action == KEY_RELEASE;
  if (!held_.empty() || (changes && changed_.count(event.key) != 0) || (event.action == KEY_RELEASE && pressed_)) {
    held_.push_back(event);
    return;
  }
  if (changes) changed_.insert(event.key);
  if (event.action == KEY_PRESS) pressed_ = true;
  deliver.push_back(event);
}

std::vector<KeyEvent> KeyQueue::next_frame() {
  changed_.clear();
  pressed_ = false;
  std::deque<KeyEvent> held;
  held.swap(held_);
  std::vector<KeyEvent> deliver;
  // With Z up, Z down, Z up held, the first goes in and the other two wait again.
  for (const KeyEvent& e : held) place(e, deliver);
  return deliver;
}

}  // namespace palvex
