/*
 * Draws the modal that asks what to do about unsaved changes and hands the answer back as a
 * callable. The buttons write through a pointer to a local of the outermost function, so no
 * operation of `App` starts while the modal is still being drawn.
 */
#include "app/panels/prompt.h"

#include "app/widgets/modal.h"
#include "app/widgets/style.h"

#include "imgui.h"

#include <algorithm>
#include <string>

namespace palvex {

void unsaved_changes_buttons(PromptAction* action) {
  if (ImGui::Button("Save")) *action = &App::prompt_save;
  ImGui::SameLine();
  if (ImGui::Button("Don't save")) *action = &App::prompt_discard;
  ImGui::SameLine();
  if (ImGui::Button("Cancel")) *action = &App::prompt_cancel;
}

void unsaved_changes_ui(const App& app, std::string_view reason, PromptAction* action) {
  const float start_x = ImGui::GetCursorPosX();
  heading(app.fonts, "Unsaved changes");
  const std::string question =
      "Save the changes to " + app.document_display_name() + " before " + std::string(reason) + "?";
  ImGui::TextUnformatted(question.c_str());
  ImGui::Dummy(ImVec2(0.0f, 8.0f));
  unsaved_changes_buttons(action);
  // A zero-height item at the end of the button row widens the content to its minimum without
  // adding height.
  ImGui::SameLine(0.0f, 0.0f);
  ImGui::Dummy(ImVec2(std::max(0.0f, start_x + PROMPT_MIN_WIDTH - ImGui::GetCursorPosX()), 0.0f));
}

PromptAction show_unsaved_changes(App& app, KeyPresses& keys) {
  if (!app.pending) return {};
  const std::string reason = app.pending->reason();
  PromptAction action;
  const bool dismissed = show_modal(UNSAVED_CHANGES_MODAL, keys, [&] { unsaved_changes_ui(app, reason, &action); });
  // A button clicked in this frame wins over a dismissal reported in the same frame. A dismissal
  // alone counts as Cancel, and with neither the result stays empty.
  if (!action && dismissed) action = &App::prompt_cancel;
  return action;
}

}  // namespace palvex
