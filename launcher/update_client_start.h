// Starting the update client beside the launcher.
#pragma once

#include <filesystem>

namespace zembra {

// The command line the launcher gives the update client: silent, with the
// administrator's rights.
inline constexpr char16_t kUpdateClientCommandLine[] = u"/silent /admin";

// The update client's program file: "halcor" in the launcher's own folder.
std::filesystem::path UpdateClientProgram();

// Starts the update client once with kUpdateClientCommandLine, in the
// launcher's environment and current folder, and does not wait for it (it
// is not a child the launcher must reap). When it can't be started, writes
// "CreateProcess(<program>) failure" to the launcher's log; nothing is shown.
// True when it started.
bool StartUpdateClient();

}  // namespace zembra
