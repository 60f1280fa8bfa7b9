#include "app/widgets/modal.h"

#include "imgui.h"
#include "imgui_internal.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace palvex {

namespace {

// Window names of the two halves; the prefix also tells other modals' backdrops apart from
// ordinary windows when deciding which modal is on top.
constexpr const char* BACKDROP_PREFIX = "##palvex modal backdrop/";
constexpr const char* FRONT_PREFIX = "##palvex modal/";

bool is_backdrop(const ImGuiWindow* window) {
  return std::strncmp(window->Name, BACKDROP_PREFIX, std::strlen(BACKDROP_PREFIX)) == 0;
}

// Whether the modal was shown last frame with no other modal above it that is still to be drawn
// in this one. Modals are brought to the front in the order drawn, so the backdrops not yet drawn
// this frame keep last frame's stack; those drawn already this frame lie below this modal.
bool was_topmost(const std::string& backdrop_name) {
  ImGuiWindow* backdrop = ImGui::FindWindowByName(backdrop_name.c_str());
  if (!backdrop || !backdrop->WasActive) return false;
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  for (int i = ImGui::FindWindowDisplayIndex(backdrop) + 1; i < g.Windows.Size; ++i) {
    const ImGuiWindow* other = g.Windows[i];
    if (is_backdrop(other) && other->WasActive && !other->Active) return false;
  }
  return true;
}

bool popup_open() { return ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel); }

}  // namespace

float modal_content_width_limit() {
  return std::max(ImGui::GetIO().DisplaySize.x - 2 * (MODAL_MARGIN + ImGui::GetStyle().WindowPadding.x), 1.0f);
}

bool show_modal(const char* id, KeyPresses& keys, const std::function<void()>& content) {
  const ImGuiIO& io = ImGui::GetIO();
  const std::string backdrop_name = std::string(BACKDROP_PREFIX) + id;
  const std::string front_name = std::string(FRONT_PREFIX) + id;
  // Reordering while a popup (a combo, a menu) is open would bury the popup under the modal.
  const bool reorder = !popup_open();
  const bool topmost = was_topmost(backdrop_name);

  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 0, MODAL_BACKDROP_ALPHA));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::Begin(backdrop_name.c_str(), nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoBringToFrontOnFocus |
                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoScrollWithMouse);
  ImGuiWindow* backdrop = ImGui::GetCurrentWindow();
  if (reorder) ImGui::BringWindowToDisplayFront(backdrop);
  // An active field inside the modal must not hide a click on the backdrop; an open popup does.
  const bool backdrop_clicked =
      ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) && ImGui::IsMouseClicked(ImGuiMouseButton_Left);
  ImGui::End();
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor();

  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  // Centred and no larger than the display less the margins, the window stays inside it however
  // the display's size changes while it is shown.
  ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(std::max(io.DisplaySize.x - 2 * MODAL_MARGIN, 1.0f),
                                                           std::max(io.DisplaySize.y - 2 * MODAL_MARGIN, 1.0f)));
  ImGui::Begin(front_name.c_str(), nullptr,
               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize);
  // Take the keyboard from whatever field under the backdrop had it.
  if (ImGui::IsWindowAppearing()) ImGui::SetWindowFocus();
  if (reorder) ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  content();
  ImGui::End();

  if (backdrop_clicked) return true;
  return topmost && keys.take(KEY_ESCAPE, false, false);
}

}  // namespace palvex
