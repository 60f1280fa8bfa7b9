// The Meshes section: one editor per visual geom, with the pose of the geom and the scale and
// fix-up of the mesh asset it uses.
#include "app/widgets/fields.h"
#include "app/widgets/item_probe.h"
#include "app/widgets/layout.h"
#include "app/panels/properties/properties.h"
#include "app/widgets/style.h"

#include "imgui.h"

namespace palvex {

namespace {

// Draws a block for each visual geom from the robot's current state and turns edits into entries
// in `commands`; the robot itself is not written here. A geom's pose and removal are addressed by
// link and geom id, but scale and fix-up are addressed by mesh id, so geoms with the same mesh
// show and edit one shared asset. A wish for a new mesh leaves through `add_mesh_request` instead
// of a command.
constexpr const char* ADD_MESH_TEXT = "Add mesh to this link\xe2\x80\xa6";
constexpr const char* NO_MESHES_TEXT = "no meshes; drop a file or add one above";

// A strong title at the start of a row, for a button to follow at the row's right end.
FlowRow row_title(const Fonts& fonts, const std::string& title) {
  FlowRow row;
  ImGui::AlignTextToFramePadding();
  text_strong(fonts, title);
  probe_item(title);
  return row;
}

// A button at the right end of the row; it goes under the title, still at the right end, when
// the row is too narrow for both.
bool end_button(FlowRow& row, const char* label) {
  row.next_at_end(button_width(label));
  const bool clicked = ImGui::Button(label);
  probe_item(label);
  return clicked;
}

void add_mesh_button(FlowRow& row, LinkId link_id, std::optional<LinkId>& add_mesh_request) {
  // Written only on a click, so a request the caller already holds survives frames without one.
  if (end_button(row, ADD_MESH_TEXT)) add_mesh_request = link_id;
}

void meshes_header(const Fonts& fonts, LinkId link_id, std::optional<LinkId>& add_mesh_request) {
  FlowRow row = row_title(fonts, "Meshes");
  add_mesh_button(row, link_id, add_mesh_request);
}

void remove_geom_button(FlowRow& row, LinkId link_id, GeomId geom_id, std::vector<Command>& commands) {
  // The geom stays in `link.visuals` while the loop in meshes_section runs, so its fields are
  // still drawn in the frame of the click.
  if (end_button(row, "Remove")) commands.push_back(Command{Command::RemoveGeom{link_id, geom_id}});
}

void geom_header_row(const Fonts& fonts, const std::string& label, LinkId link_id, GeomId geom_id,
                     std::vector<Command>& commands) {
  FlowRow row = row_title(fonts, label);
  remove_geom_button(row, link_id, geom_id, commands);
}

std::string geom_label(const MeshAsset* asset, MeshId mesh) {
  if (asset)
    if (auto name = plain_file_name(asset->path)) return *name;
  return mesh.to_string();
}

// No rotation shows as three zeros, the same triple that mesh_asset_rows turns back into no
// rotation.
std::array<double, 3> degrees_of(const std::optional<Quat>& rotation) {
  if (!rotation) return {0.0, 0.0, 0.0};
  const auto rpy = quat_to_rpy(*rotation);
  return {rad_to_deg(rpy[0]), rad_to_deg(rpy[1]), rad_to_deg(rpy[2])};
}

void mesh_asset_rows(App& app, MeshId mesh, const MeshAsset& asset, const std::string& grid_id,
                     std::vector<Command>& commands) {
  double scale = asset.scale;
  // With a scale of 0.001, typing 0 or -2 leaves `scale` at 0.001, so the comparison below finds
  // no change and queues nothing.
  if (auto v = labelled_number_field(app.edit_texts, grid_id + "/scale", "scale", asset.scale); v && *v > 0.0)
    scale = *v;

  std::optional<Quat> fix_up = asset.fix_up;
  grid_label("fix-up \xc2\xb0");
  ImGui::PushID("fix_up");
  if (auto deg = vec3_fields_row(ROTATION_LABELS, degrees_of(asset.fix_up), app.edit_texts,
                                 grid_id + "/fix_up")) {
    const auto& d = *deg;
    // Three zeros clear the optional instead of storing an identity rotation; 0, 0, 90 becomes
    // rpy_to_quat of {0, 0, π/2}.
    if (d[0] == 0.0 && d[1] == 0.0 && d[2] == 0.0)
      fix_up.reset();
    else
      fix_up = rpy_to_quat({deg_to_rad(d[0]), deg_to_rad(d[1]), deg_to_rad(d[2])});
  }
  ImGui::PopID();

  // Both fields go into one copy of the whole asset, so the asset's other members are kept and one
  // command carries both edits.
  if (scale != asset.scale || fix_up != asset.fix_up) {
    MeshAsset changed = asset;
    changed.scale = scale;
    changed.fix_up = fix_up;
    commands.push_back(Command{Command::SetMeshAsset{std::move(changed), mesh}});
  }
}

void geom_editor(App& app, LinkId link_id, const Geom& geom, const std::string& grid_id,
                 std::vector<Command>& commands) {
  if (auto pose = pose_editor(app.edit_texts, grid_id, geom.pose))
    commands.push_back(Command{Command::SetGeomPose{*pose, link_id, geom.id}});
  const auto asset = app.robot.assets.find(geom.mesh);
  // A mesh id without an asset leaves just the pose rows.
  if (asset != app.robot.assets.end()) mesh_asset_rows(app, geom.mesh, asset->second, grid_id, commands);
}

}  // namespace

void meshes_section(App& app, LinkId link_id, const Link& link, std::vector<Command>& commands,
                    std::optional<LinkId>& add_mesh_request) {
  ImGui::PushID("meshes");
  meshes_header(app.fonts, link_id, add_mesh_request);
  if (link.visuals.empty()) {
    probed_hint(NO_MESHES_TEXT);
  }
  const std::string link_grid = "link " + link_id.to_string();
  for (const Geom& geom : link.visuals) {
    // Keyed by geom id, not list position, so removing one geom does not shift the widget ids of
    // those after it.
    ImGui::PushID(static_cast<int>(geom.id.value));
    ImGui::Separator();
    const auto asset = app.robot.assets.find(geom.mesh);
    const std::string label = geom_label(asset != app.robot.assets.end() ? &asset->second : nullptr, geom.mesh);
    geom_header_row(app.fonts, label, link_id, geom.id, commands);
    // Also the prefix of the typed-text ids, which ties unfinished input to one geom of one link.
    const std::string grid_id = link_grid + " " + geom.id.to_string();
    if (begin_link_grid(grid_id)) {
      geom_editor(app, link_id, geom, grid_id, commands);
      ImGui::EndTable();
    }
    ImGui::PopID();
  }
  ImGui::PopID();
}

}  // namespace palvex
