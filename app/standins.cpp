// Stand-ins for the app operations whose modules are not in this build yet, so that the window
// runs end to end: each compiles only while its module's source is absent and goes away by
// itself when the module arrives.
#include "app/app.h"

#if !__has_include("app/update.cpp")
#include "base/number_text.h"
#include "imgui.h"

#include <cstdio>
#endif

namespace palvex {

#if !__has_include("app/update.cpp")
// The frame without the editor: the viewport over the whole window, the close going ahead, and
// the first-frame timing line.
void App::update(FrameContext& frame) {
  const ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::Begin("central", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus);
  if (frame.paint) viewport.show(*frame.paint, frame.wheel);
  ImGui::End();
  if (quit_requested) frame.close = true;
  if (!first_frame_ms) {
    const auto since = std::chrono::steady_clock::now() - launch;
    first_frame_ms = since.count() < 0 ? 0.0 : std::chrono::duration<double, std::milli>(since).count();
    if (timing) {
      const std::string line = "startup: first frame after " + fixed_number(*first_frame_ms, 0) + " ms\n";
      std::fwrite(line.data(), 1, line.size(), stderr);
      std::fflush(stderr);
    }
  }
}
#endif

#if !__has_include("app/file_flows.cpp")
void App::open_paths(const std::vector<std::filesystem::path>&) {}
#endif

}  // namespace palvex
