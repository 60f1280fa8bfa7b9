/*
 * Each style is pushed on Dear ImGui's stack, the text drawn, and the style popped, so later
 * widgets keep theirs.
 */
#include "app/widgets/style.h"

namespace palvex {

namespace {

// Passing the end lets the view lack a terminating NUL; a '%' is drawn literally.
void text(std::string_view s) { ImGui::TextUnformatted(s.data(), s.data() + s.size()); }

}  // namespace

void text_strong(const Fonts& fonts, std::string_view s) {
  // A null font stands for Dear ImGui's default one.
  ImGui::PushFont(fonts.strong);
  text(s);
  ImGui::PopFont();
}

void text_weak(std::string_view s) {
  // Read from the current style at each call, so it follows a theme change.
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  text(s);
  ImGui::PopStyleColor();
}

void text_warning(std::string_view s) {
  ImGui::PushStyleColor(ImGuiCol_Text, WARNING_COLOR);
  text(s);
  ImGui::PopStyleColor();
}

void heading(const Fonts& fonts, std::string_view s) {
  text_strong(fonts, s);
  ImGui::Spacing();
}

}  // namespace palvex
