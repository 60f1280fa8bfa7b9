// Opening the editor window: the settings file, the GTK file dialogs and Dear ImGui's layout file
// under the configuration directory, and the App with its fonts, built once the window and its
// GPU device exist and opened on the start-up paths.
#pragma once

#include "base/result.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace palvex {

// Runs the window until it closes. With `timing`, `log` gets the start-up timing lines. Fails
// with the shell's text when the window or its GPU device cannot be made.
Result<Unit, std::string> run_editor_window(const std::vector<std::filesystem::path>& startup, bool timing,
                                            std::chrono::steady_clock::time_point launch,
                                            const std::function<void(std::string_view)>& log);

}  // namespace palvex
