/*
 * Picks the device access library build that matches the running system version and binds its
 * exports. RunningSystemVersion feeds DeviceLibrarySubfolder, and BindDeviceLibrary places the
 * folder name it returns between the program folder and the library file.
 */
#include "kernel/device_library.h"

#include <system_error>

namespace velmor {

std::string DeviceLibrarySubfolder(const std::optional<platform::OsVersion>& version) {
  // An unknown or non-NT version goes to winxp before any version numbers are checked.
  if (!version || version->platformId != platform::kPlatformWin32Nt) return "winxp";
  if (version->major == 5 && version->minor == 0) return "win2000";
  if (version->major == 5 && version->minor == 1) return "winxp";
  if (version->major == 5 && version->minor == 2) return "vista";
  if (version->major == 6) return "vista";
  return "winxp";
}

std::optional<platform::OsVersion> RunningSystemVersion() {
  platform::OsVersion version;
  if (platform::GetVersionEx(version)) return version;
  // The basic query: the packed number carries major, minor and build.
  uint32_t packed = platform::GetVersion();
  if (packed == 0) return std::nullopt;
  version = {};
  // Example: 0x0A280105 unpacks to major 5, minor 1, build 2600; a set top bit marks a non-NT
  // system.
  version.major = packed & 0xFF;
  version.minor = (packed >> 8) & 0xFF;
  version.build = (packed >> 16) & 0x7FFF;
  version.platformId = (packed & 0x80000000u) ? 1 : platform::kPlatformWin32Nt;
  return version;
}

bool BindDeviceLibrary(const std::filesystem::path& programFolder, DeviceLibrary& library) {
  auto path = programFolder / DeviceLibrarySubfolder(RunningSystemVersion()) / kDeviceLibraryFileName;
  std::error_code ec;
  // The error_code overload reports a failed check as false instead of throwing.
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  if (!library.module.Load(path)) return false;
  // path is set only after the load succeeds; each export is then looked up whether or not it
  // exists.
  library.path = path;
  auto& m = library.module;
  library.MakeDeviceList = reinterpret_cast<MakeDeviceListFn>(m.Symbol("MakeDeviceList"));
  library.FreeDeviceList = reinterpret_cast<FreeDeviceListFn>(m.Symbol("FreeDeviceList"));
  library.MakeClassList = reinterpret_cast<MakeClassListFn>(m.Symbol("MakeClassList"));
  library.FreeClassList = reinterpret_cast<FreeClassListFn>(m.Symbol("FreeClassList"));
  library.OpenDevicePropertiesPage = reinterpret_cast<OpenDevicePropertiesPageFn>(m.Symbol("OpenDevicePropertiesPage"));
  library.BackupDeviceDriver = reinterpret_cast<BackupDeviceDriverFn>(m.Symbol("BackupDeviceDriver"));
  library.RestoreDeviceDriver = reinterpret_cast<RestoreDeviceDriverFn>(m.Symbol("RestoreDeviceDriver"));
  return true;
}

}  // namespace velmor
