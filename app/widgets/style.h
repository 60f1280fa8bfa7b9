// The text styles of the panels: strong (bold) for titles and names, weak (dimmed) for hints,
// warning for errors, and the heading that opens a modal.
#pragma once

#include "app/widgets/fonts.h"

#include <string_view>

#include "imgui.h"

namespace palvex {

// An orange-red that reads on both the dark and the light theme.
inline const ImVec4 WARNING_COLOR{0.96f, 0.36f, 0.16f, 1.0f};

void text_strong(const Fonts& fonts, std::string_view text);
void text_weak(std::string_view text);
void text_warning(std::string_view text);
// The strong font with a little space below.
void heading(const Fonts& fonts, std::string_view text);

}  // namespace palvex
