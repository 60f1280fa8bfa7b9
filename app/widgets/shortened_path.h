// A path's display text shortened to a width: cut in the middle with "…", so that its start and
// its last folders stay in sight. The width of a text comes from a callback (the font's text
// width in the window), so the cut is decided without a GUI.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace palvex {

// The ellipsis put where a text was cut.
inline constexpr std::string_view ELLIPSIS = "\u2026";

// The width in points of a UTF-8 text as drawn.
using TextWidth = std::function<float(std::string_view)>;

// `path` (a display text, folders separated by '/') whole when it is at most `room` points wide;
// else its start, ELLIPSIS and its end, at most `room` wide: the end is as many whole last
// folders as take up to half the room (at least the last one), the start as many characters as
// the rest leaves. When even "…" and the last folder do not fit, the end is cut by characters
// too; when "…" alone does not fit, the result is empty. Never cuts inside a UTF-8 character.
std::string shortened_path(std::string_view path, float room, const TextWidth& width);

}  // namespace palvex
