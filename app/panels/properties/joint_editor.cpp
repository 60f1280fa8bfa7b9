// The joint section: one grid with the joint's name, kind, parent, origin, axis, limits and
// dynamics, drawn on a working copy that the panel compares with the document afterwards.
#include "app/widgets/fields.h"
#include "app/widgets/item_probe.h"
#include "app/widgets/layout.h"
#include "app/panels/properties/properties.h"

#include "imgui.h"

#include <algorithm>
#include <numbers>

namespace palvex {

namespace {

constexpr float NAME_FIELD_WIDTH = 160.0f;
// The degree and metre variants of the limit labels are both listed although a joint shows one
// pair at most, so the grid gets the same label list whatever the kind. "\xc2\xb0" is the degree
// sign in UTF-8.
constexpr std::array<const char*, 15> JOINT_GRID_LABELS{
    "name",    "kind",    "parent", "position", "rotation \xc2\xb0", "axis",     "lower \xc2\xb0", "upper \xc2\xb0",
    "lower m", "upper m", "effort", "velocity", "damping",             "friction", "armature"};

// Stands in for rad_to_deg and deg_to_rad where the shown and the stored unit are the same, so
// limit_rows needs no second set of rows for metres.
double identity(double v) { return v; }

float kind_combo_width() {
  // Has one slot per entry of joint_kind_combo_items; the loop below indexes it by that list's
  // size, so the two sizes must change together.
  std::array<const char*, 4> names{};
  const auto kinds = joint_kind_combo_items();
  for (size_t i = 0; i < kinds.size(); ++i) names[i] = to_string(kinds[i]);
  return combo_width(names, NAME_FIELD_WIDTH);
}

// The four limit rows of a Revolute (degrees) or Prismatic (metres) joint.
void limit_rows(App& app, JointKind kind, Joint& copy, const std::string& grid_id) {
  const bool revolute = kind == JointKind::Revolute;
  double (*shown_of)(double) = revolute ? rad_to_deg : identity;
  double (*stored_of)(double) = revolute ? deg_to_rad : identity;
  // A joint without limits shows the defaults. The dereference relies on the caller passing only
  // Revolute or Prismatic, the kinds for which default_limits returns a value.
  const Limits shown = copy.limits ? *copy.limits : *default_limits(kind);
  Limits edited = shown;
  const char* lower = revolute ? "lower \xc2\xb0" : "lower m";
  const char* upper = revolute ? "upper \xc2\xb0" : "upper m";
  auto& texts = app.edit_texts;
  // Only a field that yields a value is converted back: typing 90 for a Revolute joint stores
  // about 1.5708, while the untouched upper limit keeps its exact radians instead of going through
  // degrees and back.
  if (auto v = labelled_number_field(texts, grid_id + "/lower", lower, shown_of(shown.lower))) edited.lower = stored_of(*v);
  if (auto v = labelled_number_field(texts, grid_id + "/upper", upper, shown_of(shown.upper))) edited.upper = stored_of(*v);
  if (auto v = labelled_number_field(texts, grid_id + "/effort", "effort", shown.effort)) edited.effort = *v;
  if (auto v = labelled_number_field(texts, grid_id + "/velocity", "velocity", shown.velocity)) edited.velocity = *v;
  // Compared with what was shown, not with copy.limits: merely displaying the defaults leaves a
  // joint without limits as it is, and the caller sees no change.
  if (edited != shown) copy.limits = edited;
}

}  // namespace

std::array<JointKind, 4> joint_kind_combo_items() {
  return {JointKind::Fixed, JointKind::Revolute, JointKind::Continuous, JointKind::Prismatic};
}

std::optional<Limits> default_limits(JointKind kind) {
  switch (kind) {
    case JointKind::Revolute: return Limits{-std::numbers::pi, std::numbers::pi, 0.0, 0.0};
    case JointKind::Prismatic: return Limits{-1.0, 1.0, 0.0, 0.0};
    // Listed by name rather than under a default label, so that a compiler can warn when a new
    // kind is not handled here.
    case JointKind::Fixed:
    case JointKind::Continuous: break;
  }
  return std::nullopt;
}

// Limits also stay when the new kind has no limit rows, so going from Revolute to Fixed and back
// to Revolute brings the old values back.
void switch_joint_kind(Joint& joint, JointKind kind) {
  joint.kind = kind;
  if (!joint.limits) joint.limits = default_limits(kind);
}

Vec3 normalised_axis(const Vec3& axis) { return normalize_or_zero(axis); }

// The axis row is measured with POSITION_LABELS because joint_fields_ui draws it with them.
float joint_fields_width() {
  return grid_row_width(JOINT_GRID_LABELS,
                        std::max({kind_combo_width(), pose_editor_width(), vec3_row_width(POSITION_LABELS)}));
}

void joint_fields_ui(App& app, JointId joint_id, Joint& copy, std::vector<Command>& commands) {
  // Prefixes the key of each field's text in app.edit_texts, which keeps a half-typed value with
  // its own joint and row.
  const std::string grid_id = "joint " + joint_id.to_string();
  // Without a begun table ImGui::EndTable must not be called; copy is then unchanged and no rename
  // is queued.
  if (!begin_grid(grid_id, JOINT_GRID_LABELS)) return;
  // The axis and limit rows follow the kind the frame began with; a new kind shows its rows
  // from the next frame on.
  const JointKind start_kind = copy.kind;

  grid_label("name");
  if (auto name = committed_text_edit(app.edit_texts, grid_id + "/name", copy.name, NAME_FIELD_WIDTH))
    commands.push_back(Command{Command::RenameJoint{std::move(*name), joint_id}});

  grid_label("kind");
  JointKind choice = copy.kind;
  const float width = kind_combo_width();
  ImGui::SetNextItemWidth(width);
  // Taken before BeginCombo, because inside an open combo the current window and last item are the
  // popup's; the closed box's rectangle is then rebuilt from this corner.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  if (!ImGui::BeginCombo("##kind", to_string(copy.kind))) {
    probe_item(to_string(copy.kind));
  } else {
    probe_rect(to_string(copy.kind), at, ImVec2(at.x + width, at.y + ImGui::GetFrameHeight()));
    for (JointKind kind : joint_kind_combo_items()) {
      if (ImGui::Selectable(to_string(kind), kind == copy.kind)) choice = kind;
      probe_item(to_string(kind));
    }
    ImGui::EndCombo();
  }
  // Applied after the list is drawn, so each entry was compared with the same current kind.
  if (choice != copy.kind) switch_joint_kind(copy, choice);

  grid_label("parent");
  const auto parent = app.robot.links.find(copy.parent);
  const std::string parent_text = parent != app.robot.links.end() ? parent->second.name : copy.parent.to_string();
  probed_text(parent_text);

  if (auto origin = pose_editor(app.edit_texts, grid_id + "/origin", copy.origin)) copy.origin = *origin;

  if (start_kind != JointKind::Fixed) {
    grid_label("axis");
    // The axis fields carry the position labels, so a scope of their own keeps their ids from
    // clashing with equally labelled fields in this grid.
    ImGui::PushID("axis");
    // A typed (3, 0, 4) is stored as (0.6, 0, 0.8).
    if (auto axis = vec3_fields_row(POSITION_LABELS, copy.axis, app.edit_texts, grid_id + "/axis"))
      copy.axis = normalised_axis(*axis);
    ImGui::PopID();
  }
  // Passing start_kind keeps labels and units together: in the frame that switches away from
  // Revolute, the limits are still shown and read as degrees.
  if (start_kind == JointKind::Revolute || start_kind == JointKind::Prismatic)
    limit_rows(app, start_kind, copy, grid_id);

  auto& texts = app.edit_texts;
  Dynamics& d = copy.dynamics;
  if (auto v = labelled_number_field(texts, grid_id + "/damping", "damping", d.damping)) d.damping = *v;
  if (auto v = labelled_number_field(texts, grid_id + "/friction", "friction", d.friction)) d.friction = *v;
  if (auto v = labelled_number_field(texts, grid_id + "/armature", "armature", d.armature)) d.armature = *v;
  ImGui::EndTable();
}

}  // namespace palvex
