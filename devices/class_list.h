// Listing the installed device setup classes into _DRV_CLASS records.
#pragma once

#include <cstdint>

#include "common/drv_device.h"
#include "platform/devices.h"

namespace tessal {

// The 4096-slot class array in `*out` and the number of records, or 0 with
// `*out` null.
uint32_t MakeClassListFrom(const platform::DeviceDatabase& database, _DRV_CLASS** out);

// Destroys every icon in all slots, then the array; null does nothing.
void FreeClassRecords(_DRV_CLASS* list);

}  // namespace tessal
