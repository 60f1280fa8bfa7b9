#include "app/shell/launch.h"

#include "app/editor/app.h"
#include "app/shell/gtk_dialogs.h"
#include "app/shell/settings_file.h"
#include "app/shell/shell.h"
#include "app/widgets/fonts.h"
#include "base/number_text.h"

#include "imgui.h"

#include <memory>
#include <system_error>

namespace palvex {

namespace {

// Milliseconds from `launch` to now, 0 when the clock reads earlier.
double ms_since(std::chrono::steady_clock::time_point launch) {
  const auto since = std::chrono::steady_clock::now() - launch;
  return since.count() < 0 ? 0.0 : std::chrono::duration<double, std::milli>(since).count();
}

}  // namespace

Result<Unit, std::string> run_editor_window(const std::vector<std::filesystem::path>& startup, bool timing,
                                            std::chrono::steady_clock::time_point launch,
                                            const std::function<void(std::string_view)>& log) {
  FileSettingsStore settings = FileSettingsStore::open_default();
  auto dialogs = std::make_shared<GtkDialogs>();
  ShellConfig config;
  // Dear ImGui makes no directories, so the configuration directory is made before it writes.
  if (auto ini = imgui_ini_path()) {
    std::error_code ec;
    std::filesystem::create_directories(ini->parent_path(), ec);
    if (!ec) config.imgui_ini = *ini;
  }
  config.settings = &settings;
  // A settings file that cannot be written costs only the next run's defaults; the window
  // reports nothing, and the next save tries again.
  config.after_save = [&settings] { (void)settings.save(); };
  const AppCreator create_app = [&](gpu::Device& device, float pixels_per_point) {
    auto app = std::make_unique<App>(device, &settings, launch, dialogs);
    app->timing = timing;
    if (timing) {
      log("startup: app created after " + fixed_number(ms_since(launch), 0) +
          " ms (the window and the GPU device were created before)\n");
    }
    app->fonts = load_fonts(ImGui::GetIO(), UI_FONT_SIZE, pixels_per_point);
    app->open_paths(startup);
    return app;
  };
  return run_shell(config, create_app);
}

}  // namespace palvex
