// The document controller: every change of the open document goes through apply_command, undo
// or redo, and each of them ends in after_document_change, so the viewport pose, the selection
// and the scene never disagree with the document for a frame.
#include "app/editor/app.h"

#include "base/check.h"
#include "base/path.h"
#include "base/text.h"

#include "imgui.h"
#include "imgui_internal.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace palvex {

std::optional<std::string> plain_file_name(const std::filesystem::path& path) {
  const auto name = last_plain_name(path);
  if (!name) return std::nullopt;
  return lossy_utf8(*name);
}

std::string unique_name(const std::string& base, const std::set<std::string>& taken) {
  if (!taken.contains(base)) return base;
  for (uint64_t n = 2;; ++n) {
    std::string candidate = base + "_" + std::to_string(n);
    if (!taken.contains(candidate)) return candidate;
  }
}

CommandResult App::apply_command(Command command) {
  CommandResult result = history.apply(robot, std::move(command));
  if (result.ok()) {
    after_document_change();
  } else {
    status = result.error().to_string();
  }
  return result;
}

void App::after_document_change() {
  ++document_revision;
  std::erase_if(joint_values, [&](const auto& entry) { return !robot.joints.contains(entry.first); });
  for (const auto& [id, joint] : robot.joints) {
    if (!joint.limits) continue;
    const auto it = joint_values.find(id);
    if (it == joint_values.end()) continue;
    it->second = std::min(joint.limits->upper, std::max(joint.limits->lower, it->second));
  }
  const bool vanished = (selection.kind == Selection::Kind::Link && !robot.links.contains(LinkId(selection.id))) ||
                        (selection.kind == Selection::Kind::Joint && !robot.joints.contains(JointId(selection.id)));
  if (vanished) selection = Selection::none();
  rebuild_scene();
}

void App::undo() {
  if (history.undo(robot)) after_document_change();
}

void App::redo() {
  if (history.redo(robot)) after_document_change();
}

void App::install_document(Robot new_robot, std::optional<std::filesystem::path> new_path) {
  robot = std::move(new_robot);
  path = std::move(new_path);
  imported_from.reset();
  history.reset();
  ++document_revision;
  mesh_cache.clear();
  visual_instances.clear();
  collision_instances.clear();
  // Drops the instances with their GPU meshes, frees every slot and forgets hover, selection,
  // the pick in flight and the cached pick key.
  viewport.scene.clear();
  joint_values.clear();
  selection = Selection::none();
  seen_viewport_selection.reset();
  // Per-document UI state names links, joints and geoms of the old document; an id of that
  // document may well name something else in the new one. A live drag preview is dropped
  // without a command.
  renaming.reset();
  edit_texts.clear();
  // Texts typed into the Materials window and a colour being dragged there belong to the old
  // document's materials: nothing typed for it may be committed into the new one.
  materials.density_texts.clear();
  materials.pending_color.reset();
  // A text field being typed into keeps its text in Dear ImGui's own buffer and would write it
  // back into the new document's field: the field stops being edited instead.
  if (ImGui::GetCurrentContext()) ImGui::ClearActiveID();
  gizmo_drag.reset();
  link_preview.reset();
  align_from.reset();
  snap.reset();
  feature_cache.reset();
  rebuild_scene();
}

void App::set_selection(Selection next) {
  if (next.kind != selection.kind || next.id != selection.id) {
    edit_texts.clear();
    align_from.reset();
  }
  selection = next;

  std::optional<viewport::PickHit> highlight;
  if (next.kind == Selection::Kind::Link) {
    const LinkId link(next.id);
    // The map is keyed by (link, geom): the first entry at or after (link, g0) is the link's
    // smallest geom with an instance, if the link has any.
    const auto it = visual_instances.lower_bound({link, GeomId(0)});
    if (it != visual_instances.end() && it->first.first == link && viewport.scene.find(it->second)) {
      highlight = viewport::PickHit{it->second, 0};
    }
  }
  viewport.scene.picks.selected = highlight;
  if (highlight) {
    seen_viewport_selection = std::pair(highlight->instance, highlight->triangle);
  } else {
    seen_viewport_selection.reset();
  }
}

void App::delete_selection() {
  LinkId target;
  switch (selection.kind) {
    case Selection::Kind::None:
      return;
    case Selection::Kind::Link:
      target = LinkId(selection.id);
      break;
    case Selection::Kind::Joint: {
      const auto it = robot.joints.find(JointId(selection.id));
      if (it == robot.joints.end()) return;
      target = it->second.child;
      break;
    }
  }
  (void)apply_command(Command{Command::RemoveLink{target}});
}

Result<LinkId, CommandError> App::add_link(Link link, LinkId parent) {
  std::set<std::string> link_names;
  for (const auto& [id, l] : robot.links) link_names.insert(l.name);
  link.name = unique_name(link.name, link_names);

  std::set<std::string> joint_names;
  for (const auto& [id, j] : robot.joints) joint_names.insert(j.name);
  Joint joint;
  joint.name = unique_name(link.name + "_joint", joint_names);
  joint.kind = JointKind::Fixed;
  joint.parent = parent;
  joint.origin = Pose::identity();
  joint.axis = {0.0, 0.0, 1.0};
  joint.limits = std::nullopt;
  joint.dynamics = Dynamics{};

  CommandResult result = apply_command(Command{Command::AddLink{std::move(joint), std::move(link), parent}});
  if (!result.ok()) return err(std::move(result).error());
  const std::optional<LinkId> added = result.value();
  PALVEX_CHECK(added.has_value(), "AddLink returns the new link");
  return *added;
}

void App::set_joint_value(JointId joint, double value) {
  const auto it = robot.joints.find(joint);
  if (it == robot.joints.end()) return;
  if (const auto& limits = it->second.limits) value = std::min(limits->upper, std::max(limits->lower, value));
  joint_values[joint] = value;
  rebuild_scene();
}

std::string App::document_display_name() const {
  if (!path) return "untitled";
  return plain_file_name(*path).value_or("untitled");
}

std::optional<LinkId> App::instance_link(uint32_t instance) const {
  for (const auto& [key, id] : visual_instances) {
    if (id == instance) return key.first;
  }
  return std::nullopt;
}

std::optional<GeomId> App::instance_geom(uint32_t instance) const {
  for (const auto& [key, id] : visual_instances) {
    if (id == instance) return key.second;
  }
  return std::nullopt;
}

}  // namespace palvex
