// Committed fields: single-line text fields that report a value only when they lose keyboard
// focus with a text that differs from the one shown, so a half-typed number never reaches the
// document and each finished edit is one command. Numbers show rounded to six decimals, never
// in exponent form; rotations show as roll, pitch and yaw in degrees.
#pragma once

#include "core/robot.h"

#include <array>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace palvex {

using EditTexts = std::unordered_map<std::string, std::string>;

// The widest six-decimal text of a number under ten in magnitude: no number field is narrower.
inline constexpr const char* NARROWEST_NUMBER_TEXT = "-0.000000";

// The labels of the three fields of a position (or axis, size) and of a rotation.
inline constexpr std::array<const char*, 3> POSITION_LABELS{"x", "y", "z"};
inline constexpr std::array<const char*, 3> ROTATION_LABELS{"roll", "pitch", "yaw"};

double rad_to_deg(double radians);
double deg_to_rad(double degrees);

// Starts a two-column grid (a table with the id): labels in a column as wide as the widest of
// `labels`, values in the rest. The width is fixed from the first frame on, so rows never wait
// for a measuring frame. When it returns true, end the grid with ImGui::EndTable.
bool begin_grid(const std::string& id, std::span<const char* const> labels);
bool begin_grid(const std::string& id, std::initializer_list<const char*> labels);
// The width of a row of that grid whose value is `value_width` points wide.
float grid_row_width(std::span<const char* const> labels, float value_width);

// The value rounded to six decimals (halves away from zero) as the shortest text that reads
// back to it, without exponent; negative zero as "0".
std::string number_text(double value);
// The text without the white space around it.
std::string_view trim_space(std::string_view text);
// Decimal text to a number: trimmed, a leading '+' taken; "inf" and "nan" read. A number beyond
// the doubles reads as what it rounds to: ±infinity above them, ±0 below ("1e-400" is 0).
std::optional<double> read_decimal(std::string_view text);
// A typed number: `read_decimal`, and none for text that does not read, inf or NaN.
std::optional<double> parse_number_text(std::string_view text);

// A text field with the widget id `id`; returns the text when an edit finishes this frame
// (focus lost without Escape) and differs from `current`.
std::optional<std::string> committed_text_edit(EditTexts& edit_texts, const std::string& id,
                                               const std::string& current, float width);
// The width of a number field showing `text` at the current font: the text, or
// NARROWEST_NUMBER_TEXT when that is wider, whole between the frame's paddings.
float number_field_width(std::string_view text);
// A number field as wide as `number_field_width` of its value's text; returns the parsed value
// when it changes the shown text.
std::optional<double> number_field(EditTexts& edit_texts, const std::string& id, double value);
// A text drawn as it is and recorded under itself in the item probe, so tests can find it.
void probed_text(std::string_view text);
// The same wrapped between words at the row's right end (a long read-out, a message).
void probed_wrapped_text(std::string_view text);
// A hint: weak text wrapped at the row's right end, recorded in the item probe.
void probed_hint(std::string_view text);
// Starts a row of a grid or table with its label in the first column (nothing drawn for an
// empty label) and moves to the next column, which the caller fills.
void grid_label(const char* label);
// One grid row: the label, then the number field.
std::optional<double> labelled_number_field(EditTexts& edit_texts, const std::string& id, const char* label,
                                            double value);
// Three labelled number fields side by side, each field with its label going onto a further
// line when the row's line is full; the three values with the committed one replaced.
std::optional<std::array<double, 3>> vec3_fields_row(const std::array<const char*, 3>& labels,
                                                     const std::array<double, 3>& values, EditTexts& edit_texts,
                                                     const std::string& row_id);
// The width of vec3_fields_row on one line while its numbers are no wider than
// NARROWEST_NUMBER_TEXT.
float vec3_row_width(const std::array<const char*, 3>& labels);

// The rows "position" and "rotation °" of a pose; the new pose when one field committed.
std::optional<Pose> pose_editor(EditTexts& edit_texts, const std::string& id, const Pose& pose);
// The width of the wider of the pose editor's two rows, as vec3_row_width.
float pose_editor_width();

}  // namespace palvex
