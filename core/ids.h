// Typed ids of the document: LinkId, JointId, GeomId, MeshId, FrameId.
// Each is a u32 of its own type, written as its prefix letter and the decimal number
// ("l0", "j4"); ids order by number. Parsing refuses anything but the prefix followed by
// ASCII digits up to 4294967295.
#pragma once

#include <compare>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "base/result.h"

namespace palvex {

// Why a text is not an id of the expected kind.
struct IdParseError {
  std::string text;  // the rejected text, whole
  char prefix;       // the prefix letter that was expected
  bool operator==(const IdParseError&) const = default;
  // "\"x5\" is not an id of the form \"l<number>\""
  std::string to_string() const;
};

template <char Prefix>
struct Id {
  static constexpr char prefix = Prefix;
  uint32_t value = 0;

  constexpr Id() = default;
  constexpr explicit Id(uint32_t v) : value(v) {}

  friend constexpr auto operator<=>(Id, Id) = default;

  // The text form: the prefix and the number, never padded.
  std::string to_string() const;
  static Result<Id, IdParseError> from_str(std::string_view text);
};

using LinkId = Id<'l'>;
using JointId = Id<'j'>;
using GeomId = Id<'g'>;
using MeshId = Id<'m'>;
using FrameId = Id<'f'>;

// Writes the text form; a width set on the stream is not applied to an id (and is reset).
template <char P>
std::ostream& operator<<(std::ostream& os, Id<P> id) {
  const std::string text = id.to_string();
  os.width(0);
  return os.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace palvex
