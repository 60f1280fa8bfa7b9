#include "core/robot.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

namespace palvex {

namespace {

// The parts of a path that take part in comparison: whether it starts at the root, and its
// names with empty ones (repeated or trailing separators) and non-leading "." dropped.
struct PathParts {
  bool absolute = false;
  std::vector<std::string_view> names;
};

PathParts path_parts(const std::string& text) {
  PathParts parts;
  parts.absolute = !text.empty() && text.front() == '/';
  size_t i = 0;
  while (i < text.size()) {
    size_t end = text.find('/', i);
    if (end == std::string::npos) end = text.size();
    std::string_view name(text.data() + i, end - i);
    // A "." is kept only as the very first component of a relative path ("./a").
    const bool leading_dot = name == "." && !parts.absolute && i == 0;
    if (!name.empty() && (name != "." || leading_dot)) parts.names.push_back(name);
    i = end + 1;
  }
  return parts;
}

// Every id number the document uses at or above `from`: links, joints, frames, assets and
// geoms wherever they stand (visuals and Meshes collision lists).
std::set<uint32_t> numbers_in_use_from(const Robot& robot, uint32_t from) {
  std::set<uint32_t> used;
  auto note = [&](uint32_t n) {
    if (n >= from) used.insert(n);
  };
  for (const auto& [id, link] : robot.links) {
    note(id.value);
    for (const Geom& g : link.visuals) note(g.id.value);
    if (const auto* meshes = std::get_if<CollisionPolicy::Meshes>(&link.collision.v))
      for (const Geom& g : meshes->list) note(g.id.value);
  }
  for (const auto& [id, joint] : robot.joints) note(id.value);
  for (const auto& [id, frame] : robot.frames) note(id.value);
  for (const auto& [id, asset] : robot.assets) note(id.value);
  return used;
}

}  // namespace

bool paths_equal(const std::filesystem::path& a, const std::filesystem::path& b) {
  const PathParts pa = path_parts(a.native());
  const PathParts pb = path_parts(b.native());
  return pa.absolute == pb.absolute && pa.names == pb.names;
}

std::strong_ordering compare_paths(const std::filesystem::path& a, const std::filesystem::path& b) {
  const PathParts pa = path_parts(a.native());
  const PathParts pb = path_parts(b.native());
  if (pa.absolute != pb.absolute) return pa.absolute <=> pb.absolute;
  return std::lexicographical_compare_three_way(pa.names.begin(), pa.names.end(), pb.names.begin(),
                                                pb.names.end());
}

bool MeshAsset::operator==(const MeshAsset& o) const {
  return paths_equal(path, o.path) && content_hash == o.content_hash && scale == o.scale &&
         fix_up == o.fix_up;
}

const Pose& Primitive::pose() const {
  return std::visit([](const auto& p) -> const Pose& { return p.pose; }, v);
}

Pose& Primitive::pose() {
  return std::visit([](auto& p) -> Pose& { return p.pose; }, v);
}

const char* to_string(JointKind kind) {
  switch (kind) {
    case JointKind::Fixed: return "Fixed";
    case JointKind::Revolute: return "Revolute";
    case JointKind::Continuous: return "Continuous";
    case JointKind::Prismatic: return "Prismatic";
  }
  return "Fixed";  // not reached: every kind is listed above
}

std::optional<uint32_t> Robot::alloc_id() {
  // A hand-edited next_id may lie below ids already in the document; such numbers are
  // passed over so that a new record never lands on an existing one.
  const std::set<uint32_t> used = numbers_in_use_from(*this, next_id);
  uint32_t n = next_id;
  for (auto it = used.begin(); it != used.end() && *it == n && n != UINT32_MAX; ++it) ++n;
  if (n == UINT32_MAX) return std::nullopt;
  next_id = n + 1;
  return n;
}

std::optional<JointId> Robot::parent_joint(LinkId link) const {
  for (const auto& [id, joint] : joints)
    if (joint.child == link) return id;
  return std::nullopt;
}

std::vector<LinkId> Robot::subtree_links(LinkId link) const {
  return LinkTree(*this).subtree_links(link);
}

bool Robot::is_in_subtree(LinkId candidate, LinkId link) const {
  return LinkTree(*this).is_in_subtree(candidate, link);
}

LinkTree::LinkTree(const Robot& robot) {
  nodes_.reserve(robot.links.size() + 1);
  // Joints come in ascending id order, so each child list is ordered and the first joint
  // seen for a child is its parent joint.
  for (const auto& [id, joint] : robot.joints) {
    nodes_[joint.parent.value].children.push_back(ChildJoint{id, joint.child});
    Node& child = nodes_[joint.child.value];
    if (!child.parent) child.parent = id;
  }
}

const LinkTree::Node* LinkTree::node(LinkId link) const {
  const auto it = nodes_.find(link.value);
  return it == nodes_.end() ? nullptr : &it->second;
}

std::optional<JointId> LinkTree::parent_joint(LinkId link) const {
  const Node* n = node(link);
  return n ? n->parent : std::nullopt;
}

std::span<const ChildJoint> LinkTree::children(LinkId link) const {
  const Node* n = node(link);
  if (!n) return {};
  return n->children;
}

template <typename Visit>
void LinkTree::walk(LinkId link, Visit visit) const {
  std::unordered_set<uint32_t> seen;
  std::vector<LinkId> stack{link};
  while (!stack.empty()) {
    const LinkId l = stack.back();
    stack.pop_back();
    if (!seen.insert(l.value).second) continue;
    if (!visit(l)) return;
    // Reversed, so that the child of the lowest joint id comes off the stack first.
    const std::span<const ChildJoint> below = children(l);
    for (auto it = below.rbegin(); it != below.rend(); ++it) stack.push_back(it->child);
  }
}

std::vector<LinkId> LinkTree::subtree_links(LinkId link) const {
  std::vector<LinkId> out;
  walk(link, [&](LinkId l) {
    out.push_back(l);
    return true;
  });
  return out;
}

bool LinkTree::is_in_subtree(LinkId candidate, LinkId link) const {
  bool found = false;
  walk(link, [&](LinkId l) {
    found = l == candidate;
    return !found;
  });
  return found;
}

std::set<MeshId> Robot::used_mesh_ids() const {
  std::set<MeshId> ids;
  for (const auto& [id, link] : links) {
    for (const Geom& g : link.visuals) ids.insert(g.mesh);
    if (const auto* meshes = std::get_if<CollisionPolicy::Meshes>(&link.collision.v))
      for (const Geom& g : meshes->list) ids.insert(g.mesh);
  }
  return ids;
}

std::map<std::string, Material> default_materials() {
  return {
      {"aluminium", Material{2700.0, {0.77f, 0.78f, 0.80f, 1.0f}}},
      {"steel", Material{7850.0, {0.45f, 0.47f, 0.50f, 1.0f}}},
      {"PLA", Material{1240.0, {0.90f, 0.55f, 0.20f, 1.0f}}},
      {"ABS", Material{1040.0, {0.20f, 0.45f, 0.85f, 1.0f}}},
      {"nylon", Material{1150.0, {0.92f, 0.92f, 0.85f, 1.0f}}},
      {"rubber", Material{1100.0, {0.15f, 0.15f, 0.15f, 1.0f}}},
  };
}

Robot default_robot() {
  Robot robot;
  robot.name = "robot";
  Link base;
  base.name = "base_link";
  base.collision.v = CollisionPolicy::SameAsVisual{};
  base.inertial.v = InertialSpec::Computed{};
  robot.links.emplace(LinkId(0), std::move(base));
  robot.root = LinkId(0);
  robot.materials = default_materials();
  robot.next_id = 1;
  return robot;
}

}  // namespace palvex
