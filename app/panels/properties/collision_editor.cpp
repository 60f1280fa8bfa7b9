// The Collision section: the policy combo, the text of each policy and, for Primitives, the
// add buttons and one editor per primitive with its Remove and Fit to mesh buttons.
#include "app/panels/properties/collision_editor.h"

#include "app/widgets/fields.h"
#include "app/widgets/item_probe.h"
#include "app/widgets/layout.h"
#include "app/panels/properties/properties.h"
#include "app/widgets/style.h"
#include "base/check.h"
#include "mesh/primitives.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <numbers>
#include <type_traits>
#include <utility>

#include "imgui.h"

namespace palvex {

namespace {

// Cylinders and capsules fitted to no points.
constexpr double DEFAULT_RADIUS = 0.05;
constexpr double DEFAULT_LENGTH = 0.1;
// The edge of the cube that a box becomes when there are no points to fit.
constexpr double DEFAULT_BOX_SIZE = 0.1;
constexpr float COMBO_WIDTH = 160.0f;
// One list for every kind of primitive, used both for each primitive's grid and for the width in
// primitive_editor_width, although a box has no radius and a sphere no size.
constexpr std::array<const char*, 5> PRIMITIVE_GRID_LABELS{"position", "rotation \xc2\xb0", "size m", "radius m",
                                                           "length m"};

// An axis-aligned box that starts inside out, so that the first point replaces both corners.
// Without points it stays that way and center() adds opposite infinities, which gives NaN;
// fit_primitive therefore handles an empty list before it asks for bounds.
struct Bounds {
  P3 min{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
         std::numeric_limits<double>::infinity()};
  P3 max{-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
         -std::numeric_limits<double>::infinity()};
  P3 center() const { return {(min[0] + max[0]) / 2, (min[1] + max[1]) / 2, (min[2] + max[2]) / 2}; }
};

Bounds bounds_of(std::span<const P3> points) {
  Bounds b;
  for (const P3& p : points) {
    for (size_t k = 0; k < 3; ++k) {
      // Comparisons pass NaN coordinates over.
      if (p[k] < b.min[k]) b.min[k] = p[k];
      // Not an else of the test above: the first point has to set both corners, and a single point
      // then gives min equal to max.
      if (p[k] > b.max[k]) b.max[k] = p[k];
    }
  }
  return b;
}

Pose at(const P3& center) { return Pose{center, Quat{0.0, 0.0, 0.0, 1.0}}; }

std::string section_id(LinkId link) { return "collision_" + link.to_string(); }

// An edit never touches the document from here. It queues a complete new policy for the link, so
// for primitives the command carries the whole list, not only the changed entry.
void push_policy(std::vector<Command>& commands, CollisionPolicy policy, LinkId link) {
  commands.push_back(Command{Command::SetCollision{std::move(policy), link}});
}

bool button(const char* text) {
  const bool clicked = ImGui::Button(text);
  probe_item(text);
  return clicked;
}

// The link's mesh points, gathered on the first ask of the frame: only a fit needs them, and
// a selected link with a large mesh should not copy every vertex in every frame.
class LazyPoints {
 public:
  // Cache and link are held by reference and must outlive this object. collision_section makes a
  // new one on each call, so points gathered for one frame are not reused in the next.
  LazyPoints(const MeshCache& cache, const Link& link) : cache_(cache), link_(link) {}
  const std::vector<P3>& get() {
    // The optional tells "not gathered yet" from "gathered and empty", so a link without mesh
    // points is not searched again on a second ask.
    if (!points_) points_ = link_mesh_points(cache_, link_);
    return *points_;
  }

 private:
  const MeshCache& cache_;
  const Link& link_;
  std::optional<std::vector<P3>> points_;
};

void collision_editor(LinkId link_id, const CollisionPolicy& policy, LazyPoints& points,
                      std::vector<Command>& commands) {
  // As wide for every policy, so that the combo holds still when the policy changes.
  const float width = combo_width(collision_policy_names(), COMBO_WIDTH);
  FlowRow row;
  ImGui::AlignTextToFramePadding();
  probed_text("policy");
  row.next(width);
  const std::vector<const char*> items = collision_policy_combo_items(policy);
  // The policy's index is not always its place in the list: an imported policy is the fifth entry
  // whichever kind it is. Index 5 with five items gives min(5, 4) = 4, the last entry; indices 0
  // to 4 stay as they are.
  const size_t current = std::min(policy.v.index(), items.size() - 1);
  ImGui::SetNextItemWidth(width);
  // Taken before the combo is drawn: once its popup is open, the last item is no longer the closed
  // combo's field, so the probe below needs the rectangle worked out from this corner.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  if (!ImGui::BeginCombo("##policy", items[current])) {
    probe_item(items[current]);
  } else {
    probe_rect(items[current], at, ImVec2(at.x + width, at.y + ImGui::GetFrameHeight()));
    for (size_t i = 0; i < items.size(); ++i) {
      // Picking the entry that is already current is no edit. Without the second test, choosing
      // "Primitives" again would replace the whole list with one fitted box.
      if (ImGui::Selectable(items[i], i == current) && i != current) {
        CollisionPolicy chosen = chosen_collision_policy(i, policy, [&] { return points.get(); });
        if (chosen != policy) push_policy(commands, std::move(chosen), link_id);
      }
      probe_item(items[i]);
    }
    ImGui::EndCombo();
  }
}

void add_primitive_buttons(LinkId link_id, const std::vector<Primitive>& list, LazyPoints& points,
                           std::vector<Command>& commands) {
  FlowRow row;
  ImGui::AlignTextToFramePadding();
  probed_text("add");
  const auto& names = primitive_kind_names();
  for (size_t k = 0; k < names.size(); ++k) {
    const std::string text = std::string("+ ") + names[k];
    row.next(button_width(text.c_str()));
    if (button(text.c_str())) {
      // The list belongs to the document and is read-only here, so the new primitive, already
      // fitted to the link's mesh points, is appended to a copy.
      std::vector<Primitive> next = list;
      next.push_back(fit_primitive(static_cast<PrimitiveKind>(k), points.get()));
      push_policy(commands, CollisionPolicy{CollisionPolicy::Primitives{std::move(next)}}, link_id);
    }
  }
}

// What was pressed in a primitive's header row. It is only reported there; primitives_ui acts on
// it after the primitive's grid has been drawn.
enum class RowButton { None, Remove, Fit };

// "Fit to mesh" then "Remove" at the row's right end, so that "Remove" ends the row.
RowButton primitive_row_buttons(FlowRow& row) {
  row.next_at_end(button_width("Fit to mesh") + ImGui::GetStyle().ItemSpacing.x + button_width("Remove"));
  RowButton pressed = RowButton::None;
  if (button("Fit to mesh")) pressed = RowButton::Fit;
  ImGui::SameLine();
  if (button("Remove")) pressed = RowButton::Remove;
  return pressed;
}

RowButton primitive_header_row(const Fonts& fonts, const Primitive& primitive) {
  const char* name = primitive_kind_names()[primitive.v.index()];
  FlowRow row;
  ImGui::AlignTextToFramePadding();
  text_strong(fonts, name);
  probe_item(name);
  return primitive_row_buttons(row);
}

// The grid rows of one primitive, edited in place; refused values leave it as it was.
void primitive_editor(EditTexts& edit_texts, const std::string& id, Primitive& primitive) {
  if (const std::optional<Pose> pose = pose_editor(edit_texts, id + "/pose", primitive.pose())) {
    primitive.pose() = *pose;
  }
  const auto apply = [&](const std::optional<Primitive>& edited) {
    if (edited) primitive = *edited;
  };
  if (const auto* box = std::get_if<Primitive::Box>(&primitive.v)) {
    grid_label("size m");
    if (const auto size = vec3_fields_row(POSITION_LABELS, box->size, edit_texts, id + "/size")) {
      apply(with_box_size(primitive, *size));
    }
    return;
  }
  // Reads the radius of whichever kind is held. Boxes have returned above, so the 0.0 branch is
  // there only because the visitor must compile for every alternative.
  const double radius = std::visit(
      [](const auto& p) {
        if constexpr (requires { p.radius; }) {
          return p.radius;
        } else {
          return 0.0;
        }
      },
      primitive.v);
  if (const auto r = labelled_number_field(edit_texts, id + "/radius", "radius m", radius)) {
    apply(with_radius(primitive, *r));
  }
  const auto* cylinder = std::get_if<Primitive::Cylinder>(&primitive.v);
  const auto* capsule = std::get_if<Primitive::Capsule>(&primitive.v);
  // The length is set on the primitive as it stands after the pose and radius edits above, so
  // edits arriving in one frame add up. A sphere has neither pointer and ends with its radius.
  if (cylinder || capsule) {
    const double length = cylinder ? cylinder->length : capsule->length;
    if (const auto l = labelled_number_field(edit_texts, id + "/length", "length m", length)) {
      apply(with_length(primitive, *l));
    }
  }
}

// The largest 64-bit value, 18446744073709551615, has 20 digits, so 24 bytes are enough and the
// check cannot fail. std::to_chars also keeps the locale's digit grouping out of the ids built
// from this text.
std::string decimal(uint64_t n) {
  char buf[24];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
  PALVEX_CHECK(ec == std::errc{}, "a number longer than its buffer");
  return std::string(buf, end);
}

void primitives_ui(App& app, LinkId link_id, const std::vector<Primitive>& list, LazyPoints& points,
                   std::vector<Command>& commands) {
  add_primitive_buttons(link_id, list, points, commands);
  const std::string section = section_id(link_id);
  for (size_t i = 0; i < list.size(); ++i) {
    const Primitive& primitive = list[i];
    ImGui::Separator();
    // The buttons have the same text for every primitive; the index on the ID stack keeps Dear
    // ImGui from taking them for one and the same item.
    ImGui::PushID(static_cast<int>(i));
    const RowButton pressed = primitive_header_row(app.fonts, primitive);
    const std::string id = section + "_" + decimal(i);
    // The editor works on a copy, and comparing it with the original afterwards shows whether
    // anything was changed. A frame without an accepted edit therefore queues no command.
    Primitive copy = primitive;
    if (begin_grid(id, PRIMITIVE_GRID_LABELS)) {
      primitive_editor(app.edit_texts, id, copy);
      ImGui::EndTable();
    }
    ImGui::PopID();
    if (copy != primitive) {
      std::vector<Primitive> next = list;
      next[i] = std::move(copy);
      push_policy(commands, CollisionPolicy{CollisionPolicy::Primitives{std::move(next)}}, link_id);
    }
    if (pressed == RowButton::Remove) {
      std::vector<Primitive> next = list;
      next.erase(next.begin() + static_cast<std::ptrdiff_t>(i));
      push_policy(commands, CollisionPolicy{CollisionPolicy::Primitives{std::move(next)}}, link_id);
    } else if (pressed == RowButton::Fit) {
      std::vector<Primitive> next = list;
      // The kind and the place in the list stay, while pose and dimensions are both replaced by
      // those of the fit.
      next[i] = fit_primitive(primitive_kind(primitive), points.get());
      push_policy(commands, CollisionPolicy{CollisionPolicy::Primitives{std::move(next)}}, link_id);
    }
  }
}


}  // namespace

// The value column must hold the wider of two rows: the pose editor, which every primitive has,
// and the three size fields of a box.
float primitive_editor_width() {
  return grid_row_width(PRIMITIVE_GRID_LABELS, std::max(pose_editor_width(), vec3_row_width(POSITION_LABELS)));
}

// The order is binding: the index in the variant selects the name, and add_primitive_buttons casts
// the index of a name to PrimitiveKind. Names, enumerators and variant alternatives must be
// reordered together.
const std::array<const char*, 4>& primitive_kind_names() {
  static const std::array<const char*, 4> NAMES{"Box", "Cylinder", "Sphere", "Capsule"};
  return NAMES;
}

PrimitiveKind primitive_kind(const Primitive& primitive) { return static_cast<PrimitiveKind>(primitive.v.index()); }

// In the order of the policy variant's alternatives, whose index selects the name. The combo's
// first four entries and the cases of chosen_collision_policy count on the same order.
const std::array<const char*, 6>& collision_policy_names() {
  static const std::array<const char*, 6> NAMES{
      "None", "Same as visual", "Convex hull", "Primitives", "Meshes (imported)", "Convex decomposition"};
  return NAMES;
}

std::vector<const char*> collision_policy_combo_items(const CollisionPolicy& current) {
  const auto& names = collision_policy_names();
  std::vector<const char*> items(names.begin(), names.begin() + 4);
  // An imported policy is offered only while the link has it, so the combo can show it but cannot
  // switch another link to it.
  if (current.v.index() >= 4) items.push_back(names[current.v.index()]);
  return items;
}

// `entry` is a place in the combo's list. `points` is called only for entry 3, which starts the
// list with one box around the mesh; the other choices never pay for gathering vertices.
CollisionPolicy chosen_collision_policy(size_t entry, const CollisionPolicy& current,
                                        const std::function<std::vector<P3>()>& points) {
  switch (entry) {
    case 0:
      return CollisionPolicy{CollisionPolicy::None{}};
    case 1:
      return CollisionPolicy{CollisionPolicy::SameAsVisual{}};
    case 2:
      return CollisionPolicy{CollisionPolicy::ConvexHull{}};
    case 3:
      return CollisionPolicy{CollisionPolicy::Primitives{{fit_primitive(PrimitiveKind::Box, points())}}};
    default:
      // The imported policies cannot be made here; choosing one keeps what there is.
      return current;
  }
}

std::vector<P3> link_mesh_points(const MeshCache& cache, const Link& link) {
  std::vector<P3> points;
  for (const Geom& g : link.visuals) {
    const auto it = cache.find(g.mesh);
    // Visuals whose mesh is not in the cache are passed over, so a fit covers just the meshes
    // present and may get no points at all.
    if (it == cache.end()) continue;
    const std::vector<P3>& positions = it->second.transformed->positions;
    points.reserve(points.size() + positions.size());
    // Each vertex goes through its geom's pose, which brings all visuals into one common frame
    // before they are fitted together.
    for (const P3& p : positions) points.push_back(g.pose.transform_point(p));
  }
  return points;
}

// Expects a unit axis, since the dot product is used as the cosine of the angle. For the axis (1,
// 0, 0), d is 0 and the cross product is (0, 1, 0): a quarter turn about y, which takes z onto x.
// Near the opposite direction the cross product vanishes and names no axis, hence the separate
// half turn.
Quat z_onto_axis_rotation(const P3& axis) {
  const double d = dot(axis, P3{0.0, 0.0, 1.0});
  // The half turn about y; its w is the cosine of π/2 as a double, not an exact zero.
  if (d < -SAME_DIRECTION_DOT) return axis_angle({-0.0, 1.0, -0.0}, std::numbers::pi);
  // z × axis without its zero terms.
  return shortest_turn({-axis[1], axis[0], 0.0}, d);
}

Primitive fit_primitive(PrimitiveKind kind, std::span<const P3> points) {
  switch (kind) {
    case PrimitiveKind::Box: {
      if (points.empty()) {
        return Primitive{Primitive::Box{Pose::identity(), {DEFAULT_BOX_SIZE, DEFAULT_BOX_SIZE, DEFAULT_BOX_SIZE}}};
      }
      const Bounds b = bounds_of(points);
      // The box is not turned to suit the mesh. Corners (0, 0, 0) and (2, 4, 6) give the centre
      // (1, 2, 3) and the full edge lengths (2, 4, 6), not half of them.
      return Primitive{Primitive::Box{at(b.center()), sub(b.max, b.min)}};
    }
    case PrimitiveKind::Sphere: {
      if (points.empty()) return Primitive{Primitive::Sphere{Pose::identity(), DEFAULT_RADIUS}};
      // The box's centre, not the mean: a dense patch of points must not pull the sphere over.
      const P3 c = bounds_of(points).center();
      double radius = 0.0;
      // The farthest point sets the radius, so the sphere reaches every point but need not be the
      // smallest one that does. A NaN distance fails the comparison and is ignored.
      for (const P3& p : points) {
        const double d = length(sub(p, c));
        if (d > radius) radius = d;
      }
      return Primitive{Primitive::Sphere{at(c), radius}};
    }
    case PrimitiveKind::Cylinder:
    case PrimitiveKind::Capsule: {
      const std::optional<CylinderFit> fit = fit_cylinder(points);
      const bool capsule = kind == PrimitiveKind::Capsule;
      if (!fit) {
        if (capsule) return Primitive{Primitive::Capsule{Pose::identity(), DEFAULT_RADIUS, DEFAULT_LENGTH}};
        return Primitive{Primitive::Cylinder{Pose::identity(), DEFAULT_RADIUS, DEFAULT_LENGTH}};
      }
      // The length of both shapes runs along their own z axis, so the pose has to turn z onto the
      // fitted axis.
      const Pose pose{fit->center, z_onto_axis_rotation(fit->axis)};
      if (!capsule) return Primitive{Primitive::Cylinder{pose, fit->radius, fit->length}};
      // The caps add a radius at each end.
      const double straight = fit->length - 2 * fit->radius;
      // A fit of length 1.0 and radius 0.2 leaves 0.6 between the caps. With length 0.3 the
      // difference is -0.1 and becomes 0, which leaves just the two caps, a sphere.
      return Primitive{Primitive::Capsule{pose, fit->radius, straight > 0.0 ? straight : 0.0}};
    }
  }
  PALVEX_CHECK(false, "a primitive kind outside the four");
  return {};
}

std::optional<Primitive> with_box_size(const Primitive& primitive, const Vec3& size) {
  const auto* box = std::get_if<Primitive::Box>(&primitive.v);
  // Written as a negated "greater than" so that NaN is refused along with zero and negative sizes.
  if (!box || !(size[0] > 0.0 && size[1] > 0.0 && size[2] > 0.0)) return std::nullopt;
  Primitive out = primitive;
  std::get<Primitive::Box>(out.v).size = size;
  return out;
}

std::optional<Primitive> with_radius(const Primitive& primitive, double radius) {
  if (!(radius > 0.0)) return std::nullopt;
  Primitive out = primitive;
  bool has_radius = false;
  std::visit(
      [&](auto& p) {
        // Decided at compile time for each alternative: a kind without a radius gets an empty
        // branch, the flag stays false and the caller receives nothing.
        if constexpr (requires { p.radius; }) {
          p.radius = radius;
          has_radius = true;
        }
      },
      out.v);
  if (!has_radius) return std::nullopt;
  return out;
}

std::optional<Primitive> with_length(const Primitive& primitive, double length) {
  // Zero is accepted here, unlike for a radius, because fitting a capsule can itself produce a
  // length of 0. Negative values and NaN fail the test.
  if (!(length >= 0.0)) return std::nullopt;
  Primitive out = primitive;
  bool has_length = false;
  std::visit(
      [&](auto& p) {
        if constexpr (requires { p.length; }) {
          p.length = length;
          has_length = true;
        }
      },
      out.v);
  if (!has_length) return std::nullopt;
  return out;
}

std::string collision_mesh_label(const Geom& geom, const Robot& robot) {
  std::optional<std::string> name;
  if (const auto it = robot.assets.find(geom.mesh); it != robot.assets.end()) name = plain_file_name(it->second.path);
  // Without a file name, as when the robot has no asset for the mesh, the mesh's id is shown
  // instead.
  return name.value_or(geom.mesh.to_string());
}

void collision_section(App& app, LinkId link_id, const Link& link, std::vector<Command>& commands) {
  LazyPoints points(app.mesh_cache, link);
  text_strong(app.fonts, "Collision");
  probe_item("Collision");
  collision_editor(link_id, link.collision, points, commands);
  // The policy as the frame began: a new one shows its content from the next frame on.
  std::visit(
      [&](const auto& policy) {
        using T = std::decay_t<decltype(policy)>;
        if constexpr (std::is_same_v<T, CollisionPolicy::None>) {
          probed_hint("this link does not collide");
        } else if constexpr (std::is_same_v<T, CollisionPolicy::SameAsVisual>) {
          probed_hint("the visual meshes collide (MuJoCo takes their convex hulls)");
        } else if constexpr (std::is_same_v<T, CollisionPolicy::ConvexHull>) {
          probed_hint("one convex hull per visual mesh (View › Collision geometry shows them)");
        } else if constexpr (std::is_same_v<T, CollisionPolicy::Primitives>) {
          primitives_ui(app, link_id, policy.list, points, commands);
        } else if constexpr (std::is_same_v<T, CollisionPolicy::Meshes>) {
          probed_hint("collision meshes from the import; edit the files to change them");
          for (const Geom& g : policy.list) probed_text(collision_mesh_label(g, app.robot));
        } else {
          // Every alternative not named above ends up here and must have `max_hulls`, so a new
          // kind of policy without that member stops the build until it gets a branch of its own.
          probed_hint("convex decomposition into " + decimal(policy.max_hulls) + " hulls: not supported yet");
        }
      },
      link.collision.v);
}

}  // namespace palvex
