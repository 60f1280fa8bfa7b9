/*
 * Builds small robots by hand and checks what the document model promises about them: default
 * contents, id allocation, equality, tree walks and mesh use. Links are joined only through
 * joints, so the tree queries have to cope with loops, second parents and ids that name no link.
 * scanned_subtree is a slow, plain walk that serves as the reference for both Robot::subtree_links
 * and the indexed LinkTree.
 */
#include "core/robot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "tests/core/test_robots.h"

namespace palvex {
namespace {

using test::add_joint;
using test::add_link;
using test::bare_robot;
using test::chain_robot;
using test::make_geom;

// The subtree walk as the document model states it, with no index: a scan of the output for
// each link and of all joints for its children.
std::vector<LinkId> scanned_subtree(const Robot& r, LinkId link) {
  std::vector<LinkId> out;
  std::vector<LinkId> stack{link};
  while (!stack.empty()) {
    const LinkId l = stack.back();
    stack.pop_back();
    // Checking when a link is taken off the stack, not when it is pushed, is what ends loops and
    // gives a link with two parents its place at the first visit.
    if (std::find(out.begin(), out.end(), l) != out.end()) continue;
    out.push_back(l);
    std::vector<LinkId> children;
    for (const auto& [id, joint] : r.joints)
      if (joint.parent == l) children.push_back(joint.child);
    // Pushed in reverse so that the child with the lowest joint id is on top and is walked first.
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
  return out;
}

TEST(DefaultRobot, HasBaseLinkAndSixMaterialsInByteOrder) {
  const Robot r = default_robot();
  EXPECT_EQ(r.name, "robot");
  ASSERT_EQ(r.links.size(), 1u);
  const Link& base = r.links.at(LinkId(0));
  EXPECT_EQ(base.name, "base_link");
  EXPECT_TRUE(base.visuals.empty());
  EXPECT_TRUE(std::holds_alternative<CollisionPolicy::SameAsVisual>(base.collision.v));
  ASSERT_TRUE(std::holds_alternative<InertialSpec::Computed>(base.inertial.v));
  EXPECT_FALSE(std::get<InertialSpec::Computed>(base.inertial.v).density_override);
  EXPECT_FALSE(base.material);
  EXPECT_TRUE(r.joints.empty() && r.frames.empty() && r.assets.empty());
  EXPECT_EQ(r.root, LinkId(0));
  // Number 0 went to the base link, so 1 is the next one free.
  EXPECT_EQ(r.next_id, 1u);

  std::vector<std::string> names;
  for (const auto& [name, m] : r.materials) names.push_back(name);
  // Byte order puts capitals before small letters, so "PLA" comes ahead of "aluminium".
  EXPECT_EQ(names,
            (std::vector<std::string>{"ABS", "PLA", "aluminium", "nylon", "rubber", "steel"}));
  EXPECT_EQ(r.materials.at("steel"), (Material{7850.0, {0.45f, 0.47f, 0.50f, 1.0f}}));
  EXPECT_EQ(r.materials.at("aluminium"), (Material{2700.0, {0.77f, 0.78f, 0.80f, 1.0f}}));
  EXPECT_EQ(r.materials.at("PLA").density, 1240.0);
  EXPECT_EQ(r.materials.at("ABS").color, (Rgba{0.20f, 0.45f, 0.85f, 1.0f}));
  EXPECT_EQ(r.materials.at("nylon").density, 1150.0);
  EXPECT_EQ(r.materials.at("rubber").color[0], 0.15f);
}

TEST(JointKind, DisplayTextsInDeclarationOrder) {
  const char* names[] = {"Fixed", "Revolute", "Continuous", "Prismatic"};
  // Casting from the plain index means that reordering the enum breaks this test.
  for (int k = 0; k < 4; ++k) EXPECT_STREQ(to_string(static_cast<JointKind>(k)), names[k]);
}

TEST(AllocId, TakesNextIdUntilExhausted) {
  struct Case {
    uint32_t next;
    std::optional<uint32_t> given;
    // next_id afterwards. 4294967295 is never handed out: it marks the end, so 4294967294 is the
    // last id given, and a refused call changes nothing in the robot.
    uint32_t after;
  };
  for (const Case& c : {Case{7, 7, 8}, Case{4294967294u, 4294967294u, 4294967295u},
                        Case{4294967295u, std::nullopt, 4294967295u}}) {
    Robot r = default_robot();
    r.next_id = c.next;
    const Robot before = r;
    EXPECT_EQ(r.alloc_id(), c.given) << c.next;
    EXPECT_EQ(r.next_id, c.after) << c.next;
    if (!c.given) {
      EXPECT_EQ(r, before);
    }
  }
  EXPECT_STREQ(IDS_EXHAUSTED_TEXT, "more than u32::MAX ids in one document");
}

TEST(AllocId, SkipsEveryIdTheDocumentUses) {
  // A hand-edited next_id of 1 sits below ids of every kind; none may be handed out again.
  Robot r = default_robot();
  add_link(r, 1, "a");
  add_joint(r, 2, 0, 1);
  r.links[LinkId(0)].visuals.push_back(make_geom(3, 6));
  r.links[LinkId(1)].collision.v = CollisionPolicy::Meshes{{make_geom(4, 6)}};
  r.frames[FrameId(5)] = Frame{"f", LinkId(0), {}};
  r.assets[MeshId(6)] = MeshAsset{"/m.stl", 0, 1.0, std::nullopt};
  r.links[LinkId(8)] = test::named_link("b");
  r.next_id = 1;
  // Links, joints, geoms, frames and meshes share one run of numbers, and geoms inside a collision
  // policy count too. From 1 the search passes 1 to 6 and gives 7. The next call starts at 8,
  // finds it taken by a link and gives 9.
  EXPECT_EQ(r.alloc_id(), 7u);
  EXPECT_EQ(r.next_id, 8u);
  EXPECT_EQ(r.alloc_id(), 9u);
  EXPECT_EQ(r.next_id, 10u);
}

TEST(AllocId, SkippingUpToTheLastNumberIsExhaustion) {
  Robot r = default_robot();
  add_link(r, 4294967293u, "a");
  add_joint(r, 4294967294u, 0, 4294967293u);
  r.next_id = 4294967293u;
  const Robot before = r;
  // 4294967293 and 4294967294 are taken and the number after them is never given.
  EXPECT_EQ(r.alloc_id(), std::nullopt);
  // The failed search must not leave next_id moved forward.
  EXPECT_EQ(r, before);
}

TEST(RobotEquality, DeepCopyEqualsAndEachFieldCounts) {
  Robot r = default_robot();
  r.links[LinkId(0)].visuals.push_back(make_geom(2, 1, Pose{{0.5, 0.0, 0.0}, {0, 0, 0, 1}}));
  r.assets[MeshId(1)] = MeshAsset{"/data/arm.stl", 42, 0.001, std::nullopt};
  const Robot copy = r;
  EXPECT_EQ(copy, r);

  Robot nudged = r;
  double& x = nudged.links[LinkId(0)].visuals[0].pose.t[0];
  // The smallest possible step up from 0.5, to show that poses are compared without a tolerance.
  x = std::nextafter(x, 1.0);
  EXPECT_NE(nudged, r);

  Robot alpha = r;
  alpha.materials["steel"].color[3] = 0.5f;
  EXPECT_NE(alpha, r);

  Robot scale = r;
  scale.assets[MeshId(1)].scale = 0.01;
  EXPECT_NE(scale, r);

  Robot negzero = r;
  negzero.links[LinkId(0)].visuals[0].pose.t[1] = -0.0;
  // Plain == treats both zeros as equal, so a change of sign on a zero goes unseen by robot
  // equality.
  EXPECT_EQ(negzero, r);

  Robot nan = r;
  add_link(nan, 3, "c");
  add_joint(nan, 4, 0, 3, JointKind::Revolute, {}, {std::nan(""), 0.0, 1.0});
  const Robot nan_copy = nan;
  // NaN differs from itself, so a robot holding one is unequal even to its own copy. Code that
  // detects changes by comparison would see one every time.
  EXPECT_NE(nan_copy, nan);

  Robot doubled = r;
  doubled.assets[MeshId(1)].path = "/data//arm.stl";
  // Paths are compared by their parts, and a doubled slash adds none.
  EXPECT_EQ(doubled, r);
}

TEST(PathsEqual, ComparesComponents) {
  // Doubled slashes, a trailing slash and a "." further in are ignored. A leading "./" still
  // counts, ".." is not resolved, and case matters.
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  for (const Case& c :
       {Case{"/a//b/./c/", "/a/b/c", true}, Case{"/a/b/", "/a/b", true}, Case{"a/./b", "a/b", true},
        Case{"//a", "/a", true}, Case{"./a", "a", false}, Case{"/a/../b", "/b", false},
        Case{"/a/b", "a/b", false}, Case{"/a/B", "/a/b", false}, Case{"", "", true},
        Case{"/", "//", true}}) {
    EXPECT_EQ(paths_equal(c.a, c.b), c.equal) << c.a << " vs " << c.b;
    EXPECT_EQ(paths_equal(c.b, c.a), c.equal) << c.b << " vs " << c.a;
  }
}

TEST(SubtreeLinks, DepthFirstChildrenByJointId) {
  Robot a = bare_robot();
  add_joint(a, 1, 0, 2);
  add_joint(a, 3, 2, 4);
  add_joint(a, 5, 0, 6);
  // Depth first: l4 hangs below l2 and so comes before l6, where a walk level by level would give
  // l6 first.
  EXPECT_EQ(a.subtree_links(LinkId(0)),
            (std::vector<LinkId>{LinkId(0), LinkId(2), LinkId(4), LinkId(6)}));

  Robot b = bare_robot();
  add_joint(b, 1, 0, 6);
  add_joint(b, 3, 0, 2);
  add_joint(b, 5, 2, 4);
  // Joint 1 leads to l6 and joint 3 to l2, so l6 comes first: siblings go by joint id, not link
  // id.
  EXPECT_EQ(b.subtree_links(LinkId(0)),
            (std::vector<LinkId>{LinkId(0), LinkId(6), LinkId(2), LinkId(4)}));
  EXPECT_EQ(b.subtree_links(LinkId(4)), (std::vector<LinkId>{LinkId(4)}));
  // l0 and l2 are no links of the robot at all; they are looked up by joint only.
  EXPECT_EQ(b.subtree_links(LinkId(2)), (std::vector<LinkId>{LinkId(2), LinkId(4)}));
  // The starting link is listed without being looked up, so even an unknown id yields itself.
  EXPECT_EQ(b.subtree_links(LinkId(99)), (std::vector<LinkId>{LinkId(99)}));
  EXPECT_TRUE(b.is_in_subtree(LinkId(4), LinkId(0)));
  // A link counts as part of its own subtree.
  EXPECT_TRUE(b.is_in_subtree(LinkId(2), LinkId(2)));
  EXPECT_FALSE(b.is_in_subtree(LinkId(6), LinkId(2)));
}

TEST(SubtreeLinks, LoopsAndTwoParentsListEachLinkOnce) {
  Robot r = bare_robot();
  add_joint(r, 1, 0, 2);
  add_joint(r, 3, 2, 4);
  add_joint(r, 5, 4, 2);  // loop back
  add_joint(r, 7, 0, 4);  // second parent of l4
  add_joint(r, 9, 6, 6);  // self loop
  // l4 is reached through l2 before joint 7 gets its turn, and joint 5 leads back to a link that
  // is already listed.
  EXPECT_EQ(r.subtree_links(LinkId(0)), (std::vector<LinkId>{LinkId(0), LinkId(2), LinkId(4)}));
  EXPECT_EQ(r.subtree_links(LinkId(6)), (std::vector<LinkId>{LinkId(6)}));
}

TEST(ParentJoint, FirstJointByIdWhoseChildIsTheLink) {
  Robot r = default_robot();
  add_link(r, 2, "a");
  add_joint(r, 5, 0, 2);
  add_joint(r, 3, 0, 2);
  EXPECT_EQ(r.parent_joint(LinkId(0)), std::nullopt);
  // Joint 3 was added last but has the lower id, and that decides.
  EXPECT_EQ(r.parent_joint(LinkId(2)), JointId(3));
}

TEST(LinkTree, AnswersAsTheScanningQueriesDo) {
  // Loops, a self loop, a link with two parent joints, joints naming ids that are no links.
  Robot r = bare_robot();
  add_link(r, 0, "a");
  add_link(r, 2, "b");
  add_joint(r, 1, 0, 2);
  add_joint(r, 3, 2, 4);
  add_joint(r, 5, 4, 2);
  add_joint(r, 7, 0, 4);
  add_joint(r, 9, 6, 6);
  add_joint(r, 11, 0, 8);
  add_joint(r, 13, 8, 10);
  add_joint(r, 15, 12, 0);  // a joint that makes the root a child
  const LinkTree tree(r);
  // Running to 14 also covers odd numbers and 14 itself, which no joint names as a link.
  for (uint32_t l = 0; l <= 14; ++l) {
    const LinkId link(l);
    EXPECT_EQ(tree.parent_joint(link), r.parent_joint(link)) << link;
    EXPECT_EQ(tree.subtree_links(link), scanned_subtree(r, link)) << link;
    EXPECT_EQ(r.subtree_links(link), scanned_subtree(r, link)) << link;
    for (uint32_t c = 0; c <= 14; ++c) {
      const std::vector<LinkId> sub = scanned_subtree(r, link);
      const bool in = std::find(sub.begin(), sub.end(), LinkId(c)) != sub.end();
      EXPECT_EQ(tree.is_in_subtree(LinkId(c), link), in) << LinkId(c) << " under " << link;
    }
  }
  // A span only views its elements and has no == of its own, so they are copied into a vector to
  // be compared.
  const std::span<const ChildJoint> below = tree.children(LinkId(0));
  EXPECT_EQ(std::vector<ChildJoint>(below.begin(), below.end()),
            (std::vector<ChildJoint>{{JointId(1), LinkId(2)},
                                     {JointId(7), LinkId(4)},
                                     {JointId(11), LinkId(8)}}));
  EXPECT_TRUE(tree.children(LinkId(10)).empty());
  EXPECT_TRUE(tree.children(LinkId(99)).empty());
}

TEST(LinkTree, HundredThousandLinkChainIsWalkedWithoutRecursion) {
  const uint32_t n = 100000;
  const Robot r = chain_robot(n);
  const std::vector<LinkId> sub = r.subtree_links(r.root);
  ASSERT_EQ(sub.size(), n);
  // In this chain, link number i from the root has id 2 * i, so the walk must return the even ids
  // in order.
  for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(sub[i], LinkId(2 * i));
  const LinkTree tree(r);
  EXPECT_TRUE(tree.is_in_subtree(LinkId(2 * (n - 1)), r.root));
  EXPECT_FALSE(tree.is_in_subtree(r.root, LinkId(2)));
  EXPECT_EQ(tree.parent_joint(LinkId(2 * (n - 1))), JointId(2 * n - 1));
}

TEST(UsedMeshIds, VisualsAndCollisionMeshesEachOnce) {
  Robot r = default_robot();
  add_link(r, 1, "a");
  add_link(r, 2, "b");
  r.links[LinkId(1)].collision.v = CollisionPolicy::Meshes{{make_geom(3, 9)}};
  EXPECT_EQ(r.used_mesh_ids(), (std::set<MeshId>{MeshId(9)}));
  // Mesh 9 is now used by a visual and by a collision geom of another link, and still appears
  // once.
  r.links[LinkId(0)].visuals = {make_geom(4, 9), make_geom(5, 7)};
  r.links[LinkId(2)].collision.v = CollisionPolicy::Primitives{};
  r.assets[MeshId(11)] = MeshAsset{};  // unused assets are not listed
  EXPECT_EQ(r.used_mesh_ids(), (std::set<MeshId>{MeshId(7), MeshId(9)}));
}

TEST(Primitive, PoseOfEveryKind) {
  const Pose p{{1.0, 2.0, 3.0}, {0, 0, 0, 1}};
  // Taken by value, so that the loop body has a copy it can change.
  for (Primitive prim :
       {Primitive{Primitive::Box{p, {1, 1, 1}}}, Primitive{Primitive::Cylinder{p, 1, 2}},
        Primitive{Primitive::Sphere{p, 1}}, Primitive{Primitive::Capsule{p, 1, 2}}}) {
    EXPECT_EQ(prim.pose(), p);
    // Writes through the reference that the non-const pose() returns; the const overload must then
    // show the same stored pose.
    prim.pose().t[0] = 5.0;
    EXPECT_EQ(std::as_const(prim).pose().t[0], 5.0);
  }
}

}  // namespace
}  // namespace palvex
