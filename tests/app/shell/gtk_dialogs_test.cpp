// The patterns of the native dialogs' filters, checked against GTK's own matching (which needs
// no display).
#include "app/shell/gtk_dialogs.h"

#include <clocale>
#include <cstdlib>

#include <gtk/gtk.h>

#include <gtest/gtest.h>

namespace palvex {
namespace {

TEST(GtkDialogs, PatternsMatchTheExtensionInAnyCase) {
  struct Case {
    const char* extension;
    const char* want;
  };
  const Case cases[] = {
      {"stl", "*.[sS][tT][lL]"},
      {"obj", "*.[oO][bB][jJ]"},
      {"palvex", "*.[pP][aA][lL][vV][eE][xX]"},
      {"urdf", "*.[uU][rR][dD][fF]"},
      {"STL", "*.[sS][tT][lL]"},
      {"tar.gz", "*.[tT][aA][rR].[gG][zZ]"},
      {"mp4", "*.[mM][pP]4"},
      {"a*?[]\\", "*.[aA]\\*\\?\\[\\]\\\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(case_insensitive_pattern(c.extension), c.want) << c.extension;
}

// Whether GTK's file chooser shows `file_name` under a filter made the way the dialogs make it.
bool gtk_shows(const FileFilter& f, const char* file_name) {
  GtkFileFilter* filter = gtk_file_filter_new();
  g_object_ref_sink(filter);
  for (const std::string& ext : f.extensions) gtk_file_filter_add_pattern(filter, case_insensitive_pattern(ext).c_str());
  GtkFileFilterInfo info{};
  info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
  info.display_name = file_name;
  const bool shown = gtk_file_filter_filter(filter, &info);
  g_object_unref(filter);
  return shown;
}

TEST(GtkDialogs, TheChooserShowsMeshesWhateverTheirCase) {
  struct Case {
    const FileFilter* filter;
    const char* file_name;
    bool shown;
  };
  const FileFilter odd{"Odd", {"a*b"}};
  const Case cases[] = {
      {&MESHES_FILTER, "pie.STL", true},        {&MESHES_FILTER, "pie.stl", true},
      {&MESHES_FILTER, "Arm.Obj", true},        {&MESHES_FILTER, "pie.stl.bak", false},
      {&MESHES_FILTER, "pie_stl", false},       {&MESHES_FILTER, "arm.palvex", false},
      {&PALVEX_DOCUMENTS_FILTER, "ARM.PALVEX", true}, {&URDF_FILTER, "robot.URDF", true},
      {&URDF_FILTER, "robot.urdf.xml", false},  {&odd, "x.a*b", true},
      {&odd, "x.aXb", false},
  };
  for (const auto& c : cases) EXPECT_EQ(gtk_shows(*c.filter, c.file_name), c.shown) << c.file_name;
}

// Starting GTK must leave the process in the "C" locale that every number text relies on. The
// reason names the missing display, so GTK was opened and every function it is called by was
// found.
TEST(GtkDialogs, StartingGtkKeepsTheCLocale) {
  ::setenv("LC_ALL", "C.UTF-8", 1);
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  GtkDialogs dialogs;
  EXPECT_FALSE(dialogs.open_file({MESHES_FILTER}));
  ASSERT_TRUE(dialogs.unavailable_reason());
  EXPECT_EQ(*dialogs.unavailable_reason(),
            "native dialogs need a display, and neither DISPLAY nor WAYLAND_DISPLAY is set");
  EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
}

}  // namespace
}  // namespace palvex
