// How palvex reads a file's kind from its name: one rule for mesh files and for the inputs of
// the command line, so that a name means the same thing everywhere.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace palvex {

// The last plain name of a path, a view into its text: empty and "." components are passed
// over, as lexical normalisation would drop them; a path ending in ".." or of only slashes and
// "." components has none.
std::optional<std::string_view> last_plain_name(const std::filesystem::path& path);

// A file name without its final extension; a leading dot is part of the stem (".stl" has the
// stem ".stl", "a.b.stl" the stem "a.b").
std::string_view file_stem(std::string_view name);

// The extension of the path's last plain name, ASCII letters lower-cased: "a.b.STL" gives
// "stl", "mesh." gives "", and "mesh", ".stl", "..", "/" and a non-UTF-8 extension give none.
// Empty and "." components do not hide the name ("a.stl/." and "a.stl/" name a.stl).
std::optional<std::string> lowercase_extension(const std::filesystem::path& path);

}  // namespace palvex
