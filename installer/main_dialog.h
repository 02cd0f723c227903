// The installer's main dialog: the current-item line, the progress bar,
// "取消" and the list of the items started, fed by the worker thread through
// messages handed to the GTK main loop.
#pragma once

#include <filesystem>
#include <memory>

#include "kernel/fenwy.h"

namespace fenwy {

// Shows the dialog, runs the install list through the worker and returns
// when the run has ended and its message box has been answered. `engine` is
// an initialised engine or null. False when the worker could not be started.
bool RunMainDialog(const std::filesystem::path& installList, std::unique_ptr<CFenwy> engine);

}  // namespace fenwy
