// The window's fonts: DejaVu Sans, DejaVu Sans Bold and DejaVu Sans Mono from the system's
// DejaVu package, with the glyphs of Latin-1 and of every other character palvex's texts use.
#pragma once

#include <filesystem>
#include <vector>

#include "imgui.h"

namespace palvex {

// The fonts the shell loaded (any may be null in tests: Dear ImGui's default font stands in).
struct Fonts {
  ImFont* ui = nullptr;          // DejaVu Sans at the UI size
  ImFont* strong = nullptr;      // DejaVu Sans Bold at the UI size
  ImFont* mono = nullptr;        // DejaVu Sans Mono at the UI size
  ImFont* small = nullptr;       // DejaVu Sans at 12 points
  ImFont* small_strong = nullptr;  // DejaVu Sans Bold at 12 points
  ImFont* mono_small = nullptr;  // DejaVu Sans Mono at 12 points
};

inline constexpr float UI_FONT_SIZE = 15.0f;
inline constexpr float SMALL_FONT_SIZE = 12.0f;
inline const std::filesystem::path DEJAVU_FONT_DIR = "/usr/share/fonts/truetype/dejavu";

// The code points the fonts carry beyond Latin-1 (U+0020 to U+00FF), ascending. Dear ImGui
// draws its submenu arrow as a shape, not as a glyph, so that arrow needs none here (and no
// DejaVu font has U+23F5).
inline constexpr ImWchar EXTRA_CODE_POINTS[] = {
    0x2013,  // – en dash
    0x2014,  // — em dash
    0x2022,  // • bullet
    0x2026,  // … ellipsis
    0x203A,  // › single right angle quotation mark (menu paths)
    0x2190,  // ← arrows
    0x2191,  // ↑
    0x2192,  // →
    0x2193,  // ↓
    0x2212,  // − minus sign
    0x2264,  // ≤
    0x2265,  // ≥
};

// Dear ImGui's glyph ranges for the fonts: Latin-1 and each extra code point, zero-terminated,
// alive for the whole process.
const ImWchar* font_glyph_ranges();

// What loading the fonts did: the fonts, and the font files that were missing, unreadable or
// no TrueType font (their fonts are Dear ImGui's built-in font instead).
struct FontLoad {
  Fonts fonts;
  std::vector<std::filesystem::path> missing;
};

// Adds the six fonts to io.Fonts from `font_dir` and makes the UI font the default. Glyphs are
// rasterised at size × pixels_per_point and io.FontGlobalScale becomes 1 / pixels_per_point,
// so texts keep their size in points and stay sharp on a framebuffer of that many pixels per
// point. The atlas is built by the renderer (or the caller) afterwards.
FontLoad load_fonts_from(ImGuiIO& io, const std::filesystem::path& font_dir, float ui_size = UI_FONT_SIZE,
                         float pixels_per_point = 1.0f);

// The same from DEJAVU_FONT_DIR; missing files are named on stderr, once per process.
Fonts load_fonts(ImGuiIO& io, float ui_size = UI_FONT_SIZE, float pixels_per_point = 1.0f);

}  // namespace palvex
