// What the program does after start-up: help, version, headless export and the window, with
// what each prints and the exit status it ends with.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace palvex {

// Runs the command line `args` (without the program name) and returns the exit status:
// 0 success, help and version; 1 a failed export, example or window, or a failed write to
// standard output; 2 a command-line error (message, newline and usage on standard error).
int run_program(const std::vector<std::string>& args,
                std::chrono::steady_clock::time_point launch);

}  // namespace palvex
