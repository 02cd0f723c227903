// The device list document that request 2 uploads to the driver server: one
// flat item per device of the snapshot, then one item for the computer itself.
#pragma once

#include <string>

#include "kernel/computer_info.h"
#include "kernel/device_store.h"

namespace velmor {

// The document's text, or an empty string when it can't be built.
std::u16string BuildDeviceListDocument(const CDeviceStore& store, const CComputerInfo& computer);

}  // namespace velmor
