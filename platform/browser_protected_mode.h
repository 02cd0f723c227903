// The hosting browser's protected mode: the platform asks the browser's frame
// library ("ieframe.dll", export "IEIsProtectedModeProcess") whether the
// calling process runs in protected mode. There is no such browser here; a
// value of the machine root's registry stands for its answer:
//   HKEY_LOCAL_MACHINE\SYSTEM\PlatformStandIn  "BrowserProtectedMode"=dword:N
// Absent: the browser's library can't be loaded. A DWORD: the call succeeds
// and reports N. Any other type: the library is there but the call fails.
#pragma once

#include <cstdint>
#include <optional>

namespace platform {

struct ProtectedModeAnswer {
  int32_t status = 0;         // the call's result: negative when it failed
  int32_t protectedMode = 0;  // what it reported (meaningful when status >= 0)
};

// Nothing when the browser's library can't be loaded.
std::optional<ProtectedModeAnswer> QueryBrowserProtectedMode();

}  // namespace platform
