// The driver package installer (DriverPackageInstallW, SetDifxLogCallbackW):
// installs an INF's package into the machine: the package into the driver
// store, the INF as Windows/inf/oemN.inf, the install section's files to
// their targets, and the new driver into the device database for every
// present device that one of the INF's models matches.
// State: <root>/Windows/system32/DriverStore/FileRepository/<inf>_x86_<hash>/,
// <root>/Windows/inf/oemN.inf, the copied files below <root>/Windows/, and
// <root>/devices/devices.xml (rewritten whole under its lock).
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// Flags, numbered as the installer numbers them.
inline constexpr uint32_t kDriverPackageRepair = 0x00000001;
inline constexpr uint32_t kDriverPackageSilent = 0x00000002;
inline constexpr uint32_t kDriverPackageForce = 0x00000004;
inline constexpr uint32_t kDriverPackageOnlyIfDevicePresent = 0x00000008;
inline constexpr uint32_t kDriverPackageLegacyMode = 0x00000010;

// Results beside 0 (success) and the INF reader's setup errors (inf_file.h).
inline constexpr uint32_t kErrorAccessDenied = 5;              // ERROR_ACCESS_DENIED (the live source is read-only)
inline constexpr uint32_t kErrorInvalidParameter = 87;         // ERROR_INVALID_PARAMETER
inline constexpr uint32_t kErrorFilenameExcedRange = 206;      // ERROR_FILENAME_EXCED_RANGE
inline constexpr uint32_t kErrorCantAccessFile = 1920;         // ERROR_CANT_ACCESS_FILE
inline constexpr uint32_t kErrorInstallFailure = 1603;         // ERROR_INSTALL_FAILURE
inline constexpr uint32_t kErrorNoSuchDevinst = 0xE000020B;    // ERROR_NO_SUCH_DEVINST
inline constexpr uint32_t kErrorNoMoreItems = 259;             // ERROR_NO_MORE_ITEMS

// Log event kinds.
enum class DifxLog : uint32_t { Success = 0, Info = 1, Warning = 2, Error = 3 };

// Receives every log line of the installer: its kind, the error code it
// carries (0 for none) and its text. Called on the installing thread.
using DifxLogCallback = void (*)(DifxLog event, uint32_t error, const char16_t* text, void* context);

// Sets the process-wide log callback (null: no logging).
void SetDifxLogCallback(DifxLogCallback callback, void* context);

// Installs the package whose INF is at `infPath` (a Windows-style path on
// drive C: or a host path; not in the Windows inf folder). `installerInfo` is
// not used. `needReboot`, when not null, receives 1 when an installed device's
// install section asks for a restart (Reboot or Restart), else 0. Returns 0 or
// an error code (docs/platform.md lists them). Nothing is written when the INF
// or a file it copies can't be read; a package that matches no present device
// stays in the driver store and the inf folder, as the platform's installer
// leaves it, and the result is kErrorNoSuchDevinst.
uint32_t DriverPackageInstall(std::u16string_view infPath, uint32_t flags, const void* installerInfo, int* needReboot);

}  // namespace platform
