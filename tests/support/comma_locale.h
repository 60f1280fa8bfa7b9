// Runs a test under a process locale whose decimal separator is a comma, so that number
// parsing and printing can be shown not to depend on it. When the system has no such locale,
// de_DE.UTF-8 is compiled once with localedef into a directory under the temporary directory.
#pragma once

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace palvex::testing {

class CommaLocale {
 public:
  CommaLocale() {
    const char* old = std::setlocale(LC_ALL, nullptr);
    saved_ = old ? old : "C";
    if (try_names()) return;
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("palvex-test-locale-" + std::to_string(::getuid()));
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (!std::filesystem::exists(dir / "de_DE.UTF-8" / "LC_NUMERIC")) {
      // Tests run in parallel processes: build under a private name, then rename into place.
      const auto tmp = dir / ("de_DE.UTF-8.tmp" + std::to_string(::getpid()));
      const std::string cmd = "localedef -i de_DE -f UTF-8 '" + tmp.string() + "' >/dev/null 2>&1";
      if (std::system(cmd.c_str()) != 0) return;
      std::filesystem::rename(tmp, dir / "de_DE.UTF-8", ec);
      std::filesystem::remove_all(tmp, ec);
    }
    ::setenv("LOCPATH", dir.c_str(), 1);
    try_names();
  }
  ~CommaLocale() { std::setlocale(LC_ALL, saved_.c_str()); }
  CommaLocale(const CommaLocale&) = delete;
  CommaLocale& operator=(const CommaLocale&) = delete;

  // True when the process locale now writes numbers with a decimal comma.
  bool active() const { return active_; }

 private:
  bool try_names() {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
      if (std::setlocale(LC_ALL, name) && std::string(std::localeconv()->decimal_point) == ",") {
        active_ = true;
        return true;
      }
    }
    std::setlocale(LC_ALL, saved_.c_str());
    return false;
  }

  std::string saved_;
  bool active_ = false;
};

}  // namespace palvex::testing
