#include "app/entry.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string_view>

#include "app/app.h"
#include "app/cli.h"
#include "app/example.h"
#include "app/headless.h"
#include "app/shell.h"
#include "base/number_text.h"
#include "mesh/file_io.h"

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

// Settings kept for the run only, until the settings file joins the build.
class RunSettingsStore final : public SettingsStore {
 public:
  std::optional<std::string> get(const std::string& key) const override {
    const auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
  }
  void set(const std::string& key, const std::string& value) override { values_[key] = value; }

 private:
  std::map<std::string, std::string> values_;
};

// Native dialogs that are always cancelled, until the GTK dialogs join the build.
class CancelledDialogs final : public DialogProvider {
 public:
  std::optional<std::filesystem::path> open_file(const std::vector<FileFilter>&) override { return std::nullopt; }
  std::vector<std::filesystem::path> open_files(const std::vector<FileFilter>&) override { return {}; }
  std::optional<std::filesystem::path> save_file(const std::vector<FileFilter>&, const std::string&,
                                                 const std::optional<std::filesystem::path>&) override {
    return std::nullopt;
  }
  std::optional<std::filesystem::path> pick_folder(const std::optional<std::filesystem::path>&) override {
    return std::nullopt;
  }
  bool confirm_replace(const std::string&) override { return false; }
};

// Dear ImGui's layout file in palvex's configuration directory ($XDG_CONFIG_HOME/palvex, else
// ~/.config/palvex), never in the working directory; none (no layout memory) without either.
std::filesystem::path layout_file() {
  std::filesystem::path dir;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  if (xdg && std::filesystem::path(xdg).is_absolute()) {
    dir = std::filesystem::path(xdg) / "palvex";
  } else if (home && std::filesystem::path(home).is_absolute()) {
    dir = std::filesystem::path(home) / ".config" / "palvex";
  } else {
    return {};
  }
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return {};
  return dir / "imgui.ini";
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

  RunSettingsStore settings;
  auto dialogs = std::make_shared<CancelledDialogs>();
  ShellConfig config;
  config.imgui_ini = layout_file();
  config.settings = &settings;
  const AppCreator create_app = [&](gpu::Device& device) {
    auto app = std::make_unique<App>(device, &settings, launch, dialogs);
    app->timing = w.timing;
    if (w.timing) {
      write_stderr("startup: app created after " + fixed_number(ms_since(launch), 0) +
                   " ms (the window and the GPU device were created before)\n");
    }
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
