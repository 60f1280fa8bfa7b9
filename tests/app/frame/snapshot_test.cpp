/*
 * Checks the JSON text that describes the state of an App, from the rounding of single numbers up
 * to the finished text on the clipboard or in a file. State is set on an App, debug_snapshot()
 * gathers it into a plain structure, and write_snapshot_json() turns that into text;
 * debug_snapshot_json() does both and yields an error object when the writing fails. The builders
 * for the gizmo, the glyphs and the snap are also called alone, with hand-made input. Since the
 * status line is itself part of the text, tests of copying and saving take the expected text
 * before the action sets a new status.
 */
#include "app/frame/snapshot.h"

#include "app/editor/app.h"
#include "app/frame/menus.h"
#include "core/json.h"
#include "tests/support/doc_fixtures.h"
#include "tests/support/frame_harness.h"
#include "tests/support/imgui_frames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace palvex {
namespace snapshot_test {

namespace fs = std::filesystem;
using palvex::testing::AppHarness;
using palvex::testing::TempDir;
using viewport::Rect;

// The message of an {"error": …} text, read back with the document reader; none unless the
// text is exactly such an object.
std::optional<std::string> read_error_member(const std::string& text) {
  // Walks the text one token at a time and gives up at the first surprise. `first` is handed to
  // both next_key calls, so the reader can tell the first member from a later one.
  JsonReader r(text);
  if (r.peek_nonblank() != '{') return std::nullopt;
  r.eat();
  bool first = true;
  if (r.next_key(first) != JsonReader::Next::Item) return std::nullopt;
  // parse_string starts behind the opening quote, so the quote is eaten first, here for the key
  // and below for the value.
  r.eat();
  std::string key, value;
  if (!r.parse_string(key) || key != "error" || !r.parse_colon()) return std::nullopt;
  if (r.peek_nonblank() != '"') return std::nullopt;
  r.eat();
  if (!r.parse_string(value)) return std::nullopt;
  // The second next_key must report the end of the object, which refuses a further member; end()
  // then refuses text after the closing brace.
  if (r.next_key(first) != JsonReader::Next::End || !r.end_object() || !r.end()) return std::nullopt;
  return value;
}

// A camera looking along −x at the origin from 2 m, so the matrices hold small exact numbers.
void set_plain_camera(App& app) {
  viewport::OrbitCamera& c = app.viewport.camera;
  // A running animation would go on moving the camera, so it is dropped before the fields are set.
  c.animation.reset();
  c.target = {0, 0, 0};
  c.distance = 2.0f;
  c.yaw = 0.0f;
  c.pitch = 0.0f;
  // A quarter turn, so the tangent of the half angle is 1: the projection's vertical scale is 1
  // and the horizontal one is 1 / aspect.
  c.fov_y = std::numbers::pi_v<float> / 2;
  c.near = 0.01f;
  c.far = 100.0f;
  c.projection = viewport::Projection::Perspective;
}

TEST(SnapshotRound, SixDecimalsHalvesAwayFromZeroAndPositiveZero) {
  // `in` is the raw number and `out` the expected one, compared exactly: 1.0000006 is 1000000.6
  // millionths, which rounds to 1000001 and gives 1.000001.
  struct Case {
    double in, out;
  };
  const Case cases[] = {
      {-0.0000004, 0.0},
      {-0.0, 0.0},
      {double(0.1f), 0.1},
      {1.0000004, 1.0},
      {1.0000006, 1.000001},
      {-1.0000006, -1.000001},
      {0.0000025, 0.000003},    // 2.5 millionths: the half goes away from zero
      {-0.0000025, -0.000003},
      {0.0000015, 0.000002},
      {12345.6789, 12345.6789},
      {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()},
      {-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()},
  };
  for (const Case& c : cases) {
    const double r = snapshot_round(c.in);
    EXPECT_EQ(r, c.out) << c.in;
    // The sign needs a check of its own because −0.0 == 0.0 holds, so the comparison above would
    // accept a negative zero.
    EXPECT_FALSE(r == 0.0 && std::signbit(r)) << c.in;
  }
  // NaN is unequal to itself and cannot go through the table.
  EXPECT_TRUE(std::isnan(snapshot_round(std::nan(""))));

  viewport::Mat4f m;
  for (size_t i = 0; i < 16; ++i) m.m[i] = float(i) / 10.0f - 0.8f;  // −0.8 … 0.7
  // Element 8 is set to negative zero by hand, so that the matrix version is seen to drop the sign
  // as well.
  m.m[8] = -0.0f;
  const SnapshotMat4 r = round_mat4(m);
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(r[i], snapshot_round(double(m.m[i])));
  EXPECT_FALSE(std::signbit(r[8]));
  // 0.1f − 0.8f is not exactly −0.7 in float; six decimals bring it to the double nearest −0.7.
  EXPECT_EQ(r[1], -0.7);
}

// A small known state written whole: two links with a joint, a cube on the second link (one
// instance), the second link selected, a hover pick, a placed camera and rectangle, and one
// entry each of the gizmo, the glyphs and the snap made by their own builders.
TEST(SnapshotJson, WholeTextOfAKnownState) {
  TempDir dir;
  AppHarness h;
  App& app = h.app;
  // The ids in the expected text (l0, l1, j2, g4) follow from the order of these commands, so
  // another command put between them can change the text.
  Link arm_link;
  arm_link.name = "arm";
  const Result<LinkId, CommandError> arm = app.add_link(arm_link, app.robot.root);
  ASSERT_TRUE(arm.ok());
  ASSERT_TRUE(app.add_mesh_to_link(*arm, testing::write_cube_stl(dir / "cube.stl")).ok());
  ASSERT_EQ(app.robot.joints.size(), 1u);
  const JointId joint = app.robot.joints.begin()->first;
  // Set on the robot directly, without a command. The text reads the robot as it stands, so the
  // material shows up all the same.
  app.robot.links.at(*arm).material = "steel";
  app.set_selection(Selection::link(*arm));
  // The joint is Fixed, yet its stored value is written as "q" in the text.
  app.joint_values[joint] = 0.25;
  app.tool = Tool::Move;
  // Holds both quotes and a backslash, so the text below also shows how they are escaped.
  app.status = "opened \"cube\\stl\"";
  // Placed after the commands above, so that whatever they do to the camera does not reach the
  // text.
  set_plain_camera(app);
  // The rectangle is given by two corners, not corner and size: 800 by 600, with the aspect
  // 1.333333 and the centre (400, 320). The text writes the same four numbers.
  app.viewport.rect = Rect{{0, 20}, {800, 620}};
  app.viewport.scene.picks.hovered = viewport::PickHit{0, 3};
  app.frame_dt = 0.0166f;
  // Written with six decimals as 123.456789.
  app.first_frame_ms = 123.4567891;
  ASSERT_EQ(app.viewport.scene.instances.size(), 1u);
  // These floats are not exact tenths as doubles; rounding makes them 0.1, 0.2 and 0.3 in the
  // text.
  app.viewport.scene.instances[0].color = {0.1f, 0.2f, 0.3f, 1.0f};

  // The snapshot is taken first, then its gizmo, glyphs and snap are replaced with entries built
  // from the values below. Changes to the App after this line would not be in the text.
  DebugSnapshot s = app.debug_snapshot();
  Pose at;
  // The z of −0.0000004 is rounded to 0.0 in "origin", but the screen point is projected from the
  // unrounded pose: its y is 320.000061, two float steps of 2^-15 below the centre.
  at.t = {0.5, 0.0, -0.0000004};
  s.gizmo = snapshot_gizmo(Tool::Move, app.selection, app.robot, at, false, true, app.viewport.camera,
                           app.viewport.rect);
  // The glyph carries its own kind: it is written as Revolute although the document's joint is
  // Fixed, while the name is looked up in the robot through the id.
  JointGlyph glyph;
  glyph.joint = joint;
  glyph.kind = JointKind::Revolute;
  glyph.axis = {0, 0, 1};
  glyph.size = 0.1;
  glyph.value = 0.25;
  s.glyphs = {snapshot_glyph(glyph, app.robot, std::nullopt, app.selection, app.viewport.camera, app.viewport.rect)};
  Snap snap;
  snap.kind = FeatureKind::Circle;
  // Projected to y = 282.5: 0.25 up at a depth of 2 is 0.125 of the half height, and 300 · 0.125 =
  // 37.5 above the centre at 320.
  snap.point = {0, 0, 0.25};
  snap.normal = {0, 0, 1};
  snap.hit = {0.001, 0, 0.25};
  snap.link = *arm;
  snap.circle = CircleFeature{};
  snap.circle->center = {0, 0, 0.25};
  snap.circle->axis = {0, 1, 0};
  // Lengths are in metres here and in millimetres in the text: 0.0025 becomes 2.5, and the
  // residual 0.00001 becomes 0.01.
  snap.circle->radius = 0.0025;
  snap.circle->residual = 0.00001;
  snap.circle->segments = 48;
  s.snap = snapshot_snap(snap, app.viewport.camera, app.viewport.rect);

  const Result<std::string, std::string> text = write_snapshot_json(s);
  ASSERT_TRUE(text.ok()) << text.error();
  // The matrices are written column by column, so the view's last group (0, 0, −2, 1) is the
  // translation by the camera's distance. The projection's third group holds 100 / (0.01 − 100) =
  // −1.0001. The cube's bounds of ±0.0005 are an edge of 1 scaled by 0.001. Whitespace, key order
  // and the ".0" of whole numbers are all part of the comparison.
  const std::string expected = R"json({
  "camera": {
    "eye": [
      2.0,
      0.0,
      0.0
    ],
    "target": [
      0.0,
      0.0,
      0.0
    ],
    "up": [
      0.0,
      0.0,
      1.0
    ],
    "distance": 2.0,
    "yaw_deg": 0.0,
    "pitch_deg": 0.0,
    "fov_y_deg": 90.0,
    "near": 0.01,
    "far": 100.0,
    "projection": "Perspective",
    "animating": false,
    "aspect": 1.333333,
    "view": [
      [
        0.0,
        0.0,
        1.0,
        0.0
      ],
      [
        1.0,
        0.0,
        0.0,
        0.0
      ],
      [
        0.0,
        1.0,
        0.0,
        0.0
      ],
      [
        0.0,
        0.0,
        -2.0,
        1.0
      ]
    ],
    "proj": [
      [
        0.75,
        0.0,
        0.0,
        0.0
      ],
      [
        0.0,
        1.0,
        0.0,
        0.0
      ],
      [
        0.0,
        0.0,
        -1.0001,
        -1.0
      ],
      [
        0.0,
        0.0,
        -0.010001,
        0.0
      ]
    ]
  },
  "document": {
    "file": null,
    "name": "robot",
    "dirty": true,
    "import_scale": 0.001,
    "links": [
      {
        "id": "l0",
        "name": "base_link",
        "parent_joint": null,
        "geoms": 0,
        "material": null
      },
      {
        "id": "l1",
        "name": "arm",
        "parent_joint": "j2",
        "geoms": 1,
        "material": "steel"
      }
    ],
    "joints": [
      {
        "id": "j2",
        "name": "arm_joint",
        "kind": "Fixed",
        "parent": "l0",
        "child": "l1",
        "q": 0.25
      }
    ],
    "selection": "link l1"
  },
  "ui": {
    "tool": "Move",
    "renaming": null,
    "windows": [],
    "modal": null,
    "title": "untitled* — palvex",
    "collision_view": false
  },
  "instances": [
    {
      "id": 0,
      "link": "l1",
      "geom": "g4",
      "visible": true,
      "triangles": 12,
      "bounds": [
        [
          -0.0005,
          -0.0005,
          -0.0005
        ],
        [
          0.0005,
          0.0005,
          0.0005
        ]
      ],
      "position": [
        0.0,
        0.0,
        0.0
      ],
      "color": [
        0.1,
        0.2,
        0.3,
        1.0
      ],
      "collision": false
    }
  ],
  "selection": {
    "hovered": {
      "instance": 0,
      "triangle": 3
    },
    "selected": {
      "instance": 0,
      "triangle": 0
    }
  },
  "gizmo": {
    "target": "link l1",
    "mode": "translate",
    "origin": [
      0.5,
      0.0,
      0.0
    ],
    "screen": [
      400.0,
      320.000061
    ],
    "dragging": false,
    "captured": true
  },
  "glyphs": [
    {
      "joint": "j2",
      "name": "arm_joint",
      "kind": "Revolute",
      "origin": [
        0.0,
        0.0,
        0.0
      ],
      "axis": [
        0.0,
        0.0,
        1.0
      ],
      "size": 0.1,
      "q": 0.25,
      "screen": [
        400.0,
        320.0
      ],
      "active": false,
      "hovered": false
    }
  ],
  "snap": {
    "kind": "circle",
    "point": [
      0.0,
      0.0,
      0.25
    ],
    "normal": [
      0.0,
      0.0,
      1.0
    ],
    "axis": [
      0.0,
      1.0,
      0.0
    ],
    "hit": [
      0.001,
      0.0,
      0.25
    ],
    "link": "l1",
    "radius_mm": 2.5,
    "segments": 48,
    "residual_mm": 0.01,
    "readout": "circle r 2.5 mm · 48 seg · res 0.01 mm",
    "screen": [
      400.0,
      282.5
    ]
  },
  "status": "opened \"cube\\stl\"",
  "viewport_rect": [
    0.0,
    20.0,
    800.0,
    620.0
  ],
  "timing": {
    "first_frame_ms": 123.456789,
    "frame_dt": 0.0166
  }
})json";
  EXPECT_EQ(text.value(), expected);
}

// A new document before the first frame has laid out the view.
TEST(SnapshotJson, NewDocumentBeforeTheFirstFrame) {
  // No rectangle has been laid out yet, so whatever depends on one, the aspect and the projection,
  // has no value. The view matrix does not need it.
  AppHarness h;
  const DebugSnapshot s = h.app.debug_snapshot();
  EXPECT_EQ(s.document.file, std::nullopt);
  EXPECT_FALSE(s.document.dirty);
  ASSERT_EQ(s.document.links.size(), 1u);
  EXPECT_EQ(s.document.links[0], (SnapshotLink{"l0", "base_link", std::nullopt, 0, std::nullopt}));
  EXPECT_TRUE(s.document.joints.empty());
  EXPECT_EQ(s.document.selection, std::nullopt);
  EXPECT_EQ(s.camera.aspect, std::nullopt);
  EXPECT_EQ(s.camera.proj, std::nullopt);
  EXPECT_EQ(s.viewport_rect, std::nullopt);
  EXPECT_EQ(s.gizmo, std::nullopt);
  EXPECT_TRUE(s.instances.empty());
  EXPECT_EQ(s.ui.tool, "Select");
  EXPECT_EQ(s.ui.modal, std::nullopt);
  EXPECT_EQ(s.ui.title, "untitled \u2014 palvex");
  // Timing itself is present from the start; just the duration of the first frame is still
  // missing.
  ASSERT_TRUE(s.timing.has_value());
  EXPECT_EQ(s.timing->first_frame_ms, std::nullopt);

  const std::string text = h.app.debug_snapshot_json();
  // Sixteen characters reach to the end of the second line, which pins the indent of two spaces
  // and the camera as the first member.
  EXPECT_EQ(text.substr(0, 16), "{\n  \"camera\": {\n");
  // An empty list stays on one line, and an absent value is written as null instead of leaving its
  // key out.
  EXPECT_NE(text.find("\n    \"joints\": [],\n"), std::string::npos);
  EXPECT_NE(text.find("\n    \"windows\": [],\n"), std::string::npos);
  EXPECT_NE(text.find("\n    \"aspect\": null,\n"), std::string::npos);
  // No comma is expected after this null because "proj" is the last member of the camera.
  EXPECT_NE(text.find("\n    \"proj\": null\n"), std::string::npos);
  EXPECT_NE(text.find("\n  \"viewport_rect\": null,\n"), std::string::npos);
  EXPECT_TRUE(text.ends_with("\n  }\n}")) << text.substr(text.size() - 40);

  // Without the frame time the timing key is left out; viewport_rect is then the last member.
  h.app.show_frame_time = false;
  const std::string bare = h.app.debug_snapshot_json();
  EXPECT_EQ(bare.find("\"timing\""), std::string::npos);
  EXPECT_TRUE(bare.ends_with("\n  \"viewport_rect\": null\n}")) << bare.substr(bare.size() - 40);
}

TEST(SnapshotJson, DocumentFileSelectionWindowsAndModal) {
  AppHarness h;
  App& app = h.app;
  // The fields are set directly, without commands, so the document stays clean and the title below
  // has no star. Of the path, the last part alone is shown.
  app.path = fs::path("/some/dir/arm.palvex");
  app.joints_window_open = true;
  app.materials.open = true;
  app.renaming = std::pair{LinkId(0), std::string("new name")};
  app.set_selection(Selection::joint(JointId(7)));  // the text names the id even when it is gone
  app.pending = PendingAction{PendingAction::Quit{}};
  DebugSnapshot s = app.debug_snapshot();
  EXPECT_EQ(s.document.file, "arm.palvex");
  // The windows have a fixed order, joints before materials.
  EXPECT_EQ(s.ui.windows, (std::vector<std::string>{"joints", "materials"}));
  EXPECT_EQ(s.ui.renaming, (std::pair<std::string, std::string>{"l0", "new name"}));
  EXPECT_EQ(s.ui.modal, "unsaved_changes");
  EXPECT_EQ(s.ui.title, "arm.palvex \u2014 palvex");
  app.export_dialog.open = true;  // the export window wins over the waiting action
  // The waiting Quit is still set here, so this checks which of the two is named and not merely
  // that one is.
  EXPECT_EQ(app.debug_snapshot().ui.modal, "export");
  app.selection = Selection::link(LinkId(0));
  EXPECT_EQ(app.debug_snapshot().document.selection, "link l0");
  app.materials.open = false;
  EXPECT_EQ(app.debug_snapshot().ui.windows, std::vector<std::string>{"joints"});
}

TEST(SnapshotJson, OrthographicProjectionAndZeroHeightRectangle) {
  AppHarness h;
  App& app = h.app;
  set_plain_camera(app);
  app.viewport.camera.projection = viewport::Projection::Orthographic;
  // 400 by 200 gives the aspect 2, which makes the half width twice the half height.
  app.viewport.rect = Rect{{0, 0}, {400, 200}};
  const SnapshotCamera c = app.debug_snapshot().camera;
  EXPECT_EQ(c.projection, "Orthographic");
  EXPECT_EQ(c.aspect, 2.0);
  ASSERT_TRUE(c.proj.has_value());
  // h = tan(45°) · 2 = 2, w = 4: columns (1/4, 0, 0, 0), (0, 1/2, 0, 0), (0, 0, 1/(n−f), 0),
  // (0, 0, n/(n−f), 1).
  const SnapshotMat4& p = *c.proj;
  // The index is 4 · column + row: 10 is the third column's third entry, 14 the fourth column's
  // third.
  EXPECT_EQ(p[0], 0.25);
  EXPECT_EQ(p[5], 0.5);
  // Computed in float as well, so that both sides round the same number.
  EXPECT_EQ(p[10], snapshot_round(1.0f / (0.01f - 100.0f)));
  EXPECT_EQ(p[14], snapshot_round(0.01f / (0.01f - 100.0f)));
  EXPECT_EQ(p[15], 1.0);
  // The place that holds −1 in the perspective matrix, where it brings in the division by depth;
  // an orthographic one has 0 there.
  EXPECT_EQ(p[11], 0.0);

  // The top and bottom edges are both at 50. A height of 0 would be the divisor of the aspect, so
  // aspect and projection are absent, while the rectangle itself is still reported.
  app.viewport.rect = Rect{{0, 50}, {400, 50}};
  const DebugSnapshot flat = app.debug_snapshot();
  EXPECT_EQ(flat.camera.aspect, std::nullopt);
  EXPECT_EQ(flat.camera.proj, std::nullopt);
  EXPECT_EQ(flat.viewport_rect, (SnapshotVec4{0, 50, 400, 50}));
}

TEST(SnapshotGlyph, HighlightNameAndScreen) {
  Robot robot = default_robot();
  Joint j;
  j.name = "elbow";
  j.parent = LinkId(0);
  j.child = LinkId(2);
  robot.joints.emplace(JointId(1), j);
  viewport::OrbitCamera camera;
  const Rect rect{{0, 0}, {200, 100}};
  JointGlyph g;
  g.joint = JointId(1);
  g.kind = JointKind::Prismatic;
  g.axis = {1, 0, 0};
  g.size = 0.5;
  // Rounds to zero, as checked through `q` below.
  g.value = -0.0000004;
  // `active` follows the hovered joint if there is one and the selected joint otherwise;
  // `is_hovered` looks at the hovered joint alone. In the last row j2 is hovered and j1 selected,
  // so the glyph of j1 is neither.
  struct Case {
    std::optional<JointId> hovered;
    Selection selection;
    bool active, is_hovered;
  };
  const Case cases[] = {
      {std::nullopt, Selection::joint(JointId(1)), true, false},
      {std::nullopt, Selection::joint(JointId(2)), false, false},
      {std::nullopt, Selection::link(LinkId(1)), false, false},  // a link with the same number
      {JointId(1), Selection::none(), true, true},
      {JointId(2), Selection::joint(JointId(1)), false, false},  // the hovered glyph wins
  };
  for (const Case& c : cases) {
    const SnapshotGlyph s = snapshot_glyph(g, robot, c.hovered, c.selection, camera, rect);
    EXPECT_EQ(s.active, c.active) << c.selection.id;
    EXPECT_EQ(s.hovered, c.is_hovered) << c.selection.id;
  }
  const SnapshotGlyph s = snapshot_glyph(g, robot, std::nullopt, Selection::none(), camera, rect);
  EXPECT_EQ(s.joint, "j1");
  EXPECT_EQ(s.name, "elbow");
  EXPECT_EQ(s.kind, "Prismatic");
  EXPECT_EQ(s.q, 0.0);
  // The orbit target is drawn at the rectangle's centre.
  EXPECT_EQ(s.screen, (std::array<double, 2>{100, 50}));

  // With the joint gone from the robot the glyph is still written, with an empty name. The missing
  // rectangle leaves it without a screen point.
  robot.joints.clear();
  const SnapshotGlyph gone = snapshot_glyph(g, robot, std::nullopt, Selection::none(), camera, std::nullopt);
  EXPECT_EQ(gone.name, "");
  EXPECT_EQ(gone.screen, std::nullopt);
}

TEST(SnapshotSnap, CircleAndPlainKinds) {
  viewport::OrbitCamera camera;
  Snap snap;
  snap.kind = FeatureKind::Circle;
  snap.point = {0, 0, 0};
  snap.normal = {0, 0, 1};
  snap.hit = {0.1, 0, 0};
  snap.link = LinkId(3);
  snap.circle = CircleFeature{};
  // Deliberately not the normal (0, 0, 1), so the check below can tell that a circle reports its
  // own axis.
  snap.circle->axis = {1, 0, 0};
  // radius and residual are in metres, the fields ending in _mm are the expected numbers: 0.0125
  // becomes 12.5 and 0.00003 becomes 0.03. The readout repeats them as text.
  struct Case {
    double radius, residual;
    uint64_t segments;
    double radius_mm, residual_mm;
    std::string readout;
  };
  const Case cases[] = {
      {0.0025, 0.00001, 48, 2.5, 0.01, "circle r 2.5 mm \u00b7 48 seg \u00b7 res 0.01 mm"},
      {0.0125, 0.00003, 24, 12.5, 0.03, "circle r 12.5 mm \u00b7 24 seg \u00b7 res 0.03 mm"},
  };
  for (const Case& c : cases) {
    snap.circle->radius = c.radius;
    snap.circle->residual = c.residual;
    snap.circle->segments = c.segments;
    const SnapshotSnap s = snapshot_snap(snap, camera, std::nullopt);
    EXPECT_EQ(s.radius_mm, c.radius_mm);
    EXPECT_EQ(s.residual_mm, c.residual_mm);
    EXPECT_EQ(s.segments, c.segments);
    EXPECT_EQ(s.readout, c.readout);
    EXPECT_EQ(s.axis, (SnapshotVec3{1, 0, 0}));
    EXPECT_EQ(s.link, "l3");
    EXPECT_EQ(s.screen, std::nullopt);
  }
  // Both the kind and the circle are changed. Without a circle the axis falls back to the normal,
  // and radius, segments and residual are absent.
  snap.kind = FeatureKind::BoxCorner;
  snap.circle.reset();
  const SnapshotSnap plain = snapshot_snap(snap, camera, Rect{{0, 0}, {200, 100}});
  EXPECT_EQ(plain.readout, "box corner");
  EXPECT_EQ(plain.axis, plain.normal);
  EXPECT_EQ(plain.radius_mm, std::nullopt);
  EXPECT_EQ(plain.segments, std::nullopt);
  EXPECT_EQ(plain.residual_mm, std::nullopt);
  // The snap point is the origin, which the default camera looks at, so it lands in the middle of
  // the 200 by 100 rectangle.
  EXPECT_EQ(plain.screen, (std::array<double, 2>{100, 50}));
}

TEST(SnapshotGizmo, OnlyWithMoveOrRotateOnAMovableSelection) {
  Robot robot = default_robot();
  // The second link and the joint to it give one movable link and one existing joint; the root has
  // no joint above it that could be moved.
  robot.links.emplace(LinkId(1), Link{});
  Joint j;
  j.parent = LinkId(0);
  j.child = LinkId(1);
  robot.joints.emplace(JointId(2), j);
  viewport::OrbitCamera camera;
  Pose pose;
  pose.t = {0.1, 0.2, 0.3};
  // No `target` means that no gizmo is expected. A gizmo needs Move or Rotate as the tool, a
  // selection that exists and is not the root, and a pose; the rows without a target each lack one
  // of these.
  struct Case {
    Tool tool;
    Selection selection;
    bool has_pose;
    std::optional<std::string> target;
  };
  const Case cases[] = {
      {Tool::Move, Selection::link(LinkId(0)), true, std::nullopt},  // the root
      {Tool::Move, Selection::link(LinkId(1)), true, "link l1"},
      {Tool::Rotate, Selection::joint(JointId(2)), true, "joint j2"},
      {Tool::Rotate, Selection::joint(JointId(5)), true, std::nullopt},  // gone
      {Tool::Select, Selection::link(LinkId(1)), true, std::nullopt},
      {Tool::PlaceJoint, Selection::link(LinkId(1)), true, std::nullopt},
      {Tool::Move, Selection::none(), true, std::nullopt},
      {Tool::Move, Selection::link(LinkId(1)), false, std::nullopt},  // no pose
  };
  for (const Case& c : cases) {
    const std::optional<SnapshotGizmo> g = snapshot_gizmo(
        c.tool, c.selection, robot, c.has_pose ? std::optional(pose) : std::nullopt, true, false, camera, std::nullopt);
    // ASSERT, because the lines below read through both optionals; after it they are either both
    // set or both empty.
    ASSERT_EQ(g.has_value(), c.target.has_value()) << int(c.tool) << " " << c.selection.id;
    if (!g) continue;
    EXPECT_EQ(g->target, *c.target);
    EXPECT_EQ(g->mode, c.tool == Tool::Move ? "translate" : "rotate");
    EXPECT_EQ(g->origin, (SnapshotVec3{0.1, 0.2, 0.3}));
    // Dragging is true and captured false here, the reverse of the whole-text test, so the two
    // neighbouring bool arguments cannot be swapped unnoticed.
    EXPECT_TRUE(g->dragging);
    EXPECT_FALSE(g->captured);
    EXPECT_EQ(g->screen, std::nullopt);
  }
}

TEST(SnapshotJson, ErrorFormIsValidJson) {
  const std::string message = "bad \"name\" with a back\\slash and a\nbreak";
  const std::string text = snapshot_error_json(message);
  // The quotes, the backslash and the line break are each escaped; the raw line break would not be
  // allowed inside a JSON string.
  EXPECT_EQ(text, "{\"error\": \"bad \\\"name\\\" with a back\\\\slash and a\\nbreak\"}");
  EXPECT_EQ(read_error_member(text), message);

  // A name that is not UTF-8 cannot be written as JSON: the snapshot is the error text.
  AppHarness h;
  // The byte 0xFF does not occur in UTF-8. The hex escape ends before the "s" because that is not
  // a hex digit.
  h.app.robot.links.at(LinkId(0)).name = "ba\xffse";
  const std::string failed = h.app.debug_snapshot_json();
  const std::optional<std::string> read = read_error_member(failed);
  ASSERT_TRUE(read.has_value()) << failed;
  // The message spells the bad byte out as the four characters \xff, so the error text can itself
  // be valid JSON.
  EXPECT_EQ(*read, "a text of the snapshot is not valid UTF-8: \"ba\\xffse\"");
}

TEST(SnapshotJson, NotFiniteNumbersAreNull) {
  AppHarness h;
  DebugSnapshot s = h.app.debug_snapshot();
  // JSON has no way to write NaN or infinity. The values are put into the finished snapshot,
  // behind the rounding, so this tests the writer alone.
  s.camera.distance = std::nan("");
  s.camera.near = std::numeric_limits<double>::infinity();
  const std::string text = write_snapshot_json(s).value();
  EXPECT_NE(text.find("\n    \"distance\": null,\n"), std::string::npos);
  EXPECT_NE(text.find("\n    \"near\": null,\n"), std::string::npos);
}

// The App's own gizmo target pose and snap reach the snapshot.
TEST(SnapshotJson, GizmoAndSnapOfTheApp) {
  AppHarness h;
  App& app = h.app;
  Link arm_link;
  arm_link.name = "arm";
  const Result<LinkId, CommandError> arm = app.add_link(arm_link, app.robot.root);
  ASSERT_TRUE(arm.ok());
  const JointId joint = app.robot.joints.begin()->first;
  // A copy is changed and sent through SetJoint, so that the App takes the new origin in as it
  // would any other edit.
  Joint moved = app.robot.joints.at(joint);
  moved.origin.t = {0.25, 0.0, 0.5};
  ASSERT_TRUE(app.apply_command(Command{Command::SetJoint{moved, joint}}).ok());

  app.tool = Tool::Move;
  app.set_selection(Selection::link(*arm));
  std::optional<SnapshotGizmo> g = app.debug_snapshot().gizmo;
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(g->target, "link l" + std::to_string(arm->value));
  EXPECT_EQ(g->mode, "translate");
  // The link hangs straight on the root, so its position equals the joint's origin.
  EXPECT_EQ(g->origin, (SnapshotVec3{0.25, 0.0, 0.5}));
  EXPECT_FALSE(g->dragging);

  app.tool = Tool::Rotate;
  app.set_selection(Selection::joint(joint));
  Pose live;
  live.t = {1.0, 2.0, 3.0};
  // During a drag the live pose takes the place of the one in the document: the joint's origin is
  // still (0.25, 0, 0.5), yet the gizmo is reported at (1, 2, 3).
  app.gizmo_drag = GizmoDrag{GizmoTarget::joint(joint), live};
  g = app.debug_snapshot().gizmo;
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(g->target, "joint " + joint.to_string());
  EXPECT_EQ(g->mode, "rotate");
  EXPECT_EQ(g->origin, (SnapshotVec3{1.0, 2.0, 3.0}));  // the live pose of the drag
  EXPECT_TRUE(g->dragging);

  app.set_selection(Selection::link(app.robot.root));
  // gizmo_drag is still set from above; with the root selected there is no gizmo even so.
  EXPECT_EQ(app.debug_snapshot().gizmo, std::nullopt);

  // A fixed joint has a glyph while it is selected.
  app.set_selection(Selection::joint(joint));
  const std::vector<SnapshotGlyph> glyphs = app.debug_snapshot().glyphs;
  ASSERT_EQ(glyphs.size(), 1u);
  EXPECT_EQ(glyphs[0].joint, joint.to_string());
  EXPECT_EQ(glyphs[0].kind, "Fixed");
  // Back to the document's origin: the glyph does not follow the drag's live pose.
  EXPECT_EQ(glyphs[0].origin, (SnapshotVec3{0.25, 0.0, 0.5}));
  EXPECT_EQ(glyphs[0].axis, (SnapshotVec3{0.0, 0.0, 1.0}));
  EXPECT_TRUE(glyphs[0].active);

  EXPECT_EQ(app.debug_snapshot().snap, std::nullopt);
  Snap snap;
  snap.kind = FeatureKind::BoxFace;
  snap.point = {0.1, 0.2, 0.3};
  snap.normal = {0, 0, 1};
  // The last digit is lost in rounding, so the snapshot shows 0.3.
  snap.hit = {0.1, 0.2, 0.30000001};
  snap.link = *arm;
  app.snap = snap;
  const std::optional<SnapshotSnap> s = app.debug_snapshot().snap;
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->kind, "box face");
  EXPECT_EQ(s->readout, "box face");
  EXPECT_EQ(s->hit, (SnapshotVec3{0.1, 0.2, 0.3}));
  EXPECT_EQ(s->link, arm->to_string());
  EXPECT_EQ(s->radius_mm, std::nullopt);
}

// ---- the Debug menu's actions ----

TEST(DebugState, SaveWritesTheSnapshotInPlace) {
  TempDir dir;
  AppHarness h;
  const fs::path target = dir / "state.json";
  // If the old content were not cut off, its tail would follow the JSON and the comparison below
  // would fail.
  testing::write_text(target, std::string(100000, 'x'));  // longer than the snapshot
  h.dialogs->save_answers.push_back(target);
  save_debug_state(h.app);
  ASSERT_EQ(h.dialogs->save_asks.size(), 1u);
  EXPECT_EQ(h.dialogs->save_asks[0].filters, (std::vector<FileFilter>{{"JSON", {"json"}}}));
  EXPECT_EQ(h.dialogs->save_asks[0].file_name, "debug-state.json");
  EXPECT_EQ(h.dialogs->save_asks[0].start_dir, std::nullopt);
  EXPECT_EQ(h.app.status, "debug state written to " + target.string());
  // The status line is set after the writing: the file holds the state before it.
  h.app.status.reset();
  // With the status reset the App is back in the state that was written, so a new snapshot must
  // give the same text.
  EXPECT_EQ(testing::file_text(target), h.app.debug_snapshot_json());
  // Written in place: no temporary file beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(DebugState, CancelledSaveChangesNothing) {
  TempDir dir;
  AppHarness h;
  h.app.status = "before";
  save_debug_state(h.app);
  // No answer was queued, which stands for a cancelled dialog: it was asked once, and neither the
  // status nor the folder changes.
  EXPECT_EQ(h.dialogs->save_asks.size(), 1u);
  EXPECT_EQ(h.app.status, "before");
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(DebugState, SaveFailureShowsTheSystemError) {
  TempDir dir;
  // The expected texts carry the system's own message and number. The first path lies in a folder
  // that was not created, the second is a folder itself.
  struct Case {
    fs::path path;
    std::string status;
  };
  const Case cases[] = {
      {dir / "missing" / "state.json", "could not write debug state: No such file or directory (os error 2)"},
      {dir.path(), "could not write debug state: Is a directory (os error 21)"},
  };
  for (const Case& c : cases) {
    AppHarness h;
    h.dialogs->save_answers.push_back(c.path);
    save_debug_state(h.app);
    EXPECT_EQ(h.app.status, c.status) << c.path;
  }
}

TEST(DebugState, CopyPutsTheTextOnTheClipboard) {
  // The clipboard belongs to the Dear ImGui context, so one must exist before copying or reading
  // it back.
  palvex::testing::ImGuiFrames ui;
  AppHarness h;
  h.app.status = "earlier";
  // Taken before the copy, which sets the status to "debug state copied" and so changes what a
  // later snapshot would say.
  const std::string expected = h.app.debug_snapshot_json();
  copy_debug_state(h.app);
  EXPECT_EQ(std::string(ImGui::GetClipboardText()), expected);
  EXPECT_EQ(h.app.status, "debug state copied");
}

// A text over 4 MiB stays off the clipboard: the clipboard keeps what it held and the status
// line says how large the text is (megabytes of 10^6 bytes, one decimal).
TEST(DebugState, ACopyOverFourMebibytesIsRefusedWithItsSize) {
  palvex::testing::ImGuiFrames ui;
  AppHarness h;
  // The status line is part of the snapshot: its length sets the text's.
  h.app.status = "x";
  // The size with a status of one character. The letter x needs no escape in JSON, so each further
  // one adds exactly one byte.
  const size_t base = h.app.debug_snapshot_json().size();
  struct Case {
    size_t bytes;
    const char* status;  // empty: copied
  };
  // The limit itself, 4194304 bytes, is still copied; one byte more is refused and shown as 4.2
  // MB. 18050000 bytes is 18.05 MB and is shown as 18.1.
  const Case cases[] = {
      {size_t(4) << 20, ""},
      {(size_t(4) << 20) + 1, "debug state is too large for the clipboard (4.2 MB); use Save state (JSON)\u2026"},
      {18'050'000, "debug state is too large for the clipboard (18.1 MB); use Save state (JSON)\u2026"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    ImGui::SetClipboardText("earlier");
    // base already counts one x, hence the + 1: the text grows by bytes − base and ends up exactly
    // at the wanted size, as the next check confirms.
    h.app.status = std::string(c.bytes - base + 1, 'x');
    const std::string text = h.app.debug_snapshot_json();
    ASSERT_EQ(text.size(), c.bytes);
    // Copied or refused, the action must leave the undo history as it is.
    const size_t undo = h.app.history.undo_stack.size();
    copy_debug_state(h.app);
    if (*c.status == 0) {
      EXPECT_EQ(std::string(ImGui::GetClipboardText()), text);
      EXPECT_EQ(h.app.status, "debug state copied");
    } else {
      EXPECT_EQ(std::string(ImGui::GetClipboardText()), "earlier");
      EXPECT_EQ(h.app.status, c.status);
    }
    EXPECT_EQ(h.app.history.undo_stack.size(), undo);
  }
  // The text is checked without building a snapshot of that size: 60.049999 lies just under the
  // half and goes down to 60.0.
  EXPECT_EQ(clipboard_too_large_text(60'049'999), "debug state is too large for the clipboard (60.0 MB); use Save state (JSON)\u2026");
}

// The Debug menu's two entries run the two actions.
TEST(DebugState, TheDebugMenuEntriesCopyAndSave) {
  TempDir dir;
  palvex::testing::ImGuiFrames ui;
  AppHarness h;
  const std::vector<MenuEntry>& menu = debug_menu();
  ASSERT_EQ(menu.size(), 2u);
  for (const MenuEntry& e : menu) {
    EXPECT_EQ(e.kind, MenuEntry::Kind::Button) << e.label;
    EXPECT_TRUE(e.is_enabled(h.app)) << e.label;
  }
  const std::string expected = h.app.debug_snapshot_json();
  ASSERT_STREQ(menu[0].label, "Copy state (JSON)");
  menu[0].act(h.app, true);
  EXPECT_EQ(std::string(ImGui::GetClipboardText()), expected);
  EXPECT_EQ(h.app.status, "debug state copied");

  h.dialogs->save_answers.push_back(dir / "out.json");
  // A second snapshot is needed because the copy has changed the status; the first one no longer
  // matches what is saved.
  const std::string before_save = h.app.debug_snapshot_json();
  ASSERT_STREQ(menu[1].label, "Save state (JSON)\u2026");
  menu[1].act(h.app, true);
  EXPECT_EQ(testing::file_text(dir / "out.json"), before_save);
  EXPECT_EQ(h.app.status, "debug state written to " + (dir / "out.json").string());
}

// Clicked in the menu bar of a running frame: the Debug menu is the fifth, its items the
// copy and then the save.
TEST(DebugState, ClickedInTheMenuBar) {
  TempDir dir;
  frame_testing::FrameHarness h(1000, 700);
  h.frame();
  h.frame();
  const ImGuiWindow* bar = ImGui::FindWindowByName("menu_bar");
  ASSERT_TRUE(bar);
  const ImGuiStyle& style = ImGui::GetStyle();
  // Each menu button is its label's width plus twice the item spacing, the label half a spacing in.
  float x = bar->Pos.x + std::max(style.WindowPadding.x, style.ItemSpacing.x);
  for (const char* label : {"File", "Edit", "View", "Window"}) x += ImGui::CalcTextSize(label).x + 2 * style.ItemSpacing.x;
  const ImVec2 debug(x + style.ItemSpacing.x / 2 + ImGui::CalcTextSize("Debug").x / 2, bar->Size.y / 2);
  // The row of item `index` in the open menu.
  const auto item = [&](int index) {
    const ImGuiWindow* menu = ImGui::FindWindowByName("##Menu_00");
    EXPECT_TRUE(menu && menu->Active) << "the Debug menu is open";
    // A failed EXPECT does not stop the lambda, so a missing window is caught here before its
    // position is read.
    if (!menu) return ImVec2(0, 0);
    const float row = ImGui::GetFontSize() + style.ItemSpacing.y;
    return ImVec2(menu->Pos.x + 20, menu->Pos.y + style.WindowPadding.y + row * float(index) + ImGui::GetFontSize() / 2);
  };

  h.click(debug);
  const ImVec2 copy = item(0);
  // Taken while the menu is open and before the pointer moves on to the item.
  const std::string before_copy = h.app->debug_snapshot_json();
  h.click(copy);
  EXPECT_EQ(h.app->status, "debug state copied");
  const std::string copied = ImGui::GetClipboardText();
  // The pointer moved between the two snapshots; the rest of the state is the same.
  EXPECT_EQ(copied.substr(0, copied.find("\"selection\": {\n    \"hovered\"")),
            before_copy.substr(0, before_copy.find("\"selection\": {\n    \"hovered\"")));

  h.dialogs->save_answers.push_back(dir / "state.json");
  h.click(debug);
  // item(1) is worked out before the click happens, from the menu that the click above has opened.
  h.click(item(1));
  EXPECT_EQ(h.dialogs->save_asks.size(), 1u);
  EXPECT_EQ(h.app->status, "debug state written to " + (dir / "state.json").string());
  const std::string written = testing::file_text(dir / "state.json");
  EXPECT_EQ(written.substr(0, 16), "{\n  \"camera\": {\n");
  // The saved file holds the status left by the copy, since the save sets its own message after
  // writing.
  EXPECT_NE(written.find("\"status\": \"debug state copied\""), std::string::npos);
}

}  // namespace snapshot_test
}  // namespace palvex
