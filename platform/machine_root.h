// Machine root: the one folder that holds every piece of machine state the
// stand-ins keep (registry hive, documents, Windows folder, device database...).
// State: $VANTRO_ROOT, or $XDG_DATA_HOME/vantro/machine (~/.local/share/...) when unset.
#pragma once

#include <filesystem>
#include <string_view>

namespace platform {

// The machine root, created when missing. Read from the environment at every
// call so that a test can point it at a fresh folder of its own.
std::filesystem::path MachineRoot();

// A path below the machine root, for example MachinePath("registry.reg").
std::filesystem::path MachinePath(std::string_view relative);

}  // namespace platform
