// The viewport's GPU objects and the order of a frame's GPU work, on the recording device.
#include "viewport/render_pass.h"

#include "gpu/recording_device.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

namespace palvex::viewport {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Keeps the log lines that begin with the prefix, in log order. rfind with position 0 can match
// only at the start, so a prefix found further along a line does not count.
std::vector<std::string> lines_starting(const std::vector<std::string>& log, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& l : log) {
    if (l.rfind(prefix, 0) == 0) out.push_back(l);
  }
  return out;
}

TEST(RenderObjects, AreCreatedInOrderWithTheirLabels) {
  gpu::RecordingDevice device;
  create_render_objects(device, gpu::TextureFormat::Rgba8Unorm);
  std::vector<std::string> created;
  // Several kinds of creation line go into one list, so their order relative to each other is
  // checked and not just the order within a kind. Shader modules are left out here and checked on
  // their own below.
  for (const auto& l : device.log()) {
    if (l.rfind("create buffer", 0) == 0 || l.rfind("create bind group ", 0) == 0 ||
        l.rfind("create bind group layout", 0) == 0 || l.rfind("create render pipeline", 0) == 0 ||
        l.rfind("create sampler", 0) == 0) {
      created.push_back(l);
    }
  }
  // The sizes follow from what the buffers hold: 208 bytes are 52 floats, 64 are one 4 × 4 matrix,
  // and 4096 are 16 instance records at a stride of 256. The triad's 144 bytes are six vertices of
  // 24 bytes. A layout is created before the bind groups that use it, so moving a creation step
  // can break more than this list.
  EXPECT_THAT(created, ElementsAreArray({
                           "create buffer \"palvex-viewport uniforms\" 208 copy_dst|uniform",
                           "create bind group layout \"palvex-viewport uniform layout\"",
                           "create bind group \"palvex-viewport uniform bind group\"",
                           "create buffer \"palvex-viewport pick uniforms\" 64 copy_dst|uniform",
                           "create bind group \"palvex-viewport pick uniform bind group\"",
                           "create bind group layout \"palvex-viewport model layout\"",
                           "create buffer \"palvex-viewport model uniforms\" 4096 copy_dst|uniform",
                           "create bind group \"palvex-viewport model bind group\"",
                           "create render pipeline \"palvex-viewport background pipeline\"",
                           "create render pipeline \"palvex-viewport scene pipeline\"",
                           "create render pipeline \"palvex-viewport translucent pipeline\"",
                           "create render pipeline \"palvex-viewport pick pipeline\"",
                           "create render pipeline \"palvex-viewport hover pipeline\"",
                           "create render pipeline \"palvex-viewport select pipeline\"",
                           "create buffer \"palvex-viewport axes uniforms\" 64 copy_dst|uniform",
                           "create bind group \"palvex-viewport axes uniform bind group\"",
                           "create render pipeline \"palvex-viewport axes pipeline\"",
                           "create buffer \"palvex-viewport axes triad\" 144 vertex",
                           "create bind group layout \"palvex-viewport blit layout\"",
                           "create render pipeline \"palvex-viewport blit pipeline\"",
                           "create sampler \"palvex-viewport blit sampler\"",
                       }));
  // The translucent pipeline compiles the scene source again under its own label.
  EXPECT_THAT(lines_starting(device.log(), "create shader module"),
              ElementsAreArray({"create shader module \"palvex-viewport background pipeline\"",
                                "create shader module \"palvex-viewport scene pipeline\"",
                                "create shader module \"palvex-viewport translucent pipeline\"",
                                "create shader module \"palvex-viewport pick pipeline\"",
                                "create shader module \"palvex-viewport hover pipeline\"",
                                "create shader module \"palvex-viewport select pipeline\"",
                                "create shader module \"palvex-viewport axes pipeline\"",
                                "create shader module \"palvex-viewport blit shader\""}));
}

// The background and the triad draw over everything without leaving depth behind; translucent
// passes test depth but never write it, so what lies behind them still draws; the blit has none.
TEST(RenderObjects, EveryPipelineHasItsDepthState) {
  gpu::RecordingDevice device;
  const RenderObjects o = create_render_objects(device, gpu::TextureFormat::Rgba8Unorm);
  using gpu::CompareFunction;
  // The write flag and comparison expected of a pipeline with a depth state. A row without a value
  // expects the pipeline to have no depth state at all.
  struct Depth {
    bool write;
    CompareFunction compare;
  };
  struct Case {
    const char* name;
    // A pointer to member, so one loop can read a different field of the same RenderObjects for
    // each row.
    gpu::RenderPipelineRef RenderObjects::*pipeline;
    std::optional<Depth> depth;
  };
  // The washes draw the same vertices as the mesh beneath them, at equal depth, so LessEqual lets
  // them through where Less would reject them. The scene and pick pipelines use Less and write
  // depth, so the nearest surface wins whatever the draw order.
  const Case cases[] = {
      {"background", &RenderObjects::background_pipeline, Depth{false, CompareFunction::Always}},
      {"scene", &RenderObjects::scene_pipeline, Depth{true, CompareFunction::Less}},
      {"translucent", &RenderObjects::translucent_pipeline, Depth{false, CompareFunction::LessEqual}},
      {"pick", &RenderObjects::pick_pipeline, Depth{true, CompareFunction::Less}},
      {"hover", &RenderObjects::hover_pipeline, Depth{false, CompareFunction::LessEqual}},
      {"select", &RenderObjects::select_pipeline, Depth{false, CompareFunction::LessEqual}},
      {"axes", &RenderObjects::axes_pipeline, Depth{false, CompareFunction::Always}},
      {"blit", &RenderObjects::blit_pipeline, std::nullopt},
  };
  // The loop below sees only pipelines that have a row, so a pipeline added without one would go
  // unnoticed. Comparing the number created with the number of rows, eight, catches that.
  size_t created = 0;
  for (const auto& l : device.log()) created += l.rfind("create render pipeline", 0) == 0 ? 1 : 0;
  EXPECT_EQ(created, std::size(cases)) << "a pipeline without a row here";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const gpu::RenderPipelineRef& p = o.*c.pipeline;
    ASSERT_TRUE(p);
    EXPECT_EQ(p->label(), std::string("palvex-viewport ") + c.name + " pipeline");
    const auto& ds = p->descriptor().depth_stencil;
    // Both sides must agree on having a depth state before either is read. Past this check and the
    // skip below, c.depth is known to hold a value.
    ASSERT_EQ(ds.has_value(), c.depth.has_value());
    if (!ds) continue;
    EXPECT_EQ(ds->format, gpu::TextureFormat::Depth32Float);
    EXPECT_EQ(ds->depth_write_enabled, c.depth->write);
    EXPECT_EQ(ds->depth_compare, c.depth->compare);
  }
}

TEST(RenderObjects, StrideAndCapacityFollowTheDevice) {
  struct Case {
    uint32_t alignment, stride;
  };
  // A record is 80 bytes, rounded up to a multiple of the device's alignment: 64 gives 128, while
  // 16 divides 80 already. An alignment of 0 counts as none, where rounding by it would divide by
  // zero.
  for (const Case c : {Case{256, 256}, Case{64, 128}, Case{16, 80}, Case{0, 80}}) {
    EXPECT_EQ(instance_stride(c.alignment), c.stride) << c.alignment;
  }
  // Capacity doubles until the count fits: 33 records from a capacity of 16 go through 32 to 64.
  // An exact fit does not grow.
  EXPECT_EQ(grown_capacity(16, 16), 16u);
  EXPECT_EQ(grown_capacity(16, 17), 32u);
  EXPECT_EQ(grown_capacity(16, 33), 64u);
  EXPECT_EQ(grown_capacity(64, 20), 64u);  // never shrinks

  gpu::Limits limits;
  // This alignment gives a stride of 128, unlike the 256 of the default device, so a fixed stride
  // in the creation code would fail the size checks below.
  limits.min_uniform_buffer_offset_alignment = 64;
  gpu::RecordingDevice device(limits);
  auto o = create_render_objects(device, gpu::TextureFormat::Rgba8Unorm);
  EXPECT_EQ(o.instance_stride, 128u);
  EXPECT_EQ(o.model_uniforms->size(), 16u * 128u);
  // A bind group refers to the buffer it was made with, so a larger buffer needs a new group.
  // Holding the old group keeps it alive, so the comparison below cannot be misled by a new object
  // at the same address.
  auto old_group = o.model_bind_group;
  replace_model_uniforms(device, o, 32);
  EXPECT_EQ(o.model_uniforms->size(), 32u * 128u);
  EXPECT_NE(o.model_bind_group, old_group);
  EXPECT_EQ(o.model_bind_group->label(), "palvex-viewport model bind group");
}

TEST(RenderTargets, TriadCorner) {
  // The side is 90 at most, and for a height of 60 it is half of that, 30. The top is height −
  // side − 10: 400 − 90 − 10 = 300 and 60 − 30 − 10 = 20. For 1 × 1 the side is kept at 1 and the
  // top at 0, where the formula would give −10.
  EXPECT_EQ(triad_rect(600, 400), (PixelRect{10, 300, 90, 90}));
  EXPECT_EQ(triad_rect(100, 60), (PixelRect{10, 20, 30, 30}));
  EXPECT_EQ(triad_rect(1, 1), (PixelRect{10, 0, 1, 1}));
}

TEST(Uniforms, BackgroundPacking) {
  FrameCamera c;
  // The diagonal has distinct factors, so the inverse is easy to tell from the matrix: 2 turns
  // into 0.5 at float 16, and 4 into 0.25 at float 16 + 5 = 21.
  c.view_proj.m = {2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  c.eye = {1, 2, 3};
  c.up = {0, 0, 1};
  c.right = {1, 0, 0};
  c.forward = {0, 1, 0};
  c.orthographic = true;
  c.aspect = 1.5f;
  c.dark_mode = true;
  auto bytes = background_uniform_bytes(c);
  // The uniform's 208 bytes read as 52 floats: the matrix from 0, its inverse from 16, and groups
  // of four from 32 on.
  float f[52];
  std::memcpy(f, bytes.data(), sizeof f);
  EXPECT_EQ(f[0], 2.0f);
  EXPECT_EQ(f[16], 0.5f);   // inverse
  EXPECT_EQ(f[21], 0.25f);
  // Three-component vectors take four floats each. The eye position is followed by 1 and the up
  // direction by 0.
  EXPECT_THAT(std::vector<float>(f + 32, f + 36), ElementsAre(1, 2, 3, 1));
  EXPECT_THAT(std::vector<float>(f + 36, f + 40), ElementsAre(0, 0, 1, 0));
  // The flags are stored as floats: 1 for orthographic, then the aspect ratio, 1 for dark mode,
  // and a zero that fills the group.
  EXPECT_THAT(std::vector<float>(f + 48, f + 52), ElementsAre(1, 1.5f, 1, 0));
  // A singular matrix has the identity as its stand-in inverse.
  c.view_proj = Mat4f{};
  bytes = background_uniform_bytes(c);
  std::memcpy(f, bytes.data(), sizeof f);
  EXPECT_THAT(std::vector<float>(f + 16, f + 32), ElementsAre(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1));
}

TEST(Uniforms, InstanceRecordsAtTheStride) {
  InstanceRecord a;
  a.model = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
  a.color = {0.1f, 0.2f, 0.3f, 0.4f};
  // Both records are equal, so the second must turn up whole at byte 128. It has 16 floats of
  // matrix and 4 of colour: f[12] is the x translation and f[19] the colour's last component.
  auto bytes = instance_record_bytes({a, a}, 128);
  ASSERT_EQ(bytes.size(), 256u);
  float f[20];
  std::memcpy(f, bytes.data() + 128, sizeof f);
  EXPECT_EQ(f[12], 5.0f);
  EXPECT_EQ(f[19], 0.4f);
  // The 48 bytes between the end of the first record and the start of the second are padding and
  // must be zero.
  EXPECT_TRUE(std::all_of(bytes.begin() + 80, bytes.begin() + 128, [](std::byte b) { return b == std::byte{0}; }));
}

// Sets up a recording device with render objects and 64 × 32 targets, then builds draw items and
// runs paint callbacks on them. The device is declared first, so it is constructed before the
// objects made on it and destroyed after them.
struct Frame {
  gpu::RecordingDevice device;
  RenderObjects objects;
  RenderTargets targets;
  std::vector<gpu::BufferRef> keep;
  Frame() {
    objects = create_render_objects(device, gpu::TextureFormat::Rgba8Unorm);
    targets = create_render_targets(device, objects, 64, 32);
    device.clear_log();
  }
  // Makes a one-triangle item whose buffer labels start with its name, so the log shows which mesh
  // was bound. The contents are zero, and the sizes fit three 24-byte vertices, three 4-byte
  // indices and three 16-byte pick vertices. The index chooses the item's record in the model
  // uniforms: at a stride of 256, index 2 gives offset 512.
  DrawItem item(const std::string& name, uint32_t index, bool collision) {
    std::vector<std::byte> v(24 * 3), i(12), p(48);
    DrawItem d;
    d.vertices = device.create_buffer_init(name + " vertices", gpu::BufferUsage::Vertex, v);
    d.indices = device.create_buffer_init(name + " indices", gpu::BufferUsage::Index, i);
    d.pick_vertices = device.create_buffer_init(name + " pick", gpu::BufferUsage::Vertex, p);
    d.dynamic_offset = index * objects.instance_stride;
    d.index_count = 3;
    d.triangle_count = 1;
    d.collision = collision;
    return d;
  }
  // Runs one frame and returns its log alone, without the lines of buffers created beforehand.
  // Passes recorded in the frame's encoder are logged when it is submitted, so the queue writes
  // made in prepare, and a pick pass that prepare submits itself, come before them.
  std::vector<std::string> run(ViewportPaintCallback& cb) {
    device.clear_log();
    auto enc = device.create_command_encoder("frame");
    cb.prepare(device, device.queue(), enc);
    device.queue().submit({enc.finish()});
    return device.log();
  }
};

TEST(PaintCallback, AnEmptySceneDrawsTheBackgroundAndTheTriadOnly) {
  Frame f;
  ViewportPaintCallback cb(f.objects, f.targets);
  // For 64 × 32 the triad's side is 16 and its top is 32 − 16 − 10 = 6, which gives the viewport
  // line expected below.
  cb.triad = triad_rect(64, 32);
  // The whole log is compared, so this also shows what an empty scene leaves out: no write to the
  // model uniforms, no mesh pipeline and no pick pass. The uniform writes stand before the
  // submission, so the pass reads this frame's values.
  EXPECT_THAT(f.run(cb), ElementsAreArray({
                             "write \"palvex-viewport uniforms\" 0 208",
                             "write \"palvex-viewport axes uniforms\" 0 64",
                             "submit \"frame\"",
                             "begin pass \"palvex-viewport scene pass\"",
                             "set pipeline \"palvex-viewport background pipeline\"",
                             "set bind group 0 \"palvex-viewport uniform bind group\"",
                             "draw 3",
                             "set viewport 10 6 16 16 0 1",
                             "set pipeline \"palvex-viewport axes pipeline\"",
                             "set bind group 0 \"palvex-viewport axes uniform bind group\"",
                             "set vertex buffer 0 \"palvex-viewport axes triad\"",
                             "draw 6",
                             "end pass",
                         }));
  // The scene pass is the first command in the last buffer submitted. dark_mode is left at its
  // default, which has to give the light clear colour.
  const auto& pass = std::get<gpu::cmd::RenderPass>(f.device.submitted().back().commands()[0]);
  EXPECT_EQ(pass.desc.color_attachments[0].clear_value, LIGHT_CLEAR);
}

TEST(PaintCallback, CollisionMeshesComeAfterOpaqueOnesThenTheWashesAndArePickedNever) {
  Frame f;
  ViewportPaintCallback cb(f.objects, f.targets);
  // The list has the collision mesh c between a and b, so drawing in list order would fail the
  // checks below. The offsets in list order are 0, 256 and 512.
  cb.items = {f.item("a", 0, false), f.item("c", 1, true), f.item("b", 2, false)};
  cb.instance_records.assign(3 * f.objects.instance_stride, std::byte{0});
  // Indices into items, so 2 means b. It is both hovered and selected, and gets one extra draw for
  // each wash.
  cb.hover_item = 2;
  cb.selection_item = 2;
  cb.dark_mode = true;
  auto readback = f.device.create_buffer(
      {"palvex-viewport pick readback", 1280, gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
  cb.pick = PickRequest{readback, std::make_shared<PickResultSlot>(), PickWindow{3, 4, 5, 5}};
  auto log = f.run(cb);
  EXPECT_THAT(lines_starting(log, "set pipeline"),
              ElementsAreArray({
                  // the pick pass is submitted at once, before the frame's encoder
                  "set pipeline \"palvex-viewport pick pipeline\"",
                  "set pipeline \"palvex-viewport background pipeline\"",
                  "set pipeline \"palvex-viewport scene pipeline\"",
                  "set pipeline \"palvex-viewport translucent pipeline\"",
                  "set pipeline \"palvex-viewport hover pipeline\"",
                  "set pipeline \"palvex-viewport select pipeline\"",
                  "set pipeline \"palvex-viewport axes pipeline\"",
              }));
  // The first two draws are the pick pass, which leaves out c. The scene pass then draws a and b
  // as opaque meshes, c as a translucent one, b again for the hover wash and once more for the
  // selection wash, and last the triad.
  EXPECT_THAT(lines_starting(log, "set vertex buffer"),
              ElementsAreArray({"set vertex buffer 0 \"a pick\"", "set vertex buffer 0 \"b pick\"",
                                "set vertex buffer 0 \"a vertices\"", "set vertex buffer 0 \"b vertices\"",
                                "set vertex buffer 0 \"c vertices\"", "set vertex buffer 0 \"b vertices\"",
                                "set vertex buffer 0 \"b vertices\"",
                                "set vertex buffer 0 \"palvex-viewport axes triad\""}));
  // One bind group serves all instances, and the dynamic offset selects the record. The offsets
  // follow the draws above: 0 and 512 for picking, 0 and 512 for the opaque meshes, 256 for c, and
  // 512 for each of the two washes on b.
  EXPECT_THAT(lines_starting(log, "set bind group 1"),
              ElementsAreArray({"set bind group 1 \"palvex-viewport model bind group\" [0]",
                                "set bind group 1 \"palvex-viewport model bind group\" [512]",
                                "set bind group 1 \"palvex-viewport model bind group\" [0]",
                                "set bind group 1 \"palvex-viewport model bind group\" [512]",
                                "set bind group 1 \"palvex-viewport model bind group\" [256]",
                                "set bind group 1 \"palvex-viewport model bind group\" [512]",
                                "set bind group 1 \"palvex-viewport model bind group\" [512]"}));
  // The window lies at (3, 4) in the view, yet the copy and the scissor start at (0, 0), because
  // the pick pass draws the window's texels into the corner of a small target of its own.
  EXPECT_THAT(lines_starting(log, "copy"),
              ElementsAre("copy \"palvex-viewport pick ids\" (0, 0) 5x5 to \"palvex-viewport pick readback\" rows of 256"));
  EXPECT_THAT(lines_starting(log, "set scissor"), ElementsAre("set scissor 0 0 5 5"));
  EXPECT_THAT(lines_starting(log, "map"), ElementsAre("map \"palvex-viewport pick readback\""));
  // A buffer has to be mapped after the commands that fill it are submitted. The pick therefore
  // has its own encoder, submitted inside prepare; with the copy in the frame's encoder, prepare
  // could not map the buffer before the caller had submitted that.
  EXPECT_THAT(lines_starting(log, "submit"), ElementsAre("submit \"palvex-viewport pick encoder\"", "submit \"frame\""));
  const auto& pass = std::get<gpu::cmd::RenderPass>(f.device.submitted().back().commands()[0]);
  EXPECT_EQ(pass.desc.color_attachments[0].clear_value, DARK_CLEAR);
}

// The scene pass is drawn into the targets only when what it draws differs from the pass drawn
// there last: a frame like the one before only blits, and a change of any input draws it again.
TEST(PaintCallback, ASceneLikeTheLastDrawnIsNotDrawnAgainAndEveryChangeDrawsIt) {
  struct Case {
    const char* name;
    std::function<void(Frame&)> before;  // on the objects and targets the callback takes
    // Changes the callback's inputs after they are filled in. It runs on a new callback each time
    // and must give the same inputs each time, or the last check of the loop would see another
    // change.
    std::function<void(Frame&, ViewportPaintCallback&, const DrawItem& spare)> edit;
    bool redraws;
  };
  const auto none = [](Frame&) {};
  const auto same = [](Frame&, ViewportPaintCallback&, const DrawItem&) {};
  const Case cases[] = {
      {"nothing", none, same, false},
      {"a new pick only", none,
       [](Frame& f, ViewportPaintCallback& cb, const DrawItem&) {
         // Whether an item lies in the pick window matters only to the pick pass, which draws into
         // its own target. The scene image stays valid, so neither this flag nor a new request may
         // cause a redraw.
         cb.items[0].in_pick_window = false;
         auto readback = f.device.create_buffer(
             {"palvex-viewport pick readback", 1280, gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
         cb.pick = PickRequest{readback, std::make_shared<PickResultSlot>(), PickWindow{1, 1, 3, 3}};
       },
       false},
      {"the camera", none, [](Frame&, ViewportPaintCallback& cb, const DrawItem&) { cb.background[0] ^= std::byte{1}; }, true},
      {"the triad's camera", none, [](Frame&, ViewportPaintCallback& cb, const DrawItem&) { cb.axes_view_proj.m[5] += 1; }, true},
      {"an instance's place or colour", none,
       [](Frame&, ViewportPaintCallback& cb, const DrawItem&) { cb.instance_records[70] = std::byte{9}; }, true},
      {"another instance", none,
       [](Frame&, ViewportPaintCallback& cb, const DrawItem& spare) { cb.items.push_back(spare); }, true},
      {"an instance's new mesh", none,
       [](Frame&, ViewportPaintCallback& cb, const DrawItem& spare) {
         // The old offset is put back after the swap, so the row tests the changed mesh buffers
         // and not a changed place in the model uniforms.
         const uint32_t offset = cb.items[1].dynamic_offset;
         cb.items[1] = spare;
         cb.items[1].dynamic_offset = offset;
       }, true},
      {"a mesh shown as collision", none, [](Frame&, ViewportPaintCallback& cb, const DrawItem&) { cb.items[0].collision = true; }, true},
      {"the hover wash", none, [](Frame&, ViewportPaintCallback& cb, const DrawItem&) { cb.hover_item = 1; }, true},
      {"the selection wash", none, [](Frame&, ViewportPaintCallback& cb, const DrawItem&) { cb.selection_item = 0; }, true},
      {"the dark style", none, [](Frame&, ViewportPaintCallback& cb, const DrawItem&) { cb.dark_mode = true; }, true},
      {"the triad's corner", none, [](Frame&, ViewportPaintCallback& cb, const DrawItem&) { cb.triad.width = 20; }, true},
      {"the target size",
       [](Frame& f) { f.targets = create_render_targets(f.device, f.objects, 80, 40); }, same, true},
      {"the model uniforms grown",
       [](Frame& f) { replace_model_uniforms(f.device, f.objects, 64); }, same, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets a new device, objects and targets, so no image is left over from the row
    // before.
    Frame f;
    // The items are made once and copied into each callback. If they were made again for each
    // frame, their buffers would be new objects and would count as a new mesh.
    const std::vector<DrawItem> items = {f.item("a", 0, false), f.item("b", 1, false)};
    const DrawItem spare = f.item("c", 2, false);
    // Each frame makes a new callback, so the record of what was drawn last has to live outside
    // it. The callbacks share this pointer, and its optional starts empty, which makes the first
    // frame draw.
    auto last = std::make_shared<std::optional<ScenePassKey>>();
    // Paints one frame with the edit applied and returns the number of scene passes it logged. The
    // callback is filled the same way each time from the current objects and targets, so a
    // difference between frames comes from the edit or from the row's before step.
    auto scene_passes = [&](const std::function<void(Frame&, ViewportPaintCallback&, const DrawItem&)>& edit) {
      ViewportPaintCallback cb(f.objects, f.targets);
      cb.items = items;
      cb.instance_records.assign(2 * f.objects.instance_stride, std::byte{0});
      cb.triad = triad_rect(f.targets.width, f.targets.height);
      cb.last_scene = last;
      edit(f, cb, spare);
      const auto log = f.run(cb);
      // Whole lines are compared, so the begin line of a pick pass is not counted as a scene pass.
      const auto passes = std::count(log.begin(), log.end(), "begin pass \"palvex-viewport scene pass\"");
      // The window leaves the view's pixels as they are only when the target kept its image.
      EXPECT_EQ(cb.paints_as_before(), passes == 0);
      return passes;
    };
    ASSERT_EQ(scene_passes(same), 1);
    ASSERT_EQ(scene_passes(same), 0) << "the same scene again";
    // Runs once, between frames, so the changed objects or targets are new to the next frame and
    // familiar to the one after it.
    c.before(f);
    EXPECT_EQ(scene_passes(c.edit), c.redraws ? 1 : 0);
    // Repeating the edit matches the frame just painted. A redraw therefore has to store its new
    // key; if the first key stayed, each later frame would differ from it and draw again.
    EXPECT_EQ(scene_passes(c.edit), 0) << "and then once more";
  }
}

}  // namespace
}  // namespace palvex::viewport
