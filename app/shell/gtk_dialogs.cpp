#include "app/shell/gtk_dialogs.h"

#include <gtk/gtk.h>

#include <cstdlib>
#include <string_view>

namespace palvex {

namespace fs = std::filesystem;

namespace {

// GTK is started once per process; a failed start is not retried, since a display that was
// missing at the first dialog does not appear later in practice.
struct GtkStart {
  bool tried = false;
  bool ok = false;
  std::string reason;
};

GtkStart& gtk_start() {
  static GtkStart start;
  return start;
}

bool ensure_gtk() {
  GtkStart& start = gtk_start();
  if (!start.tried) {
    start.tried = true;
    // GTK would otherwise switch the whole process to the user's locale, and the XML reader
    // and Dear ImGui's number formatting would then read and write "0,5" under a German one.
    gtk_disable_setlocale();
    start.ok = gtk_init_check(nullptr, nullptr);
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

// Lets GTK finish unmapping a destroyed dialog, so it is gone before the window's next frame.
void drain_events() {
  while (gtk_events_pending()) gtk_main_iteration();
}

void finish(GtkWidget* dialog) {
  gtk_widget_destroy(dialog);
  drain_events();
}

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const FileFilter& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const std::string& ext : f.extensions) {
      gtk_file_filter_add_pattern(filter, case_insensitive_pattern(ext).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);  // the chooser takes the floating reference
  }
}

GtkWidget* make_chooser(GtkFileChooserAction action, const char* accept) {
  return gtk_file_chooser_dialog_new(nullptr, nullptr, action, "_Cancel", GTK_RESPONSE_CANCEL, accept,
                                     GTK_RESPONSE_ACCEPT, static_cast<const char*>(nullptr));
}

fs::path take_path(gchar* name) {
  fs::path p(name);
  g_free(name);
  return p;
}

std::optional<fs::path> chosen_path(GtkWidget* dialog) {
  std::optional<fs::path> result;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) result = take_path(name);
  }
  finish(dialog);
  return result;
}

void set_start_dir(GtkWidget* dialog, const std::optional<fs::path>& start_dir) {
  if (start_dir && !start_dir->empty()) {
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), start_dir->c_str());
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
  add_filters(GTK_FILE_CHOOSER(dialog), filters);
  return chosen_path(dialog);
}

std::vector<fs::path> GtkDialogs::open_files(const std::vector<FileFilter>& filters) {
  std::vector<fs::path> result;
  if (!ensure_gtk()) return result;
  GtkWidget* dialog = make_chooser(GTK_FILE_CHOOSER_ACTION_OPEN, "_Open");
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), TRUE);
  add_filters(GTK_FILE_CHOOSER(dialog), filters);
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* n = names; n != nullptr; n = n->next) result.push_back(take_path(static_cast<gchar*>(n->data)));
    g_slist_free(names);
  }
  finish(dialog);
  return result;
}

std::optional<fs::path> GtkDialogs::save_file(const std::vector<FileFilter>& filters, const std::string& file_name,
                                              const std::optional<fs::path>& start_dir) {
  if (!ensure_gtk()) return std::nullopt;
  GtkWidget* dialog = make_chooser(GTK_FILE_CHOOSER_ACTION_SAVE, "_Save");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  // The caller forces the extension and asks about replacing the file it really writes.
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, FALSE);
  add_filters(chooser, filters);
  set_start_dir(dialog, start_dir);
  if (!file_name.empty()) gtk_file_chooser_set_current_name(chooser, file_name.c_str());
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
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
                                             "%s already exists. Replace it?", file_name.c_str());
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Cancel", GTK_RESPONSE_CANCEL, "_Replace", GTK_RESPONSE_ACCEPT,
                         static_cast<const char*>(nullptr));
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  const bool replace = gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT;
  finish(dialog);
  return replace;
}

std::optional<std::string> GtkDialogs::unavailable_reason() const {
  const GtkStart& start = gtk_start();
  if (!start.tried || start.ok) return std::nullopt;
  return start.reason;
}

}  // namespace palvex
