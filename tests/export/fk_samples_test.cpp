/*
 * Checks the five sample poses that compute_fk_samples gives for small hand-built robots, and the
 * JSON text and file made from them. A test builds a Robot, mostly as a single chain, then
 * compares joint values, link poses, an error or exact text with numbers worked out by hand. Joint
 * values are fractions from a fixed pattern, stretched over the range of each joint. Many
 * comparisons are exact to the last bit, so even a reordering of the arithmetic can fail them.
 */
#include "export/fk_samples.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

namespace palvex {
namespace {

using ::testing::ElementsAre;

constexpr double PI = 3.141592653589793;

// A robot whose root l0 "base" carries one chain of the given joints, link i + 1 under link i.
Robot chain(const std::vector<Joint>& joints) {
  Robot r;
  r.name = "r";
  r.links[LinkId(0)].name = "base";
  r.root = LinkId(0);
  // Ids step by two, so joints get odd ids and links even ones. For two joints: joint 1 links 0 to
  // 2, joint 3 links 2 to 4, and id ends at 5.
  uint32_t id = 1;
  for (size_t i = 0; i < joints.size(); ++i) {
    Joint j = joints[i];
    j.parent = LinkId(i == 0 ? 0 : id - 1);
    j.child = LinkId(id + 1);
    r.links[j.child].name = "link" + std::to_string(i + 1);
    r.joints[JointId(id)] = j;
    id += 2;
  }
  // One past the highest id in use, so an id taken from here cannot collide with the chain.
  r.next_id = id;
  return r;
}

Joint joint(const std::string& name, JointKind kind, std::optional<Limits> limits = {}) {
  Joint j;
  j.name = name;
  j.kind = kind;
  j.limits = limits;
  return j;
}

// The values of one joint across the samples, in sample order. q has no entry for a fixed joint,
// so the robot needs at least one that moves.
std::vector<double> qs_of_first_joint(const FkSamples& s) {
  std::vector<double> out;
  for (const FkSample& sample : s.samples) out.push_back(sample.q.at(0));
  return out;
}

TEST(FkSamples, RangeMappingAndMultiplesOfPi) {
  const Robot rev = chain({joint("a", JointKind::Revolute, Limits{-1, 1, 0, 0})});
  EXPECT_THAT(qs_of_first_joint(compute_fk_samples(rev).value()), ElementsAre(0.0, 0.5, -0.5, 0.9, -0.7));
  // A continuous joint ignores its limits: the same -1 to 1 that bounded the revolute joint above
  // now gives fractions of π.
  const Robot cont = chain({joint("a", JointKind::Continuous, Limits{-1, 1, 0, 0})});
  EXPECT_THAT(qs_of_first_joint(compute_fk_samples(cont).value()),
              ElementsAre(0.0, 0.5 * PI, -0.5 * PI, 0.9 * PI, -0.7 * PI));
  EXPECT_EQ(compute_fk_samples(cont).value().samples[1].q[0], 1.5707963267948966);
  // Without limits a slide also falls back to the range -π to π.
  const Robot unlimited = chain({joint("a", JointKind::Prismatic)});
  EXPECT_THAT(qs_of_first_joint(compute_fk_samples(unlimited).value()),
              ElementsAre(0.0, 0.5 * PI, -0.5 * PI, 0.9 * PI, -0.7 * PI));
  // The pattern's first fraction is 0, which maps to the middle of the range: (0 + 0.2) / 2 = 0.1.
  const Robot slide = chain({joint("a", JointKind::Prismatic, Limits{0, 0.2, 0, 0})});
  EXPECT_EQ(compute_fk_samples(slide).value().samples[0].q[0], 0.1);
}

TEST(FkSamples, HugeLimitsGiveFiniteValues) {
  // (hi − lo) alone would overflow to inf, and inf · 0 is NaN.
  const Robot r = chain({joint("a", JointKind::Prismatic, Limits{-1.7e308, 1.7e308, 0, 0}),
                         joint("b", JointKind::Revolute, Limits{-1e308, 1e308, 0, 0}),
                         joint("c", JointKind::Revolute, Limits{1e308, 1.7e308, 0, 0})});
  const auto s = compute_fk_samples(r);
  ASSERT_TRUE(s.ok()) << s.error().to_string();
  using ::testing::DoubleNear;
  EXPECT_THAT(s.value().samples[0].q, ElementsAre(0.0, 0.0, DoubleNear(1.35e308, 1e293)));
  // The third joint has its middle at 1.35e308 and a half width of 0.35e308, so fraction 0.5 gives
  // 1.35e308 + 0.175e308 = 1.525e308. Here hi + lo overflows too, and the tolerance of 1e293 is
  // about five steps between neighbouring doubles.
  EXPECT_THAT(s.value().samples[1].q, ElementsAre(0.85e308, 0.5e308, DoubleNear(1.525e308, 1e293)));
  // JSON has no form for inf or NaN; this catches a writer that puts null in their place.
  EXPECT_THAT(fk_samples_json(r).value(), ::testing::Not(::testing::HasSubstr("null")));
}

TEST(FkSamples, APoseOutOfRangeNamesItsJoint) {
  const Robot r = chain({joint("a", JointKind::Prismatic, Limits{-1e308, 1e308, 0, 0}),
                         joint("b", JointKind::Prismatic, Limits{-1e308, 1e308, 0, 0}),
                         joint("c", JointKind::Prismatic, Limits{-1e308, 1e308, 0, 0}),
                         joint("d", JointKind::Prismatic, Limits{-1e308, 1e308, 0, 0})});
  // Sample 2 puts every slide half way out: 2e308 at the fourth link.
  const auto s = compute_fk_samples(r);
  ASSERT_FALSE(s.ok());
  // The sample number counts from 1: this is samples[1], where each slide stands at 0.5e308. The
  // sums 0.5e308, 1e308 and 1.5e308 still fit a double; the fourth, 2e308, exceeds the maximum of
  // about 1.8e308, so joint "d" and its child are named.
  EXPECT_EQ(s.error(), (FkSampleError{2, "d", "link4"}));
  EXPECT_EQ(s.error().to_string(), "joint \"d\": FK sample 2 puts link \"link4\" at a pose that is not a finite number");
  ASSERT_FALSE(fk_samples_json(r).ok());
  EXPECT_EQ(fk_samples_json(r).error(), s.error());
}

TEST(FkSamples, WorkedExampleAndPatternCycling) {
  // The pattern has three columns and starts over at the fourth movable joint. The fixed joint
  // takes no column, so "b" uses the second, and "d" and "e" repeat those of "a" and "b".
  const Robot r = chain({joint("a", JointKind::Revolute, Limits{-1, 2, 0, 0}),
                         joint("fixed", JointKind::Fixed), joint("b", JointKind::Continuous),
                         joint("c", JointKind::Prismatic, Limits{0, 0.2, 0, 0}),
                         joint("d", JointKind::Revolute, Limits{-1, 1, 0, 0}),
                         joint("e", JointKind::Continuous)});
  const FkSamples s = compute_fk_samples(r).value();
  EXPECT_THAT(s.joints, ElementsAre("a", "b", "c", "d", "e"));
  ASSERT_EQ(s.samples.size(), 5u);
  // Keeps the order of operations that gives bit-equal results. For -1 to 2 at 0.9: 3 * 0.45 + 0.5
  // = 1.85.
  auto mapped = [](double lo, double hi, double v) { return (hi - lo) * (v * 0.5) + (hi + lo) * 0.5; };
  EXPECT_THAT(s.samples[3].q, ElementsAre(mapped(-1, 2, 0.9), -0.3 * PI, mapped(0, 0.2, 0.6),
                                          mapped(-1, 1, 0.9), -0.3 * PI));
  EXPECT_NEAR(s.samples[3].q[0], 1.85, 1e-15);
  EXPECT_NEAR(s.samples[3].q[2], 0.16, 1e-15);
  EXPECT_THAT(s.samples[0].q, ElementsAre(0.5, 0.0, 0.1, 0.0, 0.0));
  // The base and six children: the fixed joint is missing from the joint list, but its link still
  // has a pose.
  EXPECT_EQ(s.samples[0].links.size(), 7u);
}

TEST(FkSamples, PosesOfTheLinksByName) {
  Robot r;
  r.name = "r";
  // The root has a higher id than its child, so the poses must follow the joints and not the id
  // order.
  r.root = LinkId(5);
  r.links[LinkId(5)].name = "base";
  r.links[LinkId(2)].name = "arm";
  r.links[LinkId(9)].name = "loose";  // not reached from the root: left out
  Joint j = joint("shoulder", JointKind::Revolute, Limits{-PI, PI, 0, 0});
  j.parent = LinkId(5);
  j.child = LinkId(2);
  j.origin.t = {0, 0, 1};
  // An axis of length 2 must be normalised, or the z part of the quaternion below would not be
  // sin(π/4) = sqrt(0.5).
  j.axis = {0, 0, 2};
  r.joints[JointId(7)] = j;
  const FkSamples s = compute_fk_samples(r).value();
  const FkSample& half = s.samples[1];  // q = π/2 about z
  ASSERT_EQ(half.links.size(), 2u);
  // Links are ordered by name, so "arm" comes before "base" although it is the child.
  EXPECT_EQ(half.links.begin()->first, "arm");
  const FkLinkPose& arm = half.links.at("arm");
  // Turning about the joint's own origin leaves the arm's position at that origin.
  EXPECT_EQ(arm.pos, (Vec3{0, 0, 1}));
  EXPECT_NEAR(arm.quat[0], std::sqrt(0.5), 1e-15);
  EXPECT_NEAR(arm.quat[3], std::sqrt(0.5), 1e-15);
  EXPECT_EQ(arm.quat[1], 0.0);
  EXPECT_EQ(half.links.at("base"), (FkLinkPose{{0, 0, 0}, {1, 0, 0, 0}}));
}

TEST(FkSamples, JsonLayoutOfARobotWithoutMovableJoints) {
  Robot r = chain({joint("weld", JointKind::Fixed)});
  // This quaternion has its scalar part last and length 2. The expected text holds it normalised
  // and with the scalar first: 1, 0, 0, 0.
  r.joints.begin()->second.origin = Pose{{0, 0, 0.5}, {0, 0, 0, 2}};
  std::string sample =
      "    {\n"
      "      \"q\": [],\n"
      "      \"links\": {\n"
      "        \"base\": {\n"
      "          \"pos\": [\n            0.0,\n            0.0,\n            0.0\n          ],\n"
      "          \"quat\": [\n            1.0,\n            0.0,\n            0.0,\n            0.0\n"
      "          ]\n"
      "        },\n"
      "        \"link1\": {\n"
      "          \"pos\": [\n            0.0,\n            0.0,\n            0.5\n          ],\n"
      "          \"quat\": [\n            1.0,\n            0.0,\n            0.0,\n            0.0\n"
      "          ]\n"
      "        }\n"
      "      }\n"
      "    }";
  // With no joint to move, the five samples are still written, all alike and with an empty q.
  const std::string expected = "{\n  \"joints\": [],\n  \"samples\": [\n" + sample + ",\n" +
                               sample + ",\n" + sample + ",\n" + sample + ",\n" + sample +
                               "\n  ]\n}\n";
  EXPECT_EQ(fk_samples_json(r).value(), expected);
}

TEST(FkSamples, NamesAreJsonStrings) {
  // A quote in a joint name and a backslash in a link name must both be escaped, the first as an
  // array value, the second as an object key.
  Robot r = chain({joint("we\"ld", JointKind::Revolute, Limits{-1, 1, 0, 0})});
  r.links.begin()->second.name = "ba\\se";
  const std::string text = fk_samples_json(r).value();
  EXPECT_THAT(text, ::testing::HasSubstr("\"joints\": [\n    \"we\\\"ld\"\n  ],"));
  EXPECT_THAT(text, ::testing::HasSubstr("\"ba\\\\se\": {"));
}

TEST(FkSamples, FileIsNamedWithTheExportStem) {
  Robot r = chain({joint("a", JointKind::Revolute, Limits{-1, 1, 0, 0})});
  // The slash becomes an underscore, as it would otherwise split the file name into a directory
  // and a file.
  r.name = "my/robot";
  auto file = fk_sample_file(r);
  ASSERT_TRUE(file.ok()) << file.error().to_string();
  EXPECT_EQ(file.value().name, "my_robot.fk.json");
  EXPECT_EQ(file.value().bytes, fk_samples_json(r).value());
}

}  // namespace
}  // namespace palvex
