/*
 * Pins down which robots the validator accepts, the exact text and order of the issues it reports,
 * and the rule for names. Each test builds a small robot from the shared fixtures, breaks it in a
 * chosen way and compares the whole issue list, so a missing, extra or reordered issue fails. The
 * main table goes through texts(), which turns issues into strings; later tests look at the typed
 * issues, at very deep chains and at the two identifier functions. Robots are built afresh for
 * each check, so no state passes between them.
 */
#include "core/validate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "tests/core/test_robots.h"

namespace palvex {
namespace {

using test::add_joint;
using test::add_link;
using test::make_geom;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// NaN compares false with every number, so a range check written as a plain comparison can let it
// through. The rows that use it hold the validator to an explicit test for finite numbers.
constexpr double NAN_VALUE = std::numeric_limits<double>::quiet_NaN();
constexpr double INF_VALUE = std::numeric_limits<double>::infinity();

// Keeps the validator's own order, so callers that match the result with ElementsAreArray fix the
// order and number of issues as well as their wording.
std::vector<std::string> texts(const Robot& r) {
  std::vector<std::string> out;
  for (const ValidationIssue& i : validate_robot(r)) out.push_back(i.to_string());
  return out;
}

// The default robot with a movable joint j2 from l0 to l1, for the joint number checks.
Robot with_joint(JointKind kind) {
  // The new link hangs from the root by the new joint, so the tree stays whole and a caller sees
  // just the issue it adds itself. Revolute and Prismatic joints start with limits of -1 to 1 from
  // make_joint.
  Robot r = default_robot();
  add_link(r, 1, "arm");
  add_joint(r, 2, 0, 1, kind);
  return r;
}

TEST(Validate, DefaultRobotIsValid) {
  EXPECT_THAT(validate_robot(default_robot()), IsEmpty());
  EXPECT_EQ(first_issue(default_robot()), std::nullopt);
}

// One row of the table. The robot comes from a function, so it is built when its row runs, and an
// empty expected list means the robot must pass without any issue.
struct Case {
  const char* what;
  std::function<Robot()> make;
  std::vector<std::string> expected;
};

TEST(Validate, EachIssueKindAndItsText) {
  const std::vector<Case> cases = {
      {"no links at all", [] { return test::bare_robot(); }, {"root link l0 does not exist"}},
      {"two parent joints",
       [] {
         Robot r = default_robot();
         add_link(r, 2, "b");
         add_joint(r, 3, 0, 2);
         add_joint(r, 5, 0, 2);
         return r;
       },
       {"link l2 has two parent joints, j3 and j5"}},
      {"three parent joints name the first twice",
       [] {
         Robot r = default_robot();
         add_link(r, 2, "b");
         add_joint(r, 3, 0, 2);
         add_joint(r, 5, 0, 2);
         // Each further parent joint is paired with the first one, not with the one before it:
         // three joints give two issues, j3 with j5 and j3 with j7.
         add_joint(r, 7, 0, 2);
         return r;
       },
       {"link l2 has two parent joints, j3 and j5", "link l2 has two parent joints, j3 and j7"}},
      {"the first parent joint is the one the loop walk follows",
       [] {
         Robot r = default_robot();
         for (uint32_t l : {2, 4, 6}) add_link(r, l, "n" + std::to_string(l));
         add_joint(r, 3, 4, 2);  // l2's parent joint: from l4, which hangs from l2
         add_joint(r, 5, 6, 2);  // a second parent joint, ignored by the walk
         // Closes the loop: going up, j3 leads from l2 to l4 and j7 from l4 back to l2. A walk
         // that took j5 instead would end at l6 and find no loop.
         add_joint(r, 7, 2, 4);
         return r;
       },
       {"link l2 has two parent joints, j3 and j5", "links form a loop: l2 \u2192 l4",
        "link l6 has no parent joint"}},
      {"root as a child",
       [] {
         Robot r = default_robot();
         add_link(r, 1, "b");
         add_joint(r, 2, 0, 1);
         // l0 and l1 now hang from each other, yet no loop is expected: the root as a child is
         // reported once, as its own kind of issue.
         add_joint(r, 3, 1, 0);
         return r;
       },
       {"joint j3 makes the root link a child"}},
      {"loop of three",
       [] {
         Robot r = test::bare_robot();
         r.root = LinkId(1);
         for (uint32_t l : {1, 2, 3, 4}) add_link(r, l, "n" + std::to_string(l));
         // The arrows in the text run from child to parent, starting at the lowest id. Here l2
         // hangs from l3, l3 from l4 and l4 from l2, which gives l2, l3, l4; read downward it
         // would be l2, l4, l3.
         add_joint(r, 5, 3, 2);
         add_joint(r, 6, 4, 3);
         add_joint(r, 7, 2, 4);
         return r;
       },
       {"links form a loop: l2 \u2192 l3 \u2192 l4"}},
      {"loop entered from a lower link hanging below it",
       [] {
         Robot r = test::bare_robot();
         r.root = LinkId(1);
         for (uint32_t l : {0, 1, 2, 3, 4}) add_link(r, l, "n" + std::to_string(l));
         add_joint(r, 5, 3, 2);
         add_joint(r, 6, 4, 3);
         add_joint(r, 7, 2, 4);
         // l0 has the lowest id and hangs from l3, so a climb from it enters the loop at l3, not
         // at l2. The report must still leave l0 out and start at the loop's own lowest link, l2.
         add_joint(r, 8, 3, 0);
         return r;
       },
       {"links form a loop: l2 \u2192 l3 \u2192 l4"}},
      {"two loops, each once, in the order their lowest-id link is visited",
       [] {
         Robot r = default_robot();
         for (uint32_t l : {3, 6, 8, 9}) add_link(r, l, "n" + std::to_string(l));
         // This loop has the lower joint ids but is expected second, which shows that the order
         // follows link ids and not joint ids.
         add_joint(r, 10, 9, 6);  // l6 and l9 hang from each other
         add_joint(r, 11, 6, 9);
         add_joint(r, 12, 3, 8);  // l8 hangs from l3, l3 from l8
         add_joint(r, 13, 8, 3);
         return r;
       },
       {"links form a loop: l3 \u2192 l8", "links form a loop: l6 \u2192 l9"}},
      {"unattached tops in id order",
       [] {
         Robot r = default_robot();
         // Added before l2 on purpose of the check: the report goes by id, not by the order of
         // insertion.
         add_link(r, 7, "b");
         add_link(r, 2, "a");
         return r;
       },
       {"link l2 has no parent joint", "link l7 has no parent joint"}},
      {"self loop",
       [] {
         Robot r = default_robot();
         add_link(r, 5, "b");
         add_joint(r, 6, 5, 5);
         return r;
       },
       {"links form a loop: l5"}},
      {"detached branch reports its top only",
       [] {
         Robot r = default_robot();
         add_link(r, 1, "low");
         add_link(r, 3, "mid");
         add_link(r, 5, "top");
         // l1 hangs from l3 and l3 from l5, so l5 alone lacks a parent joint. The links below it
         // are cut off from the root too but get no issue of their own.
         add_joint(r, 2, 3, 1);
         add_joint(r, 4, 5, 3);
         return r;
       },
       {"link l5 has no parent joint"}},
      {"missing joint ends",
       [] {
         Robot r = default_robot();
         add_link(r, 2, "b");
         // l2 does have a parent joint, although that joint starts at a missing link, so l2 is not
         // also reported as having no parent joint.
         add_joint(r, 3, 9, 2);
         add_joint(r, 4, 0, 8);
         return r;
       },
       {"joint j3 refers to missing link l9", "joint j4 refers to missing link l8"}},
      {"duplicate geom ids with missing meshes",
       [] {
         Robot r = default_robot();
         // Geoms are checked one by one, the repeated id before the mesh. The first gives one
         // issue and the other two give two each, five in all, with the kinds interleaved.
         r.links[LinkId(0)].visuals = {make_geom(4, 1), make_geom(4, 1), make_geom(4, 1)};
         return r;
       },
       {"geom g4 of link l0 refers to missing mesh m1", "link l0 has two geoms with id g4",
        "geom g4 of link l0 refers to missing mesh m1", "link l0 has two geoms with id g4",
        "geom g4 of link l0 refers to missing mesh m1"}},
      {"collision mesh geoms share the id space of visuals; other links do not",
       [] {
         Robot r = default_robot();
         add_link(r, 2, "b");
         add_joint(r, 3, 0, 2);
         r.assets[MeshId(1)] = MeshAsset{"/a.stl", 0, 1.0, std::nullopt};
         r.links[LinkId(0)].visuals = {make_geom(4, 1)};
         // Repeats g4 within l0, across visuals and collision, which counts as a duplicate; the g4
         // on l2 does not. Mesh m1 exists, so m7 is the one missing mesh.
         r.links[LinkId(0)].collision.v = CollisionPolicy::Meshes{{make_geom(4, 7)}};
         r.links[LinkId(2)].visuals = {make_geom(4, 1)};
         return r;
       },
       {"link l0 has two geoms with id g4", "geom g4 of link l0 refers to missing mesh m7"}},
      {"unknown material",
       [] {
         Robot r = default_robot();
         r.links[LinkId(0)].material = "gold";
         return r;
       },
       {"link l0 uses unknown material \"gold\""}},
      {"frame on a missing link",
       [] {
         Robot r = default_robot();
         r.frames[FrameId(3)] = Frame{"tool", LinkId(7), {}};
         return r;
       },
       {"frame f3 refers to missing link l7"}},
      {"link names repeated",
       [] {
         Robot r = default_robot();
         // Three equal names give two issues, one for each link after the first. The joint ids
         // start at 11 to stay clear of the link ids.
         for (uint32_t l : {1, 2, 3}) {
           add_link(r, l, "arm");
           add_joint(r, 10 + l, 0, l);
         }
         return r;
       },
       {"two links are named \"arm\"", "two links are named \"arm\""}},
      {"a link and a joint may share a name",
       [] {
         Robot r = default_robot();
         add_link(r, 1, "arm");
         add_joint(r, 2, 0, 1);
         r.joints[JointId(2)].name = "arm";
         return r;
       },
       {}},
      {"invalid names of each kind",
       [] {
         Robot r = default_robot();
         add_link(r, 1, "1link");
         add_joint(r, 2, 0, 1);
         add_link(r, 3, "b");
         add_joint(r, 4, 0, 3);
         r.joints[JointId(2)].name = "a b";
         r.joints[JointId(4)].name = "a b";
         // A material's name is its key in the map, so the bad name goes in as a key. Its issue
         // falls between those of the links and those of the joints.
         r.materials["a/b"] = Material{1.0, {}};
         return r;
       },
       {"link name \"1link\" is not a valid identifier (letter or _ first, then letters, digits, _ "
        ". -)",
        "material name \"a/b\" is not a valid identifier (letter or _ first, then letters, digits, "
        "_ . -)",
        "joint name \"a b\" is not a valid identifier (letter or _ first, then letters, digits, _ "
        ". -)",
        "joint name \"a b\" is not a valid identifier (letter or _ first, then letters, digits, _ "
        ". -)",
        "two joints are named \"a b\""}},
      {"a name's control characters are shown escaped",
       [] {
         Robot r = default_robot();
         add_link(r, 1, "l\nx\x01");
         add_joint(r, 2, 0, 1);
         return r;
       },
       {"link name \"l\\nx\\u{1}\" is not a valid identifier (letter or _ first, then letters, digits, _ "
        ". -)"}},
      {"zero axis on a revolute joint",
       [] {
         Robot r = with_joint(JointKind::Revolute);
         r.joints[JointId(2)].axis = {0, 0, 0};
         return r;
       },
       {"joint j2 has a zero axis"}},
      {"zero axis on a fixed joint is never checked",
       [] {
         Robot r = with_joint(JointKind::Fixed);
         // The axis has no meaning for a fixed joint, so even NaN passes here, while the same axis
         // on a movable joint is an issue.
         r.joints[JointId(2)].axis = {NAN_VALUE, 0, 0};
         return r;
       },
       {}},
      {"prismatic joint without limits",
       [] {
         Robot r = with_joint(JointKind::Prismatic);
         r.joints[JointId(2)].limits.reset();
         return r;
       },
       {"joint j2 needs limits for its kind"}},
      {"revolute joint without limits",
       [] {
         Robot r = with_joint(JointKind::Revolute);
         r.joints[JointId(2)].limits.reset();
         return r;
       },
       {"joint j2 needs limits for its kind"}},
      {"continuous joint without limits",
       [] {
         Robot r = with_joint(JointKind::Continuous);
         r.joints[JointId(2)].limits.reset();
         return r;
       },
       {}},
      {"unordered limits",
       [] {
         Robot r = with_joint(JointKind::Revolute);
         // The NaN effort and velocity add no issue here; what is reported is the order of the
         // lower and upper limits.
         r.joints[JointId(2)].limits = Limits{1.5, -1.5, NAN_VALUE, NAN_VALUE};
         return r;
       },
       {"joint j2 limits are unordered: 1.5 > -1.5"}},
      {"limits on a continuous joint are checked too",
       [] {
         Robot r = with_joint(JointKind::Continuous);
         r.joints[JointId(2)].limits = Limits{0.0, -0.0000001, 0, 0};
         return r;
       },
       {"joint j2 limits are unordered: 0 > -0.0000001"}},
      {"negative zero and large limits print plainly",
       [] {
         Robot r = with_joint(JointKind::Revolute);
         add_link(r, 3, "hand");
         add_joint(r, 4, 1, 3, JointKind::Prismatic);
         // Numbers print in plain decimals without an exponent: negative zero keeps its sign, 1e21
         // becomes a 1 with 21 zeros and 2.5e-8 becomes 0.000000025.
         r.joints[JointId(2)].limits = Limits{-0.0, -1.0, 0, 0};
         r.joints[JointId(4)].limits = Limits{1e21, 2.5e-8, 0, 0};
         return r;
       },
       {"joint j2 limits are unordered: -0 > -1",
        "joint j4 limits are unordered: 1000000000000000000000 > 0.000000025"}},
      {"equal limits pass",
       [] {
         Robot r = with_joint(JointKind::Revolute);
         // The lower limit must be strictly above the upper one to count as unordered, so a joint
         // held at one value is valid.
         r.joints[JointId(2)].limits = Limits{0.5, 0.5, 0, 0};
         return r;
       },
       {}},
      {"non-finite limit",
       [] {
         Robot r = with_joint(JointKind::Revolute);
         // Both numbers are bad, but the joint gets a single issue for its limits, and no second
         // one about their order.
         r.joints[JointId(2)].limits = Limits{NAN_VALUE, -INF_VALUE, 0, 0};
         return r;
       },
       {"limits of joint j2 is not a finite number"}},
      {"non-finite origin",
       [] {
         Robot r = with_joint(JointKind::Fixed);
         // Unlike the axis, the origin matters for a fixed joint and is checked there; one bad
         // quaternion component is enough.
         r.joints[JointId(2)].origin.r[3] = INF_VALUE;
         return r;
       },
       {"origin of joint j2 is not a finite number"}},
      {"negative and non-finite densities",
       [] {
         Robot r = default_robot();
         // A negative density is reported with the same text as a non-finite one, while 0.0 and
         // -0.0 pass. ABS is expected before steel because materials come in key order.
         r.materials["steel"].density = -1.0;
         r.materials["ABS"].density = NAN_VALUE;
         r.materials["PLA"].density = -0.0;
         r.materials["nylon"].density = 0.0;
         return r;
       },
       {"density of material \"ABS\" is not a finite number",
        "density of material \"steel\" is not a finite number"}},
      {"order across passes",
       [] {
         Robot r = default_robot();
         add_link(r, 1, "base_link");
         add_joint(r, 2, 0, 1, JointKind::Revolute, {}, {0, 0, 0});
         r.joints[JointId(2)].name = "-j";
         r.materials["9mm"] = Material{1.0, {}};
         return r;
       },
       {"two links are named \"base_link\"",
        "material name \"9mm\" is not a valid identifier (letter or _ first, then letters, digits, "
        "_ . -)",
        "joint name \"-j\" is not a valid identifier (letter or _ first, then letters, digits, _ . "
        "-)",
        "joint j2 has a zero axis"}},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(texts(c.make()), ElementsAreArray(c.expected)) << c.what;
  }
}

TEST(Validate, AxesWithoutUsableLengthAreZero) {
  // The squares of these numbers leave the range of a double: 1e-200 squared underflows to zero,
  // while 1e155 squared is 1e310, above the largest double of about 1.8e308. Such axes cannot be
  // normalized through their squared length and count as zero, as do those with NaN or infinity.
  for (const Vec3& axis : {Vec3{0, 0, 0}, Vec3{1e-200, 1e-200, 0}, Vec3{NAN_VALUE, 0, 1},
                           Vec3{0, INF_VALUE, 0}, Vec3{1e200, 0, 0}, Vec3{0, -1e155, 1e155}}) {
    for (JointKind kind : {JointKind::Revolute, JointKind::Continuous, JointKind::Prismatic}) {
      Robot r = with_joint(kind);
      r.joints[JointId(2)].axis = axis;
      EXPECT_THAT(texts(r), ElementsAreArray({"joint j2 has a zero axis"}))
          << axis[0] << "," << axis[1];
    }
  }
  // The neighbours that must pass: 1e-150 and 1e150 square to 1e-300 and 1e300, which a double
  // still holds, and the last axis shows that unit length is not required.
  for (const Vec3& axis : {Vec3{1e-150, 0, 0}, Vec3{1e150, 0, 0}, Vec3{0, 0, -3}}) {
    Robot r = with_joint(JointKind::Revolute);
    r.joints[JointId(2)].axis = axis;
    EXPECT_THAT(texts(r), IsEmpty()) << axis[0] << "," << axis[2];
  }
}

TEST(Validate, ManyFaultsComeInPassOrder) {
  Robot r = test::bare_robot();
  r.root = LinkId(1);
  add_link(r, 1, "base");
  add_link(r, 2, "base");  // duplicate name, parent joint j10 from a missing link
  add_link(r, 3, "c");     // no parent joint
  add_link(r, 4, "d");     // loop with l5
  add_link(r, 5, "e");
  add_joint(r, 10, 9, 2, JointKind::Revolute);
  add_joint(r, 11, 1, 1);  // root as its own child: root-is-child, and nothing else
  add_joint(r, 12, 5, 4);
  add_joint(r, 13, 4, 5, JointKind::Prismatic);
  r.joints[JointId(13)].limits.reset();
  r.links[LinkId(1)].visuals = {make_geom(20, 30)};
  r.links[LinkId(3)].material = "wood";
  r.frames[FrameId(21)] = Frame{"f", LinkId(40), {}};
  // The tree's shape comes first, with links visited by id, so l3 is reported before the loop at
  // l4. Then come missing joint ends, geoms, materials, frames, names and last the joints' own
  // numbers.
  EXPECT_THAT(texts(r),
              ElementsAreArray(
                  {"joint j11 makes the root link a child", "link l3 has no parent joint",
                   "links form a loop: l4 \u2192 l5", "joint j10 refers to missing link l9",
                   "geom g20 of link l1 refers to missing mesh m30",
                   "link l3 uses unknown material \"wood\"", "frame f21 refers to missing link l40",
                   "two links are named \"base\"", "joint j13 needs limits for its kind"}));
  // Stops the test here if there is no issue, since the next lines dereference the optional.
  ASSERT_TRUE(first_issue(r));
  EXPECT_EQ(first_issue(r)->to_string(), "joint j11 makes the root link a child");
  EXPECT_EQ(*first_issue(r), (ValidationIssue{ValidationIssue::RootIsChild{JointId(11)}}));
}

TEST(Validate, HundredThousandLinkChainAndLoop) {
  // Besides the depth, the length punishes repeated work: climbing to the root anew from each link
  // would take about n * n / 2, or five billion, steps.
  const uint32_t n = 100000;
  Robot r = test::chain_robot(n);
  EXPECT_THAT(validate_robot(r), IsEmpty());
  // The top of the chain below the root hangs from the bottom: one loop of n - 1 links, walked
  // upward from l2, and nothing else.
  r.joints.at(JointId(3)).parent = LinkId(2 * (n - 1));
  const std::vector<ValidationIssue> issues = validate_robot(r);
  ASSERT_EQ(issues.size(), 1u);
  const auto* loop = std::get_if<ValidationIssue::Loop>(&issues[0].v);
  ASSERT_NE(loop, nullptr);
  ASSERT_EQ(loop->links.size(), n - 1);
  EXPECT_EQ(loop->links.front(), LinkId(2));
  // Link l2 now hangs from the bottom link, l199998, and the climb goes on by steps of two down to
  // l4, whose parent is l2 again. The root l0 stays outside, hence n - 1 links.
  EXPECT_EQ(loop->links[1], LinkId(2 * (n - 1)));
  EXPECT_EQ(loop->links.back(), LinkId(4));
}

TEST(Validate, IdentifierRule) {
  for (const char* good : {"base_link", "_x", "a.b-c_1", "Z"})
    EXPECT_TRUE(is_valid_identifier(good)) << good;
  // Letters and digits mean ASCII ones: the two-byte é is refused both as the first character and
  // later in a name. A digit, dash or dot is refused just at the start.
  for (const char* bad : {"", "1link", "-a", ".a", "a b", "a/b", "\xc3\xa9", "a\xc3\xa9"})
    EXPECT_FALSE(is_valid_identifier(bad)) << bad;
}

// Every made name passes the identifier rule; the fallback is the caller's.
TEST(Validate, IdentifierFromStem) {
  // Hides the file-level Case inside this test; the rows here pair a file stem with the name
  // expected from it.
  struct Case {
    std::string_view stem;
    const char* name;
  } cases[] = {
      {"base_link", "base_link"},
      {"a.b-c_1", "a.b-c_1"},
      {"", "fallback"},
      {"1arm", "_1arm"},
      {".hidden", "_.hidden"},
      {"-x", "_-x"},
      {"my part", "my_part"},
      {"a/b", "a_b"},
      {"\xc3\xa9t\xc3\xa9", "_t_"},   // two-byte characters: one "_" each
      {"\xe2\x82\xac" "1", "_1"},     // a three-byte character, then a digit
      {"a\xff\xfe", "a__"},            // bytes that are not UTF-8: one "_" each
      {"_", "_"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows show the steps: characters that a name may not hold become "_", then "_" goes in
    // front if the first character may not start a name. So "1arm" gains one, but a euro sign
    // before 1 is already "_1". The fallback stands in for the empty stem.
    const std::string name = identifier_from_stem(c.stem, "fallback");
    EXPECT_EQ(name, c.name);
    EXPECT_TRUE(is_valid_identifier(name));
  }
}

TEST(Validate, IssuesCompareByKindAndFields) {
  using VI = ValidationIssue;
  // Limits compare as numbers, so 0.0 equals -0.0 here even though the two print differently in
  // the issue text.
  EXPECT_EQ((VI{VI::UnorderedLimits{JointId(2), 1.0, 0.0}}),
            (VI{VI::UnorderedLimits{JointId(2), 1.0, -0.0}}));
  EXPECT_NE((VI{VI::ZeroAxis{JointId(2)}}), (VI{VI::MissingLimits{JointId(2)}}));
  // The same loop started at another link is a different value, so comparing loops relies on the
  // validator starting each at its lowest id.
  EXPECT_NE((VI{VI::Loop{{LinkId(1), LinkId(2)}}}), (VI{VI::Loop{{LinkId(2), LinkId(1)}}}));
}

}  // namespace
}  // namespace palvex
