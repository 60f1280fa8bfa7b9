// An operating-system error as palvex reports it: the system's English description and its
// number.
#pragma once

#include <string>

namespace palvex {

// An operating-system error: the system's description and its number. A code of 0 marks
// an error made by palvex itself, shown without a number.
struct OsError {
  int code = 0;
  std::string message;
  bool operator==(const OsError&) const = default;
  // "No such file or directory (os error 2)"; the message alone when code is 0.
  std::string to_string() const;
  // The error for errno value `code`, with the system's text for it.
  static OsError from_errno(int code);
};

}  // namespace palvex
