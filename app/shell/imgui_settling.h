// Whether Dear ImGui needs one more frame, with no new input, to show what the last frame began.
#pragma once

namespace palvex {

// Asked after a frame (after ImGui::Render) of the current context: a window or popup began this
// frame and is hidden while it measures itself or still fits its size to its contents, or a popup
// was opened after the place in the frame where it is drawn. Dear ImGui shows each of these only
// in a later frame.
bool imgui_windows_settling();

}  // namespace palvex
