// Enumerating device instances into _DRV_DEVICE records.
#pragma once

#include <cstdint>
#include <memory>

#include "common/drv_device.h"
#include "platform/devices.h"

namespace tessal {

// What one enumeration fills: `records` has `capacity` slots, of which the
// first `stored` are filled. The same routine serves the device list and a
// query of a single device.
struct EnumerationContext {
  uint32_t capacity = 0;
  uint32_t stored = 0;
  bool wantPackage = false;
  _DRV_DEVICE* records = nullptr;
};

// Fills records for the set's elements in order. The first element whose
// record can't be filled ends the list: a later device is never stored in its
// place, so a record's slot always matches its device's position in the set.
void EnumerateDevices(const platform::DeviceInfoSet& set, EnumerationContext& context);

// Fills one record from a device; false (and the record cleared to zero) when
// its instance ID or node status can't be read.
bool FillDeviceRecord(const platform::DeviceNode& device, _DRV_DEVICE& record, bool wantPackage);

// Releases every pointer a record holds and clears them.
void ReleaseDeviceRecord(_DRV_DEVICE& record);

// The whole device list over one database snapshot: the 4096-slot array in
// `*out` and the number of records, or 0 with `*out` null.
uint32_t MakeDeviceListFrom(std::shared_ptr<const platform::DeviceDatabase> database, _DRV_DEVICE** out);

// Releases all slots of a list and the array; null does nothing.
void FreeDeviceRecords(_DRV_DEVICE* list);

}  // namespace tessal
