// Without an install list on the command line: the user picks a folder of
// packages, the engine writes its install list, and the selection dialog
// keeps the packages the user ticks.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "kernel/fenwy.h"

namespace fenwy {

// The install list to work through, with `engine` initialised for the
// worker; nothing when the user gave up or the list could not be made (the
// user has then been told why, and `engine` is null).
std::optional<std::filesystem::path> RunFolderFlow(std::unique_ptr<CFenwy>& engine);

// The selection dialog over `installList`: true when the user confirmed
// (the list then holds only the ticked sections), false when abandoned.
bool RunSelectionDialog(const std::filesystem::path& installList);

}  // namespace fenwy
