// Preloaded into a window program by the measuring scripts: the first glfwSwapBuffers is followed
// by glFinish, and the time from FIRST_SWAP_T0 (CLOCK_REALTIME nanoseconds, taken by the script
// just before it started the program) to the return of both goes to standard error as
// "first swap after N us". Later swaps pass straight through.
#include <dlfcn.h>
#include <time.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>

struct GLFWwindow;
extern "C" void glFinish(void);

extern "C" void glfwSwapBuffers(GLFWwindow* window) {
  using Swap = void (*)(GLFWwindow*);
  static Swap real = reinterpret_cast<Swap>(dlsym(RTLD_NEXT, "glfwSwapBuffers"));
  static bool swapped = false;
  real(window);
  if (swapped) return;
  swapped = true;
  glFinish();
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const char* t0 = std::getenv("FIRST_SWAP_T0");
  if (!t0) return;
  long long start = 0;
  std::from_chars(t0, t0 + std::strlen(t0), start);
  const long long us = ((long long)now.tv_sec * 1000000000LL + now.tv_nsec - start) / 1000;
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, us).ptr;
  const std::string line = "first swap after " + std::string(digits, end) + " us\n";
  [[maybe_unused]] const ssize_t n = write(2, line.data(), line.size());
}
