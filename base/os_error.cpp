/*
 * Builds errors from errno values and formats them, adding the number only when it is nonzero.
 */
#include "base/os_error.h"

#include "base/text.h"

namespace palvex {

std::string OsError::to_string() const {
  if (code == 0) return message;
  return message + " (os error " + std::to_string(code) + ")";
}

OsError OsError::from_errno(int code) { return OsError{code, os_error_description(code)}; }

}  // namespace palvex
