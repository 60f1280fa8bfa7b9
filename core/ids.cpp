/*
 * Turns ids into text and back, refusing a malformed or oversized number instead of wrapping it.
 */
#include "core/ids.h"

namespace palvex {

std::string IdParseError::to_string() const {
  return "\"" + text + "\" is not an id of the form \"" + std::string(1, prefix) + "<number>\"";
}

template <char P>
std::string Id<P>::to_string() const {
  return std::string(1, P) + std::to_string(value);
}

template <char P>
Result<Id<P>, IdParseError> Id<P>::from_str(std::string_view text) {
  auto refuse = [&] { return err(IdParseError{std::string(text), P}); };
  if (text.size() < 2 || text[0] != P) return refuse();
  uint64_t n = 0;
  for (char c : text.substr(1)) {
    if (c < '0' || c > '9') return refuse();
    n = n * 10 + static_cast<uint64_t>(c - '0');
    // Tested after each digit, so n is below 2^32 at the next step and n * 10 + 9 cannot overflow
    // 64 bits.
    if (n > 0xFFFFFFFFull) return refuse();
  }
  return Id<P>(static_cast<uint32_t>(n));
}

// The member templates are defined here, so other sources link against these instantiations; a new
// prefix needs its own line.
template struct Id<'l'>;
template struct Id<'j'>;
template struct Id<'g'>;
template struct Id<'m'>;
template struct Id<'f'>;

}  // namespace palvex
