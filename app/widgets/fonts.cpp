/*
 * Reads DejaVu font files into memory, checks them and adds them to Dear ImGui's atlas with one
 * shared set of glyph ranges. Loading goes file by file: a file that passes the checks becomes a
 * font, and one that fails is noted as missing and replaced by the built-in font, so a missing
 * file doesn't stop the load. Sizes come in points and are rasterised in pixels, with the global
 * scale undoing the difference at draw time.
 */
#include "app/widgets/fonts.h"

#include "base/text.h"

#include <stb_truetype.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>

namespace palvex {

namespace fs = std::filesystem;

namespace {

constexpr ImWchar LATIN1_FIRST = 0x0020;
constexpr ImWchar LATIN1_LAST = 0x00FF;
constexpr float IMGUI_DEFAULT_FONT_SIZE = 13.0f;
constexpr const char* SANS_FILE = "DejaVuSans.ttf";
constexpr const char* SANS_BOLD_FILE = "DejaVuSans-Bold.ttf";
constexpr const char* MONO_FILE = "DejaVuSansMono.ttf";
// No font of ours comes near this; a bigger file is not the font it claims to be.
constexpr std::streamoff MAX_FONT_FILE_SIZE = 64 << 20;

// A first/last pair for Latin-1, one pair per extra code point, and the terminator: three extras
// would give 2 * (1 + 3) + 1 = 9.
constexpr size_t RANGE_COUNT = 2 * (1 + std::size(EXTRA_CODE_POINTS)) + 1;

constexpr std::array<ImWchar, RANGE_COUNT> make_ranges() {
  std::array<ImWchar, RANGE_COUNT> r{};
  size_t n = 0;
  r[n++] = LATIN1_FIRST;
  r[n++] = LATIN1_LAST;
  for (ImWchar c : EXTRA_CODE_POINTS) {
    r[n++] = c;
    r[n++] = c;
  }
  // Dear ImGui reads pairs until it meets a zero, so this entry must stay last.
  r[n] = 0;
  return r;
}

// Dear ImGui keeps a pointer to the ranges until the atlas is built, so they live for the
// process.
constexpr std::array<ImWchar, RANGE_COUNT> GLYPH_RANGES = make_ranges();

// The font file's bytes in memory that Dear ImGui's atlas takes over, or none when the file is
// missing, unreadable or no TrueType font (the atlas would refuse to build with it).
void* read_font(const fs::path& file, int& size) {
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  if (!in) return nullptr;
  const std::streamoff length = in.tellg();
  // A failed tellg gives -1 and is rejected here too; the upper limit also keeps the later cast to
  // int in range.
  if (length <= 0 || length > MAX_FONT_FILE_SIZE) return nullptr;
  in.seekg(0);
  // The atlas releases the bytes with Dear ImGui's own allocator, so they must come from it; until
  // they are returned, each failure path frees them.
  void* data = IM_ALLOC(static_cast<size_t>(length));
  in.read(static_cast<char*>(data), length);
  if (in.gcount() != length) {
    IM_FREE(data);
    return nullptr;
  }
  const auto* bytes = static_cast<const unsigned char*>(data);
  const int offset = stbtt_GetFontOffsetForIndex(bytes, 0);
  stbtt_fontinfo info;
  if (offset < 0 || !stbtt_InitFont(&info, bytes, offset)) {
    IM_FREE(data);
    return nullptr;
  }
  size = static_cast<int>(length);
  return data;
}

}  // namespace

const ImWchar* font_glyph_ranges() { return GLYPH_RANGES.data(); }

FontLoad load_fonts_from(ImGuiIO& io, const fs::path& font_dir, float ui_size, float pixels_per_point) {
  FontLoad load;
  ImFont* fallback = nullptr;
  const auto add = [&](const char* file_name, float size) -> ImFont* {
    const fs::path file = font_dir / file_name;
    int bytes = 0;
    if (void* data = read_font(file, bytes)) {
      ImFontConfig config;
      config.FontDataOwnedByAtlas = true;
      std::snprintf(config.Name, sizeof(config.Name), "%s", file_name);
      return io.Fonts->AddFontFromMemoryTTF(data, bytes, size * pixels_per_point, &config, font_glyph_ranges());
    }
    bool known = false;
    // Regular, bold and mono are each requested at two sizes, so a missing file comes by twice but
    // is listed once.
    for (const fs::path& m : load.missing) known = known || m == file;
    if (!known) load.missing.push_back(file);
    // Made on the first failure and shared by later ones, whatever size they asked for.
    if (fallback == nullptr) {
      ImFontConfig config;
      config.SizePixels = IMGUI_DEFAULT_FONT_SIZE * pixels_per_point;
      fallback = io.Fonts->AddFontDefault(&config);
    }
    return fallback;
  };
  load.fonts.ui = add(SANS_FILE, ui_size);
  load.fonts.strong = add(SANS_BOLD_FILE, ui_size);
  load.fonts.mono = add(MONO_FILE, ui_size);
  load.fonts.small = add(SANS_FILE, SMALL_FONT_SIZE);
  load.fonts.small_strong = add(SANS_BOLD_FILE, SMALL_FONT_SIZE);
  load.fonts.mono_small = add(MONO_FILE, SMALL_FONT_SIZE);
  io.FontDefault = load.fonts.ui;
  // At 2 pixels per point a 13-point font is rasterised at 26 pixels and drawn at scale 0.5, so
  // layout stays in points.
  io.FontGlobalScale = 1.0f / pixels_per_point;
  return load;
}

Fonts load_fonts(ImGuiIO& io, float ui_size, float pixels_per_point) {
  FontLoad load = load_fonts_from(io, DEJAVU_FONT_DIR, ui_size, pixels_per_point);
  if (!load.missing.empty()) {
    // Static, so the message appears once per process even when fonts are loaded again.
    static std::once_flag told;
    std::call_once(told, [&] {
      std::string names;
      for (const fs::path& m : load.missing) names += (names.empty() ? "" : ", ") + path_display(m);
      std::fprintf(stderr,
                   "palvex: font files missing or unreadable (%s); their texts use Dear ImGui's built-in font, "
                   "which lacks some characters. Install the fonts-dejavu-core package.\n",
                   names.c_str());
    });
  }
  return load.fonts;
}

}  // namespace palvex
