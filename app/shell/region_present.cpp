/*
 * Looks up the GLX copy call once and forwards rectangles to it.
 */
#include "app/shell/region_present.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#define GLFW_EXPOSE_NATIVE_GLX
#include <GLFW/glfw3native.h>

namespace palvex {

RegionPresenter::RegionPresenter(GLFWwindow* window) {
  Display* display = glfwGetX11Display();
  if (display == nullptr || glfwExtensionSupported("GLX_MESA_copy_sub_buffer") != GLFW_TRUE) return;
  const GLXWindow drawable = glfwGetGLXWindow(window);
  // GLFW looks GLX's own entry points up as well as GL's.
  const GLFWglproc copy = glfwGetProcAddress("glXCopySubBufferMESA");
  if (drawable == 0 || copy == nullptr) return;
  // The fields are set together after every check has passed, so a non-null copy_ implies a
  // display and drawable to use with it.
  display_ = display;
  drawable_ = drawable;
  copy_ = reinterpret_cast<Copy>(copy);
}

void RegionPresenter::show(int x, int y, int width, int height) const {
  // Without the extension, or with an empty rectangle, this does nothing.
  if (copy_ == nullptr || width <= 0 || height <= 0) return;
  copy_(display_, drawable_, x, y, width, height);
}

}  // namespace palvex
