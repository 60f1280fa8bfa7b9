/*
 * Brings up an OpenGL 3.3 core context that needs no surface and ties its life to one movable
 * object. create() goes from display to config to context, as each step needs the handle from the
 * one before, and turns a step that fails into an error text. Ownership moves with the object: a
 * moved-from one holds nulls, which release() and make_current() both test for before they touch
 * EGL.
 */
#include "gpu/egl_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstring>
#include <utility>

namespace palvex::gpu {

namespace {

// Matches whole words only: a hit counts when a space or an end of the list stands on both sides,
// so "EGL_KHR_image" is not found inside "EGL_KHR_image_base". A null list, as eglQueryString
// gives on failure, counts as empty.
bool has_extension(const char* list, const char* name) {
  if (list == nullptr) return false;
  const size_t len = std::strlen(name);
  for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += len) {
    const bool starts = p == list || p[-1] == ' ';
    const bool ends = p[len] == ' ' || p[len] == '\0';
    if (starts && ends) return true;
  }
  return false;
}

}  // namespace

Result<EglContext, std::string> EglContext::create() {
  // Asked without a display, EGL lists its client extensions; one that does not know this query
  // returns null, which ends in the error below.
  const char* client_extensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!has_extension(client_extensions, "EGL_MESA_platform_surfaceless")) {
    return err(std::string("EGL has no surfaceless platform (EGL_MESA_platform_surfaceless)"));
  }
  auto get_platform_display =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (get_platform_display == nullptr) return err(std::string("EGL has no eglGetPlatformDisplayEXT"));
  EGLDisplay display = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY) return err(std::string("no EGL display on the surfaceless platform"));
  EGLint major = 0, minor = 0;
  if (eglInitialize(display, &major, &minor) != EGL_TRUE) {
    return err(std::string("the surfaceless EGL display does not initialise"));
  }
  // The display is left initialised on failure: other contexts of this process may share it.
  auto fail = [](const char* message) { return err(std::string(message)); };
  if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) return fail("EGL offers no desktop OpenGL");

  // A config is only needed by drivers without EGL_KHR_no_config_context.
  EGLConfig config = EGL_NO_CONFIG_KHR;
  const char* display_extensions = eglQueryString(display, EGL_EXTENSIONS);
  if (!has_extension(display_extensions, "EGL_KHR_no_config_context")) {
    const EGLint config_attribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                     EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_NONE};
    EGLint count = 0;
    if (eglChooseConfig(display, config_attribs, &config, 1, &count) != EGL_TRUE || count < 1) {
      return fail("no EGL config for an OpenGL context");
    }
  }
  if (!has_extension(display_extensions, "EGL_KHR_surfaceless_context")) {
    return fail("EGL cannot make a context current without a surface (EGL_KHR_surfaceless_context)");
  }
  const EGLint context_attribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3,
                                    EGL_CONTEXT_MINOR_VERSION, 3,
                                    EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                    EGL_NONE};
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, context_attribs);
  if (context == EGL_NO_CONTEXT) return fail("no OpenGL 3.3 core context from EGL");
  if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) != EGL_TRUE) {
    // No EglContext owns the handle yet, so it has to be destroyed by hand here.
    eglDestroyContext(display, context);
    return fail("the OpenGL context does not become current");
  }
  return EglContext(display, context);
}

EglContext::EglContext(EglContext&& other) noexcept
    : display_(std::exchange(other.display_, nullptr)), context_(std::exchange(other.context_, nullptr)) {}

EglContext& EglContext::operator=(EglContext&& other) noexcept {
  if (this != &other) {
    // The context held so far goes first; overwriting its handle would leak it.
    release();
    display_ = std::exchange(other.display_, nullptr);
    context_ = std::exchange(other.context_, nullptr);
  }
  return *this;
}

EglContext::~EglContext() { release(); }

bool EglContext::make_current() const {
  return context_ != nullptr && eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
}

void EglContext::release() {
  if (context_ == nullptr) return;
  // EGL puts off the destruction of a context that is still current, so it is unbound from this
  // thread first. If another context is current, that one stays so.
  if (eglGetCurrentContext() == context_) eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(display_, context_);
  // The display is shared by every context on the platform: terminating it would end them all.
  context_ = nullptr;
  display_ = nullptr;
}

}  // namespace palvex::gpu
