// The two verdicts the device detail document gives each device by comparing
// its installed driver with the driver versions the server knows:
// "upload" (the server knows exactly this driver but lacks its package) and
// "upgrade" (the server knows a version dated later than the installed one).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "kernel/device_detail.h"
#include "kernel/device_store.h"

namespace velmor {

// Local midnight of a "year-month-day" date as seconds since the epoch, the
// platform's local-time conversion deciding daylight saving. -1 when the text
// is not three numbers joined by "-", or the day can't be represented (before
// 1970, or out of range).
int64_t DriverDateToLocalTime(std::u16string_view date);

// DriverDateToLocalTime remembering each text's result, for one report: a
// report converts the same few dates thousands of times, and every
// conversion consults the time-zone settings.
class DriverDateConverter {
 public:
  int64_t operator()(std::u16string_view date);

 private:
  std::map<std::u16string, int64_t, std::less<>> known_;
};

// 1 when the device's installed driver equals (date, version, manufacturer,
// provider, ignoring case) a version the server knows and does not hold yet.
// 0 for a device whose status is exactly "has a problem", without a driver,
// or without server data. `info` is the device's server data, or null to
// look it up in `server` under the device key.
int UploadVerdict(const DeviceEntry& entry, const DeviceInfo* info, const DeviceDetailData& server);

// 1 when some version the server knows is dated later than the installed
// driver (any version with a valid date, when no driver is installed). 0
// without server data.
int UpgradeVerdict(const DeviceEntry& entry, const DeviceInfo* info, DriverDateConverter& dates);
int UpgradeVerdict(const DeviceEntry& entry, const DeviceInfo* info);

// The installed driver's date as DriverDateToLocalTime gives it; -1 without a driver.
int64_t InstalledDriverTime(const _DRV_DEVICE& device, DriverDateConverter& dates);

}  // namespace velmor
