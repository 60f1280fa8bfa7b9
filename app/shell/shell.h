// The window of palvex: GLFW 3.3 with an OpenGL 3.3 core context, Dear ImGui on its GLFW and
// OpenGL 3 back ends, and the GPU device on the window's context.
//
// `run_shell` makes the window, Dear ImGui and the device, calls the app creator once, then runs
// the frame loop on the calling thread until the window closes: each frame hands the app the
// frame's input (close request, dropped files, wheel events, the paint callbacks) and carries
// out its commands (cancel close, close, set title). The app's settings are saved into the
// store every 30 seconds and once when the window closes.
//
// GLFW 3.3 does not report files dragged over the window before they are dropped, so
// `FrameContext::files_hovering` stays false here.
#pragma once

#include "app/editor/app.h"
#include "base/result.h"
#include "gpu/gpu.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace palvex {

struct ShellConfig {
  // The first window title, and the X11 class and instance names (the application id).
  std::string name = "palvex";
  int width = 1280;
  int height = 800;
  // Dear ImGui's layout memory (window positions, panel sizes); empty keeps none.
  std::filesystem::path imgui_ini;
  // Where `App::save` writes; none saves nothing.
  SettingsStore* settings = nullptr;
  // Called after every save into `settings`, to put the store on disk.
  std::function<void()> after_save;
};

// Builds the app on the window's GPU device, once, after the window, its GL context, Dear ImGui
// and the device exist. `pixels_per_point` is the framebuffer's pixels per window unit, for the
// fonts; the fonts it adds to Dear ImGui's atlas are built before the first frame.
using AppCreator = std::function<std::unique_ptr<App>(gpu::Device& device, float pixels_per_point)>;

// Runs the window until it closes. The error says what could not be made: no display, no
// OpenGL 3.3 core context, no GPU device on it.
Result<Unit, std::string> run_shell(const ShellConfig& config, const AppCreator& create_app);

}  // namespace palvex
