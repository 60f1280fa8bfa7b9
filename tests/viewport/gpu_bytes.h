// Reading back what the viewport handed the recording GPU device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gpu/recording_device.h"

namespace palvex::viewport::testing {

// Returns a copy, so the bytes stay valid apart from the device. The buffer reference must not be
// null.
inline std::vector<std::byte> bytes_of(const gpu::RecordingDevice& device, const gpu::BufferRef& buffer) {
  const auto c = device.contents(*buffer);
  return std::vector<std::byte>(c.begin(), c.end());
}

// Copies the bytes because `at` need not be aligned for a float; the caller keeps at + 4 within
// the buffer.
inline float f32_at(const std::vector<std::byte>& b, size_t at) {
  float f;
  std::memcpy(&f, b.data() + at, 4);
  return f;
}

// Assembles the value low byte first on any host: 01 00 20 00 reads as 2097153.
inline uint32_t u32_at(const std::vector<std::byte>& b, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t(std::to_integer<uint8_t>(b[at + i])) << (8 * i);
  return v;
}

// One to three bytes left over at the end are dropped.
inline std::vector<uint32_t> u32s(const std::vector<std::byte>& b) {
  std::vector<uint32_t> out;
  for (size_t at = 0; at + 4 <= b.size(); at += 4) out.push_back(u32_at(b, at));
  return out;
}

}  // namespace palvex::viewport::testing
