/*
 * Checks the text form of the typed ids both ways: a lowercase letter for the kind, then decimal
 * digits that fit uint32_t. Parsing gives either the id or an error that quotes the refused text.
 */
#include "core/ids.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>


namespace palvex {
namespace {

TEST(Ids, AcceptedLinkIds) {
  struct Case {
    const char* text;
    uint32_t value;
    const char* printed;
  };
  // Leading zeros are read but not kept: "l007" becomes 7 and prints as "l7", so a text need not
  // come back as it was written.
  for (const Case& c : {Case{"l0", 0, "l0"}, Case{"l4294967295", 4294967295u, "l4294967295"},
                        Case{"l007", 7, "l7"}}) {
    auto r = LinkId::from_str(c.text);
    ASSERT_TRUE(r.ok()) << c.text;
    EXPECT_EQ(r->value, c.value);
    EXPECT_EQ(r->to_string(), c.printed);
  }
}

TEST(Ids, RefusedLinkIdsNameTheText) {
  // 4294967296 is one more than uint32_t holds, so it must be refused, not wrapped round to 0.
  for (const char* text : {"", "l", "L1", "l+1", "l-1", " l1", "l1 ", "l 1", "l1.5", "l4294967296",
                           "l99999999999999999999", "j1"}) {
    auto r = LinkId::from_str(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error().to_string(),
              std::string("\"") + text + "\" is not an id of the form \"l<number>\"");
  }
}

TEST(Ids, EachKindHasItsPrefix) {
  EXPECT_EQ(JointId(3).to_string(), "j3");
  EXPECT_EQ(GeomId(7).to_string(), "g7");
  EXPECT_EQ(MeshId(2).to_string(), "m2");
  EXPECT_EQ(FrameId(5).to_string(), "f5");
  EXPECT_FALSE(MeshId::from_str("l2").ok());
  EXPECT_EQ(JointId::from_str("j3")->value, 3u);
  EXPECT_EQ(GeomId::from_str("g07")->value, 7u);
  EXPECT_EQ(MeshId::from_str("m2")->value, 2u);
  EXPECT_EQ(FrameId::from_str("f5")->value, 5u);
  // Each refusal names the prefix of the kind that was expected.
  EXPECT_EQ(JointId::from_str("l1").error().to_string(),
            "\"l1\" is not an id of the form \"j<number>\"");
  EXPECT_EQ(GeomId::from_str("G1").error().to_string(),
            "\"G1\" is not an id of the form \"g<number>\"");
  EXPECT_EQ(MeshId::from_str("m").error().to_string(),
            "\"m\" is not an id of the form \"m<number>\"");
  EXPECT_EQ(FrameId::from_str("f-5").error().to_string(),
            "\"f-5\" is not an id of the form \"f<number>\"");
  // Ids sort by number; as text, "l10" would come before "l2".
  EXPECT_TRUE(LinkId(2) < LinkId(10));
}

TEST(Ids, StreamWidthIsNotApplied) {
  std::ostringstream os;
  // The width must be cleared as well as ignored: a pending setw(8) would pad the "][" that
  // follows. std::left stays in force, so 7 gets its two blanks on the right.
  os << "[" << std::setw(8) << LinkId(3) << "][" << std::setw(6) << std::left << JointId(12)
     << "]" << std::setw(3) << 7;
  EXPECT_EQ(os.str(), "[l3][j12]7  ");
}

}  // namespace
}  // namespace palvex
