// A device's property sheet, shown by the platform's device manager library,
// which is loaded only for the call.
#pragma once

#include "common/drv_device.h"
#include "platform/window_messages.h"

namespace tessal {

// Loads the device manager library from the program folder (the folder above
// this library's generation folder), asks it for the sheet of the record's
// device and unloads it again; returns when the sheet is closed. When the
// library or its entry is missing, returns at once and says why on the
// debugger output. A null record does nothing.
void OpenPropertySheet(platform::WindowHandle owner, const _DRV_DEVICE* device);

}  // namespace tessal
