// The live device source: the device database read from the running Linux
// system through sysfs instead of <machine root>/devices/devices.xml. It
// answers the same queries in the same Windows-form records (instance IDs,
// hardware and compatible IDs, setup classes, the installed driver), and it is
// read-only: nothing under /sys, /proc or /lib/modules is ever written, and the
// package installer, backups and restores refuse it.
//
// Which source a machine root uses (docs/platform.md):
//   $VANTRO_DEVICE_SOURCE "file" or "live", else
//   HKEY_LOCAL_MACHINE\SYSTEM\PlatformStandIn "DeviceSource" (REG_SZ "file" or "live"), else
//   the file when <machine root>/devices/devices.xml exists, live when it does not.
// $VANTRO_LIVE_ROOT names a folder that stands for "/" (sys/, proc/, usr/share/...): a
// generated sysfs tree for tests and benchmarks.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/devices.h"

namespace platform {

enum class DeviceSourceKind { File, Live };

// The source the machine root's device database comes from now.
DeviceSourceKind SelectedDeviceSource();

// The folder that stands for the running system's root: $VANTRO_LIVE_ROOT, else "/".
std::filesystem::path LiveSystemRoot();

// The system's root below which sys/, proc/ and the hardware ID databases
// (usr/share/misc/pci.ids, usr/share/hwdata/pci.ids, and the same for usb.ids) are read.
std::shared_ptr<const DeviceDatabase> ReadLiveDeviceDatabase(
    const std::filesystem::path& systemRoot, DeviceDatabase::Content content = DeviceDatabase::Content::Everything);

// The message of the refusals of the read-only source.
inline constexpr char16_t kLiveSourceReadOnlyMessage[] =
    u"The device database is the running system's (live source): it is read-only, so drivers can't be installed, "
    u"backed up or restored here.";

}  // namespace platform
