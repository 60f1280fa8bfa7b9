// Documents, URDF files and meshes into the window and documents back to disk, and New, Open
// and Quit held back behind the unsaved-changes prompt. Every outcome lands on the status line.
#include "app/editor/app.h"

#include "base/file_bytes.h"
#include "base/path.h"
#include "base/text.h"
#include "core/file.h"
#include "core/fs.h"
#include "core/validate.h"
#include "export/urdf_in.h"
#include "mesh/mesh_file.h"
#include "mesh/topology.h"

#include <string_view>
#include <system_error>
#include <utility>

namespace palvex {

namespace {

constexpr const char* DOCUMENT_EXTENSION = "palvex";

std::string extension_of(const std::filesystem::path& path) { return lowercase_extension(path).value_or(""); }

// A mesh file as read for a new asset: its decoded mesh, its absolute normalised path and the
// hash of its bytes. Nothing of the document is touched yet.
struct MeshFile {
  TriMesh mesh;
  std::filesystem::path path;
  uint64_t content_hash = 0;
};

Result<MeshFile, std::string> read_mesh_file(const std::filesystem::path& path) {
  auto absolute = absolute_path(path);
  if (!absolute.ok()) return err(path_display(path) + ": " + absolute.error().to_string());
  std::filesystem::path normal = normalize_path(*absolute);
  auto mesh = load_mesh_file(normal);
  if (!mesh.ok()) return err(mesh.error().to_string());
  auto hash = fnv1a64_file(normal);
  if (!hash.ok()) return err(path_display(normal) + ": " + hash.error().to_string());
  return MeshFile{std::move(mesh).value(), std::move(normal), *hash};
}

// Takes `count` ids from the document's counter, or none with the counter as it was, so that a
// flow that needs several ids either gets them all or changes nothing.
std::optional<std::vector<uint32_t>> reserve_ids(Robot& robot, size_t count) {
  const uint32_t counter = robot.next_id;
  std::vector<uint32_t> ids;
  for (size_t i = 0; i < count; ++i) {
    const std::optional<uint32_t> id = robot.alloc_id();
    if (!id) {
      robot.next_id = counter;
      return std::nullopt;
    }
    ids.push_back(*id);
  }
  return ids;
}

// The new asset goes into the document outside the history (saving drops it again when no geom
// uses it) and its decoded mesh into the cache.
void insert_mesh_asset(App& app, MeshId id, MeshFile file) {
  MeshAsset asset{file.path, file.content_hash, app.import_scale, std::nullopt};
  MeshCacheEntry entry(std::move(file.mesh), asset);
  app.robot.assets.insert_or_assign(id, std::move(asset));
  (void)mesh_cache_insert(app.mesh_cache, id, std::move(entry));
}

// "{n} (+{m} more warnings)" for several warnings, the one warning alone, none for none.
template <typename Warning>
std::optional<std::string> warnings_text(const std::vector<Warning>& warnings) {
  if (warnings.empty()) return std::nullopt;
  std::string text = warnings.front().to_string();
  if (warnings.size() > 1) text += " (+" + std::to_string(warnings.size() - 1) + " more warnings)";
  return text;
}

}  // namespace

std::string mesh_link_name(const std::filesystem::path& path) {
  const std::optional<std::string> name = plain_file_name(path);
  return identifier_from_stem(name ? file_stem(*name) : std::string_view(), "part");
}

void App::open_paths(const std::vector<std::filesystem::path>& paths) {
  if (paths.empty()) return;
  size_t opened = 0;
  std::optional<std::string> first_error;
  std::optional<std::string> latest_message;
  for (const auto& p : paths) {
    auto result = open_path(p);
    if (result.ok()) {
      ++opened;
      if (auto message = std::exchange(status, std::nullopt)) latest_message = std::move(message);
    } else if (!first_error) {
      first_error = std::move(result).error();
    }
  }
  if (opened > 0) {
    if (const auto sphere = viewport.scene.bounding_sphere()) {
      viewport.camera.frame_sphere(viewport::Vec3f{static_cast<float>(sphere->centre[0]),
                                                   static_cast<float>(sphere->centre[1]),
                                                   static_cast<float>(sphere->centre[2])},
                                   static_cast<float>(sphere->radius));
    }
  }
  if (first_error) {
    if (paths.size() == 1) {
      status = *first_error;
    } else {
      status = "opened " + std::to_string(opened) + " of " + std::to_string(paths.size()) +
               " files; first error: " + *first_error;
    }
  } else if (latest_message) {
    status = *latest_message;
  } else {
    status = "opened " + std::to_string(opened) + " file" + (opened == 1 ? "" : "s");
  }
}

Result<Unit, std::string> App::open_path(const std::filesystem::path& path) {
  const auto fail = [this](std::string text) -> Result<Unit, std::string> {
    status = text;
    return err(std::move(text));
  };
  const std::string extension = extension_of(path);

  if (extension == DOCUMENT_EXTENSION) {
    auto absolute = absolute_path(path);
    if (!absolute.ok()) return fail(path_display(path) + ": " + absolute.error().to_string());
    std::filesystem::path normal = normalize_path(*absolute);
    auto loaded = load_document(normal);
    if (!loaded.ok()) return fail(loaded.error().to_string());
    LoadedDocument document = std::move(loaded).value();
    install_document(std::move(document.robot), std::move(normal));
    status = warnings_text(document.issues);
    return Unit{};
  }

  if (extension == "urdf") {
    auto imported = import_urdf(path, PackageDirs{});
    if (!imported.ok()) return fail(imported.error().to_string());
    ImportedUrdf urdf = std::move(imported).value();
    install_document(std::move(urdf.robot), std::nullopt);
    // Remembered absolute, so that a later change of the working directory cannot point it at
    // another file. Not normalised: ".." after a linked directory names another place than the
    // lexical parent.
    auto absolute = absolute_path(path);
    imported_from = absolute.ok() ? *absolute : path;
    std::string text = "imported " + plain_file_name(path).value_or("");
    if (auto warnings = warnings_text(urdf.warnings)) text += ": " + *warnings;
    status = std::move(text);
    return Unit{};
  }

  // Anything else is a mesh that becomes a new link of the open document.
  auto file = read_mesh_file(path);
  if (!file.ok()) return fail(std::move(file).error());
  // The mesh, its geom, and the link and joint that AddLink takes after them: all four ids
  // are checked before anything enters the document.
  const auto ids = reserve_ids(robot, 4);
  if (!ids) return fail(IDS_EXHAUSTED_TEXT);
  robot.next_id = (*ids)[1] + 1;  // AddLink takes the link's and the joint's ids itself
  const MeshId mesh((*ids)[0]);
  const GeomId geom((*ids)[1]);
  insert_mesh_asset(*this, mesh, std::move(file).value());

  Link link;
  link.name = mesh_link_name(path);
  link.visuals.push_back(Geom{geom, mesh, Pose::identity(), std::nullopt});
  link.collision = CollisionPolicy{CollisionPolicy::SameAsVisual{}};
  link.inertial = InertialSpec{InertialSpec::Computed{}};
  link.material = std::nullopt;

  LinkId parent = robot.root;
  if (selection.kind == Selection::Kind::Link) {
    parent = LinkId(selection.id);
  } else if (selection.kind == Selection::Kind::Joint) {
    if (const auto it = robot.joints.find(JointId(selection.id)); it != robot.joints.end()) parent = it->second.child;
  }
  auto added = add_link(std::move(link), parent);
  if (!added.ok()) return fail(added.error().to_string());

  bool closed = false;
  if (const auto it = mesh_cache.find(mesh); it != mesh_cache.end()) {
    MeshCacheEntry& entry = it->second;
    if (!entry.topology) entry.topology = MeshTopology::build(*entry.transformed);
    closed = entry.topology->closed();
  }
  if (closed) {
    status.reset();
  } else {
    status = plain_file_name(path).value_or(path_display(path)) +
             ": mesh is not closed, so its mass properties cannot be computed";
  }
  return Unit{};
}

Result<GeomId, std::string> App::add_mesh_to_link(LinkId link, const std::filesystem::path& path) {
  const auto fail = [this](std::string text) -> Result<GeomId, std::string> {
    status = text;
    return err(std::move(text));
  };
  auto file = read_mesh_file(path);
  if (!file.ok()) return fail(std::move(file).error());
  const auto ids = reserve_ids(robot, 2);
  if (!ids) return fail(IDS_EXHAUSTED_TEXT);
  const MeshId mesh((*ids)[0]);
  const GeomId geom((*ids)[1]);
  insert_mesh_asset(*this, mesh, std::move(file).value());
  auto result = apply_command(Command{Command::AddGeom{Geom{geom, mesh, Pose::identity(), std::nullopt}, link}});
  if (!result.ok()) return err(result.error().to_string());
  return geom;
}

void App::request_action(PendingAction action) {
  if (history.is_clean()) {
    run_pending_action(std::move(action));
  } else {
    pending = std::move(action);
  }
}

void App::handle_dropped_files(std::vector<std::filesystem::path> paths) {
  bool replaces_document = false;
  for (const auto& p : paths) {
    const std::string extension = extension_of(p);
    if (extension == "urdf" || extension == DOCUMENT_EXTENSION) {
      replaces_document = true;
      break;
    }
  }
  if (replaces_document) {
    request_action(PendingAction{PendingAction::Open{std::move(paths)}});
  } else {
    open_paths(paths);
  }
}

void App::run_pending_action(PendingAction action) {
  if (std::holds_alternative<PendingAction::New>(action.v)) {
    install_document(default_robot(), std::nullopt);
    status.reset();
  } else if (auto* open = std::get_if<PendingAction::Open>(&action.v)) {
    if (open->paths) {
      open_paths(*open->paths);
    } else {
      std::vector<std::filesystem::path> chosen;
      if (dialogs) chosen = dialogs->open_files({PALVEX_DOCUMENTS_FILTER, MESHES_FILTER, URDF_FILTER});
      if (!chosen.empty()) open_paths(chosen);
    }
  } else {
    quit_requested = true;
  }
}

void App::prompt_save() {
  std::optional<PendingAction> action = std::exchange(pending, std::nullopt);
  if (save_document() && action) run_pending_action(std::move(*action));
}

void App::prompt_discard() {
  std::optional<PendingAction> action = std::exchange(pending, std::nullopt);
  if (action) run_pending_action(std::move(*action));
}

void App::prompt_cancel() { pending.reset(); }

bool App::save_document() {
  if (path) return write_document_to(*path);
  return save_document_as();
}

bool App::save_document_as() {
  if (!dialogs) return false;
  std::optional<std::filesystem::path> start_dir;
  if (path && path->has_parent_path()) start_dir = path->parent_path();
  const auto chosen = dialogs->save_file({PALVEX_DOCUMENTS_FILTER}, robot.name + "." + DOCUMENT_EXTENSION, start_dir);
  if (!chosen) return false;
  return write_document_to(*chosen);
}

bool App::write_document_to(const std::filesystem::path& target) {
  std::filesystem::path written = target;
  if (extension_of(target) != DOCUMENT_EXTENSION) {
    written.replace_extension(DOCUMENT_EXTENSION);
    // The user confirmed another name; a file of the forced name is theirs to keep.
    std::error_code ec;
    if (std::filesystem::exists(written, ec)) {
      const std::string name = plain_file_name(written).value_or(path_display(written));
      if (!dialogs || !dialogs->confirm_replace(name)) return false;
    }
  }
  auto saved = save_document_file(robot, written);
  if (!saved.ok()) {
    status = saved.error().to_string();
    return false;
  }
  history.mark_saved();
  path = std::move(written);
  status = "saved " + document_display_name();
  return true;
}

}  // namespace palvex
