// How palvex reads a file's kind from its name: one rule for mesh files and for the inputs of
// the command line, so that a name means the same thing everywhere.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace palvex {

// The extension of the path's last plain name, ASCII letters lower-cased: "a.b.STL" gives
// "stl", "mesh." gives "", and "mesh", ".stl", "..", "/" and a non-UTF-8 extension give none.
// Empty and "." components do not hide the name ("a.stl/." and "a.stl/" name a.stl).
std::optional<std::string> lowercase_extension(const std::filesystem::path& path);

}  // namespace palvex
