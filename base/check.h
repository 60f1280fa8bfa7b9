// PALVEX_CHECK: the one way palvex states an internal invariant. It guards programmer errors
// only; anything a file, a document or the user can cause returns an error instead, because
// the window holds unsaved work that a stopped process would lose.
#pragma once

namespace palvex {

// Prints "palvex: internal error at {file}:{line}: {message}" on standard error and aborts.
[[noreturn]] void check_failed(const char* file, int line, const char* message);

}  // namespace palvex

#define PALVEX_CHECK(cond, message)                                     \
  do {                                                                  \
    if (!(cond)) ::palvex::check_failed(__FILE__, __LINE__, (message)); \
  } while (0)

// Marks a branch that the code's own invariants make unreachable.
#define PALVEX_UNREACHABLE(message) ::palvex::check_failed(__FILE__, __LINE__, (message))
