// The installed-package query: which driver node of its INF a device's driver
// was installed from, and which files that driver's installation copies. Only
// a backup asks for it; device lists never carry packages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/drv_device.h"
#include "platform/devices.h"

namespace tessal {

struct InstalledPackage {
  uint32_t rank = 0;
  std::u16string infPath;     // full Windows-style path of the INF ("C:\Windows\inf\oem11.inf")
  std::u16string infSection;  // the install section as the model line names it
  std::vector<std::u16string> files;  // full Windows-style target path of every copied file
};

// The package of a device's installed driver: the first node of the
// compatible-driver list built from the driver key's "InfPath" whose
// manufacturer, provider, install section and description equal the device's
// manufacturer property and the key's "ProviderName", "InfSection" and
// "DriverDesc" (exact, case-sensitive). Nothing when a value is missing, the
// INF can't be read or no node matches.
std::optional<InstalledPackage> QueryInstalledPackage(const platform::DeviceNode& device);

// Sets the record's package when the query succeeds, reusing a package record
// already there; leaves it as it was when the query fails.
void FillPackage(const platform::DeviceNode& device, _DRV_DEVICE& record);

// The backup's package query: the device enumeration with the one-device
// selection for the record's DeviceId, capacity 1, want-package on, and the
// record itself as the target, so every field of the record is refilled in
// place. A device that is no longer stored leaves the record as it was; one
// that can't be read clears it.
void QueryDevicePackage(_DRV_DEVICE& record);

// Releases what a package record points to and clears it.
void ReleasePackage(_DRV_PACKAGE& package);

}  // namespace tessal
