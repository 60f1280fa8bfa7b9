// The records of the window's tools and windows that App holds by value between frames: the
// export dialog's options and outcome, the Materials window's typing and colour drag, the
// gizmo's target and the drag in progress, the snapped feature with its circle cache, and the
// joint glyphs kept from the last frame. The
// panels and tools that draw and fill them declare their functions in their own headers.
#pragma once

#include "base/math.h"
#include "core/fk.h"
#include "core/ids.h"
#include "core/robot.h"
#include "export/model.h"
#include "mesh/feature.h"
#include "mesh/tri_mesh.h"
#include "viewport/overlay.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace palvex {

class App;

// Why the last Export wrote nothing although the model was ready (no directory, or a file the
// export reads where it would write), with the directory, the options and the document
// revision it was refused for: the refusal holds while those stay as they were.
struct ExportRefusal {
  std::string text;
  std::optional<std::filesystem::path> directory;
  ExportFormat format = ExportFormat::Both;
  MeshPathMode mesh_paths;
  std::string package_name;
  bool floating_base = false;
  uint64_t revision = 0;
};

// The export window's options for the next export, its directory, and the outcome of the last
// resolve: a model ready to write, or the problems that block it.
struct ExportDialog {
  std::string package_name;
  // The package name's problems, then the last resolve's. The name is checked on its own
  // (recheck_export_options) and its problems stand first, so that an edit of the name
  // replaces just those without a new resolve.
  std::vector<std::string> problems;
  size_t package_problems = 0;  // how many of `problems`, at the front, are the name's
  std::optional<std::filesystem::path> directory;
  std::optional<ResolvedModel> preview;
  MeshPathMode mesh_paths;
  bool floating_base = false;
  ExportFormat format = ExportFormat::Both;
  bool open = false;
  bool stale = false;
  // The document revision (App::document_revision) the outcome was resolved from: a preview of
  // an older document is out of date however the options stand.
  uint64_t revision = 0;
  // The format and floating base the outcome was resolved for: the MJCF-only checks and the
  // floating base follow them, so an outcome resolved for other ones is out of date too.
  ExportFormat resolved_format = ExportFormat::Both;
  bool resolved_floating_base = false;
  // The last Export's refusal, if it was refused; shown while it holds (export_refusal).
  std::optional<ExportRefusal> refusal;
};

// The Materials window between frames: the name typed for a new material, the density texts
// being typed, and a colour being dragged.
struct MaterialsWindow {
  std::string new_name;
  // The density text being typed for a material, by name, from the first keystroke until the
  // field loses the keyboard focus.
  std::unordered_map<std::string, std::string> density_texts;
  // A colour being dragged in the table: the material's name and the edited colour.
  std::optional<std::pair<std::string, Rgba>> pending_color;
  bool open = false;
};

// What the gizmo acts on: a link or a joint.
struct GizmoTarget {
  enum class Kind : uint8_t { Link, Joint };
  Kind kind = Kind::Link;
  uint32_t id = 0;
  static GizmoTarget link(LinkId l) { return {Kind::Link, l.value}; }
  static GizmoTarget joint(JointId j) { return {Kind::Joint, j.value}; }
  std::optional<LinkId> as_link() const { return kind == Kind::Link ? std::optional(LinkId(id)) : std::nullopt; }
  std::optional<JointId> as_joint() const {
    return kind == Kind::Joint ? std::optional(JointId(id)) : std::nullopt;
  }
  bool operator==(const GizmoTarget&) const = default;
};

// A drag in progress: its target and the live world pose the pointer has dragged it to.
struct GizmoDrag {
  GizmoTarget target;
  Pose pose;
};

// The order is also the tie-break order at equal screen distances.
enum class FeatureKind : uint8_t { Vertex = 0, BoxCorner = 1, BoxFace = 2, Circle = 3, Point = 4 };

// A snapped feature, in world coordinates.
struct Snap {
  std::optional<CircleFeature> circle;  // present only for kind Circle
  Vec3 point{0.0, 0.0, 0.0};            // the vertex, box point, circle centre or surface point
  Vec3 normal{0.0, 0.0, 0.0};           // unit normal of the picked triangle, zero when it has none
  Vec3 hit{0.0, 0.0, 0.0};              // where the pointer ray meets the picked triangle
  LinkId link;
  uint32_t instance = 0;  // viewport instance id of the pick
  uint32_t triangle = 0;  // triangle of the pick, from 0
  FeatureKind kind = FeatureKind::Point;
};

// The circle analysis of one picked triangle, in the mesh's own coordinates; a triangle without
// a circle is cached as well.
struct FeatureCacheEntry {
  uint32_t instance = 0;
  uint32_t triangle = 0;
  std::optional<CircleFeature> circle;
};

// One joint's glyph in the view (app/view/glyphs.h draws and hits it).
struct JointGlyph {
  std::optional<std::pair<double, double>> limits;  // lower and upper, when the joint has limits
  Pose frame;                                       // world pose of the joint frame
  Vec3 axis{0.0, 0.0, 0.0};                         // world axis, unit length
  double size = 1.0;                                // scale of the glyph in metres
  double value = 0.0;                               // the joint's value (radians or metres)
  JointId joint;
  JointKind kind = JointKind::Fixed;
};

// The glyphs of App::joint_glyphs, kept from one frame to the next and made again only when
// something they are made of differs from the last time: the root link and every joint's id,
// kind, links, origin, axis and limits (the poses and the marks), the joint values, the selection
// (a selected fixed joint has a glyph), the map from link geometry to view instances, and every
// view instance's id, visibility, box and placement (the glyph sizes). Numbers compare by their
// bits, so that equal inputs are exactly the inputs of the kept glyphs.
class GlyphCache {
 public:
  const std::vector<JointGlyph>& glyphs(const App& app);
  // The overlays of the glyphs the last `glyphs` call gave, in glyph order, `highlighted` drawn
  // highlighted: kept as well while neither those glyphs nor the highlighted one change.
  const std::vector<viewport::Overlay>& overlays(std::optional<JointId> highlighted);
  // Names the making of the overlays, unique in the process and never 0: the same number, the same
  // overlays.
  uint64_t overlays_made() const { return overlays_made_; }

 private:
  struct JointInputs {
    JointId id;
    JointKind kind = JointKind::Fixed;
    LinkId parent, child;
    std::array<double, 10> placement{};  // origin translation, origin rotation, axis
    std::optional<std::array<double, 2>> limits;
  };
  struct Instance {
    uint32_t id = 0;
    bool visible = false;
    std::optional<Aabb> bounds;
    Mat4 model{};
  };
  bool current(const App& app) const;
  void remember(const App& app);

  bool made_ = false;
  LinkId root_;
  std::vector<JointInputs> joints_;
  std::pair<uint32_t, uint32_t> selection_{};  // kind, id
  std::vector<std::pair<JointId, double>> joint_values_;
  std::vector<std::pair<std::pair<LinkId, GeomId>, uint32_t>> visual_instances_;
  std::vector<Instance> instances_;
  std::vector<JointGlyph> glyphs_;
  // The highlighted glyph the overlays were made for; none before they are made for glyphs_.
  std::optional<std::optional<JointId>> overlays_highlight_;
  std::vector<viewport::Overlay> overlays_;
  uint64_t overlays_made_ = 0;
};

}  // namespace palvex
