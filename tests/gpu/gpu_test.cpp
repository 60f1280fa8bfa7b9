// The GPU layer's own validation and mapping rules, on the recording device.
#include "gpu/recording_device.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

namespace palvex::gpu {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Copies each word in the machine's own byte order into four consecutive bytes, so bytes_of({9,
// 10}) gives 8 bytes with the 10 starting at byte 4.
std::vector<std::byte> bytes_of(std::initializer_list<uint32_t> words) {
  std::vector<std::byte> out(words.size() * 4);
  size_t i = 0;
  for (uint32_t w : words) std::memcpy(out.data() + 4 * i++, &w, 4);
  return out;
}

RenderPassColorAttachment attach(TextureViewRef view) {
  RenderPassColorAttachment a;
  a.view = std::move(view);
  return a;
}

// Collects validation messages so a test can count and compare them. The handler captures `this`,
// so a fixture has to stay where it was constructed; moving one would leave the handler pushing
// into the old object.
struct Fixture {
  RecordingDevice device;
  std::vector<std::string> errors;
  explicit Fixture(Limits limits = Limits{}) : device(limits) {
    device.set_error_handler([this](const std::string& e) { errors.push_back(e); });
  }
};

// One uniform buffer of 1024 bytes with an 80-byte dynamic binding, the way the viewport binds
// its instance records.
struct DynamicBinding {
  BufferRef buffer;
  BindGroupLayoutRef layout;
  BindGroupRef group;
  explicit DynamicBinding(Device& d) {
    buffer = d.create_buffer({"records", 1024, BufferUsage::Uniform | BufferUsage::CopyDst});
    BindGroupLayoutEntry e;
    e.binding = 0;
    e.visibility = ShaderStage::Vertex | ShaderStage::Fragment;
    e.has_dynamic_offset = true;
    e.min_binding_size = 80;
    layout = d.create_bind_group_layout({"model layout", {e}});
    BindGroupEntry be;
    be.binding = 0;
    be.buffer = buffer;
    // The entry covers an 80-byte window rather than the whole buffer, which leaves room for a
    // dynamic offset to slide it: offset 256 selects bytes 256 to 335.
    be.size = 80;
    group = d.create_bind_group({"model group", layout, {be}});
  }
};

TEST(GpuValidation, EmptyBuffersAreRefused) {
  Fixture f;
  EXPECT_EQ(f.device.create_buffer({"empty", 0, BufferUsage::Vertex}), nullptr);
  // Both creation paths refuse an empty buffer the same way, with a null reference plus one
  // message that carries the label.
  EXPECT_EQ(f.device.create_buffer_init("empty init", BufferUsage::Index, {}), nullptr);
  EXPECT_THAT(f.errors, ElementsAre("buffer \"empty\" has size 0", "buffer \"empty init\" has size 0"));
}

TEST(GpuValidation, InitialContentsArePaddedToFourBytes) {
  Fixture f;
  std::vector<std::byte> three(3, std::byte{7});
  auto b = f.device.create_buffer_init("odd", BufferUsage::Vertex, three);
  ASSERT_NE(b, nullptr);
  // Three bytes of 7 are rounded up to a size of 4, and the added fourth byte reads as zero.
  EXPECT_EQ(b->size(), 4u);
  auto c = f.device.contents(*b);
  EXPECT_EQ(c[2], std::byte{7});
  EXPECT_EQ(c[3], std::byte{0});
}

TEST(GpuValidation, BindingRangesAreChecked) {
  struct Case {
    uint64_t offset, size, min_binding;
    const char* error;  // nullptr: accepted
  };
  // Each refused case breaks one rule alone. In the last, 768 is a multiple of 256 and the minimum
  // is 0, so the range is what fails: 768 + 512 = 1280. In the second, a size of 0 passes a
  // minimum of 80, so it is not taken as a literal length, which would be refused as 64 is.
  const Case cases[] = {
      {0, 80, 80, nullptr},
      {256, 0, 80, nullptr},
      {100, 80, 80, "offset 100 is not a multiple of 256"},
      {0, 64, 80, "binding size 64 is below the layout's minimum 80"},
      {768, 512, 0, "range 768+512 exceeds the 1024 bytes of buffer \"b\""},
  };
  for (const auto& c : cases) {
    // A new fixture for each case starts with an empty error list, so the count of one below
    // belongs to this case.
    Fixture f;
    auto buffer = f.device.create_buffer({"b", 1024, BufferUsage::Uniform});
    BindGroupLayoutEntry e;
    e.binding = 0;
    e.min_binding_size = c.min_binding;
    auto layout = f.device.create_bind_group_layout({"l", {e}});
    BindGroupEntry be;
    be.buffer = buffer;
    be.offset = c.offset;
    be.size = c.size;
    auto group = f.device.create_bind_group({"g", layout, {be}});
    if (c.error) {
      EXPECT_EQ(group, nullptr) << c.error;
      ASSERT_EQ(f.errors.size(), 1u) << c.error;
      EXPECT_THAT(f.errors[0], HasSubstr(c.error));
    } else {
      EXPECT_NE(group, nullptr);
      // The streamed message is evaluated only when the expectation fails, so `errors[0]` is not
      // read while the list is empty.
      EXPECT_TRUE(f.errors.empty()) << f.errors[0];
    }
  }
}

// A pass over a 4x4 target with a pipeline that uses one dynamic binding.
struct PassSetup {
  TextureViewRef color;
  RenderPipelineRef pipeline;
  DynamicBinding binding;
  // `binding` is built in the initializer list because the body needs its layout for the pipeline
  // layout.
  explicit PassSetup(Device& d) : binding(d) {
    color = d.create_texture({"color", {4, 4, 1}, TextureFormat::Rgba8Unorm, TextureUsage::RenderAttachment})
                ->create_view();
    auto layout = d.create_pipeline_layout({"pl", {binding.layout}});
    auto module = d.create_shader_module("m", "");
    RenderPipelineDescriptor pd;
    pd.label = "p";
    pd.layout = layout;
    pd.vertex_module = module;
    pd.fragment_module = module;
    // The default target state stands for rgba8unorm, as the format mismatch test below shows, and
    // so matches the `color` texture.
    pd.targets = {ColorTargetState{}};
    pipeline = d.create_render_pipeline(pd);
  }
  RenderPassDescriptor pass() const { return {"pass", {attach(color)}, std::nullopt}; }
};

TEST(GpuValidation, DynamicOffsetsFollowTheAlignmentLimit) {
  struct Case {
    uint32_t alignment;
    uint32_t offset;
    const char* error;
  };
  // The same offset of 128 is refused under an alignment of 256 and accepted under 64, so the rule
  // must read the device's limit and not a constant. Offset 1024 is aligned, but its window would
  // end at 1024 + 80 = 1104.
  const Case cases[] = {
      {256, 256, nullptr},
      {256, 128, "dynamic offset 128 of bind group \"model group\" is not a multiple of 256"},
      {64, 128, nullptr},
      {256, 1024, "dynamic offset 1024 of bind group \"model group\" reads past the 1024 bytes"},
  };
  for (const auto& c : cases) {
    Limits limits;
    limits.min_uniform_buffer_offset_alignment = c.alignment;
    // Limits are handed over at construction, so they have to be changed before the fixture
    // exists.
    Fixture f(limits);
    PassSetup s(f.device);
    auto enc = f.device.create_command_encoder("enc");
    auto pass = enc.begin_render_pass(s.pass());
    pass.set_pipeline(s.pipeline);
    pass.set_bind_group(0, s.binding.group, {c.offset});
    pass.draw(3);
    pass.end();
    auto cb = enc.finish();
    if (c.error) {
      ASSERT_EQ(f.errors.size(), 1u) << c.error;
      EXPECT_THAT(f.errors[0], HasSubstr(c.error));
      // An error during recording does not stop the later calls; it shows up as an invalid command
      // buffer from `finish`.
      EXPECT_FALSE(cb.valid());
    } else {
      EXPECT_TRUE(f.errors.empty()) << f.errors[0];
      EXPECT_TRUE(cb.valid());
    }
  }
}

TEST(GpuValidation, DrawsNeedEveryBindGroupAndTheOffsetCount) {
  Fixture f;
  PassSetup s(f.device);
  auto enc = f.device.create_command_encoder("enc");
  auto pass = enc.begin_render_pass(s.pass());
  pass.set_pipeline(s.pipeline);
  // The group's layout has one dynamic binding, so an empty offset list is refused here. The draw
  // that follows adds no second message.
  pass.set_bind_group(0, s.binding.group, {});
  pass.draw(3);
  pass.end();
  auto cb = enc.finish();
  // Submitting the invalid buffer must stay quiet too: the error count checked below is still one.
  f.device.queue().submit({cb});
  EXPECT_FALSE(cb.valid());
  // Only the first misuse of an encoder is reported.
  ASSERT_EQ(f.errors.size(), 1u);
  EXPECT_THAT(f.errors[0], HasSubstr("takes 1 dynamic offsets, given 0"));
  // A separate device keeps the missing group's message apart from the first one. It is reported
  // by the end of the pass, without finishing the encoder.
  Fixture g;
  PassSetup t(g.device);
  auto enc2 = g.device.create_command_encoder("enc");
  auto pass2 = enc2.begin_render_pass(t.pass());
  pass2.set_pipeline(t.pipeline);
  pass2.draw(3);
  pass2.end();
  ASSERT_EQ(g.errors.size(), 1u);
  EXPECT_THAT(g.errors[0], HasSubstr("bind group 0 is not set"));
  // An invalid command buffer never reaches the back end.
  EXPECT_TRUE(f.device.submitted().empty());
}

TEST(GpuValidation, CopiesNeedRowsOf256Bytes) {
  Fixture f;
  auto tex = f.device.create_texture(
      {"ids", {8, 8, 1}, TextureFormat::R32Uint, TextureUsage::RenderAttachment | TextureUsage::CopySrc});
  // 1280 bytes hold exactly five rows of 256.
  auto buf = f.device.create_buffer({"readback", 1280, BufferUsage::MapRead | BufferUsage::CopyDst});
  struct Case {
    uint32_t bytes_per_row, x, y, w, h;
    const char* error;
  };
  // The last row needs just its texels, not a full 256 bytes. Six rows of five 4-byte texels take
  // 5 * 256 + 20 = 1300 bytes, over the 1280 available, while five rows take 1044. The accepted
  // copy starts at 3 and ends exactly on the texture's edge at 8; starting at 6 would reach 11.
  const Case cases[] = {
      {256, 3, 3, 5, 5, nullptr},
      {32, 0, 0, 5, 5, "bytes per row 32 is not a multiple of 256"},
      {256, 6, 0, 5, 5, "leaves texture \"ids\" of 8x8"},
      {256, 0, 0, 5, 6, "copy needs 1300 bytes"},
  };
  for (const auto& c : cases) {
    f.errors.clear();
    auto enc = f.device.create_command_encoder("copy");
    enc.copy_texture_to_buffer({tex, 0, {c.x, c.y, 0}}, {buf, 0, c.bytes_per_row, c.h}, {c.w, c.h, 1});
    auto cb = enc.finish();
    if (c.error) {
      ASSERT_EQ(f.errors.size(), 1u) << c.error;
      EXPECT_THAT(f.errors[0], HasSubstr(c.error));
    } else {
      EXPECT_TRUE(f.errors.empty()) << f.errors[0];
      EXPECT_TRUE(cb.valid());
    }
  }
}

TEST(GpuMapping, CompletesOnlyAtALaterPoll) {
  Fixture f;
  auto buf = f.device.create_buffer({"readback", 16, BufferUsage::MapRead | BufferUsage::CopyDst});
  auto seed = bytes_of({1, 2, 3, 4});
  f.device.set_contents(*buf, 0, seed);
  std::vector<MapAsyncStatus> calls;
  // The callback holds `calls` by reference, so the vector must outlive the pending mapping.
  // Nothing may be called from inside `map_async`, even though the contents are ready.
  buf->map_async(0, 16, [&](MapAsyncStatus s) { calls.push_back(s); });
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(buf->map_state(), BufferMapState::Pending);
  EXPECT_TRUE(buf->get_mapped_range(0, 16).empty());
  f.device.poll();
  ASSERT_THAT(calls, ElementsAre(MapAsyncStatus::Success));
  // Offsets count from the start of the buffer, so 4 skips the first word and the range begins
  // with the value 2.
  auto range = buf->get_mapped_range(4, 8);
  ASSERT_EQ(range.size(), 8u);
  uint32_t second = 0;
  std::memcpy(&second, range.data(), 4);
  EXPECT_EQ(second, 2u);
  // Writing or mapping again while mapped is a misuse.
  f.device.queue().write_buffer(buf, 0, seed);
  buf->map_async(0, 16, {});
  EXPECT_EQ(f.errors.size(), 2u);
  buf->unmap();
  EXPECT_EQ(buf->map_state(), BufferMapState::Unmapped);
  EXPECT_TRUE(buf->get_mapped_range(0, 16).empty());
}

TEST(GpuMapping, AMappingThatNeverCompletesStaysPendingAndUnmapAborts) {
  Fixture f;
  f.device.set_complete_maps(false);
  auto buf = f.device.create_buffer({"readback", 16, BufferUsage::MapRead | BufferUsage::CopyDst});
  std::vector<MapAsyncStatus> calls;
  buf->map_async(0, 16, [&](MapAsyncStatus s) { calls.push_back(s); });
  // Repeated polling must not complete the mapping by itself once completion is switched off.
  for (int i = 0; i < 5; ++i) f.device.poll();
  EXPECT_TRUE(calls.empty());
  // Unmapping runs the pending callback with Error before it returns, so a waiting caller still
  // gets its one answer.
  buf->unmap();
  EXPECT_THAT(calls, ElementsAre(MapAsyncStatus::Error));
}

TEST(GpuQueue, WritesLandInTheBufferAndAreLogged) {
  Fixture f;
  auto buf = f.device.create_buffer({"uniforms", 16, BufferUsage::Uniform | BufferUsage::CopyDst});
  f.device.queue().write_buffer(buf, 8, bytes_of({9, 10}));
  // Bytes 2 to 5 lie inside the buffer, so alignment alone causes the refusal. A refused write
  // leaves no entry in the log.
  f.device.queue().write_buffer(buf, 2, bytes_of({1}));  // misaligned
  auto c = f.device.contents(*buf);
  uint32_t v = 0;
  std::memcpy(&v, c.data() + 12, 4);
  EXPECT_EQ(v, 10u);
  EXPECT_THAT(f.device.log(), ElementsAre("create buffer \"uniforms\" 16 copy_dst|uniform", "write \"uniforms\" 8 8"));
  ASSERT_EQ(f.errors.size(), 1u);
  EXPECT_THAT(f.errors[0], HasSubstr("misaligned or out of range"));
}

TEST(GpuPass, RecordsCommandsInOrder) {
  Fixture f;
  PassSetup s(f.device);
  // Drops the creation entries that PassSetup caused, which would otherwise come first in the log.
  f.device.clear_log();
  auto enc = f.device.create_command_encoder("enc");
  auto pass = enc.begin_render_pass(s.pass());
  pass.set_pipeline(s.pipeline);
  pass.set_bind_group(0, s.binding.group, {256});
  pass.set_viewport(1, 2, 2, 2, 0, 1);
  pass.draw(6);
  pass.end();
  // Pass commands reach the log on submission, not while they are recorded, which is why the
  // submit entry precedes them.
  f.device.queue().submit({enc.finish()});
  EXPECT_TRUE(f.errors.empty());
  EXPECT_THAT(f.device.log(), ElementsAre("submit \"enc\"", "begin pass \"pass\"", "set pipeline \"p\"",
                                          "set bind group 0 \"model group\" [256]", "set viewport 1 2 2 2 0 1",
                                          "draw 6", "end pass"));
}

TEST(GpuPass, ViewportsAndFormatsAreChecked) {
  Fixture f;
  PassSetup s(f.device);
  auto ids = f.device.create_texture({"ids", {4, 4, 1}, TextureFormat::R32Uint, TextureUsage::RenderAttachment});
  auto enc = f.device.create_command_encoder("enc");
  auto pass = enc.begin_render_pass({"pick", {attach(ids->create_view())}, std::nullopt});
  // The mismatch is reported without any draw.
  pass.set_pipeline(s.pipeline);  // an rgba8unorm pipeline on an r32uint target
  pass.end();
  ASSERT_EQ(f.errors.size(), 1u);
  EXPECT_THAT(f.errors[0], HasSubstr("writes rgba8unorm into a r32uint attachment"));
  auto enc2 = f.device.create_command_encoder("enc2");
  auto pass2 = enc2.begin_render_pass(s.pass());
  // The width is at fault: 2 + 3 = 5 passes the edge at 4, while 2 + 1 = 3 fits the height.
  pass2.set_viewport(2, 2, 3, 1, 0, 1);  // leaves the 4x4 target
  pass2.end();
  // The new encoder may report its own first misuse, hence a second message.
  ASSERT_EQ(f.errors.size(), 2u);
  EXPECT_THAT(f.errors[1], HasSubstr("viewport leaves the 4x4 attachment"));
}

// An 80-byte record is placed at the next multiple of the alignment, so under 256 the records
// start at 0, 256, 512 and so on. An alignment of 0 returns the value unchanged.
TEST(GpuFlags, StrideOfInstanceRecords) {
  EXPECT_EQ(align_up(80, 256), 256u);
  EXPECT_EQ(align_up(80, 64), 128u);
  EXPECT_EQ(align_up(80, 16), 80u);
  EXPECT_EQ(align_up(80, 0), 80u);
}

}  // namespace
}  // namespace palvex::gpu
