// palvex: the program entry. The launch instant comes first; everything else is run_program.
#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include "app/program/entry.h"

int main(int argc, char** argv) {
  const auto launch = std::chrono::steady_clock::now();
  // A closed pipe on standard output is a write error to report, not a silent death.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return palvex::run_program(args, launch);
}
