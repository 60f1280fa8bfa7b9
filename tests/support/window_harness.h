// Drives the real window under a private X server: Xvfb for the display, the program as a child
// process, xdotool for input and window queries, ImageMagick's import for screenshots.
#pragma once

#include "tests/support/file_text.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace palvex::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline bool tool_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (!dir.empty() && ::access((fs::path(dir) / name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// Polls `ready` every 50 ms until it holds or `timeout` passes; true when it held.
template <typename F>
bool wait_until(F&& ready, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (ready()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(50ms);
  }
}

// An 8-bit RGB screenshot.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;
  std::array<int, 3> at(int x, int y) const {
    const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

// A binary PPM (P6, maxval 255) as ImageMagick writes it.
inline std::optional<Image> read_ppm(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::string magic;
  int maxval = 0;
  Image img;
  in >> magic >> img.width >> img.height >> maxval;
  if (!in || magic != "P6" || maxval != 255 || img.width <= 0 || img.height <= 0) return std::nullopt;
  in.get();  // the one whitespace byte before the samples
  img.rgb.resize(size_t(img.width) * size_t(img.height) * 3);
  in.read(reinterpret_cast<char*>(img.rgb.data()), std::streamsize(img.rgb.size()));
  if (!in) return std::nullopt;
  return img;
}

// A child process with standard input from /dev/null and standard error into a file; killed
// when dropped while still running.
class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { stop(); }

  // `keep_fd` stays open in the child (for Xvfb's -displayfd).
  bool start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
             const std::optional<fs::path>& cwd, const fs::path& err_file, int keep_fd = -1) {
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
      const int in = ::open("/dev/null", O_RDONLY);
      const int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || err < 0) ::_exit(127);
      ::dup2(in, 0);
      ::dup2(err, 1);
      ::dup2(err, 2);
      for (int fd = 3; fd < 1024; ++fd) {
        if (fd != keep_fd) ::close(fd);
      }
      for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
      if (cwd && ::chdir(cwd->c_str()) != 0) ::_exit(127);
      std::vector<char*> args;
      std::vector<std::string> copy = argv;
      for (std::string& a : copy) args.push_back(a.data());
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    pid_ = pid;
    status_.reset();
    return true;
  }

  pid_t pid() const { return pid_; }
  // The exit status (-1 for a signal) of a process that has ended.
  std::optional<int> status() const { return status_; }

  bool running() {
    if (pid_ <= 0) return false;
    int ws = 0;
    const pid_t r = ::waitpid(pid_, &ws, WNOHANG);
    if (r == 0) return true;
    if (r == pid_) status_ = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
    pid_ = -1;
    return false;
  }

  // The exit status (-1 for a signal) once the process has ended within `timeout`.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout) {
    wait_until([&] { return !running(); }, timeout);
    return running() ? std::nullopt : status_;
  }

  void stop() {
    if (!running()) return;
    ::kill(pid_, SIGTERM);
    if (wait_exit(3000ms)) return;
    ::kill(pid_, SIGKILL);
    int ws = 0;
    ::waitpid(pid_, &ws, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Xvfb on the first free display, which it picks itself and reports (-displayfd).
class Xvfb {
 public:
  static constexpr const char* SCREEN = "1280x1024";

  // The display name (":97"), or none when the server did not come up within 10 seconds.
  // `screen` is the screen's size, WIDTHxHEIGHT, at 24 bits a pixel.
  std::optional<std::string> start(const fs::path& log, const std::string& screen = SCREEN) {
    int fds[2];
    if (::pipe(fds) != 0) return std::nullopt;
    const bool started = server_.start({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen + "x24",
                                        "-nolisten", "tcp", "-noreset"},
                                       {}, std::nullopt, log, fds[1]);
    ::close(fds[1]);
    std::string number;
    if (started) {
      pollfd p{fds[0], POLLIN, 0};
      const auto end = std::chrono::steady_clock::now() + 10s;
      while (std::chrono::steady_clock::now() < end && number.find('\n') == std::string::npos) {
        if (::poll(&p, 1, 100) <= 0) continue;
        char buf[32];
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        number.append(buf, size_t(n));
      }
    }
    ::close(fds[0]);
    if (number.find('\n') == std::string::npos) return std::nullopt;
    number.resize(number.find('\n'));
    return ":" + number;
  }

 private:
  Child server_;
};

// Runs a command line on `display` and returns its standard output without the last newline.
inline std::string tool_output(const std::string& display, const std::string& command) {
  const std::string line = "DISPLAY=" + display + " " + command + " 2>/dev/null";
  std::string out;
  if (FILE* f = ::popen(line.c_str(), "r")) {
    char buf[4096];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    ::pclose(f);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

}  // namespace palvex::testing
