#include "app/shell/shell.h"

#include "app/shell/frame_pacer.h"
#include "app/shell/imgui_settling.h"
#include "app/shell/key_queue.h"
#include "app/shell/modifier_sync.h"
#include "app/shell/frame_damage.h"
#include "app/shell/present_plan.h"
#include "app/shell/region_present.h"
#include "gpu/gl_device.h"
#include "viewport/paint_callback.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "backends/imgui_impl_glfw.h"
#include "backends/imgui_impl_opengl3.h"
#include "imgui.h"

#include <chrono>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace palvex {

namespace {

constexpr const char* GLSL_VERSION = "#version 330";
constexpr float CLEAR_GREY = 0.1f;

// The last error GLFW reported, or `fallback` when it kept none.
std::string glfw_error_text(const char* fallback) {
  const char* description = nullptr;
  glfwGetError(&description);
  return description ? std::string(description) : std::string(fallback);
}

// What the window's callbacks gathered since the last frame. The callbacks installed here run
// before Dear ImGui's and chain to them.
struct WindowInput {
  FramePacer pacer{std::chrono::steady_clock::now()};
  KeyQueue keys;
  bool close_requested = false;
  std::vector<std::filesystem::path> dropped_files;
  std::vector<viewport::WheelEvent> wheel;
  // The window may no longer show the frame presented last: the next frame is drawn in full.
  bool image_lost = true;

  GLFWscrollfun imgui_scroll = nullptr;
  GLFWkeyfun imgui_key = nullptr;
  GLFWcharfun imgui_char = nullptr;
  GLFWmousebuttonfun imgui_mouse_button = nullptr;
  GLFWcursorenterfun imgui_cursor_enter = nullptr;
  GLFWwindowfocusfun imgui_focus = nullptr;
  GLFWcursorposfun prev_cursor_pos = nullptr;
};

WindowInput& input_of(GLFWwindow* window) { return *static_cast<WindowInput*>(glfwGetWindowUserPointer(window)); }

bool key_down(GLFWwindow* window, int left, int right) {
  return glfwGetKey(window, left) == GLFW_PRESS || glfwGetKey(window, right) == GLFW_PRESS;
}

void on_scroll(GLFWwindow* window, double x, double y) {
  WindowInput& in = input_of(window);
  in.wheel.push_back(viewport::WheelEvent{x, y, key_down(window, GLFW_KEY_LEFT_SHIFT, GLFW_KEY_RIGHT_SHIFT),
                                          key_down(window, GLFW_KEY_LEFT_CONTROL, GLFW_KEY_RIGHT_CONTROL)});
  in.pacer.on_event();
  if (in.imgui_scroll) in.imgui_scroll(window, x, y);
}

static_assert(KEY_PRESS == GLFW_PRESS && KEY_RELEASE == GLFW_RELEASE && KEY_REPEAT == GLFW_REPEAT);
static_assert(MOD_SHIFT == GLFW_MOD_SHIFT && MOD_CONTROL == GLFW_MOD_CONTROL && MOD_ALT == GLFW_MOD_ALT &&
              MOD_SUPER == GLFW_MOD_SUPER);
static_assert(KEY_LEFT_SHIFT == GLFW_KEY_LEFT_SHIFT && KEY_LEFT_CONTROL == GLFW_KEY_LEFT_CONTROL &&
              KEY_LEFT_ALT == GLFW_KEY_LEFT_ALT && KEY_LEFT_SUPER == GLFW_KEY_LEFT_SUPER &&
              KEY_RIGHT_SHIFT == GLFW_KEY_RIGHT_SHIFT && KEY_RIGHT_CONTROL == GLFW_KEY_RIGHT_CONTROL &&
              KEY_RIGHT_ALT == GLFW_KEY_RIGHT_ALT && KEY_RIGHT_SUPER == GLFW_KEY_RIGHT_SUPER);

void deliver_keys(GLFWwindow* window, const std::vector<KeyEvent>& events) {
  WindowInput& in = input_of(window);
  if (!in.imgui_key) return;
  for (const KeyEvent& e : events) in.imgui_key(window, e.key, e.scancode, e.action, e.mods);
}

// Lets go of the modifier keys that `mods` of an event of `event_key` shows up (modifier_sync.h),
// in their turn among the keys, before that event is handed on.
void let_go_of_modifiers(GLFWwindow* window, int mods, int event_key) {
  WindowInput& in = input_of(window);
  std::vector<KeyEvent> now;
  for (const int key : modifiers_to_let_go(in.keys.down(), mods, event_key)) {
    in.keys.push(KeyEvent{key, glfwGetKeyScancode(key), KEY_RELEASE, mods}, now);
  }
  deliver_keys(window, now);
}

void on_key(GLFWwindow* window, int key, int scancode, int action, int mods) {
  WindowInput& in = input_of(window);
  in.pacer.on_event();
  let_go_of_modifiers(window, mods, key);
  std::vector<KeyEvent> now;
  in.keys.push(KeyEvent{key, scancode, action, mods}, now);
  deliver_keys(window, now);
}

void on_char(GLFWwindow* window, unsigned int c) {
  WindowInput& in = input_of(window);
  in.pacer.on_event();
  if (in.imgui_char) in.imgui_char(window, c);
}

void on_mouse_button(GLFWwindow* window, int button, int action, int mods) {
  WindowInput& in = input_of(window);
  in.pacer.on_event();
  let_go_of_modifiers(window, mods, NO_KEY);
  if (in.imgui_mouse_button) in.imgui_mouse_button(window, button, action, mods);
}

void on_cursor_enter(GLFWwindow* window, int entered) {
  WindowInput& in = input_of(window);
  in.pacer.on_event();
  if (in.imgui_cursor_enter) in.imgui_cursor_enter(window, entered);
}

// A focus regained also lets go of the modifier keys that GLFW no longer holds down.
void on_focus(GLFWwindow* window, int focused) {
  WindowInput& in = input_of(window);
  in.pacer.on_event();
  if (focused) {
    std::vector<KeyEvent> now;
    for (const ModifierKey& m : MODIFIER_KEYS) {
      if (in.keys.down().count(m.key) != 0 && glfwGetKey(window, m.key) != GLFW_PRESS) {
        in.keys.push(KeyEvent{m.key, glfwGetKeyScancode(m.key), KEY_RELEASE, 0}, now);
      }
    }
    deliver_keys(window, now);
  }
  if (in.imgui_focus) in.imgui_focus(window, focused);
}

// Dear ImGui 1.86 reads the pointer position itself each frame; the callback only wakes the loop.
// Motion with a button held drags something whose new value the parts of the window laid out
// before it show only in the next frame; free motion settles in one.
void on_cursor_pos(GLFWwindow* window, double x, double y) {
  WindowInput& in = input_of(window);
  if (ImGui::IsAnyMouseDown()) {
    in.pacer.on_event();
  } else {
    in.pacer.on_pointer_motion();
  }
  if (in.prev_cursor_pos) in.prev_cursor_pos(window, x, y);
}

void on_drop(GLFWwindow* window, int count, const char** paths) {
  WindowInput& in = input_of(window);
  for (int i = 0; i < count; ++i) in.dropped_files.emplace_back(paths[i]);
  in.pacer.on_event();
}

// GLFW has already raised the should-close flag; the frame that follows may lower it again.
void on_close(GLFWwindow* window) {
  WindowInput& in = input_of(window);
  in.close_requested = true;
  in.pacer.on_event();
}

// Whether Dear ImGui held a button down in the frame just drawn that is already up: the press and
// its release came in one poll, and the release counts only in the next frame.
bool release_pending(GLFWwindow* window) {
  const ImGuiIO& io = ImGui::GetIO();
  for (int b = 0; b < IM_ARRAYSIZE(io.MouseDown) && b <= GLFW_MOUSE_BUTTON_LAST; ++b) {
    if (io.MouseDown[b] && glfwGetMouseButton(window, b) != GLFW_PRESS) return true;
  }
  return false;
}

void on_refresh(GLFWwindow* window) {
  WindowInput& in = input_of(window);
  in.image_lost = true;
  in.pacer.on_event();
}
void on_framebuffer_size(GLFWwindow* window, int, int) {
  WindowInput& in = input_of(window);
  in.image_lost = true;
  in.pacer.on_event();
}

void install_callbacks(GLFWwindow* window, WindowInput& in) {
  glfwSetWindowUserPointer(window, &in);
  in.imgui_scroll = glfwSetScrollCallback(window, on_scroll);
  in.imgui_key = glfwSetKeyCallback(window, on_key);
  in.imgui_char = glfwSetCharCallback(window, on_char);
  in.imgui_mouse_button = glfwSetMouseButtonCallback(window, on_mouse_button);
  in.imgui_cursor_enter = glfwSetCursorEnterCallback(window, on_cursor_enter);
  in.imgui_focus = glfwSetWindowFocusCallback(window, on_focus);
  in.prev_cursor_pos = glfwSetCursorPosCallback(window, on_cursor_pos);
  glfwSetDropCallback(window, on_drop);
  glfwSetWindowCloseCallback(window, on_close);
  glfwSetWindowRefreshCallback(window, on_refresh);
  glfwSetFramebufferSizeCallback(window, on_framebuffer_size);
}

// Everything the shell made, torn down in the reverse order: the app's GPU objects before the
// device, the device before Dear ImGui's renderer, and the GL context last.
class Shell {
 public:
  ~Shell() {
    app_.reset();
    device_.reset();
    if (imgui_gl_) ImGui_ImplOpenGL3_Shutdown();
    if (imgui_glfw_) ImGui_ImplGlfw_Shutdown();
    if (imgui_) ImGui::DestroyContext(imgui_);
    if (window_) glfwDestroyWindow(window_);
    if (glfw_) glfwTerminate();
  }

  Result<Unit, std::string> start(const ShellConfig& config, const AppCreator& create_app) {
    if (glfwInit() != GLFW_TRUE) return err("cannot start the window system: " + glfw_error_text("no display"));
    glfw_ = true;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHintString(GLFW_X11_CLASS_NAME, config.name.c_str());
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, config.name.c_str());
    window_ = glfwCreateWindow(config.width, config.height, config.name.c_str(), nullptr, nullptr);
    if (!window_) {
      return err("cannot open a window with an OpenGL 3.3 core context: " + glfw_error_text("unknown reason"));
    }
    glfwMakeContextCurrent(window_);
    regions_.emplace(window_);
    plan_ = PresentPlan(regions_->usable());
    glfwSwapInterval(0);  // no vertical sync: frames are drawn on demand, never in a spin

    IMGUI_CHECKVERSION();
    imgui_ = ImGui::CreateContext();
    ini_path_ = config.imgui_ini.string();
    ImGui::GetIO().IniFilename = ini_path_.empty() ? nullptr : ini_path_.c_str();
    ImGui::StyleColorsDark();
    // Dear ImGui's callbacks go in first so that ours, installed after, run before them.
    if (!ImGui_ImplGlfw_InitForOpenGL(window_, true)) return err(std::string("cannot attach Dear ImGui to the window"));
    imgui_glfw_ = true;
    if (!ImGui_ImplOpenGL3_Init(GLSL_VERSION)) return err(std::string("cannot start Dear ImGui's OpenGL renderer"));
    imgui_gl_ = true;
    install_callbacks(window_, input_);

    auto device = gpu::GlDevice::create();
    if (!device.ok()) return err(std::move(device).error());
    device_ = std::move(device).value();
    int win_w = 0, win_h = 0, fb_w = 0, fb_h = 0;
    glfwGetWindowSize(window_, &win_w, &win_h);
    glfwGetFramebufferSize(window_, &fb_w, &fb_h);
    const float pixels_per_point = win_w > 0 && fb_w > 0 ? float(fb_w) / float(win_w) : 1.0f;
    app_ = create_app(*device_, pixels_per_point);
    PALVEX_CHECK(app_ != nullptr, "the app creator made no app");
    return Unit{};
  }

  void run(const ShellConfig& config) {
    FramePacer& pacer = input_.pacer;
    auto save = [&] {
      if (!config.settings) return;
      app_->save(*config.settings);
      if (config.after_save) config.after_save();
    };
    for (;;) {
      const auto before = std::chrono::steady_clock::now();
      if (pacer.wait_time(before) > std::chrono::steady_clock::duration::zero()) {
        glfwWaitEventsTimeout(pacer.wait_seconds(before));
        // What came while the loop woke joins the same frame, so that a burst of events
        // is drawn once.
        glfwPollEvents();
      } else {
        glfwPollEvents();
      }
      const auto now = std::chrono::steady_clock::now();
      if (pacer.save_due(now)) {
        save();
        pacer.on_saved(now);
      }
      if (!pacer.wants_frame()) continue;
      const bool redraw = frame();
      pacer.on_frame(redraw || app_->viewport.repaint_requested || imgui_windows_settling());
      if (release_pending(window_)) pacer.on_event();
      if (glfwWindowShouldClose(window_)) break;
    }
    save();
  }

 private:
  // Draws one frame; returns whether the app asks for the next without input.
  bool frame() {
    FrameContext ctx;
    ctx.close_requested = std::exchange(input_.close_requested, false);
    ctx.dropped_files = std::exchange(input_.dropped_files, {});
    ctx.wheel = std::exchange(input_.wheel, {});
    ctx.paint = &paint_;

    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    app_->update(ctx);
    ImGui::Render();

    if (ctx.cancel_close) glfwSetWindowShouldClose(window_, GLFW_FALSE);
    if (ctx.close) glfwSetWindowShouldClose(window_, GLFW_TRUE);
    if (ctx.set_title) glfwSetWindowTitle(window_, ctx.set_title->c_str());

    int fb_w = 0, fb_h = 0;
    glfwGetFramebufferSize(window_, &fb_w, &fb_h);
    paint_.set_surface(uint32_t(std::max(fb_w, 0)), uint32_t(std::max(fb_h, 0)));
    paint_.prepare_all(*device_);
    const bool mend = present(fb_w, fb_h);
    paint_.clear();

    // Keys held back from this frame go in after it, for the next one, which they ask for. No
    // event arrives while a frame runs, so this is the boundary between two frames' keys.
    const bool held = input_.keys.holding();
    deliver_keys(window_, input_.keys.next_frame());
    if (held) input_.pacer.on_event();
    return ctx.redraw || mend;
  }

  // Draws what changed of the frame and shows it (present_plan.h). With region copies the back
  // buffer keeps the window's image and a frame draws and copies only the parts it changed;
  // otherwise a frame that changed anything is drawn whole and swapped. A frame that changed
  // nothing leaves the window as it is, unless the window lost what it showed. Returns whether
  // the window may show a picture the next frame mends.
  bool present(int fb_w, int fb_h) {
    const bool lost = std::exchange(input_.image_lost, false);
    const FramebufferSize size{fb_w, fb_h};
    const PresentWay way = plan_.way(size);
    ImDrawData* data = ImGui::GetDrawData();
    const std::vector<viewport::PaintRect> rects = paint_.rects();
    const PixelBox whole{0, 0, fb_w, fb_h};
    std::vector<PixelBox> boxes =
        damage_.compare(FrameLook{data, fb_w, fb_h, std::as_bytes(std::span(rects)), paint_.paint_as_before()});
    if (boxes.empty() && !lost && way != PresentWay::SwapThenCopyWhole) return false;
    const bool partial = way == PresentWay::CopyChanges && can_clip_draw_data(*data) &&
                         !(boxes.size() == 1 && boxes[0] == whole);
    if (way != PresentWay::CopyChanges || (!partial && !boxes.empty())) boxes = {whole};
    // The buffers take the window's size at the first draw after a swap.
    if (way == PresentWay::SwapThenCopyWhole) glfwSwapBuffers(window_);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, fb_w, fb_h);
    glClearColor(CLEAR_GREY, CLEAR_GREY, CLEAR_GREY, 1.0f);
    const std::vector<ImVec4> clip_rects = partial ? clip_rects_of(*data) : std::vector<ImVec4>{};
    for (const PixelBox& box : boxes) {
      if (partial) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(box.x0, fb_h - box.y1, box.x1 - box.x0, box.y1 - box.y0);
        clip_draw_data(*data, clip_rects, box);
      }
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      glDisable(GL_SCISSOR_TEST);
      // The viewport's paint callbacks run inside Dear ImGui's drawing.
      ImGui_ImplOpenGL3_RenderDrawData(data);
    }
    FramebufferSize now = size;
    if (way == PresentWay::SwapThenCopyWhole) glfwGetFramebufferSize(window_, &now.width, &now.height);
    if (plan_.finish(way, size, now)) {
      if (lost) boxes = {whole};
      for (const PixelBox& box : boxes) {
        if (const auto r = plan_.copy_of(box, fb_h)) regions_->show(r->x, r->y, r->width, r->height);
      }
      return false;
    }
    glfwSwapBuffers(window_);
    // The swap leaves the back buffer undefined: the next frame that changes anything draws it
    // whole, and from then on it holds the window's image.
    damage_.forget();
    return way == PresentWay::SwapThenCopyWhole;
  }

  bool glfw_ = false;
  GLFWwindow* window_ = nullptr;
  ImGuiContext* imgui_ = nullptr;
  bool imgui_glfw_ = false;
  bool imgui_gl_ = false;
  std::string ini_path_;
  WindowInput input_;
  std::unique_ptr<gpu::GlDevice> device_;
  viewport::PaintCallbacks paint_;
  std::optional<RegionPresenter> regions_;
  PresentPlan plan_{false};
  FrameDamage damage_;
  std::unique_ptr<App> app_;
};

}  // namespace

Result<Unit, std::string> run_shell(const ShellConfig& config, const AppCreator& create_app) {
  Shell shell;
  auto started = shell.start(config, create_app);
  if (!started.ok()) return started;
  shell.run(config);
  return Unit{};
}

}  // namespace palvex
