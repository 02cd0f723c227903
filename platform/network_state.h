// Whether the machine is online, asked the two ways the update client asks
// (IsNetworkAlive with its flags; InternetGetConnectedState).
// The stand-in looks at the machine itself: online when an interface other
// than the loopback is up and the routing table has a route through it.
// Tests and demonstrations override the answer from the machine root's
// registry:
//   HKEY_LOCAL_MACHINE\SYSTEM\PlatformStandIn  "Network"="online" | "offline"
// (any other value, or none, asks the machine). Read afresh at every call.
#pragma once

#include <cstdint>

namespace platform {

inline constexpr uint32_t kNetworkAliveLan = 1;
inline constexpr uint32_t kNetworkAliveWan = 2;

// True when alive; `flags` gets kNetworkAliveLan | kNetworkAliveWan then.
// Not alive: false with the last error 0 (the question itself never fails here).
bool IsNetworkAlive(uint32_t& flags);

// True when the machine has a connection to the outside.
bool InternetGetConnectedState();

}  // namespace platform
