/*
 * Checks forward kinematics and the pose arithmetic under it against numbers worked by hand.
 * Robots are built in code from a default one whose root is link 0, then passed with a map of
 * joint values to forward_kinematics, which returns world poses keyed by link id. Links that
 * cannot be reached from the root get no entry, so a lookup has to allow for absence.
 * world_to_parent_pose goes the other way, from a world pose back to a joint origin. The PoseMath
 * tests pin down how non-unit quaternions behave, which the kinematics results rest on.
 */
#include "core/fk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "tests/core/test_robots.h"

namespace palvex {
namespace {

using test::add_joint;
using test::add_link;

constexpr double EPS = 1e-12;
const double QUARTER_Z = std::sqrt(0.5);  // sin and cos of π/4

void expect_near(const Vec3& a, const Vec3& b, double eps = EPS) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], eps) << "component " << i;
}

// Rotations are compared component by component, so q and -q count as different although they turn
// a point the same way. Expected quaternions must carry the sign the code produces.
void expect_near(const Pose& a, const Pose& b, double eps = EPS) {
  expect_near(a.t, b.t, eps);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(a.r[i], b.r[i], eps) << "rotation " << i;
}

// l0 -j1 revolute (origin (1,0,0), axis (0,0,2))-> l2 -j3 prismatic (origin (0,1,0), axis
// (2,0,0))-> l4
Robot chain() {
  Robot r = default_robot();
  add_link(r, 2, "upper");
  add_link(r, 4, "slider");
  // Both axes in this chain have length 2, so the worked positions hold only if the axis is
  // normalised before use: 0.5 m at j3 must move l4 by 0.5, not 1.0.
  add_joint(r, 1, 0, 2, JointKind::Revolute, Pose{{1.0, 0.0, 0.0}, {0, 0, 0, 1}}, {0.0, 0.0, 2.0});
  add_joint(r, 3, 2, 4, JointKind::Prismatic, Pose{{0.0, 1.0, 0.0}, {0, 0, 0, 1}}, {2.0, 0.0, 0.0});
  // Links and joints share one id sequence, here l0, j1, l2, j3, l4, so the next free id is 5.
  r.next_id = 5;
  return r;
}

TEST(ForwardKinematics, RootOnlySitsAtIdentity) {
  const LinkPoses poses = forward_kinematics(default_robot(), {});
  ASSERT_EQ(poses.size(), 1u);
  EXPECT_EQ(poses.at(LinkId(0)), Pose::identity());
}

TEST(ForwardKinematics, RevolutePrismaticChainWorkedNumbers) {
  const Robot r = chain();
  const Pose quarter{{0, 0, 0}, {0.0, 0.0, QUARTER_Z, QUARTER_Z}};

  // Quarter turn at j1, 0.5 m along x of l2's frame at j3: l4 sits at
  // (1,0,0) + Rz(90°)·(0.5, 1, 0) = (1,0,0) + (-1, 0.5, 0).
  const LinkPoses poses =
      forward_kinematics(r, {{JointId(1), std::numbers::pi / 2}, {JointId(3), 0.5}});
  // Stops the test on a missing link before at() would throw.
  ASSERT_EQ(poses.size(), 3u);
  expect_near(poses.at(LinkId(2)), Pose{{1.0, 0.0, 0.0}, quarter.r});
  // A prismatic joint adds no rotation, so l4 keeps l2's quarter turn.
  expect_near(poses.at(LinkId(4)), Pose{{0.0, 0.5, 0.0}, quarter.r});

  // No values: every joint at 0, links at their origins.
  const LinkPoses zero = forward_kinematics(r, {});
  expect_near(zero.at(LinkId(2)), Pose{{1.0, 0.0, 0.0}, {0, 0, 0, 1}});
  expect_near(zero.at(LinkId(4)), Pose{{1.0, 1.0, 0.0}, {0, 0, 0, 1}});

  // Values for fixed joints and unknown ids are ignored; limits are not applied.
  const LinkPoses far = forward_kinematics(r, {{JointId(3), 7.0}, {JointId(99), 1.0}});
  // j1 has no entry and counts as 0, so l4 sits at x = 1 + 7 = 8 and y = 1.
  expect_near(far.at(LinkId(4)).t, {8.0, 1.0, 0.0});
}

TEST(ForwardKinematics, PrismaticAxisLengthDoesNotScaleTheMove) {
  Robot r = default_robot();
  add_link(r, 1, "a");
  add_joint(r, 2, 0, 1, JointKind::Prismatic, {}, {0.0, 0.0, 5.0});
  expect_near(forward_kinematics(r, {{JointId(2), 0.5}}).at(LinkId(1)).t, {0.0, 0.0, 0.5});
}

TEST(ForwardKinematics, UnusableAxesNeverMove) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (JointKind kind : {JointKind::Revolute, JointKind::Continuous, JointKind::Prismatic}) {
    // The last two axes are finite and nonzero, yet their squared lengths leave the range of
    // double: 1e400 overflows to infinity and 1e-400 underflows to 0. They are unusable just like
    // the zero, NaN and infinite axes.
    for (const Vec3& axis :
         {Vec3{0, 0, 0}, Vec3{nan, 0, 1}, Vec3{inf, 0, 0}, Vec3{1e200, 0, 0}, Vec3{1e-200, 0, 0}}) {
      Robot r = default_robot();
      add_link(r, 1, "a");
      add_joint(r, 2, 0, 1, kind, Pose{{0, 1, 0}, {0, 0, 0, 1}}, axis);
      for (double q : {0.3, -2.0, nan}) {
        const Pose p = forward_kinematics(r, {{JointId(2), q}}).at(LinkId(1));
        // Exact equality is wanted: the link stays at the joint origin even for q = NaN, where
        // multiplying q by a zero axis would give NaN instead of 0.
        EXPECT_EQ(p, (Pose{{0, 1, 0}, {0, 0, 0, 1}})) << axis[0] << " q " << q;
      }
      // The zero vector is how joint_unit_axis reports an axis it cannot normalise.
      EXPECT_EQ(joint_unit_axis(axis), (Vec3{0, 0, 0}));
    }
  }
}

TEST(ForwardKinematics, UnconnectedLinksAreAbsent) {
  Robot r = chain();
  add_link(r, 6, "floating");
  add_link(r, 8, "below_floating");
  // l8 has a parent joint, but its parent l6 hangs from nothing, so both stay out of the result
  // instead of landing at identity. The three poses left are l0, l2 and l4.
  add_joint(r, 7, 6, 8);
  const LinkPoses poses = forward_kinematics(r, {});
  EXPECT_EQ(poses.count(LinkId(6)), 0u);
  EXPECT_EQ(poses.count(LinkId(8)), 0u);
  EXPECT_EQ(poses.size(), 3u);
}

TEST(ForwardKinematics, LoopsAreFollowedOnce) {
  Robot r = default_robot();
  add_link(r, 1, "a");
  add_joint(r, 2, 0, 1, JointKind::Fixed, Pose{{1, 0, 0}, {0, 0, 0, 1}});
  add_joint(r, 3, 1, 0, JointKind::Fixed, Pose{{1, 0, 0}, {0, 0, 0, 1}});
  const LinkPoses poses = forward_kinematics(r, {});
  ASSERT_EQ(poses.size(), 2u);
  // The root is visited again through j3 and keeps that last pose.
  expect_near(poses.at(LinkId(0)).t, {2, 0, 0});
  // l1 keeps the pose from the first pass. Following the loop a second time would have put it at x
  // = 3.
  expect_near(poses.at(LinkId(1)).t, {1, 0, 0});
}

TEST(ForwardKinematics, HundredThousandLinkChainAndAPrebuiltTree) {
  // A walk that recursed per link would go 100,000 calls deep here, so this also guards against
  // exhausting the stack.
  const uint32_t n = 100000;
  const Robot r = test::chain_robot(n);
  const LinkTree tree(r);
  // Every joint a quarter turn about z: the chain walks a square of side 0.1.
  JointValues values;
  for (const auto& [id, joint] : r.joints) values[id] = std::numbers::pi / 2;
  const LinkPoses poses = forward_kinematics(r, tree, values);
  ASSERT_EQ(poses.size(), n);
  EXPECT_EQ(poses, forward_kinematics(r, values));
  // Every fourth link is back at the root; link 99,999 is three sides round a square.
  expect_near(poses.at(LinkId(2 * 4)).t, {0.0, 0.0, 0.0});
  // 99,999 = 4·24,999 + 3, so the chain ends three sides round: (0.1, 0), (0.1, 0.1), (0, 0.1).
  // The tolerance is looser because rounding adds up over that many compositions.
  expect_near(poses.at(LinkId(2 * (n - 1))).t, {0.0, 0.1, 0.0}, 1e-8);
}

TEST(PoseMath, ComposeRenormalisesRotationButNotTranslation) {
  const Pose b{{1, 2, 3}, {0, 0, 0, 2}};
  EXPECT_EQ(Pose::compose(Pose::identity(), b), (Pose{{1, 2, 3}, {0, 0, 0, 1}}));

  const Pose a{{1, 0, 0}, {0, 0, 0, 2}};
  const Pose c{{1, 1, 1}, {0, 0, 0, 1}};
  // The raw quaternion with w = 2 scales c's translation by 2² = 4, giving (1,0,0) + (4,4,4) =
  // (5,4,4), while the product rotation w = 2 is brought back to 1.
  EXPECT_EQ(Pose::compose(a, c), (Pose{{5, 4, 4}, {0, 0, 0, 1}}));

  // A zero quaternion on either side makes the product zero, and normalising it divides 0 by 0.
  // The result is NaN, not a silent fallback to identity.
  for (const Pose& zero_side : {Pose::compose(Pose{{0, 0, 0}, {0, 0, 0, 0}}, c),
                                Pose::compose(c, Pose{{0, 0, 0}, {0, 0, 0, 0}})})
    for (double v : zero_side.r) EXPECT_TRUE(std::isnan(v));
}

TEST(PoseMath, InverseUndoesAndMatrixMatchesRotation) {
  const double n = std::sqrt(0.1 * 0.1 + 0.2 * 0.2 + 0.3 * 0.3 + 0.9 * 0.9);
  const Quat unit{0.1 / n, 0.2 / n, 0.3 / n, 0.9 / n};
  // Twice the quaternion that unit is made from, so its squared length is 4·0.95 = 3.8, the factor
  // by which the raw rotation scales points.
  const Pose p{{0.4, -1.5, 2.0}, {0.2, 0.4, 0.6, 1.8}};  // non-unit on purpose
  expect_near(Pose::compose(p.inverse(), p), Pose::identity());
  // The other way round only holds for a unit rotation: compose translates with the raw one.
  const Pose u{p.t, unit};
  expect_near(Pose::compose(u, u.inverse()), Pose::identity());

  // The matrix is indexed row first, m[row][column], and has to agree with transform_point for the
  // same unit quaternion.
  const Mat3 m = quat_to_matrix(unit);
  const Vec3 v{0.7, -0.2, 1.3};
  const Vec3 rotated = Pose{{0, 0, 0}, unit}.transform_point(v);
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2], rotated[i], EPS);
  const Mat3 id = mat3_mul(m, mat3_transpose(m));
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(id[i][j], i == j ? 1.0 : 0.0, EPS);

  // A non-unit quaternion scales points by its squared length.
  expect_near(Pose{{1, 0, 0}, {0, 0, 0, 2}}.transform_point({1, 1, 1}), {5, 4, 4});
}

TEST(WorldToParentPose, GivesTheJointOriginBack) {
  const Robot r = chain();
  EXPECT_EQ(world_to_parent_pose(r, LinkId(0), Pose::identity()), std::nullopt);
  const LinkPoses poses = forward_kinematics(r, {});
  // l4 is at (1,1,0) and its parent l2 at (1,0,0) with no turn, so the result is (0,1,0), j3's
  // origin.
  const auto origin = world_to_parent_pose(r, LinkId(4), poses.at(LinkId(4)));
  ASSERT_TRUE(origin);
  expect_near(*origin, r.joints.at(JointId(3)).origin);

  Robot detached = r;
  add_link(detached, 6, "floating");
  add_link(detached, 8, "below");
  add_joint(detached, 7, 6, 8);
  // l8 does have a parent, but that parent has no world pose to measure from, so the answer is
  // empty, as it is for the root.
  EXPECT_EQ(world_to_parent_pose(detached, LinkId(8), Pose::identity()), std::nullopt);
}

}  // namespace
}  // namespace palvex
