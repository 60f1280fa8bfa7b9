/*
 * Checks a robot document and turns what it finds into a list of issues, each of which can be
 * rendered as one line of text. A Validator is built for one robot and runs its passes in a fixed
 * order, each appending to a shared list, so a broken document yields all its issues rather than
 * the first alone. The order fixes the order of the result, and the pass for unattached links also
 * reads the parent table and the reachable set that two earlier passes fill. The two identifier
 * functions at the end share the character rules above them, so a name made from a file stem
 * follows the same rule that link, joint and material names are checked against.
 */
#include "core/validate.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/fk.h"
#include "base/flat_map.h"
#include "base/number_text.h"
#include "base/text.h"

namespace palvex {

namespace {


// Visitor for the issue variant. std::visit needs an overload for every alternative, so a new kind
// of issue does not compile until its text is added here.
struct IssueText {
  std::string operator()(const ValidationIssue::RootMissing& i) const {
    return "root link " + i.root.to_string() + " does not exist";
  }
  std::string operator()(const ValidationIssue::RootIsChild& i) const {
    return "joint " + i.joint.to_string() + " makes the root link a child";
  }
  std::string operator()(const ValidationIssue::NoParentJoint& i) const {
    return "link " + i.link.to_string() + " has no parent joint";
  }
  std::string operator()(const ValidationIssue::TwoParentJoints& i) const {
    return "link " + i.link.to_string() + " has two parent joints, " + i.first.to_string() +
           " and " + i.second.to_string();
  }
  std::string operator()(const ValidationIssue::Loop& i) const {
    std::string s = "links form a loop: ";
    for (size_t k = 0; k < i.links.size(); ++k) {
      // The arrow goes before every link but the first, and the first link is not repeated at the
      // end: a loop of l3 and l7 reads "l3 → l7".
      if (k) s += " \u2192 ";
      s += i.links[k].to_string();
    }
    return s;
  }
  std::string operator()(const ValidationIssue::JointLinkMissing& i) const {
    return "joint " + i.joint.to_string() + " refers to missing link " + i.link.to_string();
  }
  std::string operator()(const ValidationIssue::GeomMeshMissing& i) const {
    return "geom " + i.geom.to_string() + " of link " + i.link.to_string() +
           " refers to missing mesh " + i.mesh.to_string();
  }
  std::string operator()(const ValidationIssue::UnknownMaterial& i) const {
    return "link " + i.link.to_string() + " uses unknown material " + quoted_text(i.material);
  }
  std::string operator()(const ValidationIssue::FrameLinkMissing& i) const {
    return "frame " + i.frame.to_string() + " refers to missing link " + i.link.to_string();
  }
  std::string operator()(const ValidationIssue::DuplicateGeomId& i) const {
    return "link " + i.link.to_string() + " has two geoms with id " + i.geom.to_string();
  }
  std::string operator()(const ValidationIssue::DuplicateLinkName& i) const {
    return "two links are named " + quoted_text(i.name);
  }
  std::string operator()(const ValidationIssue::DuplicateJointName& i) const {
    return "two joints are named " + quoted_text(i.name);
  }
  std::string operator()(const ValidationIssue::InvalidName& i) const {
    return i.what + " name " + quoted_text(i.name) +
           " is not a valid identifier (letter or _ first, then letters, digits, _ . -)";
  }
  std::string operator()(const ValidationIssue::ZeroAxis& i) const {
    return "joint " + i.joint.to_string() + " has a zero axis";
  }
  std::string operator()(const ValidationIssue::MissingLimits& i) const {
    return "joint " + i.joint.to_string() + " needs limits for its kind";
  }
  std::string operator()(const ValidationIssue::UnorderedLimits& i) const {
    return "joint " + i.joint.to_string() + " limits are unordered: " + plain_number(i.lower) +
           " > " + plain_number(i.upper);
  }
  std::string operator()(const ValidationIssue::NotFinite& i) const {
    return i.place + " is not a finite number";
  }
};

// These tests compare plain ASCII ranges, so the result does not depend on the locale and every
// byte from 0x80 up fails them all.
bool is_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_identifier_start(unsigned char c) { return is_letter(c) || c == '_'; }
bool is_identifier_char(unsigned char c) { return is_letter(c) || is_digit(c) || c == '_' || c == '.' || c == '-'; }

// The checks share the robot, the list being filled and the parent-joint table.
class Validator {
 public:
  explicit Validator(const Robot& robot)
      : r_(robot), link_ids_(robot.links.size()), parent_(robot.joints.size()), reachable_(robot.links.size()) {
    for (const auto& [id, link] : robot.links) link_ids_.try_emplace(id.value, true);
  }

  std::vector<ValidationIssue> run() {
    root();
    parent_joints();
    reachability();
    unattached_links();
    joint_ends();
    geoms_and_materials();
    frames();
    link_names();
    material_names();
    joint_names();
    material_densities();
    joint_numbers();
    // A member is not moved on return by itself, hence the explicit move. It empties the list
    // while the tables stay filled, so a Validator is good for one run.
    return std::move(issues_);
  }

 private:
  template <typename Kind>
  void add(Kind kind) {
    issues_.push_back(ValidationIssue{std::move(kind)});
  }

  bool is_link(LinkId id) const { return link_ids_.contains(id.value); }

  void root() {
    if (!is_link(r_.root)) add(ValidationIssue::RootMissing{r_.root});
  }

  void parent_joints() {
    for (const auto& [id, joint] : r_.joints) {
      if (joint.child == r_.root) add(ValidationIssue::RootIsChild{id});
      // try_emplace keeps the entry already there, so later joints are each paired with the first
      // one: if joints 1, 2 and 3 all have link 5 as child, the issues are (1, 2) and (1, 3). A
      // joint onto the root is recorded too, so two of them also count as two parent joints.
      const auto [first, fresh] = parent_.try_emplace(joint.child.value, id);
      if (!fresh) add(ValidationIssue::TwoParentJoints{joint.child, *first, id});
    }
  }

  void reachability() {
    // Every joint as (parent, child) id numbers, by parent: a link's children are one run.
    std::vector<std::pair<uint32_t, uint32_t>> edges;
    edges.reserve(r_.joints.size());
    for (const auto& [id, joint] : r_.joints) edges.emplace_back(joint.parent.value, joint.child.value);
    std::sort(edges.begin(), edges.end());
    std::vector<uint32_t> todo{r_.root.value};
    // The start goes in even when no such link exists; links joined below a missing root then
    // count as reached and are not reported a second time as unattached.
    reachable_.try_emplace(r_.root.value, true);
    while (!todo.empty()) {
      const uint32_t l = todo.back();
      todo.pop_back();
      // The comparison looks at the parent number alone, so the 0 in the probe has no effect. It
      // agrees with the full pair order used for sorting, which the binary search relies on.
      const auto run = std::equal_range(edges.begin(), edges.end(), std::pair<uint32_t, uint32_t>{l, 0},
                                        [](const auto& a, const auto& b) { return a.first < b.first; });
      // A link is pushed only when it is newly marked, so a loop or a second parent joint cannot
      // queue it again and the walk ends. With edges (1,2), (1,3), (2,4) and root 1, it takes 1,
      // 3, 2 and 4.
      for (auto e = run.first; e != run.second; ++e)
        if (reachable_.try_emplace(e->second, true).second) todo.push_back(e->second);
    }
  }

  // The parent link of the link's parent joint, or nothing when it has none.
  std::optional<LinkId> parent_link(LinkId l) const {
    const JointId* joint = parent_.find(l.value);
    if (joint == nullptr) return std::nullopt;
    // The id was taken from the keys of the same joint table, so at() finds it. Where a link has
    // several parent joints, only the first recorded one is followed.
    return r_.joints.at(*joint).parent;
  }

  // Reports each detached group by its cause: the top link that lacks a parent joint, or the loop
  // it hangs from. Links below such a top or loop get no issue of their own here.
  void unattached_links() {
    std::unordered_set<uint32_t> handled;
    for (const auto& [id, link] : r_.links) {
      if (reachable_.contains(id.value) || handled.contains(id.value)) continue;
      if (!parent_.contains(id.value)) {
        add(ValidationIssue::NoParentJoint{id});
        handled.insert(id.value);
        continue;
      }
      // Walk up until the walk meets itself (a loop), the tree, an already handled link or a
      // link without a parent joint (that one is reported on its own turn).
      // Positions on the path are indexed, so a long detached chain stays linear.
      std::vector<LinkId> path;
      std::unordered_map<uint32_t, size_t> position;
      std::optional<std::vector<LinkId>> loop;
      LinkId cur = id;
      while (true) {
        // Suppose the parent of 5 is 7, that of 7 is 3 and that of 3 is 7 again. The walk from 5
        // builds the path 5, 7, 3 and returns to 7 at position 1, so the loop is 7, 3, and 5 is
        // left out as merely hanging from it.
        if (const auto on_path = position.find(cur.value); on_path != position.end()) {
          loop.emplace(path.begin() + static_cast<ptrdiff_t>(on_path->second), path.end());
          break;
        }
        if (reachable_.contains(cur.value) || handled.contains(cur.value)) break;
        const std::optional<LinkId> up = parent_link(cur);
        // This also ends the walk at an id that names no link and has no parent joint; joint_ends
        // reports that missing link.
        if (!up) break;
        position.emplace(cur.value, path.size());
        path.push_back(cur);
        cur = *up;
      }
      // The whole path is marked, including links that only lead to the loop, so a later walk into
      // it stops there and the loop is reported once.
      for (LinkId l : path) handled.insert(l.value);
      if (loop) {
        // Starting at the smallest id makes the list independent of where the walk entered: 7, 3
        // becomes 3, 7. Rotation keeps the parent order, which sorting would destroy.
        std::rotate(loop->begin(), std::min_element(loop->begin(), loop->end()), loop->end());
        add(ValidationIssue::Loop{std::move(*loop)});
      }
    }
  }

  void joint_ends() {
    for (const auto& [id, joint] : r_.joints) {
      // The ends are checked separately, so a joint with both links missing gives two issues.
      if (!is_link(joint.parent)) add(ValidationIssue::JointLinkMissing{id, joint.parent});
      if (!is_link(joint.child)) add(ValidationIssue::JointLinkMissing{id, joint.child});
    }
  }

  void geoms_and_materials() {
    for (const auto& [id, link] : r_.links) {
      const auto* meshes = std::get_if<CollisionPolicy::Meshes>(&link.collision.v);
      // A lone geom cannot repeat an id: most links need no set.
      const bool several = link.visuals.size() + (meshes ? meshes->list.size() : 0) > 1;
      // Visuals and collision meshes share this set, so an id used once in each list is a
      // duplicate. The set starts anew for each link, and the same id on two links is accepted.
      std::set<GeomId> seen;
      auto check = [&](const Geom& g) {
        if (several && !seen.insert(g.id).second) add(ValidationIssue::DuplicateGeomId{id, g.id});
        if (!r_.assets.count(g.mesh)) add(ValidationIssue::GeomMeshMissing{id, g.id, g.mesh});
      };
      for (const Geom& g : link.visuals) check(g);
      if (meshes)
        for (const Geom& g : meshes->list) check(g);
      if (link.material && !r_.materials.count(*link.material))
        add(ValidationIssue::UnknownMaterial{id, *link.material});
    }
  }

  void frames() {
    for (const auto& [id, frame] : r_.frames)
      if (!is_link(frame.parent)) add(ValidationIssue::FrameLinkMissing{id, frame.parent});
  }

  // The identifier rule, then repeats: the first record of a name is not reported, each
  // further one is. Links and joints are separate name spaces.
  template <typename Map, typename Duplicate>
  void record_names(const Map& records, const char* what) {
    FlatMap<std::string_view, bool> seen(records.size());  // views of the records' own names
    for (const auto& [id, record] : records) {
      // The two checks are independent: a name that is both malformed and repeated gives both
      // issues. Names are compared byte for byte, so "Arm" and "arm" are different.
      if (!is_valid_identifier(record.name)) add(ValidationIssue::InvalidName{what, record.name});
      if (!seen.try_emplace(record.name, true).second) add(Duplicate{record.name});
    }
  }

  void link_names() {
    // The duplicate kind cannot be deduced from the arguments and comes after the map type, so
    // both are spelled out.
    record_names<decltype(r_.links), ValidationIssue::DuplicateLinkName>(r_.links, "link");
  }

  void material_names() {
    for (const auto& [name, material] : r_.materials)
      if (!is_valid_identifier(name)) add(ValidationIssue::InvalidName{"material", name});
  }

  void joint_names() {
    record_names<decltype(r_.joints), ValidationIssue::DuplicateJointName>(r_.joints, "joint");
  }

  void material_densities() {
    for (const auto& [name, material] : r_.materials)
      if (!std::isfinite(material.density) || material.density < 0.0)
        add(ValidationIssue::NotFinite{"density of material " + quoted_text(name)});
  }

  void joint_numbers() {
    for (const auto& [id, joint] : r_.joints) {
      const Pose& o = joint.origin;
      const bool origin_finite =
          std::all_of(o.t.begin(), o.t.end(), [](double v) { return std::isfinite(v); }) &&
          std::all_of(o.r.begin(), o.r.end(), [](double v) { return std::isfinite(v); });
      if (!origin_finite) add(ValidationIssue::NotFinite{"origin of joint " + id.to_string()});
      // Refuse exactly the axes that kinematics cannot use, so a movable joint always moves.
      if (joint.kind != JointKind::Fixed && joint_unit_axis(joint.axis) == Vec3{0.0, 0.0, 0.0})
        add(ValidationIssue::ZeroAxis{id});
      if (joint.limits) {
        const Limits& l = *joint.limits;
        // Finiteness comes first because every ordering comparison with NaN is false, so a NaN
        // limit would pass the order test below. Equal limits are accepted. Limits that are
        // present are checked whatever the joint's kind.
        if (!std::isfinite(l.lower) || !std::isfinite(l.upper))
          add(ValidationIssue::NotFinite{"limits of joint " + id.to_string()});
        else if (l.lower > l.upper)
          add(ValidationIssue::UnorderedLimits{id, l.lower, l.upper});
      } else if (joint.kind == JointKind::Revolute || joint.kind == JointKind::Prismatic) {
        add(ValidationIssue::MissingLimits{id});
      }
    }
  }

  // Held by reference, so the robot must outlive the Validator. The issues hold their own strings
  // and do not depend on it.
  const Robot& r_;
  std::vector<ValidationIssue> issues_;
  // Keyed by id number: hashed, since every pass asks once per record.
  FlatMap<uint32_t, bool> link_ids_;
  FlatMap<uint32_t, JointId> parent_;  // each link's first joint by id whose child it is
  FlatMap<uint32_t, bool> reachable_;
};

}  // namespace

std::string ValidationIssue::to_string() const { return std::visit(IssueText{}, v); }

bool is_valid_identifier(const std::string& name) {
  // Must come first: an empty name has no first character, and begin() + 1 would lie past its end.
  if (name.empty()) return false;
  if (!is_identifier_start(static_cast<unsigned char>(name[0]))) return false;
  return std::all_of(name.begin() + 1, name.end(),
                     [](char ch) { return is_identifier_char(static_cast<unsigned char>(ch)); });
}

std::string identifier_from_stem(std::string_view stem, std::string_view fallback) {
  std::string name;
  for (size_t i = 0; i < stem.size();) {
    const std::optional<Utf8Char> c = utf8_char_at(stem, i);
    // The range test has to precede the cast, which keeps only the low byte: code point 0x141
    // would otherwise turn into 0x41, the letter A.
    if (c && c->code_point < 0x80 && is_identifier_char(static_cast<unsigned char>(c->code_point))) {
      name += static_cast<char>(c->code_point);
    } else {
      name += '_';
    }
    // A byte that does not decode advances by one, so the loop always moves on; a decoded
    // character is skipped whole, so a two-byte letter gives one "_".
    i += c ? c->length : 1;
  }
  // Each step above appends one character, so the name is empty only for an empty stem. The
  // fallback is returned as given, without a check against the identifier rule.
  if (name.empty()) return std::string(fallback);
  // Digits, "." and "-" are kept above but may not come first: "2 arm" becomes "2_arm" and then
  // "_2_arm".
  if (!is_identifier_start(static_cast<unsigned char>(name.front()))) name.insert(0, "_");
  return name;
}

std::vector<ValidationIssue> validate_robot(const Robot& robot) { return Validator(robot).run(); }

std::optional<ValidationIssue> first_issue(const Robot& robot) {
  // All passes run even though one issue is wanted, so the answer is the earliest in pass order,
  // not the gravest.
  std::vector<ValidationIssue> issues = validate_robot(robot);
  if (issues.empty()) return std::nullopt;
  return std::move(issues.front());
}

}  // namespace palvex
