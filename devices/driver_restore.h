// Restoring a driver package archive: unpack it into a fresh temporary folder,
// install its INF through the package installer, remove the folder again.
#pragma once

#include <cstdint>

#include "common/drv_device.h"

namespace tessal {

// Results of a restore beside the installer's own error codes.
inline constexpr uint32_t kRestoreDone = 0;
inline constexpr uint32_t kRestoreNoFolder = 1;    // the temporary folder couldn't be made
inline constexpr uint32_t kRestoreNotUnpacked = 6;  // not a cabinet, or unpacking failed
inline constexpr uint32_t kRestoreNoInf = 7;        // the archive holds no "*.inf"

// The installer's log file in the Windows folder.
inline constexpr char16_t kInstallerLogName[] = u"kelvo.log";

// Installs the package in the cabinet at `archivePath`. The device record is
// not used: the installer matches the package to devices by itself. `needReboot`
// receives the installer's restart flag. Restores may run on several threads at
// once: each unpacks into its own folder.
uint32_t RestoreDriver(_DRV_DEVICE* device, const char16_t* archivePath, int* needReboot);

}  // namespace tessal
