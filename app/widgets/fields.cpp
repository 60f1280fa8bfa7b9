// Committed text and number fields and the pose editor.
#include "app/widgets/fields.h"

#include "app/widgets/item_probe.h"
#include "app/widgets/keys.h"
#include "app/widgets/layout.h"
#include "app/widgets/style.h"
#include "base/number_text.h"
#include "base/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "imgui.h"
#include "imgui_stdlib.h"

namespace palvex {

namespace {

constexpr double DECIMALS_SCALE = 1000000.0;
// From 2^52 on every double is an integer: rounding to six decimals changes nothing, and
// value × 10^6 / 10^6 would only lose bits (or overflow).
constexpr double ALL_INTEGERS = 4503599627370496.0;

double round_six_decimals(double v) {
  if (!std::isfinite(v) || std::fabs(v) >= ALL_INTEGERS) return v;
  return std::round(v * DECIMALS_SCALE) / DECIMALS_SCALE;
}

// The blanks a typed text may carry around it: the C locale's white space.
constexpr std::string_view TYPED_BLANKS = " \t\n\r\f\v";

// A decimal text that from_chars read whole but found outside the doubles: what it rounds to,
// ±infinity when it is too large and ±0 when too small. Its size is told by the place of the
// first significant digit and the exponent.
double beyond_double_range(std::string_view text) {
  const bool negative = text.front() == '-';
  if (negative) text.remove_prefix(1);
  const size_t e = text.find_first_of("eE");
  const std::string_view mantissa = text.substr(0, e);
  // Decimal places of the first significant digit: 1 for "5", 3 for "500", 0 for "0.5",
  // -2 for "0.005".
  int64_t places = 0;
  bool fraction = false, significant = false;
  for (char c : mantissa) {
    if (c == '.') {
      fraction = true;
    } else if (!significant && c == '0') {
      if (fraction) --places;
    } else {
      significant = true;
      if (!fraction) ++places;
    }
  }
  int64_t exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view digits = text.substr(e + 1);
    const bool down = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
    constexpr int64_t FAR = int64_t(1) << 40;  // far beyond either end of the doubles
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), exponent);
    if (ec != std::errc() || exponent > FAR) exponent = FAR;
    if (down) exponent = -exponent;
  }
  const double magnitude = places + exponent > 0 ? HUGE_VAL : 0.0;
  return negative ? -magnitude : magnitude;
}

}  // namespace

double rad_to_deg(double radians) { return radians * DEGREES_PER_RADIAN; }
double deg_to_rad(double degrees) { return degrees * RADIANS_PER_DEGREE; }

std::string number_text(double value) {
  const double rounded = round_six_decimals(value);
  if (rounded == 0.0) return "0";  // also −0 and what rounds to it
  return plain_number(rounded);
}

std::string_view trim_space(std::string_view text) { return trim_blanks(text, TYPED_BLANKS); }

std::optional<double> read_decimal(std::string_view text) {
  text = trim_space(text);
  // from_chars takes no plus sign; a typed "+2" is still a number.
  if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  double value = 0.0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (end != text.data() + text.size()) return std::nullopt;
  if (ec == std::errc()) return value;
  if (ec != std::errc::result_out_of_range) return std::nullopt;
  return beyond_double_range(text);
}

std::optional<double> parse_number_text(std::string_view text) {
  const std::optional<double> value = read_decimal(text);
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

bool begin_grid(const std::string& id, std::span<const char* const> labels) {
  if (!ImGui::BeginTable(id.c_str(), 2, ImGuiTableFlags_SizingFixedFit)) return false;
  ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed, widest_text(labels));
  ImGui::TableSetupColumn("value", ImGuiTableColumnFlags_WidthStretch);
  return true;
}

bool begin_grid(const std::string& id, std::initializer_list<const char*> labels) {
  return begin_grid(id, std::span<const char* const>(labels.begin(), labels.size()));
}

float grid_row_width(std::span<const char* const> labels, float value_width) {
  // A table without borders keeps one cell padding on each side of the line between columns.
  return widest_text(labels) + 2.0f * ImGui::GetStyle().CellPadding.x + value_width;
}

std::optional<std::string> committed_text_edit(EditTexts& edit_texts, const std::string& id,
                                               const std::string& current, float width) {
  const auto entry = edit_texts.find(id);
  std::string shown = entry != edit_texts.end() ? entry->second : current;
  ImGui::SetNextItemWidth(width);
  const std::string label = "##" + id;
  const bool changed = ImGui::InputText(label.c_str(), &shown);
  probe_field(id, shown);
  if (changed) edit_texts[id] = shown;
  if (!ImGui::IsItemDeactivated()) return std::nullopt;

  std::string final_text = shown;
  if (const auto typed = edit_texts.find(id); typed != edit_texts.end()) {
    final_text = std::move(typed->second);
    edit_texts.erase(typed);
  }
  // Escape also takes the focus away: the typed text is dropped then.
  if (ImGui::IsKeyPressed(KEY_ESCAPE)) return std::nullopt;
  if (final_text == current) return std::nullopt;
  return final_text;
}

float number_field_width(std::string_view text) {
  const float text_width = ImGui::CalcTextSize(text.data(), text.data() + text.size()).x;
  const float narrowest = ImGui::CalcTextSize(NARROWEST_NUMBER_TEXT).x;
  return std::max(text_width, narrowest) + 2.0f * ImGui::GetStyle().FramePadding.x;
}

std::optional<double> number_field(EditTexts& edit_texts, const std::string& id, double value) {
  const std::string shown = number_text(value);
  // Sized by the value, not by what is being typed, so the field holds still under the caret.
  const auto committed = committed_text_edit(edit_texts, id, shown, number_field_width(shown));
  if (!committed) return std::nullopt;
  const auto parsed = parse_number_text(*committed);
  if (!parsed || number_text(*parsed) == shown) return std::nullopt;
  return parsed;
}

void probed_text(std::string_view text) {
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  probe_item(text);
}

void probed_wrapped_text(std::string_view text) {
  push_wrap_at_row_end();
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
  probe_item(text);
}

void probed_hint(std::string_view text) {
  push_wrap_at_row_end();
  text_weak(text);
  ImGui::PopTextWrapPos();
  probe_item(text);
}

void grid_label(const char* label) {
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  ImGui::AlignTextToFramePadding();
  if (*label) probed_text(label);
  ImGui::TableNextColumn();
}

std::optional<double> labelled_number_field(EditTexts& edit_texts, const std::string& id, const char* label,
                                            double value) {
  grid_label(label);
  return number_field(edit_texts, id, value);
}

std::optional<std::array<double, 3>> vec3_fields_row(const std::array<const char*, 3>& labels,
                                                     const std::array<double, 3>& values, EditTexts& edit_texts,
                                                     const std::string& row_id) {
  std::optional<std::array<double, 3>> result;
  FlowRow row;
  for (size_t i = 0; i < 3; ++i) {
    ImGui::PushID(static_cast<int>(i));
    // A label stays with its field.
    if (i > 0)
      row.next(ImGui::CalcTextSize(labels[i]).x + ImGui::GetStyle().ItemSpacing.x +
               number_field_width(number_text(values[i])));
    ImGui::AlignTextToFramePadding();
    probed_text(labels[i]);
    ImGui::SameLine();
    if (const auto v = number_field(edit_texts, row_id + "/" + std::to_string(i), values[i])) {
      result = values;
      (*result)[i] = *v;
    }
    ImGui::PopID();
  }
  return result;
}

float vec3_row_width(const std::array<const char*, 3>& labels) {
  float width = 0.0f;
  for (const char* label : labels) width += ImGui::CalcTextSize(label).x;
  // Each label is followed by its field, and each field but the last by the next label.
  return width + 3.0f * number_field_width("") + 5.0f * ImGui::GetStyle().ItemSpacing.x;
}

float pose_editor_width() {
  return std::max(vec3_row_width(POSITION_LABELS), vec3_row_width(ROTATION_LABELS));
}

std::optional<Pose> pose_editor(EditTexts& edit_texts, const std::string& id, const Pose& pose) {
  const std::array<double, 3> rpy = quat_to_rpy(pose.r);
  const std::array<double, 3> degrees{rad_to_deg(rpy[0]), rad_to_deg(rpy[1]), rad_to_deg(rpy[2])};

  ImGui::PushID(id.c_str());
  grid_label("position");
  ImGui::PushID("position");
  const auto position = vec3_fields_row(POSITION_LABELS, pose.t, edit_texts, id + "/position");
  ImGui::PopID();

  grid_label("rotation \xc2\xb0");
  ImGui::PushID("rotation");
  const auto rotation = vec3_fields_row(ROTATION_LABELS, degrees, edit_texts, id + "/rotation");
  ImGui::PopID();
  ImGui::PopID();

  if (position) return Pose{*position, rpy_to_quat(rpy)};
  if (rotation) {
    const std::array<double, 3> radians{deg_to_rad((*rotation)[0]), deg_to_rad((*rotation)[1]),
                                        deg_to_rad((*rotation)[2])};
    return Pose{pose.t, rpy_to_quat(radians)};
  }
  return std::nullopt;
}

}  // namespace palvex
