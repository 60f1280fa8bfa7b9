// An offscreen OpenGL 3.3 core context through EGL on Mesa's surfaceless platform: no window,
// no display server, and on machines without a GPU the software rasteriser still serves it. The
// GL back end's tests and the benchmarks draw on it; rendering goes into textures only, as the
// context has no default framebuffer.
#pragma once

#include "base/result.h"

#include <string>

namespace palvex::gpu {

class EglContext {
 public:
  // Makes the new context current on the calling thread. Fails with a text that names the step
  // that did not work (no EGL display, no GL 3.3 core context ...).
  static Result<EglContext, std::string> create();

  EglContext(EglContext&& other) noexcept;
  EglContext& operator=(EglContext&& other) noexcept;
  EglContext(const EglContext&) = delete;
  EglContext& operator=(const EglContext&) = delete;
  ~EglContext();

  // Makes the context current on the calling thread again.
  bool make_current() const;

 private:
  EglContext(void* display, void* context) : display_(display), context_(context) {}
  void release();
  // EGLDisplay and EGLContext, kept as plain pointers so that this header needs no EGL headers.
  void* display_ = nullptr;
  void* context_ = nullptr;
};

}  // namespace palvex::gpu
