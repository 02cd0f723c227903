// System version: the extended and legacy version queries.
// State: HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows NT\CurrentVersion values
// "CurrentVersion" ("5.1"), "CurrentBuildNumber" ("2600"), "CSDVersion";
// Windows XP 5.1 build 2600 when absent. Setting the DWORD value
// "FailVersionQuery" = 1 under HKEY_LOCAL_MACHINE\SYSTEM\PlatformStandIn makes
// both queries fail, for tests.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

inline constexpr uint32_t kPlatformWin32Nt = 2;

struct OsVersion {
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t build = 0;
  uint32_t platformId = 0;
  std::u16string servicePack;  // CSDVersion, often empty
};

// The extended query; false when it fails.
bool GetVersionEx(OsVersion& version);

// The legacy packed number: major in the low byte, minor in the next byte,
// build in the high word (the high bit clear on NT). 0 when the query fails.
uint32_t GetVersion();

// The packing itself, for callers that already have the parts.
constexpr uint32_t PackVersion(uint32_t major, uint32_t minor, uint32_t build) {
  return (major & 0xFF) | ((minor & 0xFF) << 8) | ((build & 0x7FFF) << 16);
}

}  // namespace platform
