// Committed fields: number texts and their parsing, the commit on focus loss with Escape
// discarding, and the roll/pitch/yaw conversion of the pose editor.
#include "app/widgets/fields.h"

#include "app/widgets/item_probe.h"
#include "tests/support/field_input.h"
#include "tests/support/imgui_frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace palvex {
namespace {

using field_input::centre;

// Whatever rounds to zero prints as "0" with no sign, -0.0 and -1e-7 alike, while -5e-7 lies on
// the half and becomes "-0.000001". The last case is 2^52 + 1: a double that large has no
// fraction, and multiplying it by a million to round it would need more than 53 bits.
TEST(FieldsNumberText, RoundsToSixDecimalsWithoutExponent) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {-0.0, "0"},
      {0.0, "0"},
      {1e-7, "0"},
      {-1e-7, "0"},  // rounds to −0
      {2.5e-7, "0"},
      {5e-7, "0.000001"},  // halves away from zero
      {-5e-7, "-0.000001"},
      {0.1234565, "0.123457"},
      {0.1, "0.1"},
      {-1.5, "-1.5"},
      {123.0, "123"},
      {1e21, "1000000000000000000000"},
      {-4503599627370497.0, "-4503599627370497"},  // past 2^52: left as it is
  };
  for (const auto& c : cases) EXPECT_EQ(number_text(c.value), c.text) << c.value;
}

// The two ends of the range are treated differently: a number too large for a double is refused
// like "inf", but one too small is accepted as zero with its sign. A single leading plus is
// allowed, hexadecimal is not, and nothing but white space may surround the number.
TEST(FieldsNumberText, ParsesTrimmedFiniteDecimalsOnly) {
  const struct {
    const char* text;
    std::optional<double> value;
  } cases[] = {
      {" 2 ", 2.0},
      {"\t-1.5\n", -1.5},
      {"+2", 2.0},
      {"1e3", 1000.0},
      {".5", 0.5},
      {"1.0000006", 1.0000006},
      {"inf", std::nullopt},
      {"-inf", std::nullopt},
      {"NaN", std::nullopt},
      {"1e400", std::nullopt},
      {"-1e400", std::nullopt},
      {"1e-310", 1e-310},  // subnormal: kept as read
      // Below the smallest double: the number rounds to zero, and zero is what it reads as.
      {"1e-400", 0.0},
      {"-1e-400", -0.0},
      {"0.00000000000000000000000000000000000000001e-300", 0.0},
      {"1e-99999999999999999999999", 0.0},
      {"abc", std::nullopt},
      {"1.5x", std::nullopt},
      {"1 2", std::nullopt},
      {"0x10", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"+", std::nullopt},
      {"+-1", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<double> parsed = parse_number_text(c.text);
    EXPECT_EQ(parsed, c.value) << '"' << c.text << '"';
    // EXPECT_EQ finds 0.0 and -0.0 equal, so the sign is compared separately; this is what tells
    // "-1e-400" from "1e-400". When one side is empty the comparison above has already failed.
    if (parsed && c.value) {
      EXPECT_EQ(std::signbit(*parsed), std::signbit(*c.value)) << c.text;
    }
  }
}

// read_decimal gives infinity where parse_number_text gives nothing, as "1e400" shows in both
// tables. The size must come from digits and exponent together: "0.01e311" is 1e309 and overflows,
// and "1000e-327" is 1e-324, less than half the smallest double of about 4.9e-324, so it becomes
// zero.
TEST(FieldsNumberText, NumbersBeyondTheDoublesReadAsWhatTheyRoundTo) {
  const double inf = HUGE_VAL;
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"1e400", inf},
      {"-1e400", -inf},
      {"1.7976931348623159e308", inf},  // just past the largest double
      {"179769313486231590000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "0000000000000000000000",
       inf},  // the same without exponent
      {"0.01e311", inf},
      {"1e99999999999999999999999", inf},
      {"1e-400", 0.0},
      {"-1e-400", -0.0},
      {"2e-324", 0.0},
      {"1000e-327", 0.0},
      {"0.0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000001"
       "e-300",
       0.0},
  };
  for (const auto& c : cases) {
    const std::optional<double> read = read_decimal(c.text);
    // An assertion that ends the test, because the next lines dereference the optional.
    ASSERT_TRUE(read) << c.text;
    EXPECT_EQ(*read, c.value) << c.text;
    EXPECT_EQ(std::signbit(*read), std::signbit(c.value)) << c.text;
  }
  // NaN differs from itself and so cannot stand in the table. The fallback 0.0 turns an empty
  // result into a failure.
  EXPECT_TRUE(std::isnan(read_decimal(" nan ").value_or(0.0)));
  // Being out of range does not excuse trailing characters: the whole text must still be a number.
  EXPECT_FALSE(read_decimal("1e400x"));
  EXPECT_FALSE(read_decimal("e400"));
}

// One field drawn in a window of each frame, with a place to click that is not the field.
class FieldFrames {
 public:
  // The driver's callback holds this, and the global item_probe() points at probe_, so the object
  // must stay where it was built. Only one may live at a time, since the destructor of either
  // would clear the pointer for both.
  FieldFrames() : ui_(640, 300) {
    field_input::map_keys(ui_.io());
    driver.frame = [this] { run_frame(); };
    item_probe() = &probe_;
  }
  // Without this, widgets drawn later would record into a probe that no longer exists.
  ~FieldFrames() { item_probe() = nullptr; }

  // The field's widget, drawn each frame; its result in the frames that report one.
  std::function<void()> body;
  field_input::Driver driver;

  // An item that was not drawn and one with an empty text both give an empty string.
  std::string shown(const std::string& id) const {
    const ProbedItem* item = probe_.find(id);
    return item ? item->text : std::string();
  }
  // An unknown name is recorded as a failure and answered with (0, 0), so the caller goes on
  // without a null dereference. ASSERT_NE is no option in a function that returns a value.
  ImVec2 at(const std::string& name) const {
    const ProbedItem* item = probe_.find(name);
    EXPECT_NE(item, nullptr) << name;
    return item ? centre(item->min, item->max) : ImVec2(0, 0);
  }
  // Still inside the 640 by 300 window, but near its lower right corner, away from the few rows
  // the tests draw at the top.
  static ImVec2 elsewhere() { return ImVec2(600, 280); }
  const ItemProbe& probe() const { return probe_; }
  // The first frames, in which the grid sizes its columns.
  void settle() {
    // body must be set before this, as calling an empty std::function throws. The probe is filled
    // only by drawing, so at() finds no field until frames have run.
    for (int i = 0; i < 3; ++i) driver.frame();
  }

 private:
  void run_frame() {
    // Dropping the last frame's items makes find() answer for the latest frame only. Pointers it
    // returned earlier do not survive another frame.
    probe_.items.clear();
    ui_.frame([&] {
      testing::fixed_window("fields", ImVec2(0, 0), ImVec2(640, 300), [&] {
        // Dear ImGui wants EndTable only when BeginTable returned true. The rows and columns are
        // left to body, which must start them itself or call a widget that does.
        if (ImGui::BeginTable("grid", 2)) {
          body();
          ImGui::EndTable();
        }
      });
    });
  }

  testing::ImGuiFrames ui_;
  ItemProbe probe_;
};

enum class Ending { Enter, ClickElsewhere, Escape };

void finish(field_input::Driver& d, Ending ending) {
  switch (ending) {
    case Ending::Enter: d.key(KEY_ENTER); break;
    // Focus leaves the field here without any key, the other way to commit.
    case Ending::ClickElsewhere: d.click(FieldFrames::elsewhere()); break;
    case Ending::Escape: d.key(KEY_ESCAPE); break;
  }
}

// The caller owns the map of typed texts. An entry lives under the widget's id from the first
// change until the field loses focus, and is gone after every ending, whether the text was
// reported, discarded or equal to the current one.
TEST(FieldsCommittedText, ReportsOnFocusLossOnlyAChangedTextAndNotAfterEscape) {
  const struct {
    const char* typed;
    Ending ending;
    std::optional<std::string> committed;
  } cases[] = {
      {"base", Ending::Enter, "base"},
      {"base", Ending::ClickElsewhere, "base"},
      {"base", Ending::Escape, std::nullopt},
      {"arm", Ending::Enter, std::nullopt},  // the current text again
      {"arm", Ending::Escape, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed + std::string(" ending ") + std::to_string(static_cast<int>(c.ending)));
    FieldFrames f;
    EditTexts texts;
    std::vector<std::string> reports;
    f.body = [&] {
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      if (auto t = committed_text_edit(texts, "link l0/name", "arm", 160)) reports.push_back(*t);
    };
    f.settle();
    f.driver.replace_text(f.at("link l0/name"), c.typed);
    // While typing nothing is reported and the typed text is kept by widget id.
    EXPECT_TRUE(reports.empty());
    // Typing "arm" over "arm" leaves the text equal to the current one, so the test leaves open
    // whether an entry exists meanwhile. For the others, a missing entry would be inserted empty
    // by the lookup and fail the comparison.
    if (std::string(c.typed) != "arm") {
      EXPECT_EQ(texts["link l0/name"], c.typed);
    }
    finish(f.driver, c.ending);
    // One more frame after the ending, so that a late or repeated report is counted too.
    f.driver.frame();
    EXPECT_EQ(reports.size(), c.committed ? 1u : 0u);
    if (c.committed && !reports.empty()) {
      EXPECT_EQ(reports[0], *c.committed);
    }
    EXPECT_TRUE(texts.empty());
  }
}

// The body captures current by reference, so the field is handed "base" from the next frame on
// while "forearm" is still being typed. The kept entry must win over it, both on screen and in the
// report.
TEST(FieldsCommittedText, TheTypedTextOutlivesAChangeOfTheValueShown) {
  FieldFrames f;
  EditTexts texts;
  std::string current = "arm";
  std::optional<std::string> report;
  f.body = [&] {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    if (auto t = committed_text_edit(texts, "name", current, 160)) report = t;
  };
  f.settle();
  f.driver.replace_text(f.at("name"), "forearm");
  current = "base";  // an undo while typing
  f.driver.frame();
  f.driver.key(KEY_ENTER);
  EXPECT_EQ(report, "forearm");

  // A kept entry is what the field shows, whatever the current value.
  texts["name"] = "half typed";
  f.driver.frame();
  EXPECT_EQ(f.shown("name"), "half typed");
}

// Whether to commit is decided on texts, but what is committed is the parsed number. Against a
// value of 1, "1.0000004" prints as "1" again and is dropped, while "1.0000006" prints as
// "1.000001" and is reported unrounded. A text that does not parse is dropped along with its
// entry.
TEST(FieldsNumberField, CommitsTheParsedValueWhenItsTextChanges) {
  const struct {
    const char* typed;
    std::optional<double> committed;
  } cases[] = {
      {" 2 ", 2.0},
      {"1.0000006", 1.0000006},  // the typed value, not its rounded form
      {"1.0000004", std::nullopt},  // shows as 1 again
      {"1", std::nullopt},
      {"1e-400", 0.0},  // reads as the zero it rounds to
      {"1e400", std::nullopt},
      {"inf", std::nullopt},
      {"NaN", std::nullopt},
      {"abc", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    FieldFrames f;
    EditTexts texts;
    std::vector<double> reports;
    f.body = [&] {
      if (auto v = labelled_number_field(texts, "scale", "scale", 1.0)) reports.push_back(*v);
    };
    f.settle();
    f.driver.replace_text(f.at("scale"), c.typed);
    f.driver.key(KEY_ENTER);
    // Ends the test on a wrong count, since reports[0] is read next.
    ASSERT_EQ(reports.size(), c.committed ? 1u : 0u);
    if (c.committed) {
      EXPECT_EQ(reports[0], *c.committed);
    }
    EXPECT_TRUE(texts.empty());
  }
}

// Each label starts a row of its own with the label in the first column and the caller's widget
// in the second; an empty label starts the row and shows nothing.
TEST(FieldsGridLabel, StartsARowWithTheLabelBeforeTheValue) {
  FieldFrames f;
  f.body = [] {
    for (const char* label : {"mass", "", "CoM"}) {
      grid_label(label);
      // The three buttons share the label "value", from which Dear ImGui derives their ids; the
      // pushed label keeps them apart.
      ImGui::PushID(label);
      ImGui::Button("value");
      ImGui::PopID();
      probe_item(std::string("value of ") + label);
    }
  };
  f.settle();
  const ProbedItem* mass = f.probe().find("mass");
  const ProbedItem* com = f.probe().find("CoM");
  const ProbedItem* values[] = {f.probe().find("value of mass"), f.probe().find("value of "),
                                f.probe().find("value of CoM")};
  ASSERT_TRUE(mass && com && values[0] && values[1] && values[2]);
  EXPECT_LT(mass->max.x, values[0]->min.x);
  EXPECT_EQ(mass->min.x, com->min.x);
  // Compares the two neighbouring pairs of the three values: equal left edges mean one column, and
  // a bottom edge no lower than the next top means separate rows.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(values[i]->min.x, values[i + 1]->min.x);
    EXPECT_LE(values[i]->max.y, values[i + 1]->min.y);
  }
  const std::vector<std::string>& texts = f.probe().texts;
  // The empty label must not even be recorded as a drawn text.
  EXPECT_EQ(std::count(texts.begin(), texts.end(), ""), 0);
}

// The fields are named by index, so "axis/1" is the middle one: -1.0 becomes 3.0, and the report
// carries the whole array with 0.5 and 2.0 as they were passed in.
TEST(FieldsNumberField, ARowReplacesOnlyTheCommittedValue) {
  FieldFrames f;
  EditTexts texts;
  std::optional<std::array<double, 3>> report;
  f.body = [&] {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::TableNextColumn();
    if (auto v = vec3_fields_row({"x", "y", "z"}, {0.5, -1.0, 2.0}, texts, "axis")) report = v;
  };
  f.settle();
  f.driver.replace_text(f.at("axis/1"), "3");
  f.driver.click(FieldFrames::elsewhere());
  EXPECT_EQ(report, (std::array<double, 3>{0.5, 3.0, 2.0}));
}

Vec3 rotated(const Quat& q, const Vec3& p) { return quat_rotate(quat_normalized(q), p); }

// A quaternion and its negative are the same rotation, so components cannot be compared. Two
// rotations that agree on the three unit vectors agree everywhere.
void expect_same_rotation(const Quat& a, const Quat& b) {
  for (const Vec3& p : {Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}}) {
    const Vec3 pa = rotated(a, p), pb = rotated(b, p);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(pa[i], pb[i], 1e-12);
  }
}

TEST(FieldsRollPitchYaw, AnglesComposeAsYawAfterPitchAfterRoll) {
  const std::array<double, 3> rpy{0.3, -0.7, 2.1};
  // Quaternions are stored x, y, z, w and hold half angles: 0.3, -0.7 and 2.1 give 0.15, -0.35 and
  // 1.05. In the product below the rightmost factor, the roll, acts first.
  const Quat rx{std::sin(0.15), 0, 0, std::cos(0.15)};
  const Quat ry{0, std::sin(-0.35), 0, std::cos(-0.35)};
  const Quat rz{0, 0, std::sin(1.05), std::cos(1.05)};
  expect_same_rotation(rpy_to_quat(rpy), quat_mul(rz, quat_mul(ry, rx)));

  const struct {
    std::array<double, 3> rpy;
  } round_trips[] = {{{0, 0, 0}}, {{0.3, -0.7, 2.1}}, {{-3.0, 1.5, -0.1}}, {{1.0, -1.5, 3.1}}};
  for (const auto& c : round_trips) {
    // Angles come back unchanged only while pitch is within a quarter turn and roll and yaw within
    // a half turn. The cases stay just inside, with 1.5 below 1.5708 and 3.1 below 3.1416; beyond
    // that another triple describes the same rotation.
    const auto back = quat_to_rpy(rpy_to_quat(c.rpy));
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], c.rpy[i], 1e-9);
  }
  // Read from a quaternion of any length.
  const Quat q = rpy_to_quat(rpy);
  const auto scaled = quat_to_rpy({q[0] * 3, q[1] * 3, q[2] * 3, q[3] * 3});
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(scaled[i], rpy[i], 1e-12);
}

// The constant is the sine and cosine of 45 degrees, half of the 90 degree pitch. There roll and
// yaw turn about the same line and only yaw minus roll counts, so roll 0.4 with yaw 0.9 equals
// roll 0 with yaw 0.5.
TEST(FieldsRollPitchYaw, GimbalLockPutsTheWholeTurnIntoYaw) {
  const double h = 0.7071067811865476;
  const auto rpy = quat_to_rpy({0, h, 0, h});
  // Compared as the field would show them, which hides rounding noise and the sign of a zero.
  EXPECT_EQ(number_text(rad_to_deg(rpy[0])), "0");
  EXPECT_EQ(number_text(rad_to_deg(rpy[1])), "90");
  EXPECT_EQ(number_text(rad_to_deg(rpy[2])), "0");
  // Pitch 90 with a turn about z: still read back as the same rotation, roll 0.
  const Quat locked = rpy_to_quat({0.4, M_PI / 2, 0.9});
  const auto read = quat_to_rpy(locked);
  EXPECT_EQ(read[0], 0.0);
  expect_same_rotation(rpy_to_quat(read), locked);
}

class FieldsPoseEditor : public ::testing::Test {
 protected:
  // The body reads pose through this in every frame, so a test may assign it after the constructor
  // has settled the layout. Reports are not written back, so each commit starts from the pose the
  // test set.
  FieldsPoseEditor() {
    f.body = [this] {
      if (auto p = pose_editor(texts, "geom g1", pose)) reports.push_back(*p);
    };
    f.settle();
  }
  std::optional<Pose> commit(const std::string& field, const char* text) {
    // Forgets earlier reports, so that the result belongs to this edit alone and is empty when
    // nothing was committed.
    reports.clear();
    f.driver.replace_text(f.at(field), text);
    f.driver.key(KEY_ENTER);
    EXPECT_LE(reports.size(), 1u);
    return reports.empty() ? std::nullopt : std::optional<Pose>(reports[0]);
  }

  FieldFrames f;
  EditTexts texts;
  Pose pose;
  std::vector<Pose> reports;
};

TEST_F(FieldsPoseEditor, YawEditsAtPitch90KeepThePitch) {
  const double h = 0.7071067811865476;
  pose = Pose{{1, 2, 3}, {0, h, 0, h}};
  const auto p = commit("geom g1/rotation/2", "30");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->t, pose.t);
  const auto rpy = quat_to_rpy(p->r);
  // Near 90 degrees the sine is almost flat: an error of 1e-16 in it is already about 8e-7 degrees
  // of pitch, hence the wider tolerance.
  EXPECT_NEAR(rad_to_deg(rpy[1]), 90.0, 1e-6);
  expect_same_rotation(p->r, rpy_to_quat({0, M_PI / 2, deg_to_rad(30)}));
}

TEST_F(FieldsPoseEditor, APositionEditKeepsTheRotation) {
  pose = Pose{{1, 2, 3}, quat_normalized({0.1, -0.2, 0.3, 0.9})};
  const auto p = commit("geom g1/position/0", "-4.5");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->t, (Vec3{-4.5, 2, 3}));
  expect_same_rotation(p->r, pose.r);
  // Rotation rows: the unrounded angles of the others stay.
  const auto before = quat_to_rpy(pose.r);
  const auto q = commit("geom g1/rotation/0", "10");
  ASSERT_TRUE(q);
  // Had pitch and yaw been read back from their six-decimal texts, they could be off by up to 5e-7
  // degrees, about 9e-9 radians, far more than the 1e-12 this comparison allows.
  expect_same_rotation(q->r, rpy_to_quat({deg_to_rad(10), before[1], before[2]}));
  // The value a field shows already: nothing.
  EXPECT_FALSE(commit("geom g1/position/1", "2"));
}

}  // namespace
}  // namespace palvex
