// The command line: its one parsed command, the option table behind the help text, the
// usage and help texts and the version line. Parsing never touches the file system.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "export/model.h"
#include "base/result.h"

namespace palvex {

// What the command line asks for.
struct CliCommand {
  // Open the window on the FILE arguments (in command-line order), after the example when asked.
  struct Window {
    std::vector<std::filesystem::path> files;
    bool example = false;
    bool timing = false;
    bool operator==(const Window&) const = default;
  };
  // Export INPUT into DIR without a window.
  struct Export {
    std::filesystem::path out;
    std::filesystem::path input;
    bool fk_samples = false;
    ExportFormat format = ExportFormat::Both;
    bool operator==(const Export&) const = default;
  };
  struct Help {
    bool operator==(const Help&) const = default;
  };
  struct Version {
    bool operator==(const Version&) const = default;
  };
  std::variant<Window, Export, Help, Version> v;
  bool operator==(const CliCommand&) const = default;
};

// One row of the option table that the help text prints.
struct CliOption {
  std::string_view name;                     // the long flag
  std::string_view help;
  std::optional<std::string_view> short_flag;
  std::optional<std::string_view> value_name;
};

// The seven options in help-text order.
const std::array<CliOption, 7>& cli_options();

// The two-line usage text, without a newline at its end.
inline constexpr std::string_view USAGE_TEXT =
    "usage: palvex [FILE...] | palvex --example arm | palvex --export mjcf|urdf|both --out DIR "
    "[--fk-samples] INPUT\n"
    "try `palvex --help`";

// "palvex 0.2.0 (<7-hex commit> <YYYY-MM-DD>)", fixed when the program is built.
std::string version_line();

// The whole help text; every line, the last included, ends with a newline.
std::string help_text();

// The command that the arguments (without the program name, raw bytes) ask for, or the error
// text: the message, a newline and the usage text.
Result<CliCommand, std::string> parse_args(const std::vector<std::string>& args);

// The value as an error message shows an optional text: None, or Some("...") with double
// quotes, backslashes and control characters escaped by a backslash.
std::string debug_optional_text(const std::optional<std::string>& value);

}  // namespace palvex
