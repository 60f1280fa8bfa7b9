// Xlib's calls looked up at run time, so that the tests link no X library of their own.
#pragma once

#include <dlfcn.h>

namespace palvex::testing {

// libX11, opened once and kept loaded, as Xlib does not expect to be unloaded; null when it
// cannot be loaded.
inline void* x11_library() {
  static void* const lib = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  return lib;
}

// Sets `f` to libX11's function `name`; false when the library or the function is missing.
template <typename F>
bool find_x11(const char* name, F& f) {
  void* lib = x11_library();
  f = lib ? reinterpret_cast<F>(::dlsym(lib, name)) : nullptr;
  return f != nullptr;
}

}  // namespace palvex::testing
