/*
 * Runs GlDevice on a live OpenGL context and checks that it keeps WebGPU's conventions for rows,
 * depth range, winding, clears and buffer contents. A typical test makes a target, records passes
 * and copies into a command encoder, submits them, and compares the texels read back with
 * constants. Some tests ask GL directly, for limits, leftover state, storage or program names, and
 * so need the fixture's context to be current. Tests that provoke a device error read its text
 * from errors_ and clear it afterwards.
 */
#include "gpu/gl_device.h"

#include "gl_test_support.h"
#include "gpu/egl_context.h"
#include "gpu/gl_internal.h"
#include "viewport/shaders.h"

// Has to come before glcorearb.h, which declares the GL functions only when this is defined. The
// tests call several of them directly.
#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <GL/glcorearb.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <optional>

namespace palvex::gpu {
namespace {

using namespace test;


// Colours for clears are fractions from 0 to 1, whereas the Rgba constants below are the bytes
// read back from a texture.
constexpr Color BLACK{0, 0, 0, 1};
constexpr Rgba RGBA_BLACK{0, 0, 0, 255};
constexpr Rgba RGBA_RED{255, 0, 0, 255};
constexpr Rgba RGBA_GREEN{0, 255, 0, 255};
constexpr Rgba RGBA_BLUE{0, 0, 255, 255};
// The first four numbers are the colour, and the last four shift the quad in clip space. The shift
// is zero here; DynamicOffsetsSelectTheRecord uses {1, 0, 0, 0} to move a quad right by half the
// target.
constexpr FlatRecord RED_RECORD{{1, 0, 0, 1}, {0, 0, 0, 0}};
constexpr FlatRecord GREEN_RECORD{{0, 1, 0, 1}, {0, 0, 0, 0}};
constexpr FlatRecord BLUE_RECORD{{0, 0, 1, 1}, {0, 0, 0, 0}};

TEST_F(GlDeviceTest, LimitsComeFromTheContext) {
  GLint alignment = 0, max_size = 0;
  glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &alignment);
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
  EXPECT_EQ(device_->limits().min_uniform_buffer_offset_alignment, uint32_t(alignment));
  EXPECT_EQ(device_->limits().max_texture_dimension_2d, uint32_t(max_size));
  // OpenGL guarantees at least this size for a uniform block, so the check holds on any conforming
  // driver.
  EXPECT_GE(device_->limits().max_uniform_buffer_binding_size, 16384u);
}

TEST_F(GlDeviceTest, ClearReadsBackThroughAMappingThatCompletesAtALaterPoll) {
  auto texture = target(TextureFormat::Rgba8Unorm, 3, 2);
  auto encoder = device_->create_command_encoder("clear");
  // The pass is ended without a draw, since the clear has to take effect even when nothing is
  // drawn.
  encoder.begin_render_pass({"clear", {{texture->create_view(), LoadOp::Clear, StoreOp::Store, {0.2, 1, 0, 1}, 0}}, {}})
      .end();
  // Two rows of 256 bytes, the row pitch that WebGPU asks copies to be a multiple of. The three
  // texels fill just 12 bytes of each row.
  const uint64_t total = 256 * 2;
  auto buffer = device_->create_buffer({"readback", total, BufferUsage::MapRead | BufferUsage::CopyDst});
  encoder.copy_texture_to_buffer({texture, 0, {}}, {buffer, 0, 256, 2}, {3, 2, 1});
  submit(encoder);

  bool called = false;
  // The lambda writes to the local flag, so the callback has to come before the test returns. The
  // polling loop below waits for it.
  buffer->map_async(0, total, [&](MapAsyncStatus s) {
    EXPECT_EQ(s, MapAsyncStatus::Success);
    called = true;
  });
  // map_async must not call back from within the call itself, even if the copy is already done.
  EXPECT_FALSE(called);
  EXPECT_EQ(buffer->map_state(), BufferMapState::Pending);
  // While the mapping is pending no bytes may be handed out, so the range is empty.
  EXPECT_TRUE(buffer->get_mapped_range(0, total).empty());
  // The number of polls is bounded, so a mapping that never completes fails the test instead of
  // hanging it.
  for (int i = 0; i < 10000 && !called; ++i) device_->poll();
  ASSERT_TRUE(called);
  ASSERT_EQ(buffer->map_state(), BufferMapState::Mapped);

  auto bytes = buffer->get_mapped_range(0, total);
  // The clear colour in bytes: 0.2 × 255 is 51, and 1 becomes 255.
  const uint8_t want[4] = {51, 255, 0, 255};
  for (uint32_t row = 0; row < 2; ++row) {
    for (uint32_t x = 0; x < 3; ++x) {
      EXPECT_EQ(std::memcmp(bytes.data() + row * 256 + x * 4, want, 4), 0) << "texel " << x << ", " << row;
    }
    // The rest of each 256-byte row lies outside the copy and keeps the buffer's zeros.
    for (uint32_t b = 12; b < 256; ++b) ASSERT_EQ(bytes[row * 256 + b], std::byte{0}) << "row " << row << " byte " << b;
  }
}

// Contents short of a multiple of four bytes fill the buffer's start, and GL's buffer holds zeros
// after them, not whatever its fresh storage held.
TEST_F(GlDeviceTest, InitialContentsArePaddedWithZeros) {
  // Seven bytes are one short of a multiple of four, so the buffer is rounded up to 8 and its last
  // byte has no source. The fill value 9 differs from the zero expected there.
  const std::vector<std::byte> seven(7, std::byte{9});
  auto buffer = device_->create_buffer_init("odd", BufferUsage::MapRead | BufferUsage::CopyDst, seven);
  ASSERT_TRUE(buffer);
  ASSERT_EQ(buffer->size(), 8u);
  // The optional tells a callback that has not come yet from one that came with a failure.
  std::optional<MapAsyncStatus> status;
  buffer->map_async(0, 8, [&](MapAsyncStatus s) { status = s; });
  for (int i = 0; i < 10000 && !status; ++i) device_->poll();
  ASSERT_EQ(status, MapAsyncStatus::Success);
  const auto bytes = buffer->get_mapped_range(0, 8);
  EXPECT_THAT(std::vector<std::byte>(bytes.begin(), bytes.end()),
              ::testing::ElementsAre(std::byte{9}, std::byte{9}, std::byte{9}, std::byte{9}, std::byte{9}, std::byte{9},
                          std::byte{9}, std::byte{0}));
  buffer->unmap();
}

TEST_F(GlDeviceTest, ClearsIgnoreTheLastWriteMaskAndScissor) {
  auto texture = target(TextureFormat::Rgba8Unorm, 4, 4);
  // Just the red channel may be written. The record below is white, so a red result can come from
  // the mask alone.
  auto flat = flat_pipeline({.write_mask = ColorWrite::Red});
  auto vb = vertices(quad(-1, -1, 1, 1));
  auto group = record_group(flat, {{{1, 1, 1, 1}, {0, 0, 0, 0}}});
  {
    auto encoder = device_->create_command_encoder("masked");
    auto rp = encoder.begin_render_pass({"masked", {{texture->create_view(), LoadOp::Clear, StoreOp::Store, BLACK, 0}}, {}});
    rp.set_pipeline(flat.pipeline);
    // Covers x from 1 to 2 in row 0, two texels of the sixteen.
    rp.set_scissor_rect(1, 0, 2, 1);
    rp.set_vertex_buffer(0, vb);
    rp.set_bind_group(0, group);
    rp.draw(6);
    rp.end();
    submit(encoder);
  }
  auto masked = read_back(texture);
  EXPECT_EQ(texel(masked, 1, 0), RGBA_RED);  // only red written, only inside the scissor
  EXPECT_EQ(texel(masked, 2, 0), RGBA_RED);
  EXPECT_EQ(texel(masked, 0, 0), RGBA_BLACK);
  EXPECT_EQ(texel(masked, 1, 1), RGBA_BLACK);

  // The scissor, the red-only mask (and a leftover depth mask) are GL state a clear must override.
  {
    auto encoder = device_->create_command_encoder("masked then cleared");
    // This pass draws nothing. It sets the red-only pipeline and a one-texel scissor right before
    // the clear in the same submission, so that their GL state is what the clear meets.
    auto rp = encoder.begin_render_pass({"masked", {{texture->create_view(), LoadOp::Load, StoreOp::Store, {}, 0}}, {}});
    rp.set_pipeline(flat.pipeline);
    rp.set_scissor_rect(0, 0, 1, 1);
    rp.end();
    // Clears to cyan, which has no red. If the red-only mask were still in force, green and blue
    // would not reach the texture.
    encoder.begin_render_pass({"clear", {{texture->create_view(), LoadOp::Clear, StoreOp::Store, {0, 1, 1, 1}, 0}}, {}})
        .end();
    submit(encoder);
  }
  auto cleared = read_back(texture);
  for (uint32_t y = 0; y < 4; ++y) {
    // All sixteen texels are checked, because a leftover scissor would have let the clear reach
    // just the first.
    for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(texel(cleared, x, y), (Rgba{0, 255, 255, 255})) << x << ", " << y;
  }
}

TEST_F(GlDeviceTest, DepthClearsIgnoreTheLastDepthWriteMask) {
  auto texture = target(TextureFormat::Rgba8Unorm, 2, 2);
  auto depth = target(TextureFormat::Depth32Float, 2, 2);
  // Depth writes are off in this pipeline, and the other one turns them on and compares with Less.
  // The first serves just to leave the depth mask off.
  auto read_only = flat_pipeline({.depth = DepthStencilState{TextureFormat::Depth32Float, false, CompareFunction::Always}});
  auto tested = flat_pipeline({.depth = DepthStencilState{TextureFormat::Depth32Float, true, CompareFunction::Less}});
  auto vb = vertices(quad(-1, -1, 1, 1, 0.5f));
  auto group = record_group(tested, {RED_RECORD});
  // One submission, so that nothing between the passes puts the depth mask back.
  auto encoder = device_->create_command_encoder("depth mask");
  // Builds the colour attachment for both passes, each with a fresh view of the same texture.
  auto color = [&](LoadOp op) { return RenderPassColorAttachment{texture->create_view(), op, StoreOp::Store, BLACK, 0}; };
  {
    auto rp = encoder.begin_render_pass({"read-only depth", {color(LoadOp::Clear)},
                                         RenderPassDepthStencilAttachment{depth->create_view()}});
    // Setting the pipeline is enough, and no draw follows. The next pass begins with whatever
    // depth mask this leaves behind.
    rp.set_pipeline(read_only.pipeline);
    rp.end();
  }
  {
    // Cleared nearer than the quad: the quad must fail the depth test.
    auto rp = encoder.begin_render_pass({"cleared to 0.3", {color(LoadOp::Clear)},
                                         RenderPassDepthStencilAttachment{depth->create_view(), LoadOp::Clear,
                                                                          StoreOp::Store, 0.3f}});
    rp.set_pipeline(tested.pipeline);
    rp.set_vertex_buffer(0, vb);
    rp.set_bind_group(0, group);
    // The quad lies at 0.5 and the depth was cleared to 0.3, so Less fails and nothing is drawn.
    // If the clear had been masked out and a greater depth had stayed, the quad would show red.
    rp.draw(6);
    rp.end();
  }
  submit(encoder);
  EXPECT_EQ(texel(read_back(texture), 0, 0), RGBA_BLACK);
}

// Vertex buffer layouts for UINT_WGSL: positions per vertex and the value per vertex or instance.
RenderPipelineDescriptor uint_pipeline_desc(Device& device, VertexStepMode value_step, VertexFormat value_format) {
  RenderPipelineDescriptor d;
  d.label = "uint";
  d.layout = device.create_pipeline_layout({"uint", {}});
  d.vertex_module = d.fragment_module = device.create_shader_module("uint", std::string(UINT_WGSL));
  // Slot 0 holds positions of three floats, 12 bytes apart, at location 0. Slot 1 holds one
  // tightly packed value per vertex or instance at location 1, and the caller picks its step and
  // format. A test that passes a float format on purpose relies on nothing being checked here.
  d.vertex_buffers = {{12, VertexStepMode::Vertex, {{VertexFormat::Float32x3, 0, 0}}},
                      {vertex_format_bytes(value_format), value_step, {{value_format, 0, 1}}}};
  // No blend state, since integer targets cannot be blended.
  d.targets = {{TextureFormat::R32Uint, std::nullopt, ColorWrite::All}};
  return d;
}

TEST_F(GlDeviceTest, IntegerTargetHoldsExactValuesFromAnIntegerAttribute) {
  auto texture = target(TextureFormat::R32Uint, 4, 4);
  auto pipeline = device_->create_render_pipeline(uint_pipeline_desc(*device_, VertexStepMode::Vertex, VertexFormat::Uint32));
  ASSERT_TRUE(pipeline);
  // Left half, values above 2^24 that a float on the way would round.
  auto vb = vertices(quad(-1, -1, 0, 1));
  // A float near this size moves in steps of 256, so 4000000001 would come back as 4000000000 if
  // it passed through one.
  const uint32_t value = 4000000001u;
  // One copy for each of the six vertices, so the value is the same across both triangles.
  auto values = device_->create_buffer_init("values", BufferUsage::Vertex, bytes_of(std::vector<uint32_t>(6, value)));
  auto encoder = device_->create_command_encoder("pick");
  auto rp = encoder.begin_render_pass(
      {"pick", {{texture->create_view(), LoadOp::Clear, StoreOp::Store, {}, 0}}, {}});
  rp.set_pipeline(pipeline);
  rp.set_vertex_buffer(0, vb);
  rp.set_vertex_buffer(1, values);
  rp.draw(6);
  rp.end();
  submit(encoder);
  auto image = read_back(texture);
  for (uint32_t y = 0; y < 4; ++y) {
    EXPECT_EQ(texel_u32(image, 0, y), value);
    EXPECT_EQ(texel_u32(image, 1, y), value);
    // The right half is outside the quad and still holds the cleared zero.
    EXPECT_EQ(texel_u32(image, 2, y), 0u);
    EXPECT_EQ(texel_u32(image, 3, y), 0u);
  }
}

TEST_F(GlDeviceTest, InstanceAttributesStartAtTheFirstInstanceAndIndicesAtTheBaseVertex) {
  auto texture = target(TextureFormat::R32Uint, 4, 4);
  auto pipeline = device_->create_render_pipeline(uint_pipeline_desc(*device_, VertexStepMode::Instance, VertexFormat::Uint32));
  ASSERT_TRUE(pipeline);
  // Vertices 0..3 are a decoy quad on the right; 4..7 the left half that the indices reach
  // through base vertex 4.
  std::vector<float> corners = {0, -1, 0.5f, 1, -1, 0.5f, 1, 1, 0.5f, 0, 1, 0.5f,
                                -1, -1, 0.5f, 0, -1, 0.5f, 0, 1, 0.5f, -1, 1, 0.5f};
  auto vb = vertices(corners);
  // The three values show which instance was read: 9 means first instance 1 was honoured, 7 that
  // it was ignored, 11 that it was added twice.
  auto values = device_->create_buffer_init("values", BufferUsage::Vertex, bytes_of(std::vector<uint32_t>{7, 9, 11}));
  // Index 0 is skipped by first_index 1.
  auto indices = device_->create_buffer_init("indices", BufferUsage::Index,
                                             bytes_of(std::vector<uint16_t>{3, 0, 1, 2, 0, 2, 3, 0}));
  auto encoder = device_->create_command_encoder("indexed");
  auto rp = encoder.begin_render_pass({"indexed", {{texture->create_view(), LoadOp::Clear, StoreOp::Store, {}, 0}}, {}});
  rp.set_pipeline(pipeline);
  rp.set_vertex_buffer(0, vb);
  rp.set_vertex_buffer(1, values);
  rp.set_index_buffer(indices, IndexFormat::Uint16);
  // The arguments are six indices, one instance, first index 1, base vertex 4, first instance 1.
  // The indices read are 0, 1, 2, 0, 2, 3, and with the base added they reach vertices 4, 5, 6, 4,
  // 6, 7, the left quad.
  rp.draw_indexed(6, 1, 1, 4, 1);
  rp.end();
  submit(encoder);
  auto image = read_back(texture);
  EXPECT_EQ(texel_u32(image, 0, 1), 9u);
  EXPECT_EQ(texel_u32(image, 1, 2), 9u);
  // Column 3 is where the decoy quad would appear if the base vertex were ignored.
  EXPECT_EQ(texel_u32(image, 3, 1), 0u);
}

TEST_F(GlDeviceTest, RowZeroOfATextureIsTheImageTop) {
  auto texture = target(TextureFormat::Rgba8Unorm, 4, 4);
  // The quad spans y from 0 to 1 in clip space, which is the upper half, so rows 0 and 1 must be
  // red. GL counts rows from the bottom, and this is where a missing flip would show.
  draw_flat(texture, flat_pipeline({}), BLACK, quad(-1, 0, 1, 1), {RED_RECORD});
  auto image = read_back(texture);
  for (uint32_t x = 0; x < 4; ++x) {
    EXPECT_EQ(texel(image, x, 0), RGBA_RED);
    EXPECT_EQ(texel(image, x, 1), RGBA_RED);
    EXPECT_EQ(texel(image, x, 2), RGBA_BLACK);
    EXPECT_EQ(texel(image, x, 3), RGBA_BLACK);
  }
}

// Picking reads single texels at an origin: rows and columns count from the top-left there too.
TEST_F(GlDeviceTest, CopiesStartAtTheOriginAndTheBufferOffset) {
  auto texture = target(TextureFormat::Rgba8Unorm, 4, 4);
  draw_flat(texture, flat_pipeline({}), BLACK, quad(-1, 0, 0, 1), {RED_RECORD});  // the top-left quadrant
  struct Case {
    uint32_t x, y;
    Rgba expected;
  };
  // Texel (1, 1) is red, its right neighbour (2, 1) is black and so is (1, 2) below it, so a
  // mistake in either direction shows. If the rows were counted from the bottom, (1, 1) would be
  // black.
  const Case cases[] = {{1, 1, RGBA_RED}, {0, 0, RGBA_RED}, {2, 1, RGBA_BLACK}, {1, 2, RGBA_BLACK}};
  for (const Case& c : cases) {
    auto buffer = device_->create_buffer({"texel", 512, BufferUsage::MapRead | BufferUsage::CopyDst});
    auto encoder = device_->create_command_encoder("texel");
    // The single texel goes to byte 256 of the buffer, not to its start.
    encoder.copy_texture_to_buffer({texture, 0, {c.x, c.y, 0}}, {buffer, 256, 256, 1}, {1, 1, 1});
    submit(encoder);
    bool done = false;
    buffer->map_async(0, 512, [&](MapAsyncStatus) { done = true; });
    for (int i = 0; i < 10000 && !done; ++i) device_->poll();
    ASSERT_EQ(buffer->map_state(), BufferMapState::Mapped);
    Rgba got;
    std::memcpy(got.data(), buffer->get_mapped_range(256, 4).data(), 4);
    EXPECT_EQ(got, c.expected) << c.x << ", " << c.y;
    // The start of the buffer lies before the copy's offset and must still be zero.
    EXPECT_EQ(buffer->get_mapped_range(0, 4)[0], std::byte{0});
  }
}

TEST_F(GlDeviceTest, ViewportAndScissorCountFromTheTopLeft) {
  auto texture = target(TextureFormat::Rgba8Unorm, 4, 4);
  auto flat = flat_pipeline({});
  auto vb = vertices(quad(-1, -1, 1, 1));
  auto group = record_group(flat, {RED_RECORD});
  auto encoder = device_->create_command_encoder("corners");
  auto rp = encoder.begin_render_pass({"corners", {{texture->create_view(), LoadOp::Clear, StoreOp::Store, BLACK, 0}}, {}});
  rp.set_pipeline(flat.pipeline);
  rp.set_vertex_buffer(0, vb);
  rp.set_bind_group(0, group);
  rp.set_viewport(0, 0, 2, 1, 0, 1);  // the top-left 2×1
  rp.draw(6);
  // Puts the viewport back to the whole target, so that the scissor alone limits the second draw.
  rp.set_viewport(0, 0, 4, 4, 0, 1);
  rp.set_scissor_rect(3, 3, 1, 1);  // the bottom-right texel
  rp.draw(6);
  rp.end();
  submit(encoder);
  auto image = read_back(texture);
  EXPECT_EQ(texel(image, 0, 0), RGBA_RED);
  EXPECT_EQ(texel(image, 1, 0), RGBA_RED);
  // The quad fills clip space, so black here shows that the viewport squeezed it into two texels.
  EXPECT_EQ(texel(image, 2, 0), RGBA_BLACK);
  EXPECT_EQ(texel(image, 0, 1), RGBA_BLACK);
  EXPECT_EQ(texel(image, 3, 3), RGBA_RED);
  EXPECT_EQ(texel(image, 3, 2), RGBA_BLACK);
}

TEST_F(GlDeviceTest, ClipDepthRunsFromZeroToOne) {
  struct Case {
    const char* name;
    std::vector<std::pair<float, FlatRecord>> draws;  // depth and colour, in draw order
    Rgba expected;
  };
  const std::vector<Case> cases = {
      {"near drawn last", {{0.6f, RED_RECORD}, {0.2f, GREEN_RECORD}}, RGBA_GREEN},
      {"near drawn first", {{0.2f, GREEN_RECORD}, {0.6f, RED_RECORD}}, RGBA_GREEN},
      // Below WebGPU's 0 (yet inside GL's -1..1) the triangle is clipped away.
      {"in front of the near plane", {{0.6f, RED_RECORD}, {-0.5f, BLUE_RECORD}}, RGBA_RED},
      {"at the near plane", {{0.6f, RED_RECORD}, {0.0f, BLUE_RECORD}}, RGBA_BLUE},
  };
  auto flat = flat_pipeline({.depth = DepthStencilState{TextureFormat::Depth32Float, true, CompareFunction::Less}});
  // Each case gets fresh targets, so no depth carries over. With GL's own range of -1 to 1, a
  // depth of -0.5 would land at 0.25, pass in front of the red quad at 0.6 and turn the result
  // blue. Depth 0 is still inside the range and has to be drawn.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto texture = target(TextureFormat::Rgba8Unorm, 4, 4);
    auto depth = target(TextureFormat::Depth32Float, 4, 4);
    auto encoder = device_->create_command_encoder("depth");
    std::vector<BufferRef> keep;
    auto rp = encoder.begin_render_pass({"depth",
                                         {{texture->create_view(), LoadOp::Clear, StoreOp::Store, BLACK, 0}},
                                         RenderPassDepthStencilAttachment{depth->create_view()}});
    rp.set_pipeline(flat.pipeline);
    for (const auto& [z, record] : c.draws) {
      keep.push_back(vertices(quad(-1, -1, 1, 1, z)));
      rp.set_vertex_buffer(0, keep.back());
      rp.set_bind_group(0, record_group(flat, {record}));
      rp.draw(6);
    }
    rp.end();
    submit(encoder);
    auto image = read_back(texture);
    EXPECT_EQ(texel(image, 1, 1), c.expected);
  }
}

// With a first draw long enough that the pass is flushed after it, the second draw still goes
// into the pass's target with the pipeline and vertex buffer set before the flush.
TEST_F(GlDeviceTest, DynamicOffsetsSelectTheRecord) {
  for (const uint32_t first_draw : {6u, uint32_t(gl::FLUSH_VERTICES)}) {
    SCOPED_TRACE(first_draw);
    auto texture = target(TextureFormat::Rgba8Unorm, 4, 4);
    auto flat = flat_pipeline({.dynamic = true});
    // Dynamic offsets must be multiples of the device's alignment, so the records are spaced by
    // the 32-byte record size rounded up to it. With an alignment of 256, for example, the second
    // record starts at byte 256.
    const uint64_t stride = align_up(sizeof(FlatRecord), device_->limits().min_uniform_buffer_offset_alignment);
    // The second record moves the left-half quad to the right half.
    auto group = record_group(flat, {RED_RECORD, {{0, 0, 1, 1}, {1, 0, 0, 0}}}, stride);
    // Past the quad, zero-area triangles that draw nothing.
    std::vector<float> corners = quad(-1, -1, 0, 1);
    // Three floats make one vertex. For a first draw of 6 this changes nothing; for the long draw
    // the added vertices all sit at the origin, so their triangles have no area.
    corners.resize(3 * size_t(first_draw), 0.0f);
    auto vb = vertices(corners);
    auto encoder = device_->create_command_encoder("dynamic");
    auto rp = encoder.begin_render_pass({"dynamic", {{texture->create_view(), LoadOp::Clear, StoreOp::Store, BLACK, 0}}, {}});
    rp.set_pipeline(flat.pipeline);
    rp.set_vertex_buffer(0, vb);
    rp.set_bind_group(0, group, {0});
    rp.draw(first_draw);
    // Just the offset changes. The pipeline and vertex buffer are not set again, so the second
    // draw depends on them lasting through the pass.
    rp.set_bind_group(0, group, {uint32_t(stride)});
    rp.draw(6);
    rp.end();
    submit(encoder);
    auto image = read_back(texture);
    EXPECT_EQ(texel(image, 0, 2), RGBA_RED);
    EXPECT_EQ(texel(image, 1, 1), RGBA_RED);
    EXPECT_EQ(texel(image, 2, 2), RGBA_BLUE);
    EXPECT_EQ(texel(image, 3, 1), RGBA_BLUE);
  }
}

TEST_F(GlDeviceTest, AlphaBlendingMixesOverTheTarget) {
  auto texture = target(TextureFormat::Rgba8Unorm, 2, 2);
  draw_flat(texture, flat_pipeline({.blend = BlendState::alpha_blending()}), {0, 0, 1, 1}, quad(-1, -1, 1, 1),
            {{{1, 0, 0, 0.25f}, {0, 0, 0, 0}}});
  auto image = read_back(texture);
  const Rgba got = texel(image, 0, 0);
  // Source alpha 0.25 over opaque blue gives a quarter of red, three quarters of blue, and alpha
  // 0.25 + 0.75 = 1. The red comes to 63.75, which is not a whole byte, hence the tolerance of 1.
  const double want[4] = {0.25 * 255, 0, 0.75 * 255, 255};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 1.0) << "channel " << i;
}

TEST_F(GlDeviceTest, SampledTexturesKeepTheirTopRowAtTheTop) {
  auto source = target(TextureFormat::Rgba8Unorm, 4, 4);
  // Fills the upper half of the source, so rows 0 and 1 are red and the other two stay black.
  draw_flat(source, flat_pipeline({}), BLACK, quad(-1, 0, 1, 1), {RED_RECORD});

  const Sample sample = sample_pipeline();
  ASSERT_TRUE(sample.pipeline);
  auto copy = target(TextureFormat::Rgba8Unorm, 4, 4);
  draw_sampled(sample, source, copy, {});
  auto image = read_back(copy);
  // The copy must have the same rows red as the source. A vertical flip in the drawing or in the
  // sampling alone would turn it upside down.
  EXPECT_EQ(texel(image, 2, 0), RGBA_RED);
  EXPECT_EQ(texel(image, 2, 1), RGBA_RED);
  EXPECT_EQ(texel(image, 2, 2), RGBA_BLACK);
  EXPECT_EQ(texel(image, 2, 3), RGBA_BLACK);
}

// The width GL holds for the texture's level 0: 0 while it has no storage.
GLint storage_width(const TextureRef& texture) {
  const auto* native = dynamic_cast<const gl::GlTexture*>(texture->native());
  // -1 marks a texture that is not one of this GL device's, which cannot be mistaken for the 0 of
  // a texture without storage.
  if (native == nullptr) return -1;
  GLint previous = 0, width = 0;
  // The binding is saved here and put back below, so that the query leaves the GL state as it
  // found it.
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  glBindTexture(GL_TEXTURE_2D, native->name);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
  glBindTexture(GL_TEXTURE_2D, GLuint(previous));
  return width;
}

// A texture gets its storage at its first use, whichever use that is, and reads as zeros there
// (sampling a texture without storage would give opaque black).
TEST_F(GlDeviceTest, TexturesGetTheirZeroedStorageAtTheirFirstUse) {
  const Sample sample = sample_pipeline();
  ASSERT_TRUE(sample.pipeline);
  // Alpha is zero as well, which tells zeroed storage from the opaque black of a texture that has
  // none.
  const Rgba ZERO{0, 0, 0, 0};

  enum class FirstUse { Loaded, Sampled, Copied };
  for (const FirstUse use : {FirstUse::Loaded, FirstUse::Sampled, FirstUse::Copied}) {
    SCOPED_TRACE(int(use));
    auto fresh = target(TextureFormat::Rgba8Unorm, 4, 3);
    EXPECT_EQ(storage_width(fresh), 0) << "storage before any use";
    std::vector<std::byte> image;
    if (use == FirstUse::Loaded) {
      auto encoder = device_->create_command_encoder("load");
      // Loads and stores without drawing, so the attachment itself is the first use and nothing
      // but the device can have put the zeros there.
      encoder.begin_render_pass({"load", {{fresh->create_view(), LoadOp::Load, StoreOp::Store, {}, 0}}, {}}).end();
      submit(encoder);
      image = read_back(fresh);
    } else if (use == FirstUse::Sampled) {
      auto copy = target(TextureFormat::Rgba8Unorm, 4, 3);
      draw_sampled(sample, fresh, copy, {1, 1, 1, 1});
      image = read_back(copy);
    } else {
      // Copying to a buffer is the first use here. In the Loaded case the same helper runs after
      // the pass, when the storage should already exist.
      image = read_back(fresh);
    }
    EXPECT_EQ(storage_width(fresh), 4) << "storage after the first use";
    for (uint32_t y = 0; y < 3; ++y) {
      for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(texel(image, x, y), ZERO) << "texel " << x << ", " << y;
    }
  }
}

TEST_F(GlDeviceTest, CullingFollowsTheWebGpuWindingOnTextureTargets) {
  struct Case {
    FrontFace front;
    CullMode cull;
    bool drawn;
  };
  // quad() winds counter-clockwise in clip space (y up), WebGPU's front face by default.
  const Case cases[] = {{FrontFace::Ccw, CullMode::Back, true},
                        {FrontFace::Ccw, CullMode::Front, false},
                        {FrontFace::Cw, CullMode::Back, false},
                        {FrontFace::Cw, CullMode::Front, true}};
  for (const Case& c : cases) {
    auto texture = target(TextureFormat::Rgba8Unorm, 2, 2);
    auto flat = flat_pipeline({});
    // Starts from the descriptor of a pipeline that works and changes just the facing and culling,
    // so the cases differ in nothing else. Turning an image upside down would reverse the winding
    // that GL sees, so a device that does this has to make up for it in its front face.
    RenderPipelineDescriptor d = flat.pipeline->descriptor();
    d.primitive.front_face = c.front;
    d.primitive.cull_mode = c.cull;
    flat.pipeline = device_->create_render_pipeline(d);
    draw_flat(texture, flat, BLACK, quad(-1, -1, 1, 1), {RED_RECORD});
    EXPECT_EQ(texel(read_back(texture), 0, 0), c.drawn ? RGBA_RED : RGBA_BLACK)
        << "front " << int(c.front) << " cull " << int(c.cull);
  }
}

TEST_F(GlDeviceTest, ContextsAreMadeAndMovedIndependently) {
  {
    auto second = EglContext::create();
    ASSERT_TRUE(second.ok()) << second.error();
    // The moved-to context takes over and is destroyed at the end of this block. It was made
    // current in place of the fixture's, which is what leaves no context current afterwards.
    EglContext moved = std::move(second).value();
    EXPECT_TRUE(moved.make_current());
  }
  // Destroying the current context left none current: a device needs one.
  EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
  auto without = GlDevice::create();
  ASSERT_FALSE(without.ok());
  EXPECT_EQ(without.error(), "no OpenGL context is current");
  // Makes the fixture's own context current again, which the device creation below needs.
  ASSERT_TRUE(context_->make_current());
  EXPECT_TRUE(GlDevice::create().ok());
}

TEST(GlSurfaceRows, RectanglesFromTheTopBecomeRowsFromTheBottom) {
  struct Case {
    int y, height, target_height, expected;
  };
  // The result is target height minus y minus height. For y 25 and height 50 in a target of 100,
  // this gives 25.
  const Case cases[] = {{0, 10, 100, 90}, {90, 10, 100, 0}, {25, 50, 100, 25}, {0, 100, 100, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(gl_rows_from_bottom(c.y, c.height, c.target_height), c.expected) << c.y << " " << c.height;
  }
}

TEST_F(GlDeviceTest, SurfacePassDrawsIntoTheDefaultFramebuffer) {
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // Not every context has a default framebuffer, so the test is skipped where there is none.
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    GTEST_SKIP() << "the surfaceless EGL context has no default framebuffer to draw into";
  }
  auto flat = flat_pipeline({});
  auto vb = vertices(quad(-1, 0, 1, 1));
  auto group = record_group(flat, {RED_RECORD});
  auto encoder = device_->create_command_encoder("surface");
  auto rp = encoder.begin_render_pass({"surface", {{device_->surface_view(4, 4), LoadOp::Clear, StoreOp::Store, BLACK, 0}}, {}});
  rp.set_pipeline(flat.pipeline);
  rp.set_vertex_buffer(0, vb);
  rp.set_bind_group(0, group);
  rp.draw(6);
  rp.end();
  // Submit leaves framebuffer 0 bound for reading, so the glReadPixels calls below read the
  // surface without binding it again.
  submit(encoder);
  // The window's rows run from the bottom: the upper half of clip space is GL rows 2 and 3.
  uint8_t top[4] = {}, bottom[4] = {};
  glReadPixels(0, 3, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, top);
  glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, bottom);
  EXPECT_EQ(top[0], 255);
  EXPECT_EQ(bottom[0], 0);
}

TEST_F(GlDeviceTest, SubmitLeavesTheStateTheInterfaceRendererAssumes) {
  auto texture = target(TextureFormat::Rgba8Unorm, 4, 4);
  auto depth = target(TextureFormat::Depth32Float, 4, 4);
  // Blending, a green-only mask, depth testing without writes and, below, culling all move GL away
  // from the state expected at the end. If submit failed to reset one of them, its check would see
  // it.
  auto flat = flat_pipeline({.blend = BlendState::alpha_blending(),
                             .write_mask = ColorWrite::Green,
                             .depth = DepthStencilState{TextureFormat::Depth32Float, false, CompareFunction::Less}});
  RenderPipelineDescriptor d = flat.pipeline->descriptor();
  d.primitive.cull_mode = CullMode::Back;
  flat.pipeline = device_->create_render_pipeline(d);
  auto vb = vertices(quad(-1, -1, 1, 1));
  auto group = record_group(flat, {RED_RECORD});
  auto buffer = device_->create_buffer({"readback", 256 * 4, BufferUsage::MapRead | BufferUsage::CopyDst});
  auto encoder = device_->create_command_encoder("state");
  {
    auto rp = encoder.begin_render_pass({"state",
                                         {{texture->create_view(), LoadOp::Clear, StoreOp::Store, BLACK, 0}},
                                         RenderPassDepthStencilAttachment{depth->create_view()}});
    rp.set_pipeline(flat.pipeline);
    // The depth range of 0.25 to 0.5 is the part checked afterwards. The viewport rectangle itself
    // is not among the states compared.
    rp.set_viewport(1, 1, 2, 2, 0.25f, 0.5f);
    rp.set_scissor_rect(0, 0, 2, 2);
    rp.set_vertex_buffer(0, vb);
    rp.set_bind_group(0, group);
    rp.draw(6);
    rp.end();
  }
  // The copy is there because reading into a buffer uses the pixel-pack binding and the row
  // length, both of which are checked below.
  encoder.copy_texture_to_buffer({texture, 0, {}}, {buffer, 0, 256, 4}, {4, 4, 1});
  submit(encoder);

  auto integer = [](GLenum what) {
    // Starts at -1 so that a query that writes nothing is not taken for the expected 0. The depth
    // mask and depth range below likewise start from values that would fail.
    GLint v = -1;
    glGetIntegerv(what, &v);
    return v;
  };
  EXPECT_EQ(integer(GL_DRAW_FRAMEBUFFER_BINDING), 0);
  EXPECT_EQ(integer(GL_READ_FRAMEBUFFER_BINDING), 0);
  EXPECT_EQ(integer(GL_CURRENT_PROGRAM), 0);
  EXPECT_EQ(integer(GL_VERTEX_ARRAY_BINDING), 0);
  EXPECT_EQ(integer(GL_PIXEL_PACK_BUFFER_BINDING), 0);
  EXPECT_EQ(integer(GL_PACK_ROW_LENGTH), 0);
  EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
  EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
  GLboolean mask[4] = {};
  glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  EXPECT_THAT(mask, ::testing::Each(GLboolean(GL_TRUE)));
  GLboolean depth_mask = GL_FALSE;
  glGetBooleanv(GL_DEPTH_WRITEMASK, &depth_mask);
  EXPECT_EQ(depth_mask, GL_TRUE);
  GLfloat range[2] = {-1, -1};
  glGetFloatv(GL_DEPTH_RANGE, range);
  EXPECT_EQ(range[0], 0.0f);
  EXPECT_EQ(range[1], 1.0f);
  // Fails if any GL call in the submission, or in the queries above, left an error behind.
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GlDeviceTest, ShaderErrorsNameTheModule) {
  auto bad = device_->create_shader_module("broken shader",
                                           "@vertex\nfn vs_main() -> @builtin(position) vec4<f32> {\n"
                                           "  return syntax error;\n}\n");
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_THAT(errors_[0], ::testing::HasSubstr("\"broken shader\""));
  EXPECT_THAT(errors_[0], ::testing::HasSubstr("line 3"));
  // The error was expected, so it is taken out of errors_ before the test ends.
  errors_.clear();
}

// The viewport's programs go through the translator and the GL compiler and linker as it builds
// them at start-up.
TEST_F(GlDeviceTest, TheViewportsProgramsCompileAndLink) {
  const std::pair<const char*, std::string_view> programs[] = {
      {"background", viewport::BACKGROUND_WGSL}, {"scene", viewport::SCENE_WGSL}, {"pick", viewport::PICK_WGSL},
      {"hover", viewport::HOVER_WGSL},           {"select", viewport::SELECT_WGSL}, {"axes", viewport::AXES_WGSL},
      {"blit", viewport::BLIT_WGSL}};
  for (const auto& [name, wgsl] : programs) {
    EXPECT_TRUE(device_->create_shader_module(name, std::string(wgsl))) << name;
  }
}

// The GL program a module's usual entry pair was linked into, 0 for none.
GLuint module_program(const ShaderModuleRef& module) {
  // A null module or one from another backend ends in 0, as does an entry pair that is missing
  // from the map or holds a null program.
  const auto* native = module ? dynamic_cast<const gl::GlShaderModule*>(module->native()) : nullptr;
  if (native == nullptr) return 0;
  const auto found = native->programs.find({"vs_main", "fs_main"});
  return found != native->programs.end() && found->second ? found->second->name : 0;
}

// Modules of one WGSL text share one linked program while any of them lives; another text, or
// the same text once every holder is gone, is compiled and linked afresh.
TEST_F(GlDeviceTest, ModulesOfOneTextShareTheirProgram) {
  auto first = module(viewport::SCENE_WGSL);
  auto second = module(viewport::SCENE_WGSL);
  auto other = module(viewport::PICK_WGSL);
  ASSERT_NE(module_program(first), 0u);
  EXPECT_EQ(module_program(second), module_program(first));
  EXPECT_NE(module_program(other), module_program(first));
  // The name is kept because the modules are gone after the resets below and can no longer be
  // asked for it.
  const GLuint shared = module_program(first);
  first.reset();
  second.reset();
  // Two holders had to go before the program could. This checks that sharing does not keep a
  // program alive after its last module.
  EXPECT_FALSE(glIsProgram(shared)) << "the program outlived every module of its text";
  // The new program is not compared with the old name, because GL may give a freed name out again.
  auto again = module(viewport::SCENE_WGSL);
  EXPECT_NE(module_program(again), 0u);
  EXPECT_TRUE(glIsProgram(module_program(again)));
}

TEST_F(GlDeviceTest, PipelinesRefuseLayoutsTheProgramCannotRead) {
  // Makes a layout with a single group and a single entry at binding 0. The cases vary its kind
  // and its least size while the shader stays the same.
  auto uniform_layout = [&](BindingType type, uint64_t min_size) {
    return device_->create_pipeline_layout(
        {"flat", {device_->create_bind_group_layout({"instance", {{0, ShaderStage::Vertex, type, false, min_size}}})}});
  };
  // The descriptor comes from a function, so it is built when its case runs. The message is just a
  // part of the expected error text.
  struct Case {
    const char* name;
    std::function<RenderPipelineDescriptor()> make;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"float for an integer input",
       [&] { return uint_pipeline_desc(*device_, VertexStepMode::Vertex, VertexFormat::Float32x2); }, "integer"},
      {"no attribute for an input",
       [&] {
         auto d = uint_pipeline_desc(*device_, VertexStepMode::Vertex, VertexFormat::Uint32);
         // Drops slot 1, so the shader's input at location 1 has no attribute to read.
         d.vertex_buffers.pop_back();
         return d;
       },
       "location 1"},
      {"float output into an integer target",
       [&] {
         auto d = flat_pipeline({}).pipeline->descriptor();
         // The shader writes floats, and just the target's format is changed, to an integer one.
         d.targets[0].format = TextureFormat::R32Uint;
         return d;
       },
       "integer"},
      {"uniform group missing from the layout",
       [&] {
         auto d = flat_pipeline({}).pipeline->descriptor();
         d.layout = device_->create_pipeline_layout({"none", {}});
         return d;
       },
       "@group(0) @binding(0) is not in the pipeline layout"},
      {"sampler where the uniform block is",
       [&] {
         auto d = flat_pipeline({}).pipeline->descriptor();
         d.layout = uniform_layout(BindingType::Sampler, 0);
         return d;
       },
       "another kind"},
      {"least binding size below the block",
       [&] {
         auto d = flat_pipeline({}).pipeline->descriptor();
         // The shader's block needs 32 bytes, and a layout that promises 16 would allow a binding
         // too small for it.
         d.layout = uniform_layout(BindingType::UniformBuffer, 16);
         return d;
       },
       "needs 32 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RenderPipelineDescriptor d = c.make();
    // Some cases first build a working pipeline to copy from. Checking for no errors at this point
    // shows that the base was accepted, so the single error further down belongs to the altered
    // descriptor.
    ASSERT_THAT(errors_, ::testing::IsEmpty());
    EXPECT_FALSE(device_->create_render_pipeline(d));
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_THAT(errors_[0], ::testing::HasSubstr(c.message));
    // Needed by the next round, which begins by asserting that there are no errors.
    errors_.clear();
  }
}

}  // namespace
}  // namespace palvex::gpu
