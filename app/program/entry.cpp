#include "app/program/entry.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string_view>

#include "app/program/cli.h"
#include "app/program/example.h"
#include "app/program/headless.h"
#include "app/shell/launch.h"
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

// The window: unpack the example, then open the window on it and the files named.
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
  auto ran = run_editor_window(startup, w.timing, launch, write_stderr);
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
