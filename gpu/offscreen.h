// A GL device on its own offscreen context, for tests and benchmarks that draw without a window.
#pragma once

#include "base/result.h"
#include "gpu/egl_context.h"
#include "gpu/gl_device.h"

#include <memory>
#include <string>

namespace palvex::gpu {

struct OffscreenGl {
  EglContext context;
  std::unique_ptr<GlDevice> device;
};

// Makes the context current and the device on it; the error names the step that failed.
inline Result<OffscreenGl, std::string> create_offscreen_gl() {
  auto context = EglContext::create();
  if (!context) return err(std::move(context).error());
  auto device = GlDevice::create();
  if (!device) return err(std::move(device).error());
  return OffscreenGl{std::move(context).value(), std::move(device).value()};
}

}  // namespace palvex::gpu
