/*
 * Feeds URDF text to parse_urdf and checks either the records that come back or the exact wording
 * of the refusal. Tests that expect records go through parse_ok, those that expect a refusal go
 * through parse_fail, and one test holds parse_urdf and parse_urdf_owned against each other over
 * the same texts. Expected records are written as positional literals and compared whole, so the
 * order of the fields in the Urdf structs matters here. The inputs are built in memory and no test
 * depends on another.
 */
#include "export/urdf_reader.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>

namespace palvex {
namespace {

// Uses EXPECT rather than ASSERT because a function that returns a value cannot use gtest's ASSERT
// macros. After a refusal the caller therefore goes on with an empty robot, which is why tests
// that index links or joints are best guarded by an ASSERT on the size first.
UrdfRobot parse_ok(const std::string& text) {
  auto r = parse_urdf(text);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message);
  return r.ok() ? r.value() : UrdfRobot{};
}

// If the text parses after all, the failure is recorded here and an empty string comes back. None
// of the messages spelled out in this suite is empty, so the caller's comparison fails too.
std::string parse_fail(const std::string& text) {
  auto r = parse_urdf(text);
  EXPECT_FALSE(r.ok()) << "parsed: " << text;
  return r.ok() ? std::string() : r.error().message;
}

TEST(UrdfReader, ReadsEveryElementInFileOrder) {
  // Link "b" stands before link "a", and the joint stands between them and names "a" before it is
  // declared, so the reader has to accept forward references. The calibration and gazebo elements
  // have no expectation below; they are here to show that the parse still succeeds around them.
  const UrdfRobot r = parse_ok(R"(<?xml version="1.0"?>
<robot name="r2">
  <material name="global"><color rgba="1 0 0 1"/></material>
  <link name="b">
    <inertial>
      <origin xyz="1 2 3" rpy="0.1 0.2 0.3"/>
      <mass value="2.5"/>
      <inertia ixx="1" ixy="0.1" ixz="0.2" iyy="2" iyz="0.3" izz="3"/>
    </inertial>
    <visual name="v0">
      <origin xyz="0 0 1"/>
      <geometry><mesh filename="package://p/m.stl" scale="0.001 0.001 0.002"/></geometry>
      <material name="red"><color rgba="1 0 0 0.5"/></material>
    </visual>
    <visual><geometry><cylinder radius="0.5" length="2"/></geometry>
      <material name="global"/></visual>
    <collision name="c0"><geometry><box size="1 2 3"/></geometry></collision>
    <collision><origin rpy="0 0 1.5"/><geometry><capsule radius="0.1" length="0.4"/></geometry></collision>
    <collision><geometry><sphere radius="0.25"/></geometry></collision>
  </link>
  <joint name="j" type="prismatic">
    <origin xyz="0 0 0.5" rpy="0 1.5707963 0"/>
    <parent link="b"/>
    <child link="a"/>
    <axis xyz="0 0 2"/>
    <limit lower="-1" upper="1.5" effort="10" velocity="0.5"/>
    <dynamics damping="0.7" friction="0.2"/>
    <mimic joint="k" multiplier="2" offset="0.1"/>
    <safety_controller soft_lower_limit="-0.9" soft_upper_limit="1.4" k_position="100" k_velocity="3"/>
    <calibration rising="0.0"/>
  </joint>
  <link name="a"/>
  <gazebo reference="a"><material>Gazebo/Red</material></gazebo>
</robot>)");
  EXPECT_EQ(r.name, "r2");
  ASSERT_EQ(r.links.size(), 2u);
  // "b" sorts after "a" but was written first, so this pair tells file order from name order.
  EXPECT_EQ(r.links[0].name, "b");
  EXPECT_EQ(r.links[1].name, "a");
  // A link without an inertial element keeps an empty optional. That differs from an inertial
  // element without content, which FillsUrdfDefaults expects as a default record.
  EXPECT_EQ(r.links[1].inertial, std::nullopt);
  EXPECT_TRUE(r.links[1].visuals.empty());

  const UrdfLink& b = r.links[0];
  ASSERT_TRUE(b.inertial.has_value());
  // After the origin and the mass come ixx, ixy, ixz, iyy, iyz, izz, which is the upper triangle
  // row by row. The closing string is the mass attribute as written, kept beside its parsed value.
  EXPECT_EQ(*b.inertial, (UrdfInertial{{{1, 2, 3}, {0.1, 0.2, 0.3}}, 2.5, 1, 0.1, 0.2, 2, 0.3, 3, "2.5"}));
  ASSERT_EQ(b.visuals.size(), 2u);
  // The first visual writes no rpy, so the angles are expected as zeros beside the xyz it does
  // give. Exact comparison of 0.001 and 0.5 works because the reader and the compiler both round
  // the same decimal to the nearest double.
  EXPECT_EQ(b.visuals[0],
            (UrdfVisual{"v0", {{0, 0, 1}, {0, 0, 0}},
                        {UrdfGeometry::Mesh{"package://p/m.stl", Vec3{0.001, 0.001, 0.002}}},
                        UrdfMaterial{"red", std::array<double, 4>{1, 0, 0, 0.5}}}));
  EXPECT_EQ(b.visuals[1].geometry, (UrdfGeometry{UrdfGeometry::Cylinder{0.5, 2}}));
  // The colour of "global" is declared at the robot's top level. The visual's record holds just
  // the name and no colour, so whoever needs the colour has to resolve the name.
  EXPECT_EQ(b.visuals[1].material, (UrdfMaterial{"global", std::nullopt}));
  ASSERT_EQ(b.collisions.size(), 3u);
  EXPECT_EQ(b.collisions[0], (UrdfCollision{"c0", UrdfOrigin{}, {UrdfGeometry::Box{{1, 2, 3}}}}));
  // A collision without a name attribute gets an empty name, not a refusal as a link or joint
  // does. Its origin gives rpy alone, and the missing xyz reads as zeros.
  EXPECT_EQ(b.collisions[1],
            (UrdfCollision{"", {{0, 0, 0}, {0, 0, 1.5}}, {UrdfGeometry::Capsule{0.1, 0.4}}}));
  EXPECT_EQ(b.collisions[2].geometry, (UrdfGeometry{UrdfGeometry::Sphere{0.25}}));

  ASSERT_EQ(r.joints.size(), 1u);
  const UrdfJoint& j = r.joints[0];
  EXPECT_EQ(j.name, "j");
  EXPECT_EQ(j.type, UrdfJointType::Prismatic);
  EXPECT_EQ(j.origin, (UrdfOrigin{{0, 0, 0.5}, {0, 1.5707963, 0}}));
  EXPECT_EQ(j.parent, "b");
  EXPECT_EQ(j.child, "a");
  // The axis keeps the length it was written with, here 2. The reader does not normalise it.
  EXPECT_EQ(j.axis, (Vec3{0, 0, 2}));
  // The order is lower, upper, effort, velocity. Swapped fields would show, since the four values
  // differ.
  EXPECT_EQ(j.limit, (UrdfLimit{-1, 1.5, 10, 0.5}));
  EXPECT_EQ(j.dynamics, (UrdfDynamics{0.7, 0.2}));
  EXPECT_EQ(j.mimic, (UrdfMimic{"k", 2, 0.1}));
  EXPECT_EQ(j.safety_controller, (UrdfSafetyController{-0.9, 1.4, 100, 3}));
}

// A text handed over reads as the same text viewed: the same records, and the same refusals,
// those that quote a line and column of the text among them.
TEST(UrdfReader, AHandedOverTextReadsAsTheSameTextViewed) {
  // A well-formed robot first, then texts that go wrong in different ways: broken markup spread
  // over several lines, a mass that is no number, a wrong top element, and a byte that can never
  // occur in UTF-8.
  const std::string cases[] = {
      "<robot name=\"r\"><link name=\"a\"><visual><geometry><box size=\"1 2 3\"/></geometry></visual>"
      "</link><joint name=\"j\" type=\"fixed\"><parent link=\"a\"/><child link=\"b\"/></joint></robot>",
      "<robot name=\"r\">\n  <link name=\"a\">\n    <visual name=\"x\"\n</robot>",
      "<robot><link name=\"a\"><inertial><mass value=\"heavy\"/></inertial></link></robot>",
      "<model/>",
      "\xFF",
  };
  for (const std::string& text : cases) {
    const auto viewed = parse_urdf(text);
    const auto owned = parse_urdf_owned(text);
    // Has to be an ASSERT: the branches below read value() or error() from both results, which is
    // right only when both are on the same side.
    ASSERT_EQ(owned.ok(), viewed.ok()) << text;
    if (viewed.ok()) {
      EXPECT_EQ(owned.value(), viewed.value()) << text;
    } else {
      EXPECT_EQ(owned.error().message, viewed.error().message) << text;
    }
  }
}

TEST(UrdfReader, FillsUrdfDefaults) {
  // Joint "k" names a child "c" that no link declares. The parse is still expected to succeed, so
  // checking that the joints and links fit together is not the reader's job.
  const UrdfRobot r = parse_ok(R"(<robot>
  <link name="a"><inertial/><visual><origin/><geometry><mesh filename="x.stl"/></geometry>
    <material name="m"/></visual></link>
  <link name="b"><inertial><mass value="1"/></inertial></link>
  <joint name="j" type="revolute"><parent link="a"/><child link="b"/><axis/><limit/>
    <mimic joint="k"/><safety_controller/></joint>
  <joint name="k" type="continuous"><parent link="a"/><child link="c"/><limit effort="1" velocity="2"/></joint>
</robot>)");
  EXPECT_EQ(r.name, "");
  // An empty inertial element gives a present record full of defaults, not an empty optional.
  EXPECT_EQ(r.links[0].inertial, UrdfInertial{});
  EXPECT_EQ(r.links[0].visuals[0].origin, UrdfOrigin{});
  // A mesh without a scale keeps an empty optional instead of 1 1 1, so a caller can tell an
  // unwritten scale from a written one.
  EXPECT_EQ(r.links[0].visuals[0].geometry, (UrdfGeometry{UrdfGeometry::Mesh{"x.stl", std::nullopt}}));
  EXPECT_EQ(r.links[0].visuals[0].material, (UrdfMaterial{"m", std::nullopt}));
  EXPECT_EQ(r.links[1].inertial->mass, 1.0);
  // An inertial with a mass and no inertia element reads its tensor as zeros, which is accepted
  // here without a complaint.
  EXPECT_EQ(r.links[1].inertial->ixx, 0.0);
  const UrdfJoint& j = r.joints[0];
  EXPECT_EQ(j.origin, UrdfOrigin{});
  // This joint has an axis element without xyz, and joint "k" below has no axis element. Both must
  // come out as the x axis.
  EXPECT_EQ(j.axis, (Vec3{1, 0, 0}));
  EXPECT_EQ(j.limit, UrdfLimit{});
  // Dynamics is absent from the text and stays an empty optional, whereas the empty limit and
  // safety_controller elements beside it give present records of defaults.
  EXPECT_EQ(j.dynamics, std::nullopt);
  // A mimic that names just its joint gets multiplier 1 and offset 0, which copies the other joint
  // unchanged.
  EXPECT_EQ(j.mimic, (UrdfMimic{"k", 1, 0}));
  EXPECT_EQ(j.safety_controller, UrdfSafetyController{});
  // With just effort and velocity written, the lower and upper bounds read as 0 and 0. A caller
  // cannot tell them from written zeros.
  EXPECT_EQ(r.joints[1].limit, (UrdfLimit{0, 0, 1, 2}));
  EXPECT_EQ(r.joints[1].axis, (Vec3{1, 0, 0}));
  EXPECT_EQ(r.joints[1].mimic, std::nullopt);
}

TEST(UrdfReader, ReadsAllSevenJointTypes) {
  // Pairs the word in the type attribute with its enumerator. The robots built from it hold a
  // joint and no links, which the reader accepts.
  const std::pair<const char*, UrdfJointType> cases[] = {
      {"revolute", UrdfJointType::Revolute},   {"continuous", UrdfJointType::Continuous},
      {"prismatic", UrdfJointType::Prismatic}, {"fixed", UrdfJointType::Fixed},
      {"floating", UrdfJointType::Floating},   {"planar", UrdfJointType::Planar},
      {"spherical", UrdfJointType::Spherical}};
  for (const auto& [word, type] : cases) {
    const UrdfRobot r = parse_ok(std::string("<robot><joint name=\"j\" type=\"") + word +
                                 "\"><parent link=\"a\"/><child link=\"b\"/></joint></robot>");
    ASSERT_EQ(r.joints.size(), 1u) << word;
    EXPECT_EQ(r.joints[0].type, type) << word;
  }
}

TEST(UrdfReader, ReadsNumbersWithoutLocale) {
  // One vector mixes a leading plus, a negative exponent and a number without a leading zero,
  // parted by a tab and a line feed and with blanks at both ends. The mass has blanks around it as
  // well, and the inertia uses a capital E with a zero-padded exponent.
  const UrdfRobot r = parse_ok(
      "<robot><link name=\"a\"><inertial><origin xyz=\" +1.5\t-2e-3\n.25 \"/>"
      "<mass value=\" 7.58585707666653 \"/><inertia ixx=\"5.37433593375545E-07\"/>"
      "</inertial></link></robot>");
  EXPECT_EQ(r.links[0].inertial->origin.xyz, (Vec3{1.5, -0.002, 0.25}));
  EXPECT_EQ(r.links[0].inertial->mass, 7.58585707666653);
  EXPECT_EQ(r.links[0].inertial->ixx, 5.37433593375545E-07);
}

// Every number text reads as its nearest double, bit for bit: plain decimals short enough to
// be read from their digits, and the texts beside them that the full reader takes.
TEST(UrdfReader, ReadsEachNumberAsItsNearestDouble) {
  // The compiler's reading of the same literal is the reference. For example, 9007199254740993 is
  // 2^53 + 1 and lies halfway between two doubles, so round-to-even gives 9007199254740992.
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"0.1", 0.1},
      {"-0.05", -0.05},
      {"-0", -0.0},
      {"00.250", 0.25},
      {"4095.999999", 4095.999999},
      {"123456789012345", 123456789012345.0},      // fifteen digits
      {"0.123456789012345", 0.123456789012345},
      {"1234567890123456", 1234567890123456.0},    // sixteen
      {"3.000000000000001", 3.000000000000001},
      {"9007199254740993", 9007199254740993.0},    // past 2^53: to even
      {"12345678901234567890", 12345678901234567890.0},
      {"0.30000000000000004441", 0.30000000000000004441},
      {"1.", 1.0},
      {".5", 0.5},
      {"-.5", -0.5},
      {"2e3", 2000.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const UrdfRobot r = parse_ok(std::string("<robot><link name=\"a\"><inertial><mass value=\"") + c.text +
                                 "\"/></inertial></link></robot>");
    ASSERT_EQ(r.links.size(), 1u);
    // Comparing bits tells -0 from 0, which == would treat as equal.
    EXPECT_EQ(std::bit_cast<uint64_t>(r.links[0].inertial->mass), std::bit_cast<uint64_t>(c.value));
  }
}

TEST(UrdfReader, RefusesMalformedUrdfWithItsText) {
  // A vector's component count takes in just the words that read as numbers, and it is checked
  // before any bad word is named. So "0 x 1" is refused as 2 of 3, while "0 x 1 0" does hold three
  // numbers, passes the count and is refused for its "x". Vector messages quote the text alone,
  // whereas scalar ones name the link or joint, the attribute and the element. A number too large
  // for a double, such as 1e400, counts as not a number.
  const std::pair<const char*, const char*> cases[] = {
      {"<robot><link name=\"a\"><visual><origin xyz=\"1 2\"/><geometry><sphere radius=\"1\"/>"
       "</geometry></visual></link></robot>",
       "Wrong vector element count, expected 3 found 2 for [1 2]"},
      {"<robot><link name=\"a\"><visual><geometry><box size=\"1 2 3 4\"/></geometry></visual>"
       "</link></robot>",
       "Wrong vector element count, expected 3 found 4 for [1 2 3 4]"},
      {"<robot><link name=\"a\"><visual><geometry><box size=\"\"/></geometry></visual>"
       "</link></robot>",
       "Wrong vector element count, expected 3 found 0 for []"},
      {"<robot><link name=\"a\"><visual><geometry><sphere radius=\"1\"/></geometry>"
       "<material name=\"m\"><color rgba=\"1 0 0\"/></material></visual></link></robot>",
       "Wrong vector element count, expected 4 found 3 for [1 0 0]"},
      {"<robot><joint name=\"j\" type=\"fixed\"><parent link=\"a\"/><child link=\"b\"/>"
       "<axis xyz=\"0 x 1\"/></joint></robot>",
       "Wrong vector element count, expected 3 found 2 for [0 x 1]"},
      {"<robot><link name=\"a\"><visual><origin xyz=\"1 2 abc\"/><geometry><sphere radius=\"1\"/>"
       "</geometry></visual></link></robot>",
       "Wrong vector element count, expected 3 found 2 for [1 2 abc]"},
      {"<robot><link name=\"a\"><visual><geometry><sphere radius=\"1\"/></geometry>"
       "<material name=\"m\"><color rgba=\"1 0 red 0\"/></material></visual></link></robot>",
       "Wrong vector element count, expected 4 found 3 for [1 0 red 0]"},
      {"<robot><joint name=\"j\" type=\"fixed\"><parent link=\"a\"/><child link=\"b\"/>"
       "<axis xyz=\"0 x 1 0\"/></joint></robot>",
       "Unable to parse component [x] to a double (while parsing a vector value)"},
      {"<robot><link name=\"a\"><inertial><mass value=\"heavy\"/></inertial></link></robot>",
       "link \"a\": value=\"heavy\" of <mass> is not a number"},
      {"<robot><link name=\"a\"><inertial><mass value=\"1e400\"/></inertial></link></robot>",
       "link \"a\": value=\"1e400\" of <mass> is not a number"},
      {"<robot><joint name=\"j\" type=\"revolute\"><parent link=\"a\"/><child link=\"b\"/>"
       "<limit lower=\"1,5\"/></joint></robot>",
       "joint \"j\": lower=\"1,5\" of <limit> is not a number"},
      {"<robot><link/></robot>", "a <link> has no name attribute"},
      {"<robot><joint type=\"fixed\"/></robot>", "a <joint> has no name attribute"},
      {"<robot><joint name=\"j\"><parent link=\"a\"/><child link=\"b\"/></joint></robot>",
       "joint \"j\": no type attribute"},
      {"<robot><joint name=\"j\" type=\"ball\"><parent link=\"a\"/><child link=\"b\"/></joint>"
       "</robot>",
       "joint \"j\": unknown joint type \"ball\""},
      {"<robot><joint name=\"j\" type=\"fixed\"><child link=\"b\"/></joint></robot>",
       "joint \"j\": no <parent link=\"...\">"},
      {"<robot><joint name=\"j\" type=\"fixed\"><parent link=\"a\"/><child/></joint></robot>",
       "joint \"j\": no <child link=\"...\">"},
      {"<robot><joint name=\"j\" type=\"fixed\"><parent link=\"a\"/><child link=\"b\"/>"
       "<mimic/></joint></robot>",
       "joint \"j\": <mimic> has no joint attribute"},
      {"<robot><link name=\"a\"><visual/></link></robot>", "link \"a\": a <visual> has no <geometry>"},
      {"<robot><link name=\"a\"><collision/></link></robot>",
       "link \"a\": a <collision> has no <geometry>"},
      {"<robot><link name=\"a\"><visual><geometry> </geometry></visual></link></robot>",
       "link \"a\": a <geometry> holds no shape"},
      {"<robot><link name=\"a\"><visual><geometry><cone/></geometry></visual></link></robot>",
       "link \"a\": unknown geometry <cone>"},
      {"<robot><link name=\"a\"><visual><geometry><box/></geometry></visual></link></robot>",
       "link \"a\": <box> has no size attribute"},
      {"<robot><link name=\"a\"><visual><geometry><cylinder radius=\"1\"/></geometry></visual>"
       "</link></robot>",
       "link \"a\": <cylinder> has no length attribute"},
      {"<robot><link name=\"a\"><visual><geometry><capsule length=\"1\"/></geometry></visual>"
       "</link></robot>",
       "link \"a\": <capsule> has no radius attribute"},
      {"<robot><link name=\"a\"><visual><geometry><sphere/></geometry></visual></link></robot>",
       "link \"a\": <sphere> has no radius attribute"},
      {"<robot><link name=\"a\"><visual><geometry><mesh/></geometry></visual></link></robot>",
       "link \"a\": <mesh> has no filename attribute"},
      {"<world name=\"w\"/>", "the top element is <world>, not <robot>"},
      {"", "XML error: No document element found at line 1 column 1"},
      {"This is not a valid URDF file.\n", "XML error: No document element found at line 2 column 1"},
      {"<robot>\n  <link name=\"a\">\n</robot>",
       "XML error: Start-end tags mismatch at line 3 column 3"},
      {"<robot/><robot/>", "more than one top element beside <robot>"},
  };
  for (const auto& [text, message] : cases) {
    // The message must match in full, so a change of wording in the reader has to be made here
    // too. parse_fail returns a std::string, which makes this a comparison of contents and not of
    // pointers.
    EXPECT_EQ(parse_fail(text), message) << text;
  }
}

TEST(UrdfReader, ReportsTheFirstFaultInFileOrder) {
  // Both elements are faulty: the joint has no type and the link after it has no name. A reader
  // that handled links before joints would report the link instead.
  EXPECT_EQ(parse_fail("<robot><joint name=\"j\"/><link/></robot>"), "joint \"j\": no type attribute");
}

TEST(UrdfReader, TakesTextAsUtf8AndRefusesOtherBytes) {
  // The declaration names another encoding; the bytes are read as UTF-8 regardless.
  const UrdfRobot r = parse_ok(
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><robot name=\"\xC3\xA9\"/>");
  // The two UTF-8 bytes come through unchanged, and the byte order mark ahead of the declaration
  // does no harm.
  EXPECT_EQ(r.name, "\xC3\xA9");
  // This single byte is the same letter in the encoding that the declaration above named. Here it
  // is refused because it is not UTF-8.
  EXPECT_EQ(parse_fail("<robot name=\"\xE9\"/>"), "stream did not contain valid UTF-8");
  // The bad byte stands after the closed top element, so the check has to cover the whole text and
  // not just the part that holds records.
  EXPECT_EQ(parse_fail("<robot name=\"a\"/>\xFF"), NOT_UTF8_TEXT);
  // A character reference to a surrogate cannot become UTF-8 text.
  EXPECT_EQ(parse_fail("<robot><link name=\"&#xD800;\"/></robot>"),
            "attribute name holds a character reference that is not valid UTF-8");
  // References to characters and to XML's predefined entities are resolved, in contrast to the
  // declared ones in the next test.
  EXPECT_EQ(parse_ok("<robot name=\"&#x41;&amp;&lt;\"/>").name, "A&<");
}

TEST(UrdfReader, NeverExpandsDeclaredEntities) {
  // One entity points to a file and the other to plain replacement text. Neither may be fetched or
  // substituted, so both references must survive in the names as they were written.
  const UrdfRobot r = parse_ok(
      "<?xml version=\"1.0\"?>\n<!DOCTYPE robot [\n"
      "  <!ENTITY secret SYSTEM \"file:///etc/passwd\">\n  <!ENTITY word \"expanded\">\n]>\n"
      "<robot name=\"&secret;\"><link name=\"&word;\"/></robot>");
  EXPECT_EQ(r.name, "&secret;");
  EXPECT_EQ(r.links[0].name, "&word;");
}

TEST(UrdfReader, SurvivesDeepNesting) {
  std::string text = "<robot>";
  // A reader that called itself once per level could run out of stack at 200000 levels. The link
  // after the nest checks that reading goes on normally once the unknown elements are closed.
  for (int i = 0; i < 200000; ++i) text += "<g>";
  for (int i = 0; i < 200000; ++i) text += "</g>";
  text += "<link name=\"a\"/></robot>";
  EXPECT_EQ(parse_ok(text).links.size(), 1u);
}

}  // namespace
}  // namespace palvex
