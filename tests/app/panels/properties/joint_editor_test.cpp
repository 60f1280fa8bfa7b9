// The joint section: kind switches with their default limits, the axis normalisation, limits
// in degrees for Revolute joints, and the name's own command.
#include "app/widgets/fields.h"
#include "app/panels/properties/properties.h"
#include "tests/support/panel_frames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace palvex {
namespace {

using panel_testing::PanelFrames;

constexpr double PI = std::numbers::pi;

// Limits that exist survive a switch unchanged, even where their unit changes or the new kind has
// no use for them. Defaults appear only when a joint without limits becomes Revolute (a full turn,
// -π to π) or Prismatic (-1 to 1).
TEST(JointEditorKinds, ASwitchKeepsLimitsAndGivesDefaultsOnlyWhereNeeded) {
  const Limits own{-1.0, 1.0, 5.0, 2.0};
  const struct {
    JointKind from;
    std::optional<Limits> limits;
    JointKind to;
    std::optional<Limits> expected;
  } cases[] = {
      {JointKind::Continuous, std::nullopt, JointKind::Revolute, Limits{-PI, PI, 0, 0}},
      {JointKind::Fixed, std::nullopt, JointKind::Prismatic, Limits{-1, 1, 0, 0}},
      {JointKind::Revolute, std::nullopt, JointKind::Continuous, std::nullopt},
      {JointKind::Revolute, std::nullopt, JointKind::Fixed, std::nullopt},
      {JointKind::Revolute, Limits{-0.5, 0.5, 1, 1}, JointKind::Continuous, Limits{-0.5, 0.5, 1, 1}},
      {JointKind::Prismatic, own, JointKind::Revolute, own},  // now read as radians
      {JointKind::Revolute, own, JointKind::Fixed, own},
  };
  for (const auto& c : cases) {
    Joint j;
    j.kind = c.from;
    j.limits = c.limits;
    switch_joint_kind(j, c.to);
    EXPECT_EQ(j.kind, c.to);
    EXPECT_EQ(j.limits, c.expected) << to_string(c.from) << " to " << to_string(c.to);
  }
  EXPECT_EQ(joint_kind_combo_items(), (std::array<JointKind, 4>{JointKind::Fixed, JointKind::Revolute,
                                                                 JointKind::Continuous, JointKind::Prismatic}));
}

// The typed vector is divided by its length: {3, 4, 0} has length 5 and becomes {0.6, 0.8, 0}.
// Where no usable length exists the result is the zero vector, which the editor then refuses. For
// 1e-200 the square would be 1e-400, below the smallest double, so it underflows to 0.
TEST(JointEditorAxis, ATypedAxisIsNormalisedOrZero) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    Vec3 typed;
    Vec3 stored;
  } cases[] = {
      {{0, 0, 2}, {0, 0, 1}},   {{3, 4, 0}, {0.6, 0.8, 0}}, {{0, -0.5, 0}, {0, -1, 0}},
      {{0, 0, 0}, {0, 0, 0}},   {{inf, 0, 0}, {0, 0, 0}},   {{nan, 1, 0}, {0, 0, 0}},
      {{1e-200, 0, 0}, {0, 0, 0}},  // its length squared is 0
  };
  for (const auto& c : cases) {
    const Vec3 a = normalised_axis(c.typed);
    // EXPECT_NEAR fails on NaN, so a NaN or infinite input that leaked into the result would show
    // here.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], c.stored[i], 1e-15) << c.typed[0] << " " << c.typed[1];
  }
}

// A root and the link "arm" hung below it by the joint under test.
class JointEditor : public ::testing::Test {
 protected:
  JointEditor() {
    Link l;
    l.name = "arm";
    arm = f.app().add_link(l, f.app().robot.root).value();
    // add_link returns only the link's id, so the joint made with it is looked up from its child.
    joint = *f.app().robot.parent_joint(arm);
  }
  // Starts from the stored joint, so name, parent, origin and dynamics stay as they are. The
  // change goes through a command, which is why tests that count undo steps read the depth after
  // this call. A failed ASSERT leaves this helper only, not the calling test.
  void set(JointKind kind, std::optional<Limits> limits, Vec3 axis = {0, 0, 1}) {
    Joint j = doc_joint();
    j.kind = kind;
    j.limits = limits;
    j.axis = axis;
    ASSERT_TRUE(f.app().apply_command(Command{Command::SetJoint{j, joint}}).ok());
    f.select(Selection::joint(joint));
  }
  // The joint is looked up on each call. A test that needs the state before an edit must copy it,
  // since the reference follows the document.
  const Joint& doc_joint() { return f.app().robot.joints.at(joint); }
  std::string id(const std::string& salt) const { return "joint " + joint.to_string() + "/" + salt; }

  PanelFrames f;
  LinkId arm;
  JointId joint;
};

TEST_F(JointEditor, AFixedJointHasNoAxisAndNoLimits) {
  set(JointKind::Fixed, std::nullopt);
  for (const char* row : {"name", "kind", "parent", "position", "rotation \xc2\xb0", "damping", "friction", "armature"})
    EXPECT_TRUE(f.has(row)) << row;
  // The label of a limit carries its unit, so both spellings have to be absent.
  for (const char* row : {"axis", "lower m", "lower \xc2\xb0", "effort"}) EXPECT_FALSE(f.has(row)) << row;
  EXPECT_TRUE(f.has(f.app().robot.links.at(f.app().robot.root).name));  // the parent's name
}

TEST_F(JointEditor, SwitchingToRevoluteInstallsLimitsShownInDegreesNextFrame) {
  set(JointKind::Continuous, std::nullopt);
  EXPECT_FALSE(f.has("lower \xc2\xb0"));
  const size_t depth = f.undo_depth();
  f.choose("Continuous", "Revolute");
  EXPECT_EQ(doc_joint().kind, JointKind::Revolute);
  EXPECT_EQ(doc_joint().limits, (Limits{-PI, PI, 0, 0}));
  // The new kind and its default limits arrive in one command, so a single undo takes back both.
  EXPECT_EQ(f.undo_depth(), depth + 1);
  f.settle();
  // The document holds -π radians; the field shows it times 180/π.
  EXPECT_EQ(f.shown(id("lower")), "-180");
  EXPECT_EQ(f.shown(id("upper")), "180");

  // Back to Continuous: the limits stay.
  f.choose("Revolute", "Continuous");
  EXPECT_EQ(doc_joint().kind, JointKind::Continuous);
  EXPECT_EQ(doc_joint().limits, (Limits{-PI, PI, 0, 0}));
}

TEST_F(JointEditor, SwitchingAFixedJointToPrismaticShowsMetres) {
  set(JointKind::Fixed, std::nullopt);
  f.choose("Fixed", "Prismatic");
  EXPECT_EQ(doc_joint().limits, (Limits{-1, 1, 0, 0}));
  f.settle();
  EXPECT_TRUE(f.has("lower m"));
  // Prismatic limits are lengths, so the default of 1 is shown, and 0.25 below is stored, without
  // conversion.
  EXPECT_EQ(f.shown(id("upper")), "1");
  f.commit(id("upper"), "0.25");
  EXPECT_EQ(doc_joint().limits->upper, 0.25);
}

TEST_F(JointEditor, ARevoluteLimitIsTypedInDegreesAndStoredInRadians) {
  set(JointKind::Revolute, Limits{-1, 2, 0, 0});
  // -1 radian is -57.2957795…°; at six decimals that is -57.295780, and the trailing zero is
  // dropped.
  EXPECT_EQ(f.shown(id("lower")), "-57.29578");
  f.commit(id("lower"), "90");
  EXPECT_EQ(doc_joint().limits->lower, 1.5707963267948966);
  // The limit that was not edited keeps its exact value; a trip through degrees and back could
  // alter its last digits.
  EXPECT_EQ(doc_joint().limits->upper, 2.0);
  f.commit(id("effort"), "12");
  // Effort is not an angle, so 12 is stored as typed although the joint is Revolute.
  EXPECT_EQ(doc_joint().limits, (Limits{1.5707963267948966, 2, 12, 0}));
}

TEST_F(JointEditor, TheAxisIsStoredAtUnitLengthAndAZeroAxisIsRefused) {
  set(JointKind::Revolute, Limits{-1, 1, 0, 0}, {0, 0, 0.5});
  // Only z is typed, and x and y come from the stored axis, so {0, 0, 2} is what gets normalised.
  f.commit(id("axis/2"), "2");
  EXPECT_EQ(doc_joint().axis, (Vec3{0, 0, 1}));

  const size_t depth = f.undo_depth();
  // This would make the axis {0, 0, 0}, which has no direction. The stored axis stays, no undo
  // step is added, and the App's status is set to tell the user.
  f.commit(id("axis/2"), "0");
  EXPECT_EQ(doc_joint().axis, (Vec3{0, 0, 1}));
  EXPECT_EQ(f.undo_depth(), depth);
  EXPECT_TRUE(f.app().status);
}

TEST_F(JointEditor, ARenameIsItsOwnCommandAndDynamicsAreOneEditEach) {
  set(JointKind::Revolute, Limits{-1, 1, 0, 0});
  // A copy, not a reference: it must still hold the old joint after the rename.
  const Joint before = doc_joint();
  const size_t depth = f.undo_depth();
  f.commit(id("name"), "elbow");
  EXPECT_EQ(doc_joint().name, "elbow");
  Joint renamed = before;
  renamed.name = "elbow";
  // Comparing whole joints shows that the rename touched no field but the name.
  EXPECT_EQ(doc_joint(), renamed);
  EXPECT_EQ(f.undo_depth(), depth + 1);

  f.commit(id("friction"), "0.5");
  // Friction is the middle value, between damping and armature, which both stay 0.
  EXPECT_EQ(doc_joint().dynamics, (Dynamics{0, 0.5, 0}));
  EXPECT_EQ(f.undo_depth(), depth + 2);
  f.commit(id("origin/rotation/2"), "90");
  // Component 2 of the rotation is yaw, so 90° gives a quaternion z of sin 45°, about 0.7071.
  EXPECT_NEAR(doc_joint().origin.r[2], std::sin(PI / 4), 1e-12);
  EXPECT_EQ(f.undo_depth(), depth + 3);
}

TEST_F(JointEditor, AMissingParentShowsItsId) {
  set(JointKind::Fixed, std::nullopt);
  // The parent is overwritten directly in the robot with an id that no link has, so the panel has
  // no name to show and falls back to the id. Without a command or a new selection, settle() is
  // what brings the change onto the panel.
  f.app().robot.joints.at(joint).parent = LinkId(999);
  f.settle();
  EXPECT_TRUE(f.has("l999"));
}

}  // namespace
}  // namespace palvex
