// The stored settings between runs: a small key-value text file "settings" in palvex's
// configuration directory, one "key=value" line per setting. Dear ImGui's layout file lives in
// the same directory, never in the working directory.
#pragma once

#include "app/editor/app.h"
#include "base/os_error.h"
#include "base/result.h"

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace palvex {

// $XDG_CONFIG_HOME/palvex when XDG_CONFIG_HOME is set and absolute, else $HOME/.config/palvex
// when HOME is absolute; none without either (settings then live only for the run).
std::optional<std::filesystem::path> config_dir();

// config_dir()/"imgui.ini", the file Dear ImGui keeps its window layout in.
std::optional<std::filesystem::path> imgui_ini_path();

// Files above this size are not settings palvex wrote and are ignored whole.
inline constexpr size_t MAX_SETTINGS_FILE_SIZE = 1 << 20;

// The file's text for a set of settings: a comment line, then "key=value\n" per key in key
// order. Backslashes, newlines, other control bytes and invalid UTF-8 are escaped ("\\\\",
// "\\n", "\\xHH"); so are "=" in keys ("\\=") and a "#" that starts one. An empty key, which no
// line can hold, is left out.
std::string encode_settings(const std::map<std::string, std::string>& values);

// The settings of a file's text, or none when the text is malformed (a line without "=", an
// empty key, a bad escape, a raw control byte, invalid UTF-8 or more than MAX_SETTINGS_FILE_SIZE
// bytes). Empty lines and lines starting with "#" are skipped; a later key replaces an earlier.
std::optional<std::map<std::string, std::string>> decode_settings(std::string_view text);

class FileSettingsStore final : public SettingsStore {
 public:
  // A store over `file`, empty until `load`.
  explicit FileSettingsStore(std::filesystem::path file);
  // The store over config_dir()/"settings", loaded; without a configuration directory a store
  // that keeps its keys for the run only (its `save` writes nothing).
  static FileSettingsStore open_default();

  // Reads the file. A missing, unreadable or malformed file leaves the store without keys, as on
  // a first run; this never fails.
  void load();
  // Writes every key, creating the directory when needed, through a temporary file and a rename.
  Result<Unit, OsError> save() const;

  std::optional<std::string> get(const std::string& key) const override;
  void set(const std::string& key, const std::string& value) override;

  const std::optional<std::filesystem::path>& file() const { return file_; }
  const std::map<std::string, std::string>& values() const { return values_; }

 private:
  FileSettingsStore() = default;
  std::optional<std::filesystem::path> file_;
  std::map<std::string, std::string> values_;
};

}  // namespace palvex
