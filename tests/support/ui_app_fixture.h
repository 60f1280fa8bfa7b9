// An App on a recording GPU device whose native dialogs are all cancelled, for tests of the
// window's texts and modals.
#pragma once

#include "app/editor/app.h"
#include "base/check.h"
#include "gpu/recording_device.h"
#include "tests/support/scripted_dialogs.h"

#include <chrono>
#include <memory>

namespace palvex::testing {

struct UiApp {
  gpu::RecordingDevice device;
  // No answers queued: every dialog is cancelled.
  std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
  App app{device, nullptr, std::chrono::steady_clock::now(), dialogs};

  // An undoable change, so that the document has unsaved changes.
  void edit() {
    const LinkId root = app.robot.root;
    const CommandResult r = app.apply_command(Command{Command::RenameLink{app.robot.links.at(root).name + "_x", root}});
    PALVEX_CHECK(r.ok(), "the test edit is refused");
  }
};

}  // namespace palvex::testing
