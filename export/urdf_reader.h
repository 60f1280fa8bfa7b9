// The URDF reader: URDF text into plain records (robot, links and joints in file order,
// with URDF's defaults filled in for absent elements), or an error with a display text.
// It takes the text as UTF-8 whatever the XML declaration says, never expands entities
// beyond XML's five and character references, and ignores elements it does not know
// (gazebo, transmission, robot-level materials, calibration, ...).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/robot.h"
#include "base/result.h"

namespace palvex {

// A translation xyz (metres) and a rotation rpy (roll, pitch, yaw in radians about the fixed
// x, y and z axes); zero when the element is absent.
struct UrdfOrigin {
  Vec3 xyz{0.0, 0.0, 0.0};
  Vec3 rpy{0.0, 0.0, 0.0};
  bool operator==(const UrdfOrigin&) const = default;
};

struct UrdfGeometry {
  struct Box {
    Vec3 size{0.0, 0.0, 0.0};  // full edge lengths
    bool operator==(const Box&) const = default;
  };
  struct Cylinder {
    double radius = 0.0;
    double length = 0.0;
    bool operator==(const Cylinder&) const = default;
  };
  struct Capsule {
    double radius = 0.0;
    double length = 0.0;
    bool operator==(const Capsule&) const = default;
  };
  struct Sphere {
    double radius = 0.0;
    bool operator==(const Sphere&) const = default;
  };
  struct Mesh {
    std::string filename;        // as written in the file
    std::optional<Vec3> scale;   // absent when the file gives none
    bool operator==(const Mesh&) const = default;
  };
  std::variant<Box, Cylinder, Capsule, Sphere, Mesh> v = Box{};
  bool operator==(const UrdfGeometry&) const = default;
};

// An absent <mass> or <inertia> reads as zero.
struct UrdfInertial {
  UrdfOrigin origin;
  double mass = 0.0;  // NaN for an empty value
  double ixx = 0.0, ixy = 0.0, ixz = 0.0, iyy = 0.0, iyz = 0.0, izz = 0.0;
  std::optional<std::string> mass_value;  // the <mass> value as written, when given
  bool operator==(const UrdfInertial&) const = default;
};

// A visual's inline material; a colour given by name only (a robot-level material) is absent.
struct UrdfMaterial {
  std::string name;
  std::optional<std::array<double, 4>> rgba;
  bool operator==(const UrdfMaterial&) const = default;
};

struct UrdfVisual {
  std::string name;
  UrdfOrigin origin;
  UrdfGeometry geometry;
  std::optional<UrdfMaterial> material;
  bool operator==(const UrdfVisual&) const = default;
};

struct UrdfCollision {
  std::string name;
  UrdfOrigin origin;
  UrdfGeometry geometry;
  bool operator==(const UrdfCollision&) const = default;
};

struct UrdfLink {
  std::string name;
  std::optional<UrdfInertial> inertial;  // absent without an <inertial> element
  std::vector<UrdfVisual> visuals;       // file order
  std::vector<UrdfCollision> collisions;  // file order
  bool operator==(const UrdfLink&) const = default;
};

enum class UrdfJointType : uint8_t {
  Revolute,
  Continuous,
  Prismatic,
  Fixed,
  Floating,
  Planar,
  Spherical
};

// Absent attributes read as 0.
struct UrdfLimit {
  double lower = 0.0;
  double upper = 0.0;
  double effort = 0.0;
  double velocity = 0.0;
  bool operator==(const UrdfLimit&) const = default;
};

struct UrdfDynamics {
  double damping = 0.0;
  double friction = 0.0;
  bool operator==(const UrdfDynamics&) const = default;
};

struct UrdfMimic {
  std::string joint;  // the mimicked joint's name
  double multiplier = 1.0;
  double offset = 0.0;
  bool operator==(const UrdfMimic&) const = default;
};

struct UrdfSafetyController {
  double soft_lower_limit = 0.0;
  double soft_upper_limit = 0.0;
  double k_position = 0.0;
  double k_velocity = 0.0;
  bool operator==(const UrdfSafetyController&) const = default;
};

struct UrdfJoint {
  std::string name;
  UrdfJointType type = UrdfJointType::Fixed;
  UrdfOrigin origin;
  std::string parent;  // link names
  std::string child;
  Vec3 axis{1.0, 0.0, 0.0};        // as written; (1, 0, 0) without an <axis> element
  std::optional<UrdfLimit> limit;  // absent without a <limit> element, whatever the type
  std::optional<UrdfDynamics> dynamics;
  std::optional<UrdfMimic> mimic;
  std::optional<UrdfSafetyController> safety_controller;
  bool operator==(const UrdfJoint&) const = default;
};

struct UrdfRobot {
  std::string name;  // empty when the file gives none
  std::vector<UrdfLink> links;    // file order
  std::vector<UrdfJoint> joints;  // file order
  bool operator==(const UrdfRobot&) const = default;
};

// Why a text is not a URDF robot; the text is shown after the file's path.
struct UrdfParseError {
  std::string message;
  bool operator==(const UrdfParseError&) const = default;
  std::string to_string() const { return message; }
};

// The text of a file that is not valid UTF-8, as the input layer words it elsewhere too.
inline constexpr const char* NOT_UTF8_TEXT = "stream did not contain valid UTF-8";

// Reads a URDF text. Refuses text that is not UTF-8 (NOT_UTF8_TEXT), malformed XML (the
// parser's description with its line and column), a top element other than <robot>, missing
// required attributes and elements, unknown joint types and geometry, and numbers that do not
// read. A vector counts the numbers among its blank-separated words: "Wrong vector element
// count, expected 3 found {} for [{}]" when that count is wrong (so "1 2 x" found 2), and a
// word that is not a number beside the right count of numbers is refused by itself.
Result<UrdfRobot, UrdfParseError> parse_urdf(std::string_view text);
// The same for a text handed over, which is released as soon as the XML library holds its own
// copy: a large file's records are then made in the memory its text took.
Result<UrdfRobot, UrdfParseError> parse_urdf_owned(std::string text);

}  // namespace palvex
