// The "Joints" window: one slider per movable joint that poses the robot shown in the view.
// Joint values are no part of the document; the window only queues value changes and the
// "Reset all" request, which the update carries out after it.
#pragma once

#include "app/widgets/layout.h"
#include "core/robot.h"

#include <optional>
#include <string>
#include <vector>
#include <utility>

namespace palvex {

class App;

inline constexpr const char* JOINTS_WINDOW = "Joints";
inline constexpr const char* JOINT_SLIDERS_TABLE = "joint_sliders";
inline constexpr const char* NO_MOVABLE_JOINTS = "no movable joints";
inline constexpr const char* RESET_ALL_LABEL = "Reset all";
inline constexpr float JOINTS_WINDOW_WIDTH = 300.0f;
// Offsets of the window's first place from the view's top-right corner.
inline constexpr float JOINTS_WINDOW_FROM_RIGHT = 336.0f;
inline constexpr float JOINTS_WINDOW_FROM_TOP = 16.0f;
// The fewest rows the window keeps room for when it has to be moved up or shortened.
inline constexpr int JOINTS_WINDOW_MIN_ROWS = 3;

// One movable joint as the window shows it.
struct JointRow {
  std::string name;
  JointId id;
  JointKind kind = JointKind::Fixed;
  std::optional<Limits> limits;
};

// The joints whose kind is not Fixed, by ascending id.
std::vector<JointRow> joint_rows(const Robot& robot);

// A slider's range and unit in shown units (degrees or metres), with the factor from the stored
// value (radians or metres) to the shown one.
struct JointSlider {
  double min = 0, max = 0;
  const char* suffix = "";
  double to_shown = 1.0;
  double to_stored = 1.0;
  bool operator==(const JointSlider&) const = default;
};
JointSlider joint_slider(JointKind kind, const std::optional<Limits>& limits);

// The slider's text for a shown value: decimals by the range's size (about three significant
// digits of the range), then the suffix; locale-free.
std::string joint_slider_text(const JointSlider& slider, double shown);

// The "Joints" window, drawn while `App.joints_window_open`; fills the two requests. It stays
// within the height of `room` (the main window between the menu bar and the status bar), moved
// up and shortened when it would reach past its bottom; its rows scroll above "Reset all",
// which stays in view. It opens as tall as its rows need, as far as the room allows.
void joints_window(App& app, const ScreenBox& room, std::vector<std::pair<JointId, double>>& joint_value_changes,
                   bool& reset_joints_request);

}  // namespace palvex
