/*
 * Checks the text that XmlWriter produces, the helpers that escape or refuse characters, and the
 * functions that turn numbers, quaternions and poses into attribute values. Writer tests make a
 * series of calls and compare the whole text, either read with text() or gathered from the pieces
 * handed to a sink. Number tests pair tables of exact strings with sweeps of pseudo-random values,
 * which are checked against a simple reference or read back through strtod.
 */
#include "export/xml_writer.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <random>
#include <limits>
#include <string>
#include <vector>

namespace palvex {
namespace {

// The writer puts this line ahead of the first element, so whole-text expectations start with it.
const std::string DECL = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

TEST(XmlWriter, NestsWithTwoBlanksAndEscapesValues) {
  XmlWriter w;
  w.open("a", {{"name", "x&y"}});
  w.empty("b", {});
  w.close("a");
  EXPECT_EQ(w.text(), DECL + "<a name=\"x&amp;y\">\n  <b/>\n</a>\n");
}

TEST(XmlWriter, IndentationStopsGrowingAtTheDepthLimit) {
  XmlWriter w;
  // Goes three levels past the limit, so that the next element would be indented further if the
  // cap were missing.
  for (size_t d = 0; d < XML_MAX_INDENT_DEPTH + 3; ++d) w.open("a");
  // Remembers the length so that the check below looks at the one new line alone.
  const size_t before = w.text().size();
  w.empty("b");
  EXPECT_EQ(w.text().substr(before), std::string(2 * XML_MAX_INDENT_DEPTH, ' ') + "<b/>\n");
  for (size_t d = 0; d < XML_MAX_INDENT_DEPTH + 3; ++d) w.close("a");
  // Every line up to the limit keeps two blanks per level.
  EXPECT_NE(w.text().find("\n" + std::string(2 * (XML_MAX_INDENT_DEPTH - 1), ' ') + "<a>\n" +
                          std::string(2 * XML_MAX_INDENT_DEPTH, ' ') + "<a>\n"),
            std::string::npos);
  // After as many closes as opens, the last end tag stands at the left margin again.
  EXPECT_TRUE(w.text().ends_with("\n</a>\n"));
}

TEST(XmlWriter, KeepsAttributeOrderAndDuplicates) {
  XmlWriter w;
  // The writer neither sorts nor merges attributes. Keeping names unique, as XML demands, is up to
  // the caller.
  w.empty("e", {{"z", "1"}, {"a", "2"}, {"z", "3"}});
  EXPECT_EQ(w.text(), DECL + "<e z=\"1\" a=\"2\" z=\"3\"/>\n");
}

TEST(XmlWriter, CommentBreaksUpDoubleDashesOnly) {
  // XML forbids two dashes in a row inside a comment, so a blank goes between each such pair, and
  // three dashes become "- - -". Markup characters stay raw because a reader does not expand
  // entities in comments.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"a--b", "a- -b"}, {"a---b", "a- - -b"}, {"a-b", "a-b"}, {"--", "- -"},
               {"<&>\"'", "<&>\"'"}};
  for (const Case& c : cases) {
    XmlWriter w;
    w.open("r");
    // The element stays open on purpose: text() can be read before the document is finished.
    w.comment(c.in);
    EXPECT_EQ(w.text(), DECL + "<r>\n  <!-- " + c.out + " -->\n") << c.in;
  }
}

TEST(XmlWriter, EscapesMarkupAndTheWhitespaceAReaderWouldNormalise) {
  EXPECT_EQ(xml_escape("\"&'<>"), "&quot;&amp;&apos;&lt;&gt;");
  // A reader turns raw tab, line feed and carriage return in an attribute into blanks.
  EXPECT_EQ(xml_escape("line\nnext\ttab\r\n grün \x7f"), "line&#10;next&#9;tab&#13;&#10; grün \x7f");
  XmlWriter w;
  // Goes through the writer to show that attribute values get the same escaping as a direct call
  // to xml_escape.
  w.empty("e", {{"v", "a\nb"}});
  EXPECT_EQ(w.text(), DECL + "<e v=\"a&#10;b\"/>\n");
}

// The same lines through a writer that keeps them and one that streams them to a sink.
void write_many_lines(XmlWriter& w) {
  w.open("r", {{"n", "a&b"}});
  // Enough lines to fill several pieces. The comment goes in at 0, 1000 and so on up to 19000, 20
  // times in all, so both kinds of line pass through the stream.
  for (int i = 0; i < 20000; ++i) {
    w.begin("e");
    w.attr("k", std::to_string(i));
    w.attr_vec3("v", {0.5, -1, 0});
    w.end_empty();
    if (i % 1000 == 0) w.comment("mark -- here");
  }
  w.close("r");
}

TEST(XmlWriter, AStreamingWriterHandsOnWholeLinesInPieces) {
  XmlWriter kept;
  write_many_lines(kept);
  std::vector<std::string> pieces;
  // The piece is a view, so the sink copies it into a string of its own to keep it beyond the
  // call.
  const XmlPieceSink sink = [&](std::string_view piece) {
    pieces.emplace_back(piece);
    return true;
  };
  XmlWriter streamed(sink);
  write_many_lines(streamed);
  EXPECT_TRUE(streamed.finish());
  // Makes sure the text really was split; a single large piece would pass the other checks.
  ASSERT_GT(pieces.size(), 2u);
  std::string joined;
  for (const std::string& p : pieces) {
    EXPECT_TRUE(p.ends_with('\n'));
    // A piece may run over the size by the line that crosses it. The lines written here are well
    // under 100 bytes, hence the margin.
    EXPECT_LT(p.size(), XML_PIECE_BYTES + 100);
    joined += p;
  }
  EXPECT_EQ(joined, kept.text());
  EXPECT_EQ(streamed.text(), "");
}

// Once the sink refuses a piece it is handed nothing more, and the writer reports the failure.
TEST(XmlWriter, ARefusedPieceEndsTheHandingOn) {
  for (const int refused : {1, 2}) {
    int calls = 0;
    // Accepts pieces until call number "refused" and returns false there. With 1 the first piece
    // is turned down; with 2 the first passes and the second is turned down.
    const XmlPieceSink sink = [&](std::string_view) { return ++calls < refused; };
    XmlWriter w(sink);
    // The calls go on long after the refusal, and finish() is where the failure shows.
    write_many_lines(w);
    EXPECT_FALSE(w.finish()) << refused;
    EXPECT_EQ(calls, refused);
  }
}

TEST(XmlWriter, TextFaultIsWhatXmlCannotCarry) {
  // Tab, line feed, carriage return, DEL, U+0085, U+FFFD and the last code point U+10FFFF are all
  // allowed.
  EXPECT_EQ(xml_text_fault("arm \t\n\r gr\xC3\xBCn \x7f \xC2\x85 \xEF\xBF\xBD \xF4\x8F\xBF\xBF"), std::nullopt);
  // A fault without a code point means that the bytes are not UTF-8, which differs from no fault
  // at all. The first text gives its length because its NUL would otherwise end it.
  const struct {
    std::string text;
    std::optional<char32_t> code_point;
  } cases[] = {
      {std::string("a\0b", 3), U'\0'},
      {"a\x01", U'\x01'},
      {"\x1f", U'\x1f'},
      {"x\xEF\xBF\xBE", U'\xFFFE'},
      {"x\xEF\xBF\xBF", U'\xFFFF'},
      {"x\xFFy", std::nullopt},        // not UTF-8
      {"\xED\xA0\x80", std::nullopt},  // an encoded surrogate is not UTF-8
  };
  for (const auto& c : cases) {
    const auto fault = xml_text_fault(c.text);
    ASSERT_TRUE(fault.has_value()) << c.text;
    EXPECT_EQ(fault->code_point, c.code_point) << c.text;
  }
}

TEST(FormatNumber, TwelveDecimalsTrimmed) {
  const double inf = std::numeric_limits<double>::infinity();
  // The ties are exact in binary: 0.0001220703125 ends in ...3125 and keeps the even 2, while
  // 0.0003662109375 ends in ...9375 and its odd 7 goes up to 8. Negative zero loses its sign, and
  // 123456.789 shows digits of the stored double at the twelfth place.
  struct Case {
    double x;
    const char* text;
  } cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {1.0, "1"},
      {0.5, "0.5"},
      {-2.25, "-2.25"},
      {0.1, "0.1"},
      {1.0 / 3.0, "0.333333333333"},
      {2.0 / 3.0, "0.666666666667"},
      {1e20, "100000000000000000000"},
      {123456.789, "123456.789000000004"},
      {0.0001220703125, "0.000122070312"},  // exact tie: to even
      {0.0003662109375, "0.000366210938"},  // exact tie: to even
      {1e-6, "0.000001"},
      {-1e-6, "-0.000001"},
      {1.5707963267948966, "1.570796326795"},
      {std::nan(""), "NaN"},
      {inf, "inf"},
      {-inf, "-inf"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_number(c.x), c.text) << c.text;
}

// Below 1e-6 twelve decimals would lose the value (an inertia of 4e-13 would print 0, a tiny
// screw's inertia with one digit): such values keep their shortest digits.
TEST(FormatNumber, SmallValuesKeepTheirDigitsInExponentForm) {
  struct Case {
    double x;
    const char* text;
  } cases[] = {
      {4.2e-13, "4.2e-13"},  {-1e-13, "-1e-13"},       {-6e-13, "-6e-13"},
      {1e-7, "1e-7"},        {9.99e-7, "9.99e-7"},     {5e-324, "5e-324"},
      {1.234567890123e-9, "1.234567890123e-9"},        {6.123233995736766e-17, "6.123233995736766e-17"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_number(c.x), c.text);
    EXPECT_EQ(std::strtod(format_number(c.x).c_str(), nullptr), c.x) << c.text;
  }
}

// The twelve-decimal text from first principles: the correctly rounded fixed text, trimmed.
std::string twelve_decimals(double x) {
  // The longest fixed text of a double has 309 digits before the point. With a sign, the point and
  // twelve decimals it still fits in 400 bytes.
  char buf[400];
  const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 12);
  std::string s(buf, res.ptr);
  while (s.back() == '0') s.pop_back();
  // The zeros go first and the point after them, so "10.000000000000" becomes "10." and then "10".
  // The point stops the trimming before it reaches the zeros of the whole part.
  if (s.back() == '.') s.pop_back();
  return s == "-0" ? "0" : s;
}

// Short decimals (the usual inputs) and full-precision values on both sides of the magnitude
// where the writer stops taking the cheaper shortest text.
TEST(FormatNumber, AgreesWithRoundedTwelveDecimalsAcrossMagnitudes) {
  // A fixed seed repeats the same values on each run, so a failure can be reproduced.
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  const double scales[] = {1e-6, 1e-3, 0.1, 1.0, 7.0, 1000.0, 4095.0, 4096.0, 4097.0, 1e6, 1e9};
  for (double scale : scales) {
    for (int i = 0; i < 1000; ++i) {
      const double full = unit(rng) * scale;
      const double short_decimal = std::round(full * 1000.0) / 1000.0;
      const double six_places = std::round(full * 1e6) / 1e6;
      // The neighbours one step nearer to zero are almost short decimals but need many digits,
      // which tests the choice between the two ways of printing.
      for (double x : {full, short_decimal, six_places, std::nextafter(six_places, 0.0),
                       std::nextafter(full, 0.0)}) {
        // Below 1e-6 format_number switches to exponent form, which the reference does not model.
        if (std::fabs(x) < 1e-6) continue;
        ASSERT_EQ(format_number(x), twelve_decimals(x)) << scale;
      }
    }
  }
  for (double x : {4096.0, std::nextafter(4096.0, 0.0), 4095.999999999999, 4095.999999,
                   -4095.999999, 0.000001000000000001, 0.000001, 0.000012, -0.1, 10.0, 1000.5}) {
    EXPECT_EQ(format_number(x), twelve_decimals(x));
  }
}

// A tensor entry keeps every digit of its double: a thin part's small principal moment is a
// difference of entries, lost at twelve decimals. Plain from 1e-6 up, exponent form below.
TEST(FormatTensorNumber, ShortestDigitsThatReadBack) {
  // Unlike format_number, this prints 123456.789 without trailing noise and 1/120 with all its
  // digits instead of twelve decimals.
  struct Case {
    double x;
    const char* text;
  } cases[] = {
      {1.0 / 120, "0.008333333333333333"},  {1.0 / 60, "0.016666666666666666"},
      {0.01, "0.01"},                       {-0.0025, "-0.0025"},
      {7.5e-6, "0.0000075"},                {1.0 / 3 * 1e-5, "0.0000033333333333333333"},
      {123456.789, "123456.789"},           {1e20, "100000000000000000000"},
      {4.2e-13, "4.2e-13"},                 {0.0, "0"},
      {-0.0, "0"},                          {std::nan(""), "NaN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(format_tensor_number(c.x), c.text);
    // NaN is left out because it never equals itself.
    if (std::isfinite(c.x)) {
      EXPECT_EQ(std::strtod(format_tensor_number(c.x).c_str(), nullptr), c.x);
    }
  }
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (double scale : {1e-6, 1e-4, 0.01, 1.0, 5000.0}) {
    for (int i = 0; i < 500; ++i) {
      const double x = unit(rng) * scale;
      const std::string text = format_tensor_number(x);
      ASSERT_EQ(std::strtod(text.c_str(), nullptr), x) << text;
      if (std::fabs(x) >= 1e-6) {
        ASSERT_EQ(text.find('e'), std::string::npos) << text;
      }
    }
  }
}

TEST(FormatQuat, NormalisesScalarFirst) {
  EXPECT_EQ(format_quat_wxyz({0, 0, 0, 2}), "1 0 0 0");
  EXPECT_EQ(format_quat_wxyz({0, 0, 0, -1}), "-1 0 0 0");
  // The input order is x, y, z, w and the output puts w first: the length is the root of 30, about
  // 5.477, so 4 gives 0.7303 in front and 1 gives 0.1826 next.
  EXPECT_EQ(format_quat_wxyz({1, 2, 3, 4}),
            "0.73029674334 0.182574185835 0.36514837167 0.547722557505");
  // A zero quaternion has no direction, and the result shows this as NaN instead of passing for
  // the identity.
  EXPECT_EQ(format_quat_wxyz({0, 0, 0, 0}), "NaN NaN NaN NaN");
}

TEST(MjcfPoseAttrs, LeavesOutIdentityParts) {
  const double h = std::sqrt(0.5);
  auto text = [](const XmlAttrs& attrs) {
    std::string s;
    for (const XmlAttr& a : attrs) s += a.name + "=" + a.value + ";";
    return s;
  };
  EXPECT_EQ(text(mjcf_pose_attrs(Pose{})), "");
  // Negative zeros count as zero, so the position is left out.
  EXPECT_EQ(text(mjcf_pose_attrs(Pose{{-0.0, 0, -0.0}, {0, 0, 0, 1}})), "");
  EXPECT_EQ(text(mjcf_pose_attrs(Pose{{0, 0, 0.1}, {0, 0, 0, 1}})), "pos=0 0 0.1;");
  EXPECT_EQ(text(mjcf_pose_attrs(Pose{{0, 0, 0}, {0, 0, h, h}})),
            "quat=0.707106781187 0 0 0.707106781187;");
  EXPECT_EQ(text(mjcf_pose_attrs(Pose{{0, 0, 0}, {0, 0, 0, 2}})), "");
  // This is the same rotation as the identity, yet it is written: just w = 1 after normalising is
  // left out, as with the length 2 above.
  EXPECT_EQ(text(mjcf_pose_attrs(Pose{{0, 0, 0}, {0, 0, 0, -1}})), "quat=-1 0 0 0;");
  // A NaN is not zero, so the position is written and the bad value stays visible in the output.
  EXPECT_EQ(text(mjcf_pose_attrs(Pose{{std::nan(""), 0, 0}, {0, 0, 0, 1}})), "pos=NaN 0 0;");
  EXPECT_EQ(text(mjcf_pose_attrs(Pose{{1, 2, 3}, {0, 0, h, h}})),
            "pos=1 2 3;quat=0.707106781187 0 0 0.707106781187;");
}

}  // namespace
}  // namespace palvex
