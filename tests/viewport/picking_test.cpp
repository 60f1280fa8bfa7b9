/*
 * Checks picking step by step: choosing a small window of texels around the pointer, cropping the
 * projection onto it, encoding a slot and a triangle in one 32-bit value, and turning the values
 * read back into a hovered or selected instance. request_pick puts a PendingPick in the PickState
 * and hands out a PickRequest that shares its result slot and readback buffer. map_pick_readback
 * fills the slot during a device poll, and pick_intake takes the values on a later call or gives
 * up waiting.
 */
#include "viewport/picking.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "gpu/recording_device.h"
#include "viewport/camera.h"
#include "viewport/gpu_mesh.h"
#include "viewport/scene.h"

namespace palvex::viewport {
namespace {

TEST(PickWindow, CentresOnThePointerAndSlidesInwardsAtTheEdges) {
  struct Case {
    uint32_t x, y, w, h;
    PickWindow window;
  };
  // The corner starts two texels before the pointer and is then held between 0 and the view size
  // minus the window size: 50 gives 48, while 99 of 100 gives 97 and slides back to 95. A view
  // under five texels shrinks the window on that axis, so 7 × 4 with the pointer at (6, 3) gives a
  // 5 × 4 window at (2, 0).
  const Case cases[] = {
      {0, 0, 100, 100, {0, 0, 5, 5}},
      {99, 99, 100, 100, {95, 95, 5, 5}},
      {50, 40, 100, 100, {48, 38, 5, 5}},
      {1, 98, 100, 100, {0, 95, 5, 5}},
      {2, 1, 3, 2, {0, 0, 3, 2}},
      {0, 0, 1, 1, {0, 0, 1, 1}},
      {6, 3, 7, 4, {2, 0, 5, 4}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pick_window(c.x, c.y, c.w, c.h), c.window) << c.x << "," << c.y << " in " << c.w << "x" << c.h;
  }
}

// A point that projects onto the centre of view texel (x, y), rows from the top, must land on
// the centre of texel (x − wx, y − wy) of the small pick target once cropped, wherever the
// window lies and whatever its clip-space w.
TEST(PickWindowCrop, MovesTheWindowsTexelsOntoTheSmallTarget) {
  struct Case {
    PickWindow window;
    uint32_t width, height;
  };
  const Case cases[] = {
      {{0, 0, 5, 5}, 100, 80}, {{95, 75, 5, 5}, 100, 80}, {{48, 38, 5, 5}, 100, 80},
      {{0, 0, 3, 2}, 3, 2},    {{2, 0, 5, 4}, 7, 4},      {{640, 360, 5, 5}, 1280, 720},
  };
  // Texel centres sit half a texel in, so texel 95 of 100 maps to 2 · 95.5 / 100 − 1 = 0.91. The y
  // values are negated where this is called, because rows count downwards while clip-space y
  // points up.
  const auto to_ndc = [](double texel, double size) { return 2.0 * (texel + 0.5) / size - 1.0; };
  for (const Case& c : cases) {
    const Mat4f crop = pick_window_crop(c.window, c.width, c.height);
    for (uint32_t dy = 0; dy < c.window.height; ++dy) {
      for (uint32_t dx = 0; dx < c.window.width; ++dx) {
        const double x = to_ndc(c.window.x + dx, c.width), y = -to_ndc(c.window.y + dy, c.height);
        for (const float w : {1.0f, 3.5f}) {
          // The position is multiplied by w beforehand, so dividing by out.w gives the point back.
          // A crop that added its offset without scaling it by w would pass at w = 1 and fail at
          // 3.5.
          const Vec4f out = crop * Vec4f{float(x) * w, float(y) * w, 0.25f * w, w};
          // The expected position uses PICK_WINDOW_MAX as the size, not the window's own width:
          // the target keeps its size when the window is smaller, and the texels fill it from the
          // top-left corner.
          EXPECT_NEAR(out.x / out.w, to_ndc(dx, PICK_WINDOW_MAX), 1e-4) << c.width << "x" << c.height << " " << dx;
          EXPECT_NEAR(out.y / out.w, -to_ndc(dy, PICK_WINDOW_MAX), 1e-4) << c.width << "x" << c.height << " " << dy;
          // Depth passes through unchanged, so the surface nearest in the pick pass is also the
          // nearest in the uncropped view.
          EXPECT_FLOAT_EQ(out.z, 0.25f * w);
        }
      }
    }
  }
}

TEST(PickTexel, RoundsHalvesAwayFromZeroAndClampsIntoTheTarget) {
  struct Case {
    Vec2f p;
    float k;
    Texel texel;
  };
  // The view's top-left corner, subtracted from the pointer position before scaling: {60, 50} at
  // 1.5 gives (50 · 1.5, 30 · 1.5) = (75, 45).
  const Vec2f m{10, 20};
  const Case cases[] = {
      {{10.25f, 20.75f}, 2, {1, 2}},   // 0.5 → 1 and 1.5 → 2
      {{10.2f, 20.2f}, 2, {0, 0}},     // 0.4 → 0
      {{5, 0}, 2, {0, 0}},             // left of and above the view
      {{500, 500}, 1, {99, 59}},       // clamped to W − 1 and H − 1
      {{60, 50}, 1.5f, {75, 45}},
  };
  for (const Case& c : cases) EXPECT_EQ(pointer_texel(c.p, m, c.k, 100, 60), c.texel) << c.p.x << "," << c.p.y;
  EXPECT_EQ(round_to_u32(2.5), 3u);
  // −0.5 rounds away from zero to −1 and is then clamped to 0. NaN gives 0 as well, and a value
  // above the 32-bit range saturates, since converting it directly would be undefined behaviour in
  // C++.
  EXPECT_EQ(round_to_u32(-0.5), 0u);
  EXPECT_EQ(round_to_u32(std::nan("")), 0u);
  EXPECT_EQ(round_to_u32(1e12), std::numeric_limits<uint32_t>::max());
}

TEST(PickIds, EncodeSlotAndTriangleAndDecodeBack) {
  // The slot sits above the lower twenty bits, which hold the triangle number plus one, so 0 stays
  // free for background. Slot 2 with triangle 0 is 2 · 1048576 + 1 = 2097153.
  EXPECT_EQ(pick_id(0, 0), 1u);
  EXPECT_EQ(pick_id(2, 0), 2097153u);
  EXPECT_EQ(pick_id_slot(3145733u), 3u);
  EXPECT_EQ(pick_id_triangle(3145733u), 4u);
  // The largest slot and triangle together fill all 32 bits. The lower twenty then hold
  // MAX_PICK_TRIANGLES itself, which makes that limit 1048575 and not 1048576, because of the
  // added one.
  EXPECT_EQ(pick_id(4095, MAX_PICK_TRIANGLES - 1), 0xFFFFFFFFu);
  EXPECT_EQ(pick_id_triangle(0), std::nullopt);
  EXPECT_EQ(pick_id_triangle(3u << 20), std::nullopt) << "a slot without a triangle number is background";
}

TEST(NearestPick, TakesTheClosestTriangleTexelWithRowMajorTies) {
  const PickWindow window{10, 20, 5, 5};
  const Texel pointer{12, 22};  // the window's centre
  // One value per texel, row by row without padding: index r · 5 + c is the view texel (10 + c, 20
  // + r).
  std::vector<uint32_t> v(25, 0);
  EXPECT_EQ(nearest_pick_value(v, window, pointer), std::nullopt);
  // Background under the pointer, a mesh two texels to the right: the mesh is picked.
  v[2 * 5 + 4] = 7;
  EXPECT_EQ(nearest_pick_value(v, window, pointer), 7u);
  // The same distance above: earlier in row-major order, so it wins the tie.
  v[0 * 5 + 2] = 9;
  EXPECT_EQ(nearest_pick_value(v, window, pointer), 9u);
  // A nearer texel later in the scan replaces both.
  v[3 * 5 + 3] = 11;
  // Index 18 is view texel (13, 23), one step diagonally from the pointer. Its squared distance is
  // 1 + 1 = 2 against 4 for the two before; adding up the steps along the axes would have made a
  // tie.
  EXPECT_EQ(nearest_pick_value(v, window, pointer), 11u);
  // Values without a triangle number are background whatever their slot bits.
  v[2 * 5 + 2] = 5u << 20;
  // This is the pointer's own texel, at distance 0, so it would beat the others if its slot bits
  // alone made it count.
  EXPECT_EQ(nearest_pick_value(v, window, pointer), 11u);
  // The pointer need not be in the window's centre (edges): distances use the stored texel.
  std::vector<uint32_t> edge(25, 0);
  // Index 0 is texel (95, 95) and index 24 is (99, 99), the pointer itself. Measured from the
  // window's centre, (97, 97), the two would tie and the first would win.
  edge[0] = 1;
  edge[24] = 2;
  EXPECT_EQ(nearest_pick_value(edge, {95, 95, 5, 5}, {99, 99}), 2u);
}

std::vector<SceneInstance> instances_with_slots(std::initializer_list<std::pair<uint32_t, uint32_t>> id_slot) {
  std::vector<SceneInstance> out;
  for (const auto& [id, slot] : id_slot) {
    SceneInstance inst;
    inst.id = id;
    inst.slot = slot;
    out.push_back(std::move(inst));
  }
  return out;
}

TEST(ResolvePick, NamesTheInstanceOfTheSlot) {
  // Slot 3 appears twice and the first instance in the list wins, so 3145733, which is 3 · 1048576
  // + 5, resolves to id 41 and triangle 4. Ids and slots differ in each pair, so mixing them up
  // would show.
  const auto instances = instances_with_slots({{40, 1}, {41, 3}, {42, 3}});
  EXPECT_EQ(resolve_pick_value(3145733u, instances), (PickHit{41, 4}));
  EXPECT_EQ(resolve_pick_value(pick_id(1, 0), instances), (PickHit{40, 0}));
  EXPECT_EQ(resolve_pick_value(pick_id(2, 9), instances), std::nullopt) << "slot of a removed instance";
  EXPECT_EQ(resolve_pick_value(0, instances), std::nullopt);
}

// Makes a pick in flight with an empty result slot, zero frames waited and no readback buffer. The
// initializer is positional, so its values must stay in the order of PendingPick's members. Tests
// stand in for the device by writing result->values themselves.
PendingPick pending(PickKind kind, PickWindow window, Texel pointer) {
  return PendingPick{std::make_shared<PickResultSlot>(), window, pointer, 0, kind, nullptr};
}

TEST(PickIntake, StoresHoverAndClickResults) {
  const auto instances = instances_with_slots({{40, 0}, {41, 3}});
  PickState state;
  state.pending_pick = pending(PickKind::Hover, {0, 0, 3, 2}, {1, 1});
  // One value per texel of the 3 × 2 window, so index 5 is texel (2, 1), one step right of the
  // pointer. It decodes to slot 3, which belongs to instance 41.
  state.pending_pick->result->values = std::vector<uint32_t>{0, 0, 0, 0, 0, 3145733u};
  state.selected = PickHit{40, 2};
  pick_intake(state, instances);
  // Taking the result ends the pick. Only the field of the pick's own kind is written: this hover
  // leaves the selection alone, and the click below leaves the hover alone.
  EXPECT_FALSE(state.pending_pick);
  EXPECT_EQ(state.hovered, (PickHit{41, 4}));
  EXPECT_EQ(state.selected, (PickHit{40, 2}));

  // A click on the background clears the selection.
  state.pending_pick = pending(PickKind::Click, {0, 0, 3, 2}, {1, 1});
  state.pending_pick->result->values = std::vector<uint32_t>(6, 0);
  pick_intake(state, instances);
  EXPECT_EQ(state.selected, std::nullopt);
  EXPECT_EQ(state.hovered, (PickHit{41, 4}));

  // A result naming an instance removed in the meantime resolves to none.
  state.pending_pick = pending(PickKind::Hover, {0, 0, 3, 2}, {1, 1});
  // No instance has slot 7. The earlier hover on 41 is cleared and not kept, so it cannot go on
  // naming something that is gone.
  state.pending_pick->result->values = std::vector<uint32_t>{pick_id(7, 0), 0, 0, 0, 0, 0};
  pick_intake(state, instances);
  EXPECT_EQ(state.hovered, std::nullopt);

  // Without a pick in flight nothing changes.
  state.hovered = PickHit{40, 1};
  pick_intake(state, instances);
  EXPECT_EQ(state.hovered, (PickHit{40, 1}));
}

TEST(PickIntake, GivesUpOnTheNinthFrameWithoutAResult) {
  PickState state;
  state.pick_key = PickKey{Mat4f::identity(), {3, 4}};
  state.hovered = PickHit{1, 2};
  state.pending_pick = pending(PickKind::Hover, {1, 2, 5, 5}, {3, 4});
  for (uint32_t frame = 1; frame <= 8; ++frame) {
    pick_intake(state, {});
    ASSERT_TRUE(state.pending_pick);
    EXPECT_EQ(state.pending_pick->frames_waited, frame);
    EXPECT_TRUE(state.pick_key);
  }
  // The ninth call drops the pick and its key together. Were the key kept, a resting pointer would
  // still match it and no new hover pick would be requested. The last hover result stays until
  // another replaces it.
  pick_intake(state, {});
  EXPECT_FALSE(state.pending_pick);
  EXPECT_FALSE(state.pick_key) << "the next frame may request again";
  EXPECT_EQ(state.hovered, (PickHit{1, 2}));

  // A result arriving late in the wait is still taken.
  state.pending_pick = pending(PickKind::Click, {0, 0, 1, 1}, {0, 0});
  pick_intake(state, {});
  state.pending_pick->result->values = std::vector<uint32_t>{0};
  pick_intake(state, {});
  EXPECT_FALSE(state.pending_pick);
  EXPECT_EQ(state.selected, std::nullopt);
}

TEST(PickRequest, FollowsTheRequestRules) {
  using A = PickDecision::Action;
  Mat4f vp = Mat4f::identity();
  Mat4f moved = vp;
  moved.at(0, 3) = 0.25f;
  const PickKey key{vp, {4, 5}};
  const Texel click{7, 8};
  const Texel hover{4, 5};
  struct Case {
    const char* what;
    PickRequestInputs in;
    PickDecision out;
  };
  // The resting state: two instances, nothing in flight, and a hover texel and matrix equal to
  // those in the key, so no request is due. The cases below start from it.
  auto base = [&] {
    PickRequestInputs in;
    in.instance_count = 2;
    in.hover_texel = hover;
    in.view_proj = vp;
    in.pick_key = key;
    return in;
  };
  auto with = [&](auto change) {
    PickRequestInputs in = base();
    change(in);
    return in;
  };
  // The rows fix the order of the rules. A pick in flight or an empty scene stops everything, even
  // a click. A click with a position goes before hovering, unless the placement tool is active or
  // the pointer is taken. After that a taken or absent pointer clears the hover. Otherwise a hover
  // is requested when the texel or the matrix differs from the key, or when there is no key.
  const Case cases[] = {
      {"nothing moved", base(), {}},
      {"in flight", with([&](auto& in) { in.in_flight = true, in.clicked = true, in.click_texel = click; }), {}},
      {"empty scene", with([&](auto& in) { in.instance_count = 0, in.clicked = true, in.click_texel = click, in.pick_key.reset(); }), {}},
      {"click", with([&](auto& in) { in.clicked = true, in.click_texel = click; }), {A::Request, PickKind::Click, click}},
      {"click without a position", with([&](auto& in) { in.clicked = true; }), {}},
      {"click with the placement tool",
       with([&](auto& in) { in.clicked = true, in.click_texel = click, in.placement_tool = true, in.view_proj = moved; }),
       {A::Request, PickKind::Hover, hover}},
      {"click with the pointer taken",
       with([&](auto& in) { in.clicked = true, in.click_texel = click, in.pointer_taken = true; }),
       {A::ClearHover, PickKind::Hover, {}}},
      {"pointer taken", with([&](auto& in) { in.pointer_taken = true; }), {A::ClearHover, PickKind::Hover, {}}},
      {"pointer outside", with([&](auto& in) { in.hover_texel.reset(); }), {A::ClearHover, PickKind::Hover, {}}},
      {"camera moved", with([&](auto& in) { in.view_proj = moved; }), {A::Request, PickKind::Hover, hover}},
      {"pointer moved", with([&](auto& in) { in.hover_texel = Texel{4, 6}; }), {A::Request, PickKind::Hover, {4, 6}}},
      {"key invalid", with([&](auto& in) { in.pick_key.reset(); }), {A::Request, PickKind::Hover, hover}},
  };
  for (const Case& c : cases) EXPECT_EQ(decide_pick_request(c.in), c.out) << c.what;
}

// GoogleTest builds a new fixture object for each test, so each one starts with a fresh device and
// no mapping carries over.
class PickDeviceTest : public ::testing::Test {
 protected:
  gpu::RecordingDevice device;
};

TEST_F(PickDeviceTest, ARequestRecordsTheWindowAndTheKeyAndMakesAReadbackBuffer) {
  PickState state;
  PickRequestInputs in;
  in.instance_count = 1;
  in.clicked = true;
  // The click and hover texels differ, so the checks below show which one was used. Column 99 of
  // 100 would start the window at 97 and slides it back to 95; row 0 holds it at 0.
  in.click_texel = Texel{99, 0};
  in.hover_texel = Texel{3, 3};
  in.view_proj = OrbitCamera{}.view_proj(1.25f);
  const auto request = request_pick(state, device, in, 100, 80);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->window, (PickWindow{95, 0, 5, 5}));
  ASSERT_TRUE(request->readback);
  EXPECT_EQ(request->readback->label(), "palvex-viewport pick readback");
  // Five rows of 256 bytes, the row spacing of the texture copy, although five 4-byte values fill
  // only 20 of them.
  EXPECT_EQ(request->readback->size(), 1280u);
  EXPECT_EQ(request->readback->usage(), gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst);
  ASSERT_TRUE(state.pending_pick);
  EXPECT_EQ(state.pending_pick->kind, PickKind::Click);
  EXPECT_EQ(state.pending_pick->pointer, (Texel{99, 0}));
  EXPECT_EQ(state.pending_pick->window, request->window);
  EXPECT_EQ(state.pending_pick->frames_waited, 0u);
  // The request and the pending pick share one slot: the mapping's completion writes through the
  // request's pointer, and pick_intake reads through the pending one.
  EXPECT_EQ(state.pending_pick->result, request->result);
  EXPECT_EQ(state.pending_pick->readback, request->readback);
  // Clicks set the key too, to their own texel.
  EXPECT_EQ(state.pick_key, (PickKey{in.view_proj, {99, 0}}));

  // While it is in flight nothing else is requested, not even a hover clear.
  state.hovered = PickHit{1, 1};
  // The decision follows this flag and not state.pending_pick, which stays filled for the rest of
  // the test. The caller has to keep the two in step.
  in.in_flight = true;
  in.hover_texel.reset();
  EXPECT_FALSE(request_pick(state, device, in, 100, 80));
  EXPECT_EQ(state.hovered, (PickHit{1, 1}));
  // Once taken, a pointer outside the view clears the hover pick and the key.
  in.in_flight = false;
  in.clicked = false;
  EXPECT_FALSE(request_pick(state, device, in, 100, 80));
  EXPECT_EQ(state.hovered, std::nullopt);
  EXPECT_EQ(state.pick_key, std::nullopt);
}

TEST_F(PickDeviceTest, TheMappingCompletionStoresTheWindowRowByRow) {
  PickRequest request{device.create_buffer({"palvex-viewport pick readback", 1280,
                                            gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst}),
                      std::make_shared<PickResultSlot>(), {0, 0, 3, 2}};
  // Rows start 256 bytes apart here, while the slot receives them packed. Byte 260 is row 1,
  // column 1 of the 3 × 2 window, so it ends up at index 1 · 3 + 1 = 4.
  std::vector<std::byte> bytes(1280, std::byte{0});
  // Writes a value lowest byte first. The four bytes of 0x01020304 all differ, so reading them in
  // another order would be noticed.
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = std::byte((v >> (8 * i)) & 0xFF);
  };
  put(0, 11);
  put(8, 3145733u);
  put(256 + 4, 0x01020304u);
  put(12, 99);  // beyond the window's width: not read
  device.set_contents(*request.readback, 0, bytes);
  map_pick_readback(request);
  EXPECT_FALSE(request.result->values) << "completions run only in a poll";
  device.poll();
  const std::lock_guard lock(request.result->mutex);
  ASSERT_TRUE(request.result->values);
  EXPECT_EQ(*request.result->values, (std::vector<uint32_t>{11, 0, 3145733u, 0, 0x01020304u, 0}));
  // The values were copied into the slot, so the completion can end the mapping without leaving
  // the slot pointing into mapped memory.
  EXPECT_EQ(request.readback->map_state(), gpu::BufferMapState::Unmapped);
}

TEST_F(PickDeviceTest, AFailedMappingLeavesTheSlotEmpty) {
  PickRequest request{device.create_buffer({"palvex-viewport pick readback", 1280,
                                            gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst}),
                      std::make_shared<PickResultSlot>(), {0, 0, 5, 5}};
  map_pick_readback(request);
  request.readback->unmap();  // gives the mapping up: the completion sees a failure
  EXPECT_FALSE(request.result->values);
  // The completion held a second reference to the slot. With that gone the request is the sole
  // owner, so an abandoned mapping cannot keep the slot alive.
  EXPECT_EQ(request.result.use_count(), 1) << "the completion let go of the slot";
}

TEST_F(PickDeviceTest, AMappingThatNeverCompletesDoesNotOutliveTheGivenUpPick) {
  // Polls still run but leave mappings waiting, as with a device that never answers.
  device.set_complete_maps(false);
  PickState state;
  PickRequestInputs in;
  in.instance_count = 1;
  in.hover_texel = Texel{0, 0};
  // Watches the buffer without owning it. Once the block below drops the request, the pending pick
  // has to be the last owner; a completion holding the buffer strongly would keep it from
  // expiring.
  std::weak_ptr<gpu::Buffer> buffer;
  {
    const auto request = request_pick(state, device, in, 8, 8);
    ASSERT_TRUE(request);
    map_pick_readback(*request);
    buffer = request->readback;
  }
  for (uint32_t frame = 0; frame < PICK_GIVE_UP_FRAMES; ++frame) {
    device.poll();
    // Checked before pick_intake, because the last pass drops the pick and the buffer with it.
    EXPECT_FALSE(buffer.expired()) << "the waiting pick keeps its buffer";
    pick_intake(state, {});
  }
  EXPECT_FALSE(state.pending_pick);
  EXPECT_TRUE(buffer.expired());
}

TEST_F(PickDeviceTest, AHoverPickGoesFromRequestThroughMappingToTheHoverResult) {
  std::vector<SceneInstance> instances(1);
  instances[0].id = 77;
  instances[0].slot = 2;
  PickState state;
  PickRequestInputs in;
  in.instance_count = 1;
  in.hover_texel = Texel{10, 1};
  const auto request = request_pick(state, device, in, 40, 30);
  ASSERT_TRUE(request);
  ASSERT_EQ(request->window, (PickWindow{8, 0, 5, 5}));
  // What the copy of the pick target would leave: triangle 6 of slot 2 one row below the
  // pointer's texel (window row 2, column 2).
  std::vector<std::byte> texel(4);
  const uint32_t id = pick_id(2, 6);
  for (int i = 0; i < 4; ++i) texel[i] = std::byte((id >> (8 * i)) & 0xFF);
  // Byte 2 · 256 + 2 · 4 = 520. The window starts at (8, 0), so this is view texel (10, 2), at
  // distance 1 from the pointer at (10, 1).
  device.set_contents(*request->readback, 2 * 256 + 2 * 4, texel);
  map_pick_readback(*request);
  pick_intake(state, instances);  // not mapped yet: one frame waited
  ASSERT_TRUE(state.pending_pick);
  EXPECT_EQ(state.pending_pick->frames_waited, 1u);
  // The completion runs inside this poll, so the next pick_intake finds the values and ends the
  // wait.
  device.poll();
  pick_intake(state, instances);
  EXPECT_FALSE(state.pending_pick);
  EXPECT_EQ(state.hovered, (PickHit{77, 6}));
}

}  // namespace
}  // namespace palvex::viewport
