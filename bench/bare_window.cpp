// The reference window of the pointer-motion and first-frame measurements: GLFW with an OpenGL
// 3.3 core context, like palvex's, that clears and swaps once for each wake of the event wait and
// otherwise sleeps. It draws nothing else, so what it costs is the floor of any window on the
// same display and driver.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <GL/gl.h>

#include <cstdio>

int main() {
  if (glfwInit() != GLFW_TRUE) {
    std::fputs("bare_window: cannot start the window system\n", stderr);
    return 1;
  }
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  glfwWindowHintString(GLFW_X11_CLASS_NAME, "bare_window");
  GLFWwindow* window = glfwCreateWindow(1280, 800, "bare_window", nullptr, nullptr);
  if (!window) {
    std::fputs("bare_window: cannot open a window with an OpenGL 3.3 core context\n", stderr);
    glfwTerminate();
    return 1;
  }
  glfwMakeContextCurrent(window);
  glfwSwapInterval(0);
  while (!glfwWindowShouldClose(window)) {
    glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glfwSwapBuffers(window);
    glfwWaitEvents();
  }
  glfwDestroyWindow(window);
  glfwTerminate();
  return 0;
}
