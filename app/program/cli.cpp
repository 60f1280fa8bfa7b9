/*
 * Turns the raw arguments into one CliCommand or an error text, and builds the help and version
 * texts. parse_args walks the arguments once, collecting window and export settings side by side;
 * only after the last one does the presence of --export decide which set becomes the command and
 * which combinations are refused. The option table feeds the help text alone: the parser compares
 * flags with its own literals, so a flag has to be added in both places.
 */
#include "app/program/cli.h"

#include <cstdint>

#include "app/program/build_info.h"
#include "base/text.h"

namespace palvex {

namespace {

constexpr std::string_view EXAMPLE_NAMES = "arm";
static_assert(USAGE_TEXT.size() == 130, "the usage text is two fixed lines");

Err<std::string> usage_error(std::string message) {
  return err(std::move(message) + "\n" + std::string(USAGE_TEXT));
}

// The argument after the flag at `i`, when it is there; moves the cursor past it.
std::optional<std::string> take_value(const std::vector<std::string>& args, size_t& i) {
  // The cursor moves only when a value exists. The value is taken as it stands, even with a
  // leading dash: in "--export --help" the second word is the format and is refused.
  if (i + 1 >= args.size()) return std::nullopt;
  ++i;
  return args[i];
}

// A value that must be valid UTF-8 to be usable; shown as None otherwise.
std::optional<std::string> utf8_value(std::optional<std::string> value) {
  if (value && !is_valid_utf8(*value)) return std::nullopt;
  return value;
}

}  // namespace

std::string debug_optional_text(const std::optional<std::string>& value) {
  if (!value) return "None";
  return "Some(" + debug_quoted(*value) + ")";
}

const std::array<CliOption, 7>& cli_options() {
  static const std::array<CliOption, 7> OPTIONS{{
      {"--example", "open a bundled example: arm (the five-link sample robot)", std::nullopt,
       "NAME"},
      {"--export", "headless export of INPUT (.palvex or .urdf): mjcf, urdf or both", std::nullopt,
       "FORMAT"},
      {"--out", "where --export writes; created if missing", std::nullopt, "DIR"},
      {"--fk-samples", "with --export: also write <name>.fk.json, five sampled joint configurations",
       std::nullopt, std::nullopt},
      {"--timing", "print the time from launch to the first frame on stderr", std::nullopt,
       std::nullopt},
      {"--help", "print this help", "-h", std::nullopt},
      {"--version", "print the version and the git commit it was built from", "-V", std::nullopt},
  }};
  return OPTIONS;
}

std::string version_line() {
  return std::string("palvex 0.2.0 (") + BUILD_COMMIT + " " + BUILD_DATE + ")";
}

std::string help_text() {
  std::string text = version_line() + "\n";
  text += "A robot assembler for researchers in robot learning: meshes in, MJCF and URDF out.\n";
  text += "\n";
  text += "usage:\n";
  text += "  palvex [FILE...]        open a .palvex document, or drop meshes (.stl, .obj) as links\n";
  text += "  palvex --example arm    open the bundled sample arm\n";
  text += "  palvex --export mjcf|urdf|both --out DIR [--fk-samples] INPUT\n";
  text += std::string(26, ' ') + "write INPUT's export to DIR without opening a window\n";
  text += "\n";
  text += "options:\n";
  for (const CliOption& o : cli_options()) {
    std::string label;
    if (o.short_flag) label += std::string(*o.short_flag) + ", ";
    label += o.name;
    if (o.value_name) label += " " + std::string(*o.value_name);
    // Pads only, since resize would cut a longer label. "--export FORMAT" has 15 characters and
    // gains 7; with the two spaces on either side the help starts after 26 characters, in line
    // with the 26 spaces of the continuation line above.
    if (label.size() < 22) label.resize(22, ' ');
    text += "  " + label + "  " + std::string(o.help) + "\n";
  }
  return text;
}

Result<CliCommand, std::string> parse_args(const std::vector<std::string>& args) {
  CliCommand::Window window;
  std::optional<std::filesystem::path> out;
  std::optional<ExportFormat> format;
  bool fk_samples = false;

  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Tested before the flags, so a file name that is not UTF-8 is kept byte for byte, even one
    // that begins with a dash.
    if (!is_valid_utf8(a)) {
      window.files.emplace_back(a);
      continue;
    }
    // Answers at once and leaves later arguments unread: "--help --bogus" prints the help, while
    // "--bogus --help" is an error.
    if (a == "-h" || a == "--help") return CliCommand{CliCommand::Help{}};
    if (a == "-V" || a == "--version") return CliCommand{CliCommand::Version{}};
    if (a == "--example") {
      const std::optional<std::string> value = utf8_value(take_value(args, i));
      // An empty optional equals no name, so a missing value is refused here too and shown as
      // None.
      if (value != EXAMPLE_NAMES) {
        return usage_error("--example expects one of " + std::string(EXAMPLE_NAMES) + ", got " +
                           debug_optional_text(value));
      }
      window.example = true;
    } else if (a == "--export") {
      const std::optional<std::string> value = utf8_value(take_value(args, i));
      if (value == "mjcf") {
        format = ExportFormat::Mjcf;
      } else if (value == "urdf") {
        format = ExportFormat::Urdf;
      } else if (value == "both") {
        format = ExportFormat::Both;
      } else {
        return usage_error("--export expects mjcf, urdf or both, got " +
                           debug_optional_text(value));
      }
    } else if (a == "--out") {
      // Not passed through utf8_value: a directory name may hold any bytes.
      const std::optional<std::string> value = take_value(args, i);
      // An empty value names no directory; it is the same mistake as a missing one.
      if (!value || value->empty()) return usage_error("--out expects a directory");
      out = std::filesystem::path(*value);
    } else if (a == "--timing") {
      window.timing = true;
    } else if (a == "--fk-samples") {
      fk_samples = true;
    } else if (a.size() > 1 && a[0] == '-') {
      // A lone "-" is too short to get here and counts as a file; a file named "-x" has to be
      // given as "./-x".
      return usage_error("unknown flag " + message_text(a));
    } else {
      window.files.emplace_back(a);
    }
  }

  if (!format) {
    // Refused rather than ignored, since a window run has no place for either setting.
    if (out || fk_samples) return usage_error("--out and --fk-samples need --export");
    return CliCommand{std::move(window)};
  }
  if (window.example || window.timing) {
    return usage_error("--example and --timing are for the window; --export opens none");
  }
  if (window.files.empty()) return usage_error("INPUT is required");
  if (window.files.size() > 1) return usage_error("only one INPUT is exported at a time");
  if (!out) return usage_error("--out is required");
  // Filled by position: out and input are both paths, so swapping them would still compile.
  return CliCommand{CliCommand::Export{*out, window.files.front(), fk_samples, *format}};
}

}  // namespace palvex
