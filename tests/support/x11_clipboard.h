// The text on the X clipboard (the CLIPBOARD selection as UTF8_STRING), read the way a pasting
// client reads it: asked of the owner, which sends it as a property of a window of ours.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace palvex::testing {

// The clipboard's text on the X display `display` (":97"), or none when libX11 cannot be
// loaded, the display opened, nobody owns the clipboard, or no answer comes within `timeout`.
// Texts the owner sends in one piece only (no INCR transfer).
std::optional<std::string> read_clipboard(const std::string& display, std::chrono::milliseconds timeout);

}  // namespace palvex::testing
