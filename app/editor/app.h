// The one application object of the window: the open document with its history and path, the
// mesh cache, the map from link geometry to viewport instances, the viewport pose, the renderer,
// the selection and tool, the state of the panels and modals, the status line and the two
// stored settings. The shell owns it from the app creator until the window closes and calls
// `App::update` once per frame and `App::save` every 30 seconds and on close.
//
// The operations are spread over modules by concern: in this folder `document` (commands, undo,
// install, selection), `mesh_cache`, `scene_rebuild`, `file_flows` (open, save, the pending
// action) and `export_operations`; `frame/update` (the frame and the stored settings),
// `panels/status_bar` (title and status texts), the view's tools in `view/`, and
// `frame/snapshot`.
#pragma once

#include "app/editor/dialogs.h"
#include "app/editor/mesh_cache.h"
#include "app/editor/ui_state.h"
#include "app/widgets/fonts.h"
#include "app/widgets/gizmo_widget.h"
#include "app/widgets/keys.h"
#include "app/widgets/layout.h"
#include "base/result.h"
#include "core/command.h"
#include "core/fk.h"
#include "core/history.h"
#include "core/robot.h"
#include "mesh/feature.h"
#include "viewport/viewport.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace palvex {

// What is selected in the tree, the view or the panels.
struct Selection {
  enum class Kind : uint32_t { None = 0, Link = 1, Joint = 2 };
  Kind kind = Kind::None;
  uint32_t id = 0;
  static Selection none() { return {}; }
  static Selection link(LinkId l) { return {Kind::Link, l.value}; }
  static Selection joint(JointId j) { return {Kind::Joint, j.value}; }
  bool operator==(const Selection&) const = default;
};

// The viewport tool, in the order of the tool strip.
enum class Tool { Select, Move, Rotate, PlaceJoint, Align };

// New, Open or Quit waiting behind the unsaved-changes prompt.
struct PendingAction {
  struct New {
    bool operator==(const New&) const = default;
  };
  struct Open {
    // None: show the open dialog; else open exactly these paths.
    std::optional<std::vector<std::filesystem::path>> paths;
    bool operator==(const Open&) const = default;
  };
  struct Quit {
    bool operator==(const Quit&) const = default;
  };
  std::variant<New, Open, Quit> v;
  bool operator==(const PendingAction&) const = default;
  // "starting a new document", "opening another document" or "quitting".
  std::string reason() const;
};

// One collision shape drawn in the collision view, with what its mesh was made from.
struct CollisionShape {
  struct Primitive {
    palvex::Primitive primitive;
    bool operator==(const Primitive&) const = default;
  };
  struct Hull {
    MeshId mesh;
    Pose pose;
    bool operator==(const Hull&) const = default;
  };
  struct Mesh {
    MeshId mesh;
    Pose pose;
    bool operator==(const Mesh&) const = default;
  };
  std::variant<Primitive, Hull, Mesh> v;
};
struct CollisionInstance {
  CollisionShape shape;
  uint32_t instance = 0;
};

// The window's one frame of input and its commands back to the shell.
struct FrameContext {
  // Input.
  bool close_requested = false;
  std::vector<std::filesystem::path> dropped_files;
  bool files_hovering = false;  // files dragged over the window, where the platform tells
  std::vector<viewport::WheelEvent> wheel;
  viewport::PaintCallbacks* paint = nullptr;
  // Commands.
  bool cancel_close = false;
  bool close = false;
  std::optional<std::string> set_title;
  // The frame changed what it had already laid out: the next one should follow without input.
  bool redraw = false;
};

// The shell's key-value storage of settings between runs.
class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  virtual std::optional<std::string> get(const std::string& key) const = 0;
  virtual void set(const std::string& key, const std::string& value) = 0;
};

struct DebugSnapshot;  // app/frame/snapshot.h

class App {
 public:
  // Builds the application on the shell's GPU device: the viewport renderer, the stored settings
  // (defaults without a store) and a new document.
  App(gpu::Device& device, const SettingsStore* settings, std::chrono::steady_clock::time_point launch,
      std::shared_ptr<DialogProvider> dialogs);

  // ---- fields that own memory ----
  Robot robot;
  History history;
  std::optional<std::filesystem::path> path;
  // The URDF file the open document was imported from (absolute), until another document is
  // installed: an export from the window never replaces it. Not kept in the document file.
  std::optional<std::filesystem::path> imported_from;
  MeshCache mesh_cache;
  std::map<std::pair<LinkId, GeomId>, uint32_t> visual_instances;
  std::map<std::pair<LinkId, uint64_t>, CollisionInstance> collision_instances;
  JointValues joint_values;
  GizmoState gizmo;
  std::optional<std::pair<LinkId, std::string>> renaming;
  std::unordered_map<std::string, std::string> edit_texts;
  MaterialsWindow materials;
  std::optional<PendingAction> pending;
  ExportDialog export_dialog;
  std::optional<std::string> last_title;
  viewport::Viewport viewport;
  GlyphCache glyph_cache;
  std::optional<std::string> status;

  // ---- plain fields ----
  Selection selection;
  Tool tool = Tool::Select;
  std::optional<GizmoDrag> gizmo_drag;
  bool gizmo_captured = false;
  std::optional<std::pair<LinkId, Pose>> link_preview;
  std::optional<FeatureCacheEntry> feature_cache;
  std::optional<Snap> snap;
  std::optional<Snap> align_from;
  std::optional<JointId> hovered_glyph;
  std::optional<JointId> pointer_glyph;
  std::optional<JointId> panel_hovered_joint;
  bool rename_focus = false;
  std::optional<viewport::Rect> tool_strip_rect;
  SidePanelFit side_panels;
  std::optional<std::pair<uint32_t, uint32_t>> seen_viewport_selection;
  uint32_t next_instance_id = 0;
  std::chrono::steady_clock::time_point launch;
  std::optional<std::chrono::steady_clock::time_point> last_frame;
  std::optional<float> frame_dt;
  std::optional<double> first_frame_ms;
  double import_scale = 0.001;
  bool show_collision = false;
  bool joints_window_open = false;
  bool quit_requested = false;
  bool show_frame_time = true;
  bool timing = false;
  // Counts the changes of the document (commands, undo, redo, a newly installed document), so
  // that the export window can tell that its preview was resolved from an older document.
  uint64_t document_revision = 0;
  // Whether the view itself is under the pointer this frame (no window or modal over it, not the
  // tool strip), set first thing by the viewport panel: glyph hover, tool clicks, the gizmo and
  // the snap act only while it holds.
  bool view_hovered = false;

  // Native dialogs (a test answers them itself) and the shell's fonts.
  std::shared_ptr<DialogProvider> dialogs;
  Fonts fonts;
  // The frame's key presses that shortcuts and modals have taken.
  KeyPresses keys;

  // ---- the frame and stored settings (update, settings) ----
  void update(FrameContext& frame);
  void save(SettingsStore& store) const;

  // ---- document controller (document) ----
  CommandResult apply_command(Command command);
  void after_document_change();
  void undo();
  void redo();
  void install_document(Robot robot, std::optional<std::filesystem::path> path);
  void set_selection(Selection selection);
  void delete_selection();
  Result<LinkId, CommandError> add_link(Link link, LinkId parent);
  void set_joint_value(JointId joint, double value);
  std::string document_display_name() const;
  std::optional<LinkId> instance_link(uint32_t instance) const;
  std::optional<GeomId> instance_geom(uint32_t instance) const;
  bool is_dirty() const { return !history.is_clean(); }

  // ---- mesh cache and scene (mesh_cache, scene_rebuild) ----
  MeshCacheEntry* mesh_cache_entry(MeshId mesh);
  void rebuild_scene();

  // ---- file flows (file_flows) ----
  void open_paths(const std::vector<std::filesystem::path>& paths);
  Result<Unit, std::string> open_path(const std::filesystem::path& path);
  Result<GeomId, std::string> add_mesh_to_link(LinkId link, const std::filesystem::path& path);
  void request_action(PendingAction action);
  void handle_dropped_files(std::vector<std::filesystem::path> paths);
  void run_pending_action(PendingAction action);
  void prompt_save();
  void prompt_discard();
  void prompt_cancel();
  bool save_document();
  bool save_document_as();
  bool write_document_to(const std::filesystem::path& path);

  // ---- title and status bar (status_bar) ----
  std::string window_title() const;
  std::string pick_label(uint32_t instance, uint32_t triangle) const;

  // ---- export window's operations (export_operations) ----
  void open_export_window();
  void refresh_export_preview();
  bool export_files();

  // ---- viewport tools (viewport_panel, glyphs, gizmo, snapping, align) ----
  void set_tool(Tool tool);
  std::vector<JointGlyph> joint_glyphs() const;
  std::optional<Pose> gizmo_target_pose(const GizmoTarget& target) const;
  void end_gizmo_drag(std::optional<GizmoTarget> target);
  std::optional<CircleFeature> features_at_pick(MeshId mesh, uint32_t instance, uint32_t triangle);
  void place_joint(JointId joint, const Snap& snap);

  // ---- debug snapshot (snapshot) ----
  DebugSnapshot debug_snapshot() const;  // the record of plain values, defined in app/frame/snapshot.h
  std::string debug_snapshot_json() const;
};

// The import scale a stored text stands for: the number when it lies within 1e-12 of one of the
// unit scales 0.001, 0.01, 1 and 0.0254, else 0.001 (also for a missing or unreadable text).
double stored_import_scale(const std::optional<std::string>& text);

// base_2, base_3 ... : the first of base, base_2, base_3 ... that `taken` lacks.
std::string unique_name(const std::string& base, const std::set<std::string>& taken);
// The path's last plain name (empty and "." components passed over) as text, invalid UTF-8
// replaced by U+FFFD; none when the path ends in a root or "..", or has no name at all.
std::optional<std::string> plain_file_name(const std::filesystem::path& path);
// The name of the link made from an opened mesh file: the file stem with every character
// outside A-Z, a-z, 0-9, "_", "." and "-" made "_", "part" when empty, "_" put in front of a
// first character that is no letter or "_" ("2nd arm.obj" gives _2nd_arm).
std::string mesh_link_name(const std::filesystem::path& path);

}  // namespace palvex
