// The unsaved-changes prompt: shown while an action waits behind unsaved changes, it only
// records the answer; the frame runs it after the prompt has been drawn.
#pragma once

#include "app/editor/app.h"
#include "app/widgets/keys.h"

#include <functional>
#include <string_view>

namespace palvex {

// One of App::prompt_save, App::prompt_discard, App::prompt_cancel, or empty.
using PromptAction = std::function<void(App&)>;

inline constexpr float PROMPT_MIN_WIDTH = 360.0f;

// The three buttons "Save", "Don't save", "Cancel": a click stores its operation in `action`.
void unsaved_changes_buttons(PromptAction* action);

// The prompt's content: heading, question naming the document and `reason`, the buttons.
void unsaved_changes_ui(const App& app, std::string_view reason, PromptAction* action);

// While `app.pending` holds an action: draws the "unsaved_changes" modal and returns the answer
// chosen this frame, or App::prompt_cancel when none was chosen and the modal was dismissed
// (Escape, backdrop click). Draws nothing and returns empty when nothing is pending. The caller
// runs the returned action.
PromptAction show_unsaved_changes(App& app, KeyPresses& keys);

}  // namespace palvex
