// Joint glyphs: which joints get one, their frame, axis and size, the overlays per kind, the
// pointer test and the highlight.
#include "app/view/glyphs.h"

#include "app/editor/app.h"
#include "app/view/viewport_panel.h"
#include "core/command.h"
#include "mesh/tri_mesh.h"
#include "tests/support/ui_app_fixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <numbers>

namespace palvex {
namespace {

using viewport::Overlay;
using viewport::Rgb8;
namespace ov = viewport::overlay;

// Builds small robot documents, asks the app for their joint glyphs and compares frames, axes,
// sizes and drawn overlays with numbers worked out by hand. The fixtures write straight into the
// robot, its joint values and the scene, so joint_glyphs has to read the state as it stands at
// each call. GlyphCache is then held to that fresh result after a change of one input. The pointer
// tests leave the robot out: they fill glyphs by hand and project them through the app's camera,
// which needs viewport.rect set first. The result of highlighted_glyph picks the colours and
// widths in which a glyph is drawn.
constexpr double TOL = 1e-9;
// Components run x, y, z, w and hold the sine and cosine of half the angle, so pi/4 gives a
// quarter turn.
const Quat RX90{std::sin(std::numbers::pi / 4), 0.0, 0.0, std::cos(std::numbers::pi / 4)};

// A new document with one child link under the root; joints are added between them.
struct GlyphDoc {
  testing::UiApp ui;
  // A reference into ui, so ui has to stay declared before it; root below reads through it in
  // turn.
  App& app = ui.app;
  LinkId root = app.robot.root;
  LinkId child{100};

  // The link goes in without a joint, so it hangs loose until add_joint ties it to the root.
  GlyphDoc() { app.robot.links[child] = Link{"child", {}, {}, {}, {}}; }

  // Ties root to child whatever the id; a test that needs other links rewrites parent or child
  // afterwards.
  JointId add_joint(uint32_t id, JointKind kind, Pose origin = {}, Vec3 axis = {0, 0, 1},
                    std::optional<Limits> limits = std::nullopt) {
    Joint j;
    j.name = "j" + std::to_string(id);
    j.kind = kind;
    j.parent = root;
    j.child = child;
    j.origin = origin;
    j.axis = axis;
    j.limits = limits;
    // Writes the map directly instead of going through a command, so nothing lands in the undo
    // history; a joint already under this id is replaced.
    app.robot.joints[JointId(id)] = j;
    return JointId(id);
  }

  // An instance of `mesh` for a geom of `link`, placed by `model`.
  uint32_t add_instance(LinkId link, uint32_t geom, const TriMesh& mesh, const Mat4& model, bool visible = true) {
    // Takes the id from the app's own counter and moves it on, so two boxes of one document get
    // different ids.
    const uint32_t id = app.next_instance_id++;
    EXPECT_TRUE(app.viewport.scene.upsert_mesh(id, mesh).ok());
    // upsert_mesh is given just the mesh, so placement and visibility are set on the stored
    // instance afterwards.
    viewport::SceneInstance* instance = app.viewport.scene.find(id);
    instance->model = model;
    instance->visible = visible;
    // This entry makes the box count as the link's own; without it the mesh would be in the scene
    // but belong to no link when a glyph is sized.
    app.visual_instances[{link, GeomId(geom)}] = id;
    return id;
  }
};

// The matrix is stored column by column, so the offset sits in elements 12 to 14.
Mat4 translation(double x, double y, double z) { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1}; }

// The tolerance holds for each component by itself, not for the distance between the points.
void expect_near(const Vec3& got, const Vec3& want, const std::string& what) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], TOL) << what << " [" << k << "]";
}

// Same kinds in the same order with the same colours and widths, points within TOL.
void expect_overlays(const std::vector<Overlay>& got, const std::vector<Overlay>& want) {
  // Has to stop here on a mismatch, because the loop indexes want with the positions of got. It
  // leaves this helper, not the calling test.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    const std::string at = "overlay " + std::to_string(i);
    // Stops before the std::get calls below, which would throw if want held another kind of
    // overlay at this place.
    ASSERT_EQ(got[i].index(), want[i].index()) << at;
    if (const auto* g = std::get_if<ov::Segment>(&got[i])) {
      const auto& w = std::get<ov::Segment>(want[i]);
      // Colours, line widths and dot radii are picked constants and must match exactly; computed
      // geometry gets the tolerance.
      EXPECT_EQ(g->color, w.color) << at;
      EXPECT_EQ(g->width, w.width) << at;
      expect_near(g->a, w.a, at + " a");
      expect_near(g->b, w.b, at + " b");
    } else if (const auto* g = std::get_if<ov::Dot>(&got[i])) {
      const auto& w = std::get<ov::Dot>(want[i]);
      EXPECT_EQ(g->color, w.color) << at;
      EXPECT_EQ(g->radius, w.radius) << at;
      expect_near(g->point, w.point, at + " point");
    } else if (const auto* g = std::get_if<ov::Arc>(&got[i])) {
      const auto& w = std::get<ov::Arc>(want[i]);
      EXPECT_EQ(g->color, w.color) << at;
      EXPECT_EQ(g->width, w.width) << at;
      expect_near(g->centre, w.centre, at + " centre");
      expect_near(g->axis, w.axis, at + " axis");
      expect_near(g->start, w.start, at + " start");
      EXPECT_NEAR(g->radius, w.radius, TOL) << at;
      // The sweep carries a sign, so an arc of the right length drawn the wrong way round fails.
      EXPECT_NEAR(g->sweep, w.sweep, TOL) << at;
    } else {
      // Reached even when got and want agree on the kind, so a new kind of overlay needs a branch
      // of its own here.
      ADD_FAILURE() << at << ": a glyph draws only segments, dots and arcs";
    }
  }
}

// The joint frame of the table: at (1, 2, 3), turned 90° about X, so that the joint axis Y
// points along world Z and the frame's Z along world −Y (the zero direction).
const Pose FRAME{{1, 2, 3}, RX90};
const Vec3 O{1, 2, 3};
// RX90 takes the frame's Z, (0, 0, 1), to this vector; arcs and value pointers are measured from
// it.
const Vec3 P{0, -1, 0};

// Axis line, origin dot and frame axes of a glyph of size 1 at FRAME.
std::vector<Overlay> common(bool highlighted) {
  const Rgb8 c = highlighted ? GLYPH_HIGHLIGHT_COLOR : GLYPH_COLOR;
  // Highlighting doubles the line width and grows the dot from 3.5 to 5. The three frame axes get
  // the wider line too but keep their red, green and blue.
  const float w = highlighted ? 3.0f : 1.5f;
  // The order matters, as expect_overlays compares by position. The axis line reaches 1.15 sizes
  // each way and each frame axis is 0.4 long: the frame's Y points along world Z and ends at (1,
  // 2, 3.4), its Z along world −Y and ends at (1, 1.6, 3).
  return {
      ov::Segment{c, w, {1, 2, 3 - 1.15}, {1, 2, 3 + 1.15}},
      ov::Dot{highlighted ? 5.0f : 3.5f, c, O},
      ov::Segment{{230, 64, 64}, w, O, {1.4, 2, 3}},
      ov::Segment{{89, 217, 89}, w, O, {1, 2, 3.4}},
      ov::Segment{{77, 140, 242}, w, O, {1, 1.6, 3}},
  };
}

// Takes the list by value, so the additions go onto a copy, behind the overlays that come from
// common.
std::vector<Overlay> with(std::vector<Overlay> list, std::initializer_list<Overlay> more) {
  list.insert(list.end(), more);
  return list;
}

// P rotated by t about world Z.
Vec3 turned(double t) { return {std::sin(t), -std::cos(t), 0}; }
// k is a length just when d is a unit vector, as P and the results of turned are.
Vec3 at(const Vec3& o, const Vec3& d, double k) { return {o[0] + d[0] * k, o[1] + d[1] * k, o[2] + d[2] * k}; }

// Each row gets one joint at FRAME in a fresh document; the glyph's fields are checked first, then
// the overlays made from it.
TEST(JointGlyphs, OverlaysPerJointKind) {
  const Rgb8 c = GLYPH_COLOR, hc = GLYPH_HIGHLIGHT_COLOR, white = GLYPH_VALUE_COLOR;
  // The longest sweep an arc gets, with the sign kept: limits 7.0 and −0.5 span −7.5, which is cut
  // to −TAU, about −6.28.
  constexpr double TAU = 2 * std::numbers::pi;
  struct Case {
    const char* name;
    JointKind kind;
    // Lower limit first, then upper. The arc starts at the lower one and sweeps upper minus lower,
    // so −0.5 and 1.0 give 1.5.
    std::optional<Limits> limits;
    double value;
    bool selected;
    std::vector<Overlay> want;  // empty: no glyph
  };
  // A prismatic joint draws a rail beside the axis, a tick of 0.12 each way at both ends and a
  // longer white one of 0.21 at the value. With limits 0.2 and value 0.1 the ends lie at height 3
  // + 0.2 = 3.2 and the white tick at 3.1, running in y from 1.7 + 0.21 = 1.91 to 1.49. Without
  // limits both ends sit at the joint's origin height, 3. A revolute pointer is 0.75 long, so it
  // reaches past the arc's radius of 0.6.
  const std::vector<Case> cases = {
      {"fixed, not selected", JointKind::Fixed, std::nullopt, 0, false, {}},
      {"fixed, selected", JointKind::Fixed, std::nullopt, 0, true, common(true)},
      {"revolute with limits", JointKind::Revolute, Limits{-0.5, 1.0, 1, 1}, 0.25, false,
       with(common(false), {ov::Arc{c, 1.5f, O, {0, 0, 1}, turned(-0.5), 0.6, 1.5},
                            ov::Segment{white, 1.5f, O, at(O, turned(0.25), 0.75)}})},
      // A range beyond one turn draws one turn from the lower limit, either way round.
      {"revolute with limits beyond a turn", JointKind::Revolute, Limits{-1e4, 1e4, 1, 1}, 0.25, false,
       with(common(false), {ov::Arc{c, 1.5f, O, {0, 0, 1}, turned(-1e4), 0.6, TAU},
                            ov::Segment{white, 1.5f, O, at(O, turned(0.25), 0.75)}})},
      {"revolute with reversed limits beyond a turn", JointKind::Revolute, Limits{7.0, -0.5, 1, 1}, 0, false,
       with(common(false), {ov::Arc{c, 1.5f, O, {0, 0, 1}, turned(7.0), 0.6, -TAU},
                            ov::Segment{white, 1.5f, O, at(O, P, 0.75)}})},
      {"revolute without limits", JointKind::Revolute, std::nullopt, -1.0, false,
       with(common(false), {ov::Arc{c, 1.5f, O, {0, 0, 1}, P, 0.6, TAU},
                            ov::Segment{white, 1.5f, O, at(O, turned(-1.0), 0.75)}})},
      {"continuous, selected", JointKind::Continuous, std::nullopt, 0, true,
       with(common(true), {ov::Arc{hc, 3.0f, O, {0, 0, 1}, P, 0.6, TAU}, ov::Segment{white, 3.0f, O, at(O, P, 0.75)}})},
      // Rail offset t = P · 0.3; both rail ends at (1, 1.7, 3.2).
      {"prismatic with equal limits", JointKind::Prismatic, Limits{0.2, 0.2, 1, 1}, 0.1, false,
       with(common(false), {ov::Segment{c, 1.5f, {1, 1.7, 3.2}, {1, 1.7, 3.2}},
                            ov::Segment{c, 1.5f, {1, 1.82, 3.2}, {1, 1.58, 3.2}},
                            ov::Segment{c, 1.5f, {1, 1.82, 3.2}, {1, 1.58, 3.2}},
                            ov::Segment{white, 1.5f, {1, 1.91, 3.1}, {1, 1.49, 3.1}}})},
      {"prismatic without limits", JointKind::Prismatic, std::nullopt, -0.5, false,
       with(common(false), {ov::Segment{c, 1.5f, {1, 1.7, 3}, {1, 1.7, 3}},
                            ov::Segment{c, 1.5f, {1, 1.82, 3}, {1, 1.58, 3}},
                            ov::Segment{c, 1.5f, {1, 1.82, 3}, {1, 1.58, 3}},
                            ov::Segment{white, 1.5f, {1, 1.91, 2.5}, {1, 1.49, 2.5}}})},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // A new document for each row, so that no value or selection carries over from the row before.
    GlyphDoc doc;
    // The axis has length 2 on purpose: the glyph's axis must still come out as the unit vector
    // (0, 0, 1).
    const JointId j = doc.add_joint(4, k.kind, FRAME, {0, 2, 0}, k.limits);
    doc.app.joint_values[j] = k.value;
    if (k.selected) doc.app.selection = Selection::joint(j);
    const std::vector<JointGlyph> glyphs = doc.app.joint_glyphs();
    // An empty list can stand for "no glyph" because every row that expects one starts from the
    // five overlays of common.
    if (k.want.empty()) {
      EXPECT_TRUE(glyphs.empty());
      continue;
    }
    ASSERT_EQ(glyphs.size(), 1u);
    const JointGlyph& g = glyphs[0];
    EXPECT_EQ(g.joint, j);
    EXPECT_EQ(g.kind, k.kind);
    EXPECT_EQ(g.value, k.value);
    EXPECT_EQ(g.size, 1.0);  // no meshes anywhere
    expect_near(g.axis, {0, 0, 1}, "axis");
    // The zero direction does not turn with the joint: it is P for a value of 0.25 or −1.0 as well
    // as for 0.
    expect_near(rotated_perpendicular_axis(g), P, "zero direction");
    std::vector<Overlay> got;
    // Overlays are appended to got. With nothing hovered or selected highlighted_glyph is empty,
    // and an empty optional equals no joint id.
    glyph_overlays(g, highlighted_glyph(doc.app) == j, got);
    expect_overlays(got, k.want);
  }
}

// Three joints that must be passed over stand beside one good joint, which shows that a bad joint
// drops out alone and does not empty the list.
TEST(JointGlyphs, JointsWithoutAnAxisOrAPlacedParentDrawNothing) {
  GlyphDoc doc;
  doc.add_joint(1, JointKind::Revolute, FRAME, {0, 0, 0});
  // The number is not zero, but its square underflows to zero, so a length computed from squares
  // would be zero too.
  doc.add_joint(2, JointKind::Prismatic, FRAME, {1e-320, 0, 0});  // too short to normalise
  // A parent link that the root does not reach.
  const LinkId loose{200};
  doc.app.robot.links[loose] = Link{"loose", {}, {}, {}, {}};
  doc.add_joint(3, JointKind::Revolute);
  // add_joint hangs each joint under the root, so the loose parent is set afterwards.
  doc.app.robot.joints.at(JointId(3)).parent = loose;
  const JointId kept = doc.add_joint(5, JointKind::Continuous);
  const std::vector<JointGlyph> glyphs = doc.app.joint_glyphs();
  ASSERT_EQ(glyphs.size(), 1u);
  EXPECT_EQ(glyphs[0].joint, kept);
}

TEST(JointGlyphs, FramesFollowTheJointValuesInJointIdOrder) {
  GlyphDoc doc;
  const LinkId tip{300};
  doc.app.robot.links[tip] = Link{"tip", {}, {}, {}, {}};
  const JointId slide = doc.add_joint(5, JointKind::Prismatic);
  const JointId elbow = doc.add_joint(9, JointKind::Revolute, Pose{{0, 0, 1}}, {1, 0, 0});
  // Rewires the second joint to make the chain root, child, tip; both joints would otherwise join
  // root and child.
  doc.app.robot.joints.at(elbow).parent = doc.child;
  doc.app.robot.joints.at(elbow).child = tip;
  doc.app.joint_values[slide] = 0.5;
  const std::vector<JointGlyph> glyphs = doc.app.joint_glyphs();
  ASSERT_EQ(glyphs.size(), 2u);
  EXPECT_EQ(glyphs[0].joint, slide);
  EXPECT_EQ(glyphs[0].value, 0.5);
  EXPECT_EQ(glyphs[1].joint, elbow);
  // The elbow has no entry in joint_values, which counts as zero.
  EXPECT_EQ(glyphs[1].value, 0.0);
  // A glyph's frame is taken before the joint's own motion. The slide's 0.5 therefore moves just
  // what hangs below it: the elbow sits at 0.5 + 1 = 1.5.
  expect_near(glyphs[0].frame.t, {0, 0, 0}, "the slide's own frame stays");
  expect_near(glyphs[1].frame.t, {0, 0, 1.5}, "the elbow rides on the slide");
  expect_near(glyphs[1].axis, {1, 0, 0}, "elbow axis");
}

TEST(JointGlyphs, SizeFromTheChildMeshesElseTheSceneElseOneMetre) {
  GlyphDoc doc;
  doc.add_joint(1, JointKind::Revolute);
  ASSERT_EQ(doc.app.joint_glyphs().at(0).size, 1.0);  // an empty scene

  // Meshes of another link only: the scene's bounding sphere.
  doc.add_instance(doc.root, 1, TriMesh::cube(1.0), translation(0, 0, 5));
  const auto sphere = doc.app.viewport.scene.bounding_sphere();
  ASSERT_TRUE(sphere);
  // The box belongs to the root, so the child still has no mesh and the glyph takes the sphere's
  // radius as its size.
  EXPECT_NEAR(doc.app.joint_glyphs().at(0).size, sphere->radius, TOL);

  // The child's boxes joined, hidden ones included; an id missing from the view is passed over.
  doc.add_instance(doc.child, 1, TriMesh::cube(0.5), translation(0, 0, 0));
  doc.add_instance(doc.child, 2, TriMesh::cube(0.5), translation(2, 0, 0), /*visible=*/false);
  doc.app.visual_instances[{doc.child, GeomId(3)}] = 999;
  // cube takes half the side, so the boxes span −0.5 to 0.5 and 1.5 to 2.5 in x. Joined they
  // measure 3 × 1 × 1, and the size is half the diagonal, √11 / 2 or about 1.66.
  EXPECT_NEAR(doc.app.joint_glyphs().at(0).size, std::sqrt(3.0 * 3.0 + 1.0 + 1.0) / 2, TOL);

  // A child box of no extent falls back to the scene again.
  GlyphDoc flat;
  flat.add_joint(1, JointKind::Revolute);
  flat.add_instance(flat.root, 1, TriMesh::cube(2.0), translation(0, 0, 0));
  // All corners fall on one point, so the child has a mesh but its box has a diagonal of zero,
  // which would shrink the glyph to nothing.
  TriMesh point = TriMesh::cube(0.0);
  flat.add_instance(flat.child, 1, point, translation(1, 1, 1));
  EXPECT_NEAR(flat.app.joint_glyphs().at(0).size, flat.app.viewport.scene.bounding_sphere()->radius, TOL);
}

TEST(JointGlyphs, ZeroDirectionIsTheFrameZOrItsXForAnAxisAlongZ) {
  JointGlyph g;
  g.frame = Pose{{0, 0, 0}, RX90};
  // An axis equal to frame Z leaves no part of Z perpendicular to it. Frame X takes over, and a
  // turn about X leaves that at (1, 0, 0).
  g.axis = {0, -1, 0};  // frame Z: the fallback to frame X
  expect_near(rotated_perpendicular_axis(g), {1, 0, 0}, "axis along frame Z");
  g.axis = {1, 0, 0};  // frame X: frame Z (world −Y) is already perpendicular
  expect_near(rotated_perpendicular_axis(g), {0, -1, 0}, "axis along frame X");
  const double s = std::sqrt(0.5);
  g.frame = Pose{};
  // Z · axis is s, so taking s times the axis from Z leaves (0, −0.5, 0.5), which normalises to
  // (0, −s, s).
  g.axis = {0, s, s};  // frame Z made perpendicular to the axis
  expect_near(rotated_perpendicular_axis(g), {0, -s, s}, "oblique axis");
}

// Whether two glyph lists are the same to the bit.
bool same_glyphs(const std::vector<JointGlyph>& a, const std::vector<JointGlyph>& b) {
  // Comparing bits tells 0.0 from −0.0 and lets a NaN equal itself, neither of which == would do.
  auto bits = [](double v) { return std::bit_cast<uint64_t>(v); };
  auto same3 = [&](const Vec3& x, const Vec3& y) {
    return bits(x[0]) == bits(y[0]) && bits(x[1]) == bits(y[1]) && bits(x[2]) == bits(y[2]);
  };
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const JointGlyph &g = a[i], &h = b[i];
    if (g.joint != h.joint || g.kind != h.kind || g.limits != h.limits || bits(g.size) != bits(h.size) ||
        bits(g.value) != bits(h.value) || !same3(g.axis, h.axis) || !same3(g.frame.t, h.frame.t)) {
      return false;
    }
    for (int k = 0; k < 4; ++k) {
      // Bitwise again, so a quaternion and its negative count as different although they stand for
      // the same rotation.
      if (bits(g.frame.r[k]) != bits(h.frame.r[k])) return false;
    }
  }
  return true;
}

// A revolute joint to the child, a fixed joint to a second link, a continuous joint to a third
// link of no meshes (its glyph sized by the whole view), and, with meshes, a box of the root's
// and a box of the child's in the view.
struct CacheDoc : GlyphDoc {
  LinkId other{101}, bare{102};
  uint32_t root_box = 0, child_box = 0;
  explicit CacheDoc(bool meshes) {
    app.robot.links[other] = Link{"other", {}, {}, {}, {}};
    app.robot.links[bare] = Link{"bare", {}, {}, {}, {}};
    add_joint(1, JointKind::Revolute, FRAME, {0, 2, 0}, Limits{-0.5, 1.0, 1, 1});
    add_joint(2, JointKind::Fixed);
    // add_joint points every joint at child, so joints 2 and 3 are given their own links here and
    // below.
    app.robot.joints.at(JointId(2)).child = other;
    add_joint(3, JointKind::Continuous);
    app.robot.joints.at(JointId(3)).child = bare;
    // Both box ids then stay 0, so a change that looks up a box needs the form with meshes.
    if (!meshes) return;
    root_box = add_instance(root, 1, TriMesh::cube(1.0), translation(0, 0, 5));
    child_box = add_instance(child, 1, TriMesh::cube(0.5), translation(0, 0, 0));
  }
};

// After the glyphs were made once, each of their inputs changed alone: the cache gives exactly
// the glyphs made afresh, and they differ from the first ones.
TEST(GlyphCache, AChangeOfAnyInputMakesTheGlyphsAgain) {
  struct Case {
    const char* name;
    bool meshes;
    std::function<void(CacheDoc&)> change;
  };
  // Some changes show in a single glyph. Hiding the root's box reaches joint 3, which is sized by
  // the whole view, while joint 1 takes its size from the child's box. Once that box has another
  // id its visual_instances entry finds nothing, and joint 1 falls back to the scene.
  const Case cases[] = {
      {"a joint value", true, [](CacheDoc& d) { d.app.joint_values[JointId(1)] = 0.25; }},
      {"the selection of the fixed joint", true, [](CacheDoc& d) { d.app.selection = Selection::joint(JointId(2)); }},
      {"a joint's origin", true, [](CacheDoc& d) { d.app.robot.joints.at(JointId(1)).origin.t[0] = 2; }},
      {"a joint's kind", true, [](CacheDoc& d) { d.app.robot.joints.at(JointId(1)).kind = JointKind::Continuous; }},
      {"a joint's limits", true, [](CacheDoc& d) { d.app.robot.joints.at(JointId(1)).limits->upper = 0.75; }},
      {"a joint's parent", true, [](CacheDoc& d) { d.app.robot.joints.at(JointId(3)).parent = d.child; }},
      {"a joint's child", true, [](CacheDoc& d) { d.app.robot.joints.at(JointId(1)).child = d.bare; }},
      {"a joint under another id", true,
       [](CacheDoc& d) {
         // Moving the map node to a new key keeps the joint's contents untouched, so the id is the
         // one thing that changes.
         auto node = d.app.robot.joints.extract(JointId(3));
         node.key() = JointId(5);
         d.app.robot.joints.insert(std::move(node));
       }},
      {"a joint added", true, [](CacheDoc& d) { d.add_joint(4, JointKind::Prismatic); }},
      {"another root", true, [](CacheDoc& d) { d.app.robot.root = d.child; }},
      {"a command", false,
       [](CacheDoc& d) {
         Joint j = d.app.robot.joints.at(JointId(1));
         j.axis = {1, 0, 0};
         // A failed assertion leaves just this lambda; the test goes on and then stops at the
         // check that the glyphs differ.
         ASSERT_TRUE(d.app.apply_command(Command{Command::SetJoint{j, JointId(1)}}).ok());
       }},
      {"the child's box scaled", true,
       [](CacheDoc& d) { d.app.viewport.scene.find(d.child_box)->model = Mat4{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1}; }},
      {"the child's mesh", true,
       [](CacheDoc& d) { ASSERT_TRUE(d.app.viewport.scene.upsert_mesh(d.child_box, TriMesh::cube(0.75)).ok()); }},
      {"the root's box hidden", true, [](CacheDoc& d) { d.app.viewport.scene.find(d.root_box)->visible = false; }},
      {"the root's box given to the child too", true,
       [](CacheDoc& d) { d.app.visual_instances[{d.child, GeomId(2)}] = d.root_box; }},
      {"the child's box under another id", true,
       [](CacheDoc& d) { d.app.viewport.scene.find(d.child_box)->id = 77; }},
      {"a box added to the root", true,
       [](CacheDoc& d) { d.add_instance(d.root, 2, TriMesh::cube(1.0), translation(0, 0, -5)); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    CacheDoc doc(k.meshes);
    // Gives joint 1 an entry from the start, so the first case changes an existing value and does
    // not add a key.
    doc.app.joint_values[JointId(1)] = 0.0;
    GlyphCache cache;
    // Held as a vector of its own, so that the second call to the cache cannot alter it.
    const std::vector<JointGlyph> first = cache.glyphs(doc.app);
    ASSERT_TRUE(same_glyphs(first, doc.app.joint_glyphs()));
    k.change(doc);
    const std::vector<JointGlyph> fresh = doc.app.joint_glyphs();
    // A change without visible effect would let a stale cache pass the next check, so the test
    // insists on a difference first.
    ASSERT_FALSE(same_glyphs(first, fresh)) << "the change must show in the glyphs";
    EXPECT_TRUE(same_glyphs(cache.glyphs(doc.app), fresh));
  }
}

TEST(GlyphCache, OverlaysFollowTheHighlightedGlyphAndTheGlyphs) {
  CacheDoc doc(true);
  // Reads the document at each call and draws in glyph order, which gives the list the cache has
  // to match.
  auto fresh = [&](std::optional<JointId> highlighted) {
    std::vector<Overlay> out;
    for (const JointGlyph& g : doc.app.joint_glyphs()) glyph_overlays(g, highlighted == g.joint, out);
    return out;
  };
  GlyphCache cache;
  // Has to run before overlays, which is not given the app and so draws from the glyphs the cache
  // last made.
  cache.glyphs(doc.app);
  expect_overlays(cache.overlays(std::nullopt), fresh(std::nullopt));
  expect_overlays(cache.overlays(JointId(1)), fresh(JointId(1)));
  doc.app.joint_values[JointId(1)] = 0.5;
  cache.glyphs(doc.app);
  // The highlight is the same as in the call before and just the joint value moved, so overlays
  // kept by highlight alone would be out of date here.
  expect_overlays(cache.overlays(JointId(1)), fresh(JointId(1)));
}

// A glyph at the origin along world Z, seen by the default camera in an 800 × 600 view.
struct HitScene {
  testing::UiApp ui;
  App& app = ui.app;
  // Projection and hit test depend on this rectangle; without it glyph_axis_hit finds nothing.
  HitScene() { app.viewport.rect = viewport::Rect{{0, 0}, {800, 600}}; }
  // The axis is stored as given, so callers pass a unit vector. The default size of 0.5 gives a
  // line of 0.575 each way.
  static JointGlyph glyph(uint32_t id, Vec3 origin = {0, 0, 0}, Vec3 axis = {0, 0, 1}, double size = 0.5) {
    JointGlyph g;
    g.joint = JointId(id);
    g.kind = JointKind::Revolute;
    g.frame.t = origin;
    g.axis = axis;
    g.size = size;
    return g;
  }
  // value() counts on a result, so p has to be a point the camera can project.
  viewport::Vec2f screen(const Vec3& p) const { return app.viewport.project(p).value(); }
};

TEST(GlyphAxisHit, DistanceToTheProjectedAxisLineWithinEightPoints) {
  HitScene s;
  const JointGlyph g = HitScene::glyph(3);
  // The ends of the drawn axis line: 1.15 × 0.5 = 0.575 each way from the origin.
  const viewport::Vec2f a = s.screen({0, 0, -0.575}), b = s.screen({0, 0, 0.575});
  const viewport::Vec2f mid{(a.x + b.x) / 2, (a.y + b.y) / 2};
  const viewport::Vec2f d = b - a;
  const float len = std::hypot(d.x, d.y);
  // A unit vector across the line on screen, so a multiple of it is a distance in points.
  const viewport::Vec2f normal{-d.y / len, d.x / len};
  struct Case {
    const char* name;
    viewport::Vec2f pointer;
    std::optional<float> distance;
  };
  // The two cases near the limit stay 0.1 off 8, out of reach of float rounding. The last one lies
  // on the line's extension: the distance is taken to the end b and is 3, where an endless line
  // would give 0.
  const Case cases[] = {
      {"on the line", mid, 0.0f},
      {"5 points aside", {mid.x + 5 * normal.x, mid.y + 5 * normal.y}, 5.0f},
      {"just inside 8 points", {mid.x + 7.9f * normal.x, mid.y + 7.9f * normal.y}, 7.9f},
      {"just outside 8 points", {mid.x + 8.1f * normal.x, mid.y + 8.1f * normal.y}, std::nullopt},
      {"beyond an end", {b.x + 3 * d.x / len, b.y + 3 * d.y / len}, 3.0f},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const auto hit = glyph_axis_hit(s.app, g, k.pointer);
    ASSERT_EQ(hit.has_value(), k.distance.has_value());
    if (!hit) continue;
    EXPECT_NEAR(hit->first, *k.distance, 1e-3);
    EXPECT_EQ(hit->second, JointId(3));
  }
  // The pointer at mid was a hit in the first case, so the miss below comes from the missing
  // rectangle alone.
  s.app.viewport.rect.reset();
  EXPECT_FALSE(glyph_axis_hit(s.app, g, mid));
}

TEST(GlyphAxisHit, AnEndBehindTheEyeIsNotHoverable) {
  HitScene s;
  const viewport::Vec3f e = s.app.viewport.camera.eye(), f = s.app.viewport.camera.forward();
  const Vec3 eye{e.x, e.y, e.z}, forward{f.x, f.y, f.z};
  // Looking straight along the line: both ends land on one point, the distance is to that point.
  const JointGlyph ahead = HitScene::glyph(1, at(eye, forward, 2.0), forward, 1.0);
  // The far end of the line, 2.0 + 1.15 = 3.15 from the eye. The near end, at 0.85, projects to
  // the same place, so the line has no length on screen and the test must still give a distance.
  const viewport::Vec2f centre = s.screen(at(eye, forward, 3.15));
  const auto hit = glyph_axis_hit(s.app, ahead, centre);
  ASSERT_TRUE(hit);
  EXPECT_NEAR(hit->first, 0.0f, 0.5f);
  // The same line starting half a metre in front of the eye reaches behind it.
  const JointGlyph through = HitScene::glyph(1, at(eye, forward, 0.5), forward, 1.0);
  // The near end is at 0.5 − 1.15 = −0.65, behind the eye, so the whole glyph is passed over even
  // though its far end is in view.
  EXPECT_FALSE(glyph_axis_hit(s.app, through, centre));
}

TEST(GlyphAxisHit, EqualDistancesGoToTheLowerJointId) {
  HitScene s;
  // The origin lies on both twins' axes, so both are at the same distance from this pointer.
  const viewport::Vec2f on = s.screen({0, 0, 0});
  const std::vector<JointGlyph> twins{HitScene::glyph(3), HitScene::glyph(7)};
  EXPECT_EQ(nearest_glyph_hit(s.app, twins, on), JointId(3));
  // A nearer later glyph wins; none hit gives none.
  const std::vector<JointGlyph> nearer{HitScene::glyph(3, {0.0, 0.0, 0.0}, {1, 0, 0}), HitScene::glyph(7)};
  // This point lies on the vertical axis of glyph 7, within its 0.575 reach, and off the
  // horizontal one of glyph 3. The nearer glyph wins over the lower id.
  const viewport::Vec2f above = s.screen({0, 0, 0.3});
  EXPECT_EQ(nearest_glyph_hit(s.app, nearer, above), JointId(7));
  EXPECT_EQ(nearest_glyph_hit(s.app, twins, {on.x + 100, on.y}), std::nullopt);
}

TEST(JointGlyphs, TheHoveredGlyphIsHighlightedOverTheSelectedJoint) {
  testing::UiApp ui;
  EXPECT_EQ(highlighted_glyph(ui.app), std::nullopt);
  ui.app.selection = Selection::joint(JointId(2));
  EXPECT_EQ(highlighted_glyph(ui.app), JointId(2));
  ui.app.hovered_glyph = JointId(5);
  EXPECT_EQ(highlighted_glyph(ui.app), JointId(5));
  // Selecting a link replaces the selected joint, and once the hover is cleared as well nothing is
  // left to highlight.
  ui.app.selection = Selection::link(ui.app.robot.root);
  ui.app.hovered_glyph.reset();
  EXPECT_EQ(highlighted_glyph(ui.app), std::nullopt);
}

}  // namespace
}  // namespace palvex
