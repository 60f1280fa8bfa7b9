// The refusal of the last Export, kept while the dialog stands as it was refused.
#include "app/editor/export_operations.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace palvex {
namespace {

// A refusal holds while nothing it was made for changes, and goes with a change of the
// directory, of any option or of the document, each alone.
TEST(ExportRefusal, HoldsUntilTheDirectoryAnOptionOrTheDocumentChanges) {
  ExportDialog refused;
  refused.directory = "/out";
  refused.package_name = "arm_description";
  refused.revision = 7;
  EXPECT_EQ(export_refusal(refused), nullptr);
  keep_export_refusal(refused, "cannot replace the input");
  ASSERT_NE(export_refusal(refused), nullptr);
  EXPECT_EQ(*export_refusal(refused), "cannot replace the input");

  const struct {
    const char* what;
    std::function<void(ExportDialog&)> change;
  } changes[] = {
      {"directory", [](ExportDialog& d) { d.directory = "/elsewhere"; }},
      {"no directory", [](ExportDialog& d) { d.directory.reset(); }},
      {"format", [](ExportDialog& d) { d.format = ExportFormat::Mjcf; }},
      {"mesh paths", [](ExportDialog& d) { d.mesh_paths.v = MeshPathMode::Absolute{}; }},
      {"package name", [](ExportDialog& d) { d.package_name = "arm"; }},
      {"floating base", [](ExportDialog& d) { d.floating_base = true; }},
      {"document", [](ExportDialog& d) { d.revision = 8; }},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.what);
    ExportDialog d = refused;
    c.change(d);
    EXPECT_EQ(export_refusal(d), nullptr);
  }
}

}  // namespace
}  // namespace palvex
