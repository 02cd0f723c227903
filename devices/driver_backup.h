// Backing up a device's installed driver package into one cabinet archive: the
// files its installation copies and its INF, flat, MSZIP-compressed.
#pragma once

#include <cstdint>

#include "common/drv_device.h"

namespace tessal {

// Results of a backup.
inline constexpr uint32_t kBackupDone = 0;
inline constexpr uint32_t kBackupNoTable = 2;     // the entry table couldn't be allocated
inline constexpr uint32_t kBackupNoDevice = 3;    // no record, or one without an instance ID
inline constexpr uint32_t kBackupNoPackage = 4;   // no installed package, or its INF is missing
inline constexpr uint32_t kBackupNotWritten = 5;  // the archive couldn't be written
// The device database is the running system's (live source): it has no driver
// packages to back up. The platform's access-denied code, the same number.
inline constexpr uint32_t kBackupAccessDenied = 5;

// The longest INF name handed back, terminator included (a path buffer).
inline constexpr size_t kInfNameChars = 260;

// Writes the archive for `device` at `archivePath` (a Windows-style path on
// drive C:, an absolute host path, or a bare name in the current folder). The
// record's package is looked up when it has none, refilling the record in
// place; one that is already there is reused. `infName`, when not null, gets
// the name the INF is stored under (at most kInfNameChars with terminator).
uint32_t BackupDriver(_DRV_DEVICE* device, const char16_t* archivePath, char16_t* infName);

}  // namespace tessal
