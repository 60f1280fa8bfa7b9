// The Materials window: the document's materials with their density and colour, a field to add
// one and a button to remove each. Its state lives between frames in `App.materials`: the name
// typed for a new material, the density texts being typed, and a colour being dragged, which
// the view shows at once and which becomes one command when the pointer is released.
#pragma once

#include "app/editor/ui_state.h"
#include "core/command.h"
#include "core/robot.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace palvex {

class App;

inline constexpr const char* MATERIALS_WINDOW = "Materials";
inline constexpr const char* MATERIALS_TABLE = "materials_table";
inline constexpr const char* DENSITY_HEADER = "density kg/m\xc2\xb3";  // density kg/m³
inline constexpr const char* NEW_MATERIAL_HINT = "new material";
inline constexpr float DENSITY_FIELD_WIDTH = 72.0f;
inline constexpr float NEW_MATERIAL_FIELD_WIDTH = 120.0f;
inline constexpr float MATERIALS_WINDOW_OFFSET = 16.0f;  // from the view's top-left corner
inline constexpr double NEW_MATERIAL_DENSITY = 1000.0;
inline constexpr Rgba NEW_MATERIAL_COLOR{0.6f, 0.6f, 0.6f, 1.0f};

// A density as its field shows it: the shortest text that reads back to it, no exponent.
std::string density_text(double density);

// The command a finished density edit makes: `text` trimmed and read as a number that differs
// from the stored density (NaN always differs; validation refuses it later); none for text that
// is no number or for the same value.
std::optional<Command> density_command(const std::string& name, const Material& material, std::string_view text);

// "Add": the trimmed name with density 1000 and light grey, and `new_name` emptied; none (and
// `new_name` kept) when only white space was typed.
std::optional<Command> add_material_command(std::string& new_name);

// The commit of a finished colour drag: SetMaterial with the density kept, when the document
// has the material and its colour differs in some component.
std::optional<Command> color_commit_command(const Robot& robot, const std::pair<std::string, Rgba>& edit);

// The "Materials" window, drawn while the materials window is open; fills `material_commands`.
void materials_window(App& app, std::vector<Command>& material_commands);
// After the Materials window: the colour commit, then the queued commands, then the live
// colour preview.
void apply_materials_window(App& app, std::vector<Command>& material_commands);

}  // namespace palvex
