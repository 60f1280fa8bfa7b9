/*
 * Turns a map of settings into escaped text lines and back, and keeps that text in a file under
 * the user's configuration directory. Loading goes from read_small_file through decode_settings
 * into the store's map; saving runs encode_settings over the map and replaces the file. get and
 * set touch only the map, so a change reaches the disk at the next save. The escaping and
 * unescaping functions must change together, since one malformed line makes decoding reject the
 * whole text.
 */
#include "app/shell/settings_file.h"

#include "base/atomic_file.h"
#include "base/text.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <system_error>

namespace palvex {

namespace fs = std::filesystem;

namespace {

constexpr const char* SETTINGS_FILE_NAME = "settings";
constexpr const char* IMGUI_INI_FILE_NAME = "imgui.ini";
constexpr const char* HEADER_LINE = "# palvex settings\n";
constexpr const char HEX_DIGITS[] = "0123456789abcdef";

std::string settings_temp_name(const std::string& file_name) { return file_name + ".tmp"; }

// An empty or relative value counts as unset, so that the place of the settings never depends on
// the working directory.
std::optional<fs::path> absolute_env_dir(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  fs::path dir(value);
  if (!dir.is_absolute()) return std::nullopt;
  return dir;
}

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

// The output holds no raw control byte and no invalid UTF-8, as decode_settings demands. The key
// a=b becomes a\=b, while the value a=b stays as it is, because only the first unescaped '=' of a
// line divides it.
void escape_into(std::string& out, std::string_view text, bool is_key) {
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '=' && is_key) {
      out += "\\=";
    } else if (c == '#' && is_key && i == 0) {
      out += "\\x23";  // a line starting with '#' is a comment
    } else if (c >= 0x80) {
      // A whole valid sequence is copied as it stands; a byte that begins none is escaped alone
      // and the scan resumes at the next byte, so a lone 0xff gives \xff.
      if (const auto ch = utf8_char_at(text, i)) {
        out.append(text.substr(i, ch->length));
        i += ch->length;
        continue;
      }
      out += "\\x";
      out += HEX_DIGITS[c >> 4];
      out += HEX_DIGITS[c & 0xf];
    } else if (is_control(c)) {
      out += "\\x";
      out += HEX_DIGITS[c >> 4];
      out += HEX_DIGITS[c & 0xf];
    } else {
      out += static_cast<char>(c);
    }
    ++i;
  }
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  // Encoding writes lowercase digits; uppercase ones are accepted as well.
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads one escaped field of `line` from `i` up to an unescaped '=' (when `stop_at_equals`) or
// the end; none on a bad escape.
std::optional<std::string> unescape_field(std::string_view line, size_t& i, bool stop_at_equals) {
  std::string out;
  while (i < line.size()) {
    const char c = line[i];
    // Leaves i on the '=', which the caller steps over.
    if (c == '=' && stop_at_equals) return out;
    if (c != '\\') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 >= line.size()) return std::nullopt;
    const char e = line[i + 1];
    if (e == '\\' || e == '=') {
      out += e;
      i += 2;
    } else if (e == 'n') {
      out += '\n';
      i += 2;
    } else if (e == 'x') {
      // The escape takes four characters, so i + 3 must still be inside the line.
      if (i + 3 >= line.size()) return std::nullopt;
      const int hi = hex_value(line[i + 2]);
      const int lo = hex_value(line[i + 3]);
      if (hi < 0 || lo < 0) return std::nullopt;
      // For \x23 this is 2 * 16 + 3 = 35, the '#' character.
      out += static_cast<char>(hi * 16 + lo);
      i += 4;
    } else {
      return std::nullopt;
    }
  }
  if (stop_at_equals) return std::nullopt;  // a line without '='
  return out;
}

// The whole file when it exists, is readable and not above the size limit.
std::optional<std::string> read_small_file(const fs::path& file) {
  // Only a regular file: opening a FIFO or a device could block the start of the window.
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  // One byte beyond the limit is asked for, so that a file too large can be told from one exactly
  // at the limit.
  std::string bytes(MAX_SETTINGS_FILE_SIZE + 1, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A file shorter than the buffer sets eofbit and failbit, which is the normal case; only badbit
  // means a read error.
  if (in.bad()) return std::nullopt;
  bytes.resize(static_cast<size_t>(in.gcount()));
  if (bytes.size() > MAX_SETTINGS_FILE_SIZE) return std::nullopt;
  return bytes;
}

}  // namespace

std::optional<fs::path> config_dir() {
  if (auto xdg = absolute_env_dir("XDG_CONFIG_HOME")) return *xdg / "palvex";
  if (auto home = absolute_env_dir("HOME")) return *home / ".config" / "palvex";
  return std::nullopt;
}

std::optional<fs::path> imgui_ini_path() {
  auto dir = config_dir();
  if (!dir) return std::nullopt;
  return *dir / IMGUI_INI_FILE_NAME;
}

std::string encode_settings(const std::map<std::string, std::string>& values) {
  std::string out = HEADER_LINE;
  for (const auto& [key, value] : values) {
    if (key.empty()) continue;
    escape_into(out, key, true);
    out += '=';
    escape_into(out, value, false);
    out += '\n';
  }
  return out;
}

std::optional<std::map<std::string, std::string>> decode_settings(std::string_view text) {
  if (text.size() > MAX_SETTINGS_FILE_SIZE || !is_valid_utf8(text)) return std::nullopt;
  std::map<std::string, std::string> values;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // After a last line without a newline this is past the end of the text, and the loop stops.
    start = end + 1;
    if (line.empty() || line.front() == '#') continue;
    // A carriage return counts too, so a key=value line ending in CRLF makes the whole text
    // malformed.
    for (char c : line) {
      if (is_control(static_cast<unsigned char>(c))) return std::nullopt;
    }
    size_t i = 0;
    auto key = unescape_field(line, i, true);
    if (!key || key->empty()) return std::nullopt;
    ++i;  // the '='
    auto value = unescape_field(line, i, false);
    if (!value) return std::nullopt;
    values[std::move(*key)] = std::move(*value);
  }
  return values;
}

FileSettingsStore::FileSettingsStore(fs::path file) : file_(std::move(file)) {}

FileSettingsStore FileSettingsStore::open_default() {
  FileSettingsStore store;
  if (auto dir = config_dir()) store.file_ = *dir / SETTINGS_FILE_NAME;
  store.load();
  return store;
}

void FileSettingsStore::load() {
  // Cleared first, so that every early return leaves the store empty, even after an earlier load.
  values_.clear();
  if (!file_) return;
  const auto bytes = read_small_file(*file_);
  if (!bytes) return;
  if (auto decoded = decode_settings(*bytes)) values_ = std::move(*decoded);
}

Result<Unit, OsError> FileSettingsStore::save() const {
  if (!file_) return Unit{};
  std::error_code ec;
  fs::create_directories(file_->parent_path(), ec);
  if (ec) return err(OsError::from_errno(ec.value()));
  return write_file_atomically(*file_, encode_settings(values_), settings_temp_name, LinkAtTarget::Follow);
}

std::optional<std::string> FileSettingsStore::get(const std::string& key) const {
  const auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

void FileSettingsStore::set(const std::string& key, const std::string& value) { values_[key] = value; }

}  // namespace palvex
