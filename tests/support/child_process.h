// Runs part of a test in a forked child process, for what the test process itself must not
// change (its memory limit, its user), and hands back the text the child made.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

namespace palvex::testing {

// Runs `prepare` and then `body` in a child process and returns the text `body` returned. A
// child whose `prepare` fails or that does not finish normally (one that lets an exception
// out, say) is a test failure and gives nothing.
inline std::optional<std::string> text_from_child(const std::function<bool()>& prepare,
                                                  const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) {
    ADD_FAILURE() << "pipe";
    return std::nullopt;
  }
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork";
    ::close(fds[0]);
    ::close(fds[1]);
    return std::nullopt;
  }
  if (pid == 0) {
    ::close(fds[0]);
    if (!prepare()) ::_exit(3);
    // An exception must not reach the test framework's handler here: the child would go on
    // to run the remaining tests.
    std::string text;
    try {
      text = body();
    } catch (...) {
      ::_exit(5);
    }
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(fds[1], text.data() + done, text.size() - done);
      if (n <= 0) ::_exit(4);
      done += static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << "the child did not finish: status " << status;
    return std::nullopt;
  }
  return text;
}

}  // namespace palvex::testing
