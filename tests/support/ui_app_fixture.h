// An App on a recording GPU device whose native dialogs are all cancelled, for tests of the
// window's texts and modals.
#pragma once

#include "app/editor/app.h"
#include "base/check.h"
#include "gpu/recording_device.h"

#include <chrono>
#include <memory>

namespace palvex::testing {

class CancellingDialogs : public DialogProvider {
 public:
  std::optional<std::filesystem::path> open_file(const std::vector<FileFilter>&) override { return {}; }
  std::vector<std::filesystem::path> open_files(const std::vector<FileFilter>&) override { return {}; }
  std::optional<std::filesystem::path> save_file(const std::vector<FileFilter>&, const std::string&,
                                                 const std::optional<std::filesystem::path>&) override {
    ++save_dialogs;
    return {};
  }
  std::optional<std::filesystem::path> pick_folder(const std::optional<std::filesystem::path>&) override { return {}; }
  bool confirm_replace(const std::string&) override { return false; }
  int save_dialogs = 0;
};

struct UiApp {
  gpu::RecordingDevice device;
  std::shared_ptr<CancellingDialogs> dialogs = std::make_shared<CancellingDialogs>();
  App app{device, nullptr, std::chrono::steady_clock::now(), dialogs};

  // An undoable change, so that the document has unsaved changes.
  void edit() {
    const LinkId root = app.robot.root;
    const CommandResult r = app.apply_command(Command{Command::RenameLink{app.robot.links.at(root).name + "_x", root}});
    PALVEX_CHECK(r.ok(), "the test edit is refused");
  }
};

}  // namespace palvex::testing
