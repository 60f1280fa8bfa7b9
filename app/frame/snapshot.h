// The debug-state snapshot: what the application shows at this moment (camera, document,
// panels, viewport instances, picks, gizmo, joint glyphs, snap, status line, view rectangle
// and frame timing) as plain values, and its pretty JSON text for the Debug menu.
//
// Collecting and writing are separate steps. `App::debug_snapshot` fills a `DebugSnapshot`
// whose members carry the JSON key names, with every real number already rounded to six
// decimals (`snapshot_round`), so two snapshots of the same state compare equal as records and
// as texts. `write_snapshot_json` writes the record; `App::debug_snapshot_json` gives its text,
// or {"error": "…"} with the message as a JSON string when the record cannot be written.
#pragma once

#include "app/editor/dialogs.h"
#include "app/editor/ui_state.h"
#include "app/view/glyphs.h"
#include "base/result.h"
#include "core/ids.h"
#include "core/robot.h"
#include "mesh/feature.h"
#include "viewport/camera.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace palvex {

class App;
struct Selection;
enum class Tool;

using SnapshotVec3 = std::array<double, 3>;
using SnapshotVec4 = std::array<double, 4>;
// Four columns of four, in the order the matrix is stored.
using SnapshotMat4 = std::array<double, 16>;
// A point in window points, x then y; none when it does not project.
using SnapshotScreen = std::optional<std::array<double, 2>>;

struct SnapshotPick {
  uint32_t instance = 0;
  uint32_t triangle = 0;
  bool operator==(const SnapshotPick&) const = default;
};

struct SnapshotCamera {
  SnapshotVec3 eye{}, target{}, up{};
  double distance = 0, yaw_deg = 0, pitch_deg = 0, fov_y_deg = 0, near = 0, far = 0;
  std::string projection;  // "Perspective" or "Orthographic"
  bool animating = false;
  std::optional<double> aspect;  // none without a view rectangle of positive height
  SnapshotMat4 view{};
  std::optional<SnapshotMat4> proj;  // none exactly when aspect is none
  bool operator==(const SnapshotCamera&) const = default;
};

struct SnapshotLink {
  std::string id, name;
  std::optional<std::string> parent_joint;
  uint64_t geoms = 0;  // visual geoms
  std::optional<std::string> material;
  bool operator==(const SnapshotLink&) const = default;
};

struct SnapshotJoint {
  std::string id, name, kind, parent, child;
  double q = 0;
  bool operator==(const SnapshotJoint&) const = default;
};

struct SnapshotDocument {
  std::optional<std::string> file;
  std::string name;
  bool dirty = false;
  double import_scale = 0;
  std::vector<SnapshotLink> links;    // ascending id
  std::vector<SnapshotJoint> joints;  // ascending id
  std::optional<std::string> selection;  // "link l1", "joint j2"
  bool operator==(const SnapshotDocument&) const = default;
};

struct SnapshotUi {
  std::string tool;
  std::optional<std::pair<std::string, std::string>> renaming;  // link id text, edited text
  std::vector<std::string> windows;  // "joints", "materials"
  std::optional<std::string> modal;  // "export" or "unsaved_changes"
  std::string title;
  bool collision_view = false;
  bool operator==(const SnapshotUi&) const = default;
};

struct SnapshotInstance {
  uint64_t id = 0;
  std::optional<std::string> link, geom;
  bool visible = false;
  uint64_t triangles = 0;
  std::optional<std::pair<SnapshotVec3, SnapshotVec3>> bounds;  // mesh-local min, max
  SnapshotVec3 position{};
  SnapshotVec4 color{};
  bool collision = false;
  bool operator==(const SnapshotInstance&) const = default;
};

struct SnapshotSelection {
  std::optional<SnapshotPick> hovered, selected;
  bool operator==(const SnapshotSelection&) const = default;
};

struct SnapshotGizmo {
  std::string target;  // "link l1", "joint j2"
  std::string mode;    // "translate" or "rotate"
  SnapshotVec3 origin{};
  SnapshotScreen screen;
  bool dragging = false, captured = false;
  bool operator==(const SnapshotGizmo&) const = default;
};

struct SnapshotGlyph {
  std::string joint, name, kind;
  SnapshotVec3 origin{}, axis{};
  double size = 0, q = 0;
  SnapshotScreen screen;
  bool active = false, hovered = false;
  bool operator==(const SnapshotGlyph&) const = default;
};

struct SnapshotSnap {
  std::string kind;
  SnapshotVec3 point{}, normal{}, axis{}, hit{};
  std::string link;
  std::optional<double> radius_mm;
  std::optional<uint64_t> segments;
  std::optional<double> residual_mm;
  std::string readout;
  SnapshotScreen screen;
  bool operator==(const SnapshotSnap&) const = default;
};

struct SnapshotTiming {
  std::optional<double> first_frame_ms, frame_dt;
  bool operator==(const SnapshotTiming&) const = default;
};

// The members in the order of the JSON text.
struct DebugSnapshot {
  SnapshotCamera camera;
  SnapshotDocument document;
  SnapshotUi ui;
  std::vector<SnapshotInstance> instances;  // scene order
  SnapshotSelection selection;
  std::optional<SnapshotGizmo> gizmo;
  std::vector<SnapshotGlyph> glyphs;
  std::optional<SnapshotSnap> snap;
  std::optional<std::string> status;
  std::optional<SnapshotVec4> viewport_rect;  // min x, min y, max x, max y
  std::optional<SnapshotTiming> timing;       // the key is left out when none
  bool operator==(const DebugSnapshot&) const = default;
};

// x to six decimals: scaled by 1e6, rounded half away from zero, scaled back; zero of either
// sign becomes +0. NaN and infinities pass through (and are written null).
double snapshot_round(double x);
SnapshotMat4 round_mat4(const viewport::Mat4f& m);

// The camera entry for the view rectangle of the last frame (none before the first).
SnapshotCamera snapshot_camera(const viewport::OrbitCamera& camera, const std::optional<viewport::Rect>& rect);

// Where the view draws a world point, rounded; none without a rectangle or off the depth range.
SnapshotScreen snapshot_screen(const viewport::OrbitCamera& camera, const std::optional<viewport::Rect>& rect,
                               const Vec3& world);

// ---- the three entries of the viewport tools ----

// The glyph entry: the name from the document (empty when the joint is gone); active when its
// joint is the hovered glyph's, or with no hovered glyph when it is the selected joint.
SnapshotGlyph snapshot_glyph(const JointGlyph& glyph, const Robot& robot, std::optional<JointId> hovered_glyph,
                             const Selection& selection, const viewport::OrbitCamera& camera,
                             const std::optional<viewport::Rect>& rect);

// The snap entry; its readout is the snap's `feature_label`.
SnapshotSnap snapshot_snap(const Snap& snap, const viewport::OrbitCamera& camera,
                           const std::optional<viewport::Rect>& rect);

// The gizmo entry: only with Move or Rotate, a selection the gizmo acts on (`gizmo_target_of`)
// and a target pose (`App::gizmo_target_pose` of that target).
std::optional<SnapshotGizmo> snapshot_gizmo(Tool tool, const Selection& selection, const Robot& robot,
                                            const std::optional<Pose>& target_pose, bool dragging, bool captured,
                                            const viewport::OrbitCamera& camera,
                                            const std::optional<viewport::Rect>& rect);

// ---- writing ----

// The pretty JSON text (two blanks of indent, no final line break); an error message when a
// text of the record is not valid UTF-8, which a JSON text cannot carry.
Result<std::string, std::string> write_snapshot_json(const DebugSnapshot& snapshot);
// {"error": "<message>"}, the message written as a JSON string.
std::string snapshot_error_json(const std::string& message);

// ---- the Debug menu's two actions ----

inline const FileFilter DEBUG_STATE_FILTER{"JSON", {"json"}};
inline constexpr const char* DEBUG_STATE_FILE_NAME = "debug-state.json";

// The longest snapshot text that goes on the clipboard, in bytes.
inline constexpr size_t CLIPBOARD_LIMIT_BYTES = size_t(4) << 20;
// The status line for a snapshot of `bytes` bytes that is not put on the clipboard.
std::string clipboard_too_large_text(size_t bytes);

// Puts the snapshot text on the clipboard and says so in the status line; a text over
// CLIPBOARD_LIMIT_BYTES is left off the clipboard and the status line says why.
void copy_debug_state(App& app);
// Asks for a file name and writes the snapshot text there in place (no temporary file), with
// the outcome in the status line; a cancelled dialog does nothing.
void save_debug_state(App& app);

}  // namespace palvex
