/*
 * Carries out one editing command on a robot document in place and reports either success, with
 * the id of a new link if one was made, or a typed refusal. The command's variant picks an
 * overload of the visitor, which looks up its targets, refuses before changing anything if a
 * precondition fails, and then makes the change. Only after that does a check of the whole
 * document run, on the robot as already changed, so a refusal from that last step leaves the edit
 * in place. Poses are kept relative to links, so edits that move a frame must re-express whatever
 * hangs from it.
 */
#include "core/command.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "core/fk.h"

namespace palvex {

namespace {

using Refusal = Err<CommandError>;

template <typename Kind>
Refusal refuse(Kind kind) {
  return err(CommandError{std::move(kind)});
}

template <typename IdT>
Refusal not_found(const char* what, IdT id) {
  return refuse(CommandError::NotFound{what, id.to_string()});
}

// Re-expresses everything the child link carries by d (its old frame into its new one).
void carry_child(Robot& robot, LinkId child, const Pose& d) {
  const auto moved = [&](const Pose& p) { return Pose::compose(d, p); };
  const auto it = robot.links.find(child);
  if (it != robot.links.end()) {
    Link& link = it->second;
    // Composing d on the left takes a pose from old child coordinates to new ones. If the joint
    // origin goes from x = 0.1 to x = 0.3 without rotation, d shifts by -0.2, and a geom at 0.5
    // goes to 0.3: 0.1 + 0.5 and 0.3 + 0.3 both give 0.6 in the parent frame.
    for (Geom& g : link.visuals) g.pose = moved(g.pose);
    // Collision shapes were fitted to the visual meshes; they move with them so that they
    // stay where the meshes are.
    if (auto* prims = std::get_if<CollisionPolicy::Primitives>(&link.collision.v))
      for (Primitive& p : prims->list) p.pose() = moved(p.pose());
    if (auto* meshes = std::get_if<CollisionPolicy::Meshes>(&link.collision.v))
      for (Geom& g : meshes->list) g.pose = moved(g.pose);
    // Only an override holds numbers in the link's frame to convert here. The centre of mass is a
    // point and takes the full transform, while the tensor takes the rotation alone.
    if (auto* o = std::get_if<InertialSpec::Override>(&link.inertial.v)) {
      o->com = d.transform_point(o->com);
      o->inertia = mat3_to_rows(
          rotate_tensor(quat_to_matrix(quat_normalized(d.r)), mat3_from_rows(o->inertia)));
    }
  }
  // Joints leaving the child are placed in its frame, so their origins change too. Links further
  // down need nothing, because they then stay where they were.
  for (auto& [id, joint] : robot.joints)
    if (joint.parent == child) joint.origin = moved(joint.origin);
  for (auto& [id, frame] : robot.frames)
    if (frame.parent == child) frame.pose = moved(frame.pose);
}

// Runs one variant's own checks and change; the validation that ends every command follows.
class Edit {
 public:
  explicit Edit(Robot& robot) : r_(robot) {}

  // Takes two ids, one for the link and one for its joint. With a single id left the link would
  // get it and the joint none, so the counter is put back and the document is unchanged. The
  // parent and child already in the given joint are overwritten.
  CommandResult operator()(Command::AddLink& c) {
    if (!r_.links.count(c.parent)) return not_found("link", c.parent);
    const uint32_t counter = r_.next_id;
    const std::optional<uint32_t> link_id = r_.alloc_id();
    const std::optional<uint32_t> joint_id = link_id ? r_.alloc_id() : std::nullopt;
    if (!joint_id) {
      r_.next_id = counter;  // nothing of a half-made addition stays behind
      return refuse(CommandError::IdsExhausted{});
    }
    const LinkId id(*link_id);
    r_.links.emplace(id, std::move(c.link));
    c.joint.parent = c.parent;
    c.joint.child = id;
    r_.joints.emplace(JointId(*joint_id), std::move(c.joint));
    return std::optional<LinkId>(id);
  }

  // Removes the link with everything below it. The subtree is collected before any joint is
  // erased, and joints touching it on either side go, including the one that held the link, so no
  // joint or frame is left pointing at an erased link.
  CommandResult operator()(Command::RemoveLink& c) {
    if (!r_.links.count(c.link)) return not_found("link", c.link);
    if (c.link == r_.root) return refuse(CommandError::RemoveRoot{});
    const std::vector<LinkId> sub = r_.subtree_links(c.link);
    const std::set<LinkId> sub_set(sub.begin(), sub.end());
    const auto in_sub = [&](LinkId l) { return sub_set.contains(l); };
    std::erase_if(r_.joints,
                  [&](const auto& e) { return in_sub(e.second.child) || in_sub(e.second.parent); });
    std::erase_if(r_.frames, [&](const auto& e) { return in_sub(e.second.parent); });
    for (LinkId l : sub) r_.links.erase(l);
    return done();
  }

  CommandResult operator()(Command::RenameLink& c) {
    return with_link(c.link, [&](Link& l) { l.name = std::move(c.name); });
  }

  CommandResult operator()(Command::RenameJoint& c) {
    return with_joint(c.joint, [&](Joint& j) { j.name = std::move(c.name); });
  }

  CommandResult operator()(Command::AddGeom& c) {
    return with_link(c.link, [&](Link& l) { l.visuals.push_back(std::move(c.geom)); });
  }

  CommandResult operator()(Command::RemoveGeom& c) {
    return with_visual(c.link, c.geom, [](Link& l, auto g) { l.visuals.erase(g); });
  }

  CommandResult operator()(Command::SetGeomPose& c) {
    return with_visual(c.link, c.geom, [&](Link&, auto g) { g->pose = c.pose; });
  }

  // Replaces everything in the joint except its two ends, so this command cannot change the shape
  // of the tree, whatever parent and child the new value carries.
  CommandResult operator()(Command::SetJoint& c) {
    return with_joint(c.joint, [&](Joint& j) {
      const LinkId parent = j.parent, child = j.child;
      j = std::move(c.value);
      j.parent = parent;
      j.child = child;
    });
  }

  CommandResult operator()(Command::MoveJointFrame& c) {
    const auto it = r_.joints.find(c.joint);
    if (it == r_.joints.end()) return not_found("joint", c.joint);
    Joint& joint = it->second;
    // Must be computed before the origin is overwritten: it is the inverse of the new origin times
    // the old one. The new axis is stored as given and is not turned by d.
    const Pose d = Pose::compose(c.origin.inverse(), joint.origin);
    joint.origin = c.origin;
    joint.axis = c.axis;
    carry_child(r_, joint.child, d);
    return done();
  }

  CommandResult operator()(Command::ReparentLink& c) {
    if (!r_.links.count(c.link)) return not_found("link", c.link);
    if (!r_.links.count(c.parent)) return not_found("link", c.parent);
    if (c.link == r_.root) return refuse(CommandError::ReparentRoot{});
    const LinkTree tree(r_);
    // Hanging a link below one of its own descendants would close a loop and cut the branch off
    // from the root.
    if (tree.is_in_subtree(c.parent, c.link))
      return refuse(CommandError::IntoOwnSubtree{c.link, c.parent});
    const std::optional<JointId> j = tree.parent_joint(c.link);
    if (!j) return not_found("link", c.link);
    // Has to come before the joint's parent changes, since the poses are worked out from the
    // present tree. Without a result the joint keeps its old origin, now read relative to the new
    // parent.
    const std::optional<Pose> origin =
        c.keep_world_pose ? rehang_world_pose(r_, c.parent, c.link) : std::nullopt;
    Joint& joint = r_.joints.at(*j);
    joint.parent = c.parent;
    if (origin) joint.origin = *origin;
    return done();
  }

  CommandResult operator()(Command::SetLinkMaterial& c) {
    return with_link(c.link, [&](Link& l) { l.material = std::move(c.material); });
  }

  CommandResult operator()(Command::SetMaterial& c) {
    // Adds the material or replaces the one of that name; links refer to materials by name, so
    // those using it take the new value.
    r_.materials[c.name] = c.material;
    return done();
  }

  CommandResult operator()(Command::RemoveMaterial& c) {
    const auto it = r_.materials.find(c.name);
    if (it == r_.materials.end()) return refuse(CommandError::NoSuchMaterial{c.name});
    for (const auto& [id, link] : r_.links)
      if (link.material == c.name) return refuse(CommandError::MaterialInUse{c.name, id});
    r_.materials.erase(it);
    return done();
  }

  CommandResult operator()(Command::SetMeshAsset& c) {
    const auto it = r_.assets.find(c.mesh);
    // Replaces an asset that is already there and never adds one, so the mesh id stays the same
    // for whatever refers to it.
    if (it == r_.assets.end()) return not_found("mesh", c.mesh);
    it->second = std::move(c.asset);
    return done();
  }

  CommandResult operator()(Command::SetInertial& c) {
    return with_link(c.link, [&](Link& l) { l.inertial = std::move(c.inertial); });
  }

  CommandResult operator()(Command::SetCollision& c) {
    return with_link(c.link, [&](Link& l) { l.collision = std::move(c.collision); });
  }

  // Walks from the new root up to the old one, then turns each joint on the way round. With A the
  // root, j1 from A to B and j2 from B to C, choosing C gives C to B by j2 and B to A by j1.
  // Choosing the present root leaves the path empty and changes nothing.
  CommandResult operator()(Command::SetRoot& c) {
    if (!r_.links.count(c.link)) return not_found("link", c.link);
    const LinkTree tree(r_);
    std::vector<JointId> path;
    for (LinkId cur = c.link; cur != r_.root;) {
      const std::optional<JointId> j = tree.parent_joint(cur);
      // A walk longer than the joint count goes round a loop and never reaches the root.
      if (!j || path.size() == r_.joints.size()) return not_found("link", cur);
      const Joint& joint = r_.joints.at(*j);
      if (joint.kind != JointKind::Fixed) return refuse(CommandError::MovableJointOnRootPath{*j});
      path.push_back(*j);
      cur = joint.parent;
    }
    // Runs only once the whole path has been accepted, so a movable joint found halfway leaves the
    // tree untouched. Inverting the origin keeps the two links in the same relative pose: an
    // offset of 0.1 along x becomes -0.1.
    for (JointId id : path) {
      Joint& joint = r_.joints.at(id);
      std::swap(joint.parent, joint.child);
      joint.origin = joint.origin.inverse();
    }
    r_.root = c.link;
    return done();
  }

 private:
  // An empty id means success without a new link.
  static CommandResult done() { return std::optional<LinkId>(); }

  Link* find_link(LinkId id) {
    const auto it = r_.links.find(id);
    return it == r_.links.end() ? nullptr : &it->second;
  }

  template <typename F>
  CommandResult with_link(LinkId id, F change) {
    Link* link = find_link(id);
    if (!link) return not_found("link", id);
    change(*link);
    return done();
  }

  // The first visual geom with the id (collision geoms are not searched), open for change.
  template <typename F>
  CommandResult with_visual(LinkId link_id, GeomId geom, F change) {
    Link* link = find_link(link_id);
    if (!link) return not_found("link", link_id);
    const auto g = std::find_if(link->visuals.begin(), link->visuals.end(),
                                [&](const Geom& v) { return v.id == geom; });
    if (g == link->visuals.end()) return not_found("geom", geom);
    change(*link, g);
    return done();
  }

  template <typename F>
  CommandResult with_joint(JointId id, F change) {
    const auto it = r_.joints.find(id);
    if (it == r_.joints.end()) return not_found("joint", id);
    change(it->second);
    return done();
  }

  Robot& r_;
};

// Needs an overload for each alternative of the error variant, or the visit does not compile.
struct ErrorText {
  std::string operator()(const CommandError::Invalid& e) const { return e.issue.to_string(); }
  std::string operator()(const CommandError::NotFound& e) const {
    return "no " + e.what + " " + e.id + " in the document";
  }
  std::string operator()(const CommandError::NoSuchMaterial& e) const {
    return "no material \"" + e.name + "\" in the document";
  }
  std::string operator()(const CommandError::IntoOwnSubtree& e) const {
    return "cannot hang link " + e.link.to_string() + " under " + e.parent.to_string() + ": " +
           e.parent.to_string() + " is inside its subtree";
  }
  std::string operator()(const CommandError::RemoveRoot&) const {
    return "the root link cannot be removed";
  }
  std::string operator()(const CommandError::ReparentRoot&) const {
    return "the root link cannot be reparented";
  }
  std::string operator()(const CommandError::MaterialInUse& e) const {
    return "material \"" + e.name + "\" is used by link " + e.link.to_string();
  }
  std::string operator()(const CommandError::MovableJointOnRootPath& e) const {
    return "cannot change the root across movable joint " + e.joint.to_string() +
           "; only fixed joints can be reversed";
  }
  std::string operator()(const CommandError::IdsExhausted&) const { return IDS_EXHAUSTED_TEXT; }
};

}  // namespace

std::string CommandError::to_string() const { return std::visit(ErrorText{}, v); }

std::optional<Pose> rehang_world_pose(const Robot& robot, LinkId new_parent, LinkId link) {
  // No joint positions are passed, so the origin found keeps the link in place for that default
  // configuration. A parent at x = 0.4 and a link at x = 1, both unrotated, give an origin of 0.6.
  const LinkPoses poses = forward_kinematics(robot, {});
  const auto parent = poses.find(new_parent);
  const auto self = poses.find(link);
  if (parent == poses.end() || self == poses.end()) return std::nullopt;
  return Pose::compose(parent->second.inverse(), self->second);
}

// Callable only on an rvalue because the edits move names, links and other values out of the
// command; it is spent after one use.
CommandResult Command::apply(Robot& robot) && {
  CommandResult result = std::visit(Edit(robot), v);
  if (!result.ok()) return result;
  if (std::optional<ValidationIssue> issue = first_issue(robot))
    return refuse(CommandError::Invalid{std::move(*issue)});
  return result;
}

}  // namespace palvex
