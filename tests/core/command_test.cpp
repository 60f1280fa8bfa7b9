/*
 * Applies commands to small robot documents and checks the refusals, the ids handed out and the
 * poses that result. A test builds a robot, often with tree(), passes a command through run(), and
 * compares the changed robot with expected values, an earlier copy or poses from
 * forward_kinematics. Links, joints, meshes, geoms and frames draw their ids from one counter, so
 * an id used for one kind is taken for the others too. Expected texts and lookups name the ids set
 * in tree() and loaded_child(), so renumbering there means changing the tests with it.
 */
#include "core/command.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/fk.h"
#include "tests/core/test_robots.h"

namespace palvex {
namespace {

using test::add_joint;
using test::add_link;
using test::make_geom;
using test::named_link;

// An absolute bound for values around one: it leaves room for the rounding of several composed
// poses, yet is far below any offset used here.
constexpr double EPS = 1e-12;

void expect_near(const Pose& a, const Pose& b, double eps = EPS) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a.t[i], b.t[i], eps) << "t" << i;
  // q and -q are the same rotation.
  const double dot = a.r[0] * b.r[0] + a.r[1] * b.r[1] + a.r[2] * b.r[2] + a.r[3] * b.r[3];
  // Example: for a = (0,0,0,1) and b = (0,0,0,-1) the dot product is -1, b is flipped and all
  // differences are 0. Without the flip the last one would be 2.
  const double sign = dot < 0 ? -1.0 : 1.0;
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(a.r[i], sign * b.r[i], eps) << "r" << i;
}

// The command is taken by value because apply consumes it. Passing an entry of a const table
// therefore uses up a copy, while the robot is changed in place.
CommandResult run(Robot& r, Command c) { return std::move(c).apply(r); }

// l0 (root) -j1-> l2 -j3-> l4, l2 -j5-> l6; fixed joints; an asset m7, material "steel" on l4
// and l2, a frame f8 on l4. next_id 9.
Robot tree() {
  Robot r = default_robot();
  add_link(r, 2, "upper");
  add_link(r, 4, "lower");
  add_link(r, 6, "side");
  add_joint(r, 1, 0, 2, JointKind::Fixed, Pose{{0, 0, 1}, {0, 0, 0, 1}});
  // A quarter turn about z, with the quaternion stored as x, y, z, w. It makes the axes of l2 and
  // l4 differ, so composing poses in the wrong order gives a wrong result. In world terms l4 sits
  // at (0.5, 0, 1).
  add_joint(r, 3, 2, 4, JointKind::Fixed,
            Pose{{0.5, 0, 0}, {0, 0, std::sqrt(0.5), std::sqrt(0.5)}});
  add_joint(r, 5, 2, 6, JointKind::Fixed, Pose{{0, 0.25, 0}, {0, 0, 0, 1}});
  r.assets[MeshId(7)] = MeshAsset{"/m/arm.stl", 1, 1.0, std::nullopt};
  r.links[LinkId(4)].visuals = {make_geom(10, 7)};
  r.links[LinkId(4)].material = "steel";
  r.links[LinkId(2)].material = "steel";
  r.frames[FrameId(8)] = Frame{"tool", LinkId(4), {}};
  // Geom g10 holds the highest id in the tree, so 11 is the first value above all of them.
  r.next_id = 11;
  return r;
}

// The joint is given parent l77 and child l88, which do not exist in these robots. AddLink has to
// replace both, with the parent named in the command and the id of the new link.
Command add_link_cmd(const std::string& name, uint32_t parent) {
  return Command{
      Command::AddLink{test::make_joint(name + "_joint", JointKind::Fixed, LinkId(77), LinkId(88)),
                       named_link(name), LinkId(parent)}};
}

TEST(Commands, RefusalTexts) {
  // With j3 movable, its axis matters for MoveJointFrame, and it blocks the path between l0 and l4
  // for SetRoot.
  Robot limbless = tree();
  limbless.joints[JointId(3)].kind = JointKind::Revolute;
  limbless.joints[JointId(3)].limits = Limits{-1, 1, 1, 1};
  // The movable joint sits at the far end of the path: j3 (fixed) must not be reversed first.
  Robot movable_top = tree();
  movable_top.joints[JointId(1)].kind = JointKind::Revolute;
  movable_top.joints[JointId(1)].limits = Limits{-1, 1, 1, 1};
  Robot with_collision = tree();
  // Geom g12 exists only as a collision mesh. RemoveGeom is still refused for it, because that
  // command looks among the visuals alone.
  with_collision.links[LinkId(4)].collision.v = CollisionPolicy::Meshes{{make_geom(12, 7)}};
  struct Case {
    Robot robot;
    Command command;
    std::string text;
  };
  // Some rows fix which refusal wins when several apply. For ReparentLink, whose first id is the
  // link and second the new parent, a missing link comes first, then the rule for the root, then
  // the subtree check: moving l0 under l9 reports l9, and moving l0 under itself reports the root.
  // Ids are also checked by kind: l2 and l4 exist, but j2 and j4 do not. Steel is used by l2 and
  // l4, and the text names the lower id.
  const std::vector<Case> cases = {
      {tree(), add_link_cmd("x", 9), "no link l9 in the document"},
      {tree(), add_link_cmd("upper", 0), "two links are named \"upper\""},
      {tree(), Command{Command::RemoveLink{LinkId(9)}}, "no link l9 in the document"},
      {tree(), Command{Command::RemoveLink{LinkId(0)}}, "the root link cannot be removed"},
      {tree(), Command{Command::RenameLink{"a b", LinkId(2)}},
       "link name \"a b\" is not a valid identifier (letter or _ first, then letters, digits, _ . "
       "-)"},
      {tree(), Command{Command::RenameLink{"upper", LinkId(4)}}, "two links are named \"upper\""},
      {tree(), Command{Command::RenameJoint{"j1", JointId(3)}}, "two joints are named \"j1\""},
      {tree(), Command{Command::RenameJoint{"x", JointId(2)}}, "no joint j2 in the document"},
      {tree(), Command{Command::AddGeom{make_geom(10, 7), LinkId(4)}},
       "link l4 has two geoms with id g10"},
      {tree(), Command{Command::AddGeom{make_geom(12, 3), LinkId(4)}},
       "geom g12 of link l4 refers to missing mesh m3"},
      {tree(), Command{Command::AddGeom{make_geom(12, 7), LinkId(5)}},
       "no link l5 in the document"},
      {with_collision, Command{Command::RemoveGeom{LinkId(4), GeomId(12)}},
       "no geom g12 in the document"},
      {tree(), Command{Command::SetGeomPose{{}, LinkId(4), GeomId(11)}},
       "no geom g11 in the document"},
      {tree(),
       Command{Command::SetJoint{test::make_joint("j3", JointKind::Revolute, LinkId(0), LinkId(0)),
                                 JointId(9)}},
       "no joint j9 in the document"},
      {tree(), Command{Command::MoveJointFrame{{}, {0, 0, 1}, JointId(4)}},
       "no joint j4 in the document"},
      {limbless, Command{Command::MoveJointFrame{{}, {0, 0, 0}, JointId(3)}},
       "joint j3 has a zero axis"},
      {tree(), Command{Command::ReparentLink{LinkId(9), LinkId(0), false}},
       "no link l9 in the document"},
      {tree(), Command{Command::ReparentLink{LinkId(0), LinkId(9), false}},
       "no link l9 in the document"},
      {tree(), Command{Command::ReparentLink{LinkId(0), LinkId(4), false}},
       "the root link cannot be reparented"},
      {tree(), Command{Command::ReparentLink{LinkId(2), LinkId(2), false}},
       "cannot hang link l2 under l2: l2 is inside its subtree"},
      {tree(), Command{Command::ReparentLink{LinkId(2), LinkId(4), true}},
       "cannot hang link l2 under l4: l4 is inside its subtree"},
      {tree(), Command{Command::SetLinkMaterial{"gold", LinkId(6)}},
       "link l6 uses unknown material \"gold\""},
      {tree(), Command{Command::SetLinkMaterial{std::nullopt, LinkId(5)}},
       "no link l5 in the document"},
      {tree(), Command{Command::SetMaterial{"2x", Material{1.0, {}}}},
       "material name \"2x\" is not a valid identifier (letter or _ first, then letters, digits, _ "
       ". -)"},
      {tree(), Command{Command::SetMaterial{"steel", Material{-5.0, {}}}},
       "density of material \"steel\" is not a finite number"},
      {tree(), Command{Command::RemoveMaterial{"gold"}}, "no material \"gold\" in the document"},
      {tree(), Command{Command::RemoveMaterial{"steel"}}, "material \"steel\" is used by link l2"},
      {tree(), Command{Command::SetMeshAsset{MeshAsset{}, MeshId(3)}},
       "no mesh m3 in the document"},
      {tree(), Command{Command::SetInertial{{}, LinkId(3)}}, "no link l3 in the document"},
      {tree(), Command{Command::SetCollision{{}, LinkId(3)}}, "no link l3 in the document"},
      {tree(), Command{Command::SetRoot{LinkId(5)}}, "no link l5 in the document"},
      {limbless, Command{Command::SetRoot{LinkId(4)}},
       "cannot change the root across movable joint j3; only fixed joints can be reversed"},
      {movable_top, Command{Command::SetRoot{LinkId(4)}},
       "cannot change the root across movable joint j1; only fixed joints can be reversed"},
      {tree(), Command{Command::ReparentLink{LinkId(0), LinkId(0), false}},
       "the root link cannot be reparented"},
      {tree(), Command{Command::RemoveGeom{LinkId(9), GeomId(10)}}, "no link l9 in the document"},
      {tree(), Command{Command::SetGeomPose{{}, LinkId(9), GeomId(10)}},
       "no link l9 in the document"},
  };
  for (const Case& c : cases) {
    // The command works on a copy, so c.robot stays available as the state to compare with.
    Robot r = c.robot;
    CommandResult res = run(r, c.command);
    // This must stop the test on success, since the lines below read the error.
    ASSERT_FALSE(res.ok()) << c.text;
    EXPECT_EQ(res.error().to_string(), c.text);
    // Only a refusal by validation comes after the change.
    if (!std::holds_alternative<CommandError::Invalid>(res.error().v)) {
      EXPECT_EQ(r, c.robot) << c.text;
    }
  }
}

TEST(Commands, InvalidCarriesTheFirstIssue) {
  Robot r = tree();
  CommandResult res = run(r, Command{Command::RenameLink{"upper", LinkId(4)}});
  ASSERT_FALSE(res.ok());
  // Compares the structured error rather than its text: the kind of issue and the offending name
  // must both survive in it.
  EXPECT_EQ(res.error(), (CommandError{CommandError::Invalid{
                             ValidationIssue{ValidationIssue::DuplicateLinkName{"upper"}}}}));
}

TEST(AddLink, TakesTwoIdsAndHangsTheLink) {
  Robot r = default_robot();
  // From 5 the link takes id 5 and the joint id 6, which leaves the counter at 7. The command
  // returns the link's id, not the joint's.
  r.next_id = 5;
  CommandResult res = run(r, add_link_cmd("arm", 0));
  ASSERT_TRUE(res.ok()) << res.error().to_string();
  EXPECT_EQ(res.value(), LinkId(5));
  EXPECT_EQ(r.next_id, 7u);
  EXPECT_EQ(r.links.at(LinkId(5)).name, "arm");
  const Joint& j = r.joints.at(JointId(6));
  EXPECT_EQ(j.name, "arm_joint");
  EXPECT_EQ(j.parent, LinkId(0));
  EXPECT_EQ(j.child, LinkId(5));
}

TEST(AddLink, MeshFileAdditionsTakeIdsInTurn) {
  // Adding a mesh file: the application takes the asset's and geom's ids, the command the
  // link's and joint's.
  Robot r = default_robot();
  std::vector<LinkId> links;
  for (int i = 0; i < 4; ++i) {
    const MeshId mesh(*r.alloc_id());
    // The asset goes in before the command runs, since a geom that refers to a missing mesh is
    // refused.
    r.assets[mesh] = MeshAsset{"/m/part" + std::to_string(i) + ".stl", 0, 1.0, std::nullopt};
    const GeomId geom(*r.alloc_id());
    Link link = named_link("part" + std::to_string(i));
    link.visuals.push_back(Geom{geom, mesh, {}, std::nullopt});
    Command c{Command::AddLink{
        test::make_joint("part" + std::to_string(i) + "_joint", JointKind::Fixed, {}, {}),
        std::move(link), LinkId(0)}};
    CommandResult res = run(r, std::move(c));
    ASSERT_TRUE(res.ok()) << res.error().to_string();
    // The result holds an optional id, as commands such as SetRoot succeed without one; AddLink
    // fills it.
    links.push_back(*res.value());
    if (i == 0) {
      EXPECT_EQ(mesh, MeshId(1));
      EXPECT_EQ(geom, GeomId(2));
      EXPECT_EQ(r.next_id, 5u);
    }
  }
  // Each round takes four ids in the order mesh, geom, link, joint. Round i, counted from 0,
  // starts at 1+4i, so its link gets 3+4i and its joint 4+4i. The last round uses 13 to 16 and
  // leaves 17.
  EXPECT_EQ(links, (std::vector<LinkId>{LinkId(3), LinkId(7), LinkId(11), LinkId(15)}));
  for (uint32_t j : {4, 8, 12, 16}) EXPECT_EQ(r.joints.count(JointId(j)), 1u) << j;
  EXPECT_EQ(r.next_id, 17u);
}

TEST(AddLink, ExhaustedCounterLeavesTheDocumentAsItWas) {
  // From 4294967294 the two ids themselves would still fit in 32 bits, but the counter after them
  // would be 4294967296, which does not. Both start values must therefore be refused.
  for (uint32_t next : {4294967295u, 4294967294u}) {
    Robot r = default_robot();
    r.next_id = next;
    const Robot before = r;
    CommandResult res = run(r, add_link_cmd("arm", 0));
    ASSERT_FALSE(res.ok()) << next;
    EXPECT_EQ(res.error().to_string(), "more than u32::MAX ids in one document");
    // The comparison includes next_id, so a refused command must not use up an id either.
    EXPECT_EQ(r, before) << next;
  }
}

TEST(AddLink, HandEditedCounterNeverOverwritesRecords) {
  Robot r = tree();
  r.next_id = 1;  // below every id of the document
  const Robot before = r;
  CommandResult res = run(r, add_link_cmd("extra", 0));
  ASSERT_TRUE(res.ok()) << res.error().to_string();
  // Ids 0 to 8 are in use, so the link gets 9. Geom g10 holds the next one, so the joint gets 11
  // and the counter ends at 12.
  EXPECT_EQ(res.value(), LinkId(9));
  EXPECT_EQ(r.joints.at(JointId(11)).child, LinkId(9));
  // The loops run over the old records only; the new l9 and j11 are not in the copy.
  for (const auto& [id, link] : before.links) EXPECT_EQ(r.links.at(id), link);
  for (const auto& [id, joint] : before.joints) EXPECT_EQ(r.joints.at(id), joint);
  EXPECT_EQ(r.next_id, 12u);
}

TEST(RemoveLink, RemovesTheSubtreeWithItsJointsAndFrames) {
  Robot r = tree();
  // This frame hangs on the root and must stay, while f8 on l4 goes with the subtree.
  r.frames[FrameId(20)] = Frame{"keep", LinkId(0), {}};
  ASSERT_TRUE(run(r, Command{Command::RemoveLink{LinkId(2)}}).ok());
  // The subtree of l2 is l2, l4 and l6, so only l0 is left. Joint j1, which carries l2 itself,
  // goes as well, and no joint remains.
  EXPECT_EQ(r.links.size(), 1u);
  EXPECT_TRUE(r.joints.empty());
  EXPECT_EQ(r.frames.size(), 1u);
  EXPECT_EQ(r.frames.count(FrameId(20)), 1u);
  EXPECT_EQ(r.assets.count(MeshId(7)), 1u);  // assets are dropped by save, not here
}

// The steps share one robot and build on each other: g12 must exist before its pose is set, and
// wood before a link can use it.
TEST(Commands, GeomsJointsAssetsAndSpecsChange) {
  Robot r = tree();
  ASSERT_TRUE(run(r, Command{Command::AddGeom{make_geom(12, 7), LinkId(4)}}).ok());
  const Pose p{{1, 2, 3}, {0, 0, 0, 1}};
  ASSERT_TRUE(run(r, Command{Command::SetGeomPose{p, LinkId(4), GeomId(12)}}).ok());
  EXPECT_EQ(r.links.at(LinkId(4)).visuals.back().pose, p);
  ASSERT_TRUE(run(r, Command{Command::RemoveGeom{LinkId(4), GeomId(10)}}).ok());
  ASSERT_EQ(r.links.at(LinkId(4)).visuals.size(), 1u);
  // Geoms are appended, so the list was g10, g12; removing g10 moves g12 to the front.
  EXPECT_EQ(r.links.at(LinkId(4)).visuals[0].id, GeomId(12));

  // The value names l6 as both parent and child. SetJoint takes its name, kind and origin but
  // keeps the joint between l2 and l4, so this command cannot change the tree.
  Joint value = test::make_joint("elbow", JointKind::Revolute, LinkId(6), LinkId(6), p, {1, 0, 0});
  ASSERT_TRUE(run(r, Command{Command::SetJoint{value, JointId(3)}}).ok());
  const Joint& j = r.joints.at(JointId(3));
  EXPECT_EQ(j.name, "elbow");
  EXPECT_EQ(j.kind, JointKind::Revolute);
  EXPECT_EQ(j.origin, p);
  EXPECT_EQ(j.parent, LinkId(2));
  EXPECT_EQ(j.child, LinkId(4));

  const MeshAsset asset{"/m/other.stl", 99, 0.001, Quat{0, 0, 1, 0}};
  ASSERT_TRUE(run(r, Command{Command::SetMeshAsset{asset, MeshId(7)}}).ok());
  EXPECT_EQ(r.assets.at(MeshId(7)), asset);

  ASSERT_TRUE(
      run(r, Command{Command::SetInertial{InertialSpec{InertialSpec::Hybrid{2.0}}, LinkId(6)}})
          .ok());
  EXPECT_EQ(r.links.at(LinkId(6)).inertial, InertialSpec{InertialSpec::Hybrid{2.0}});
  ASSERT_TRUE(run(r, Command{Command::SetCollision{CollisionPolicy{CollisionPolicy::ConvexHull{}},
                                                   LinkId(6)}})
                  .ok());
  EXPECT_EQ(r.links.at(LinkId(6)).collision, CollisionPolicy{CollisionPolicy::ConvexHull{}});

  ASSERT_TRUE(
      run(r, Command{Command::SetMaterial{"wood", Material{600.0, {0.5f, 0.4f, 0.2f, 1.0f}}}})
          .ok());
  ASSERT_TRUE(run(r, Command{Command::SetLinkMaterial{"wood", LinkId(6)}}).ok());
  EXPECT_EQ(r.links.at(LinkId(6)).material, "wood");
  // No link uses ABS here, so it may go; a material in use is refused, as with steel in the
  // refusal table.
  ASSERT_TRUE(run(r, Command{Command::RemoveMaterial{"ABS"}}).ok());
  EXPECT_EQ(r.materials.count("ABS"), 0u);

  // Renaming a link to the name it already has is no duplicate: the command succeeds and changes
  // nothing.
  Robot same = r;
  ASSERT_TRUE(run(same, Command{Command::RenameLink{"side", LinkId(6)}}).ok());
  EXPECT_EQ(same, r);
}

// World poses of the child's visuals and collision shapes, its frames and the links below it.
struct Placement {
  std::vector<Pose> visuals, collision;
  // The centre of mass as a pose without rotation, so that expect_near can compare it. It is
  // filled only if the link has an overriding inertial.
  Pose com_world;
  Pose frame, below;
};

// The robot must contain frame f8 and link l12, as loaded_child() does, because both are looked up
// whatever link is asked for.
Placement placement(const Robot& r, LinkId link) {
  const LinkPoses poses = forward_kinematics(r, {});
  const Pose& l = poses.at(link);
  Placement p;
  const Link& k = r.links.at(link);
  for (const Geom& g : k.visuals) p.visuals.push_back(Pose::compose(l, g.pose));
  // Only primitives are gathered here. Collision meshes leave the list empty, and the rotation
  // test compares them on its own.
  if (const auto* prims = std::get_if<CollisionPolicy::Primitives>(&k.collision.v))
    for (const Primitive& prim : prims->list) p.collision.push_back(Pose::compose(l, prim.pose()));
  if (const auto* o = std::get_if<InertialSpec::Override>(&k.inertial.v))
    p.com_world = Pose{l.transform_point(o->com), {0, 0, 0, 1}};
  p.frame = Pose::compose(l, r.frames.at(FrameId(8)).pose);
  p.below = poses.at(LinkId(12));
  return p;
}

// tree() with l4 carrying a primitive, an overriding inertial and a child link l12 (joint j13).
Robot loaded_child() {
  Robot r = tree();
  Link& l4 = r.links.at(LinkId(4));
  // The visual and the box below share one pose, so the same expected value serves for both.
  l4.visuals[0].pose = Pose{{0.1, 0.2, 0.3}, {0, 0, 0, 1}};
  l4.collision.v = CollisionPolicy::Primitives{
      {Primitive{Primitive::Box{Pose{{0.1, 0.2, 0.3}, {0, 0, 0, 1}}, {1, 1, 1}}}}};
  // The diagonal 1, 2, 3 has no equal entries, so a swap of axes shows.
  l4.inertial.v = InertialSpec::Override{2.0, {0.05, 0.0, 0.0}, {1, 0, 0, 0, 2, 0, 0, 0, 3}};
  add_link(r, 12, "tip");
  add_joint(r, 13, 4, 12, JointKind::Fixed, Pose{{0, 0, 0.4}, {0, 0, 0, 1}});
  return r;
}

TEST(MoveJointFrame, TranslationReexpressesEverythingTheChildCarries) {
  Robot r = loaded_child();
  Pose origin = r.joints.at(JointId(3)).origin;
  // Joint j3 turns about z only, so a shift along the parent's z is the same shift along the
  // child's. To stay in place in the world, everything in l4 drops by 0.1: the visual from 0.3 to
  // 0.2, the centre of mass and f8 from 0 to -0.1, and j13 from 0.4 to 0.3.
  origin.t[2] += 0.1;
  ASSERT_TRUE(run(r, Command{Command::MoveJointFrame{origin, {0, 0, 1}, JointId(3)}}).ok());
  const Link& l4 = r.links.at(LinkId(4));
  const double z = 0.3 - 0.1;
  expect_near(l4.visuals[0].pose, Pose{{0.1, 0.2, z}, {0, 0, 0, 1}});
  expect_near(std::get<CollisionPolicy::Primitives>(l4.collision.v).list[0].pose(),
              Pose{{0.1, 0.2, z}, {0, 0, 0, 1}});
  const auto& o = std::get<InertialSpec::Override>(l4.inertial.v);
  EXPECT_NEAR(o.com[2], -0.1, EPS);
  // A pure shift leaves the axes as they are, so the inertia must come back exactly equal.
  EXPECT_EQ(o.inertia, (std::array<double, 9>{1, 0, 0, 0, 2, 0, 0, 0, 3}));
  EXPECT_NEAR(r.joints.at(JointId(13)).origin.t[2], 0.3, EPS);
  EXPECT_NEAR(r.frames.at(FrameId(8)).pose.t[2], -0.1, EPS);
}

TEST(MoveJointFrame, RotationKeepsWorldPosesOfVisualsAndCollision) {
  // Primitives and collision meshes hold their poses in different places, so each policy gets its
  // own round.
  for (CollisionPolicy collision :
       {CollisionPolicy{CollisionPolicy::Primitives{
            {Primitive{Primitive::Sphere{Pose{{0.3, -0.1, 0.2}, {0, 0, 0, 1}}, 0.1}}}}},
        CollisionPolicy{
            CollisionPolicy::Meshes{{make_geom(14, 7, Pose{{0.3, -0.1, 0.2}, {0, 0, 0, 1}})}}}}) {
    Robot r = loaded_child();
    r.links.at(LinkId(4)).collision = collision;
    const Placement before = placement(r, LinkId(4));
    // This has to be taken before the command changes the mesh pose. For primitives it stays a
    // default pose and is not compared.
    const Pose meshes_before =
        std::holds_alternative<CollisionPolicy::Meshes>(collision.v)
            ? Pose::compose(forward_kinematics(r, {}).at(LinkId(4)),
                            std::get<CollisionPolicy::Meshes>(collision.v).list[0].pose)
            : Pose{};
    // A quaternion holds the half angle, so this is a turn of 0.7 rad about (0.6, 0, 0.8). That
    // axis has length one, since 0.36 + 0.64 = 1, and so the quaternion does too.
    const double h = std::sin(0.35);
    const Pose origin{{0.2, -0.3, 0.7}, {h * 0.6, 0.0, h * 0.8, std::cos(0.35)}};
    ASSERT_TRUE(run(r, Command{Command::MoveJointFrame{origin, {1, 0, 0}, JointId(3)}}).ok());
    EXPECT_EQ(r.joints.at(JointId(3)).origin, origin);
    // The axis is stored just as the command gives it, with no turn applied for the new frame.
    EXPECT_EQ(r.joints.at(JointId(3)).axis, (Vec3{1, 0, 0}));
    const Placement after = placement(r, LinkId(4));
    // Equal sizes are needed before the loop below indexes both lists.
    ASSERT_EQ(after.visuals.size(), before.visuals.size());
    for (size_t i = 0; i < after.visuals.size(); ++i)
      expect_near(after.visuals[i], before.visuals[i]);
    for (size_t i = 0; i < after.collision.size(); ++i)
      expect_near(after.collision[i], before.collision[i]);
    if (const auto* m = std::get_if<CollisionPolicy::Meshes>(&r.links.at(LinkId(4)).collision.v))
      expect_near(Pose::compose(forward_kinematics(r, {}).at(LinkId(4)), m->list[0].pose),
                  meshes_before);
    expect_near(after.com_world, before.com_world);
    expect_near(after.frame, before.frame);
    expect_near(after.below, before.below);
  }
}

TEST(MoveJointFrame, QuarterTurnSwapsInertiaAxes) {
  Robot r = loaded_child();
  Joint& j = r.joints.at(JointId(3));
  // In tree() this joint already has the quarter turn that the command sets. Without the reset to
  // no rotation the frame would not turn at all, and the inertia would stay 1, 2, 3.
  j.origin.r = {0, 0, 0, 1};
  const double s = std::sqrt(0.5);
  ASSERT_TRUE(run(r, Command{Command::MoveJointFrame{
                         Pose{j.origin.t, {0, 0, s, s}}, {0, 0, 1}, JointId(3)}})
                  .ok());
  const auto& inertia = std::get<InertialSpec::Override>(r.links.at(LinkId(4)).inertial.v).inertia;
  // After 90 degrees about z the new x axis lies along the old y and the new y against the old x.
  // The first two entries trade places and the third, about z, stays.
  const std::array<double, 9> expected{2, 0, 0, 0, 1, 0, 0, 0, 3};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(inertia[i], expected[i], 1e-12) << i;
}

TEST(ReparentLink, KeepsWorldPoseOnlyWhenAsked) {
  Robot kept = tree();
  // Link l4 is at (0.5, 0, 1) and its new parent l6 at (0, 0.25, 1). To keep the pose, the command
  // has to rewrite the joint's origin to (0.5, -0.25, 0).
  const Pose world = forward_kinematics(kept, {}).at(LinkId(4));
  ASSERT_TRUE(run(kept, Command{Command::ReparentLink{LinkId(4), LinkId(6), true}}).ok());
  EXPECT_EQ(kept.joints.at(JointId(3)).parent, LinkId(6));
  expect_near(forward_kinematics(kept, {}).at(LinkId(4)), world);

  Robot moved = tree();
  const Pose origin = moved.joints.at(JointId(3)).origin;
  ASSERT_TRUE(run(moved, Command{Command::ReparentLink{LinkId(4), LinkId(6), false}}).ok());
  // Without the flag the origin stays at (0.5, 0, 0), now measured from l6, so the link moves to
  // (0.5, 0.25, 1).
  EXPECT_EQ(moved.joints.at(JointId(3)).origin, origin);
  expect_near(forward_kinematics(moved, {}).at(LinkId(4)),
              Pose::compose(forward_kinematics(moved, {}).at(LinkId(6)), origin));
}

TEST(SetRoot, ReversesFixedJointsOnTheWay) {
  Robot r = tree();
  Robot same = r;
  // Naming the current root again is accepted and leaves the document unchanged.
  ASSERT_TRUE(run(same, Command{Command::SetRoot{LinkId(0)}}).ok());
  EXPECT_EQ(same, r);

  const LinkPoses before = forward_kinematics(r, {});
  // Copies are needed, because the command overwrites both origins.
  const Pose old_j1 = r.joints.at(JointId(1)).origin, old_j3 = r.joints.at(JointId(3)).origin;
  CommandResult res = run(r, Command{Command::SetRoot{LinkId(4)}});
  ASSERT_TRUE(res.ok()) << res.error().to_string();
  EXPECT_EQ(res.value(), std::nullopt);
  EXPECT_EQ(r.root, LinkId(4));
  EXPECT_EQ(r.joints.at(JointId(3)).parent, LinkId(4));
  EXPECT_EQ(r.joints.at(JointId(3)).child, LinkId(2));
  EXPECT_EQ(r.joints.at(JointId(1)).parent, LinkId(2));
  EXPECT_EQ(r.joints.at(JointId(1)).child, LinkId(0));
  // With parent and child swapped, the origin must describe the old parent as seen from the old
  // child, which is the inverse pose. For j1, the offset (0, 0, 1) becomes (0, 0, -1).
  EXPECT_EQ(r.joints.at(JointId(3)).origin, old_j3.inverse());
  EXPECT_EQ(r.joints.at(JointId(1)).origin, old_j1.inverse());
  EXPECT_EQ(r.joints.at(JointId(5)).parent, LinkId(2));  // off the path: untouched

  const LinkPoses after = forward_kinematics(r, {});
  EXPECT_EQ(after.at(LinkId(4)), Pose::identity());
  // The new root defines the world frame, so absolute poses change while the links keep their
  // places relative to each other. Each old pose, seen from the old pose of l4, must give the new
  // one. Link l6 is included because it hangs off the reversed path and has to follow l2.
  const Pose to_new_root = before.at(LinkId(4)).inverse();
  for (uint32_t l : {0, 2, 6})
    expect_near(after.at(LinkId(l)), Pose::compose(to_new_root, before.at(LinkId(l))));
}

}  // namespace
}  // namespace palvex
