/*
 * Scans the current context's windows, then its open popups, and stops at the first that is still
 * unsettled.
 */
#include "app/shell/imgui_settling.h"

#include "imgui.h"
#include "imgui_internal.h"

namespace palvex {

bool imgui_windows_settling() {
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  for (const ImGuiWindow* w : g.Windows) {
    // An inactive window may keep leftover counters, which would otherwise ask for frames without
    // end.
    if (!w->Active) continue;
    if (w->Appearing || w->HiddenFramesCanSkipItems > 0 || w->HiddenFramesCannotSkipItems > 0 ||
        w->HiddenFramesForRenderOnly > 0 || w->AutoFitFramesX > 0 || w->AutoFitFramesY > 0) {
      return true;
    }
  }
  for (const ImGuiPopupData& popup : g.OpenPopupStack) {
    if (popup.OpenFrameCount == g.FrameCount) return true;
  }
  return false;
}

}  // namespace palvex
