// Restarting the computer (the shutdown privilege, then a forced restart).
// The stand-in never restarts the machine it runs on: it records the request
// in <root>/run/restart-requests.log (one line: the time and the asking
// program) and on the debugger output, and runs a restart command only when
// the machine root's registry names one:
//   HKEY_LOCAL_MACHINE\SYSTEM\PlatformStandIn  "RestartCommand"="..."
// run through /bin/sh. Programs call it where they would restart Windows.
#pragma once

#include <string_view>

namespace platform {

// False when the request could not be recorded, or the named command could
// not be started or ended with a non-zero status.
bool RequestSystemRestart(std::string_view program);

}  // namespace platform
