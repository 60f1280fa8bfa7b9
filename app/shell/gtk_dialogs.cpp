#include "app/shell/gtk_dialogs.h"

#include <dlfcn.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <string_view>

namespace palvex {

namespace fs = std::filesystem;

namespace {

// The GTK functions the dialogs call. GTK is opened with the first dialog rather than linked:
// a linked GTK maps some sixty libraries and resolves their symbols before main, which is a
// large share of the window's time to its first frame, for dialogs most runs never show.
#define PALVEX_GTK_FUNCTIONS(X)                                                                              \
  X(gtk_disable_setlocale)                                                                                   \
  X(gtk_init_check)                                                                                          \
  X(gtk_events_pending)                                                                                      \
  X(gtk_main_iteration)                                                                                      \
  X(gtk_widget_destroy)                                                                                      \
  X(gtk_file_filter_new)                                                                                     \
  X(gtk_file_filter_set_name)                                                                                \
  X(gtk_file_filter_add_pattern)                                                                             \
  X(gtk_file_chooser_dialog_new)                                                                             \
  X(gtk_file_chooser_add_filter)                                                                             \
  X(gtk_file_chooser_get_filename)                                                                           \
  X(gtk_file_chooser_get_filenames)                                                                          \
  X(gtk_file_chooser_set_current_folder)                                                                     \
  X(gtk_file_chooser_set_current_name)                                                                       \
  X(gtk_file_chooser_set_do_overwrite_confirmation)                                                          \
  X(gtk_file_chooser_set_select_multiple)                                                                    \
  X(gtk_dialog_run)                                                                                          \
  X(gtk_dialog_add_buttons)                                                                                  \
  X(gtk_dialog_set_default_response)                                                                         \
  X(gtk_message_dialog_new)                                                                                  \
  X(g_free)                                                                                                  \
  X(g_slist_free)

struct GtkApi {
#define PALVEX_GTK_MEMBER(name) decltype(&::name) name = nullptr;
  PALVEX_GTK_FUNCTIONS(PALVEX_GTK_MEMBER)
#undef PALVEX_GTK_MEMBER
};

// GTK is started once per process; a failed start is not retried, since a display that was
// missing at the first dialog does not appear later in practice.
struct GtkStart {
  bool tried = false;
  bool ok = false;
  std::string reason;
  GtkApi api;
};

GtkStart& gtk_start() {
  static GtkStart start;
  return start;
}

const GtkApi& gtk() { return gtk_start().api; }

// Opens GTK and finds every function the dialogs call, or says why it cannot. GTK stays open
// for the process, with its symbols global as a linked GTK's would be for the modules it loads.
std::optional<std::string> open_gtk(GtkApi& api) {
  constexpr const char* GTK_LIBRARY = "libgtk-3.so.0";
  void* library = ::dlopen(GTK_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
  if (library == nullptr) {
    const char* why = ::dlerror();
    return std::string("native dialogs need GTK 3, and ") + GTK_LIBRARY + " could not be loaded" +
           (why ? std::string(": ") + why : std::string());
  }
  std::string missing;
#define PALVEX_GTK_FIND(name)                                                    \
  api.name = reinterpret_cast<decltype(api.name)>(::dlsym(library, #name));      \
  if (api.name == nullptr) missing += (missing.empty() ? "" : ", ") + std::string(#name);
  PALVEX_GTK_FUNCTIONS(PALVEX_GTK_FIND)
#undef PALVEX_GTK_FIND
  if (!missing.empty()) return "native dialogs need GTK 3, and " + std::string(GTK_LIBRARY) + " lacks " + missing;
  return std::nullopt;
}

bool ensure_gtk() {
  GtkStart& start = gtk_start();
  if (!start.tried) {
    start.tried = true;
    if (auto problem = open_gtk(start.api)) {
      start.reason = std::move(*problem);
      return false;
    }
    // GTK would otherwise switch the whole process to the user's locale, and the XML reader
    // and Dear ImGui's number formatting would then read and write "0,5" under a German one.
    gtk().gtk_disable_setlocale();
    start.ok = gtk().gtk_init_check(nullptr, nullptr);
    if (!start.ok) {
      const char* display = std::getenv("DISPLAY");
      const char* wayland = std::getenv("WAYLAND_DISPLAY");
      const bool none = (display == nullptr || *display == '\0') && (wayland == nullptr || *wayland == '\0');
      start.reason = none ? "native dialogs need a display, and neither DISPLAY nor WAYLAND_DISPLAY is set"
                          : "native dialogs need a display, and GTK could not open one";
    }
  }
  return start.ok;
}

// GTK's checked casts call into GTK by name; the widgets here are made as these types.
GtkFileChooser* as_chooser(GtkWidget* dialog) { return reinterpret_cast<GtkFileChooser*>(dialog); }
GtkDialog* as_dialog(GtkWidget* dialog) { return reinterpret_cast<GtkDialog*>(dialog); }

// Lets GTK finish unmapping a destroyed dialog, so it is gone before the window's next frame.
void drain_events() {
  while (gtk().gtk_events_pending()) gtk().gtk_main_iteration();
}

void finish(GtkWidget* dialog) {
  gtk().gtk_widget_destroy(dialog);
  drain_events();
}

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const FileFilter& f : filters) {
    GtkFileFilter* filter = gtk().gtk_file_filter_new();
    gtk().gtk_file_filter_set_name(filter, f.name.c_str());
    for (const std::string& ext : f.extensions) {
      gtk().gtk_file_filter_add_pattern(filter, case_insensitive_pattern(ext).c_str());
    }
    gtk().gtk_file_chooser_add_filter(chooser, filter);  // the chooser takes the floating reference
  }
}

GtkWidget* make_chooser(GtkFileChooserAction action, const char* accept) {
  return gtk().gtk_file_chooser_dialog_new(nullptr, nullptr, action, "_Cancel", GTK_RESPONSE_CANCEL, accept,
                                     GTK_RESPONSE_ACCEPT, static_cast<const char*>(nullptr));
}

fs::path take_path(gchar* name) {
  fs::path p(name);
  gtk().g_free(name);
  return p;
}

std::optional<fs::path> chosen_path(GtkWidget* dialog) {
  std::optional<fs::path> result;
  if (gtk().gtk_dialog_run(as_dialog(dialog)) == GTK_RESPONSE_ACCEPT) {
    if (gchar* name = gtk().gtk_file_chooser_get_filename(as_chooser(dialog))) result = take_path(name);
  }
  finish(dialog);
  return result;
}

void set_start_dir(GtkWidget* dialog, const std::optional<fs::path>& start_dir) {
  if (start_dir && !start_dir->empty()) {
    gtk().gtk_file_chooser_set_current_folder(as_chooser(dialog), start_dir->c_str());
  }
}

}  // namespace

std::string case_insensitive_pattern(const std::string& extension) {
  std::string pattern = "*.";
  for (char c : extension) {
    const bool lower = c >= 'a' && c <= 'z';
    const bool upper = c >= 'A' && c <= 'Z';
    if (lower || upper) {
      const char l = lower ? c : static_cast<char>(c - 'A' + 'a');
      const char u = static_cast<char>(l - 'a' + 'A');
      pattern += '[';
      pattern += l;
      pattern += u;
      pattern += ']';
    } else if (std::string_view("*?[]\\").find(c) != std::string_view::npos) {
      pattern += '\\';
      pattern += c;
    } else {
      pattern += c;
    }
  }
  return pattern;
}

std::optional<fs::path> GtkDialogs::open_file(const std::vector<FileFilter>& filters) {
  if (!ensure_gtk()) return std::nullopt;
  GtkWidget* dialog = make_chooser(GTK_FILE_CHOOSER_ACTION_OPEN, "_Open");
  add_filters(as_chooser(dialog), filters);
  return chosen_path(dialog);
}

std::vector<fs::path> GtkDialogs::open_files(const std::vector<FileFilter>& filters) {
  std::vector<fs::path> result;
  if (!ensure_gtk()) return result;
  GtkWidget* dialog = make_chooser(GTK_FILE_CHOOSER_ACTION_OPEN, "_Open");
  gtk().gtk_file_chooser_set_select_multiple(as_chooser(dialog), TRUE);
  add_filters(as_chooser(dialog), filters);
  if (gtk().gtk_dialog_run(as_dialog(dialog)) == GTK_RESPONSE_ACCEPT) {
    GSList* names = gtk().gtk_file_chooser_get_filenames(as_chooser(dialog));
    for (GSList* n = names; n != nullptr; n = n->next) result.push_back(take_path(static_cast<gchar*>(n->data)));
    gtk().g_slist_free(names);
  }
  finish(dialog);
  return result;
}

std::optional<fs::path> GtkDialogs::save_file(const std::vector<FileFilter>& filters, const std::string& file_name,
                                              const std::optional<fs::path>& start_dir) {
  if (!ensure_gtk()) return std::nullopt;
  GtkWidget* dialog = make_chooser(GTK_FILE_CHOOSER_ACTION_SAVE, "_Save");
  GtkFileChooser* chooser = as_chooser(dialog);
  // The caller forces the extension and asks about replacing the file it really writes.
  gtk().gtk_file_chooser_set_do_overwrite_confirmation(chooser, FALSE);
  add_filters(chooser, filters);
  set_start_dir(dialog, start_dir);
  if (!file_name.empty()) gtk().gtk_file_chooser_set_current_name(chooser, file_name.c_str());
  return chosen_path(dialog);
}

std::optional<fs::path> GtkDialogs::pick_folder(const std::optional<fs::path>& start_dir) {
  if (!ensure_gtk()) return std::nullopt;
  GtkWidget* dialog = make_chooser(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Select");
  set_start_dir(dialog, start_dir);
  return chosen_path(dialog);
}

bool GtkDialogs::confirm_replace(const std::string& file_name) {
  if (!ensure_gtk()) return false;
  // The name goes in as an argument, never as a format, so "%" in it is shown as it is.
  GtkWidget* dialog = gtk().gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
                                             "%s already exists. Replace it?", file_name.c_str());
  gtk().gtk_dialog_add_buttons(as_dialog(dialog), "_Cancel", GTK_RESPONSE_CANCEL, "_Replace", GTK_RESPONSE_ACCEPT,
                         static_cast<const char*>(nullptr));
  gtk().gtk_dialog_set_default_response(as_dialog(dialog), GTK_RESPONSE_CANCEL);
  const bool replace = gtk().gtk_dialog_run(as_dialog(dialog)) == GTK_RESPONSE_ACCEPT;
  finish(dialog);
  return replace;
}

std::optional<std::string> GtkDialogs::unavailable_reason() const {
  const GtkStart& start = gtk_start();
  if (!start.tried || start.ok) return std::nullopt;
  return start.reason;
}

}  // namespace palvex
