#include "app/entry.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string_view>

#include "app/app.h"
#include "app/cli.h"
#include "app/example.h"
#include "app/fonts.h"
#include "app/gtk_dialogs.h"
#include "app/headless.h"
#include "app/settings_file.h"
#include "app/shell.h"
#include "imgui.h"
#include "base/number_text.h"
#include "base/text.h"

namespace palvex {

namespace {

void write_stderr(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// Writes the whole text to standard output and flushes it; a failure (a full disk, a closed
// pipe) is reported on standard error and turns the run into a failure.
int finish_on_stdout(std::string_view text) {
  errno = 0;
  const bool ok = std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
                  std::fflush(stdout) == 0;
  if (ok) return 0;
  const int e = errno != 0 ? errno : EIO;
  write_stderr("cannot write to standard output: " + os_error_text(e) + "\n");
  return 1;
}

// Milliseconds from `launch` to now, 0 when the clock reads earlier.
double ms_since(std::chrono::steady_clock::time_point launch) {
  const auto since = std::chrono::steady_clock::now() - launch;
  return since.count() < 0 ? 0.0 : std::chrono::duration<double, std::milli>(since).count();
}

// The window: unpack the example, start the shell, and let the app creator build the app and
// open the start-up paths once the window and the GPU device exist.
int run_window(const CliCommand::Window& w, std::chrono::steady_clock::time_point launch) {
  std::vector<std::filesystem::path> startup;
  if (w.example) {
    auto doc = write_example(example_base_dir());
    if (!doc.ok()) {
      write_stderr("cannot unpack the example: " + doc.error() + "\n");
      return 1;
    }
    startup.push_back(doc.value());
  }
  startup.insert(startup.end(), w.files.begin(), w.files.end());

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
    app->timing = w.timing;
    if (w.timing) {
      write_stderr("startup: app created after " + fixed_number(ms_since(launch), 0) +
                   " ms (the window and the GPU device were created before)\n");
    }
    app->fonts = load_fonts(ImGui::GetIO(), UI_FONT_SIZE, pixels_per_point);
    app->open_paths(startup);
    return app;
  };
  auto ran = run_shell(config, create_app);
  if (!ran.ok()) {
    write_stderr("Error: " + ran.error() + "\n");
    return 1;
  }
  return 0;
}

}  // namespace

int run_program(const std::vector<std::string>& args, std::chrono::steady_clock::time_point launch) {
  auto parsed = parse_args(args);
  if (!parsed.ok()) {
    write_stderr(parsed.error() + "\n");
    return 2;
  }
  const CliCommand& cmd = parsed.value();
  if (std::holds_alternative<CliCommand::Help>(cmd.v)) return finish_on_stdout(help_text());
  if (std::holds_alternative<CliCommand::Version>(cmd.v)) {
    return finish_on_stdout(version_line() + "\n");
  }
  if (const auto* e = std::get_if<CliCommand::Export>(&cmd.v)) {
    auto written = export_headless(*e);
    if (!written.ok()) {
      write_stderr(written.error() + "\n");
      return 1;
    }
    std::string lines;
    for (const std::filesystem::path& p : written.value()) lines += p.string() + "\n";
    return finish_on_stdout(lines);
  }
  return run_window(std::get<CliCommand::Window>(cmd.v), launch);
}

}  // namespace palvex
