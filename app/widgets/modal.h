// The editor's modal windows: a backdrop of black at alpha 100 over the whole display that takes
// the pointer, with the modal's window centred on it, without a title bar (its content starts
// with a heading). Modals drawn in one frame stack in the order drawn: the last is on top.
#pragma once

#include "app/widgets/keys.h"

#include <functional>

namespace palvex {

inline constexpr const char* UNSAVED_CHANGES_MODAL = "unsaved_changes";
inline constexpr const char* EXPORT_MODAL = "export";
inline constexpr int MODAL_BACKDROP_ALPHA = 100;
// Room kept between a modal's window and the display's edges: a modal is never larger than the
// display less this margin on each side, however wide its content would be.
inline constexpr float MODAL_MARGIN = 16.0f;

// The widest a modal's content can be shown: the display's width less the margins and the
// window's paddings. Content that could be wider is to be laid out within it.
float modal_content_width_limit();

// Draws the modal `id` with `content` inside its window, above everything drawn so far. Returns
// the close test: true when the backdrop was clicked this frame, or when Escape was pressed
// (without modifiers) while this modal is the topmost one; the Escape press is then taken from
// `keys`. "Topmost" goes by the stack of the previous frame: a modal takes Escape from its second
// frame on, and the one below it once the upper one has been gone for a frame.
bool show_modal(const char* id, KeyPresses& keys, const std::function<void()>& content);

}  // namespace palvex
