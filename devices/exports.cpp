// The exported functions. The list functions each read their own snapshot of
// the device database, so they may run on several threads at once.
#include "devices/exports.h"

#include <algorithm>

#include "devices/class_list.h"
#include "devices/device_list.h"
#include "platform/debug_output.h"
#include "platform/device_properties_dialog.h"
#include "platform/devices.h"

uint32_t MakeDeviceList(_DRV_DEVICE** out) {
  if (out) *out = nullptr;
  try {
    return tessal::MakeDeviceListFrom(platform::DeviceDatabase::Load(), out);
  } catch (...) {
    return 0;  // nothing crosses the library's boundary
  }
}

void FreeDeviceList(_DRV_DEVICE* list) { tessal::FreeDeviceRecords(list); }

uint32_t MakeClassList(_DRV_CLASS** out) {
  if (out) *out = nullptr;
  try {
    auto database = platform::DeviceDatabase::Load(platform::DeviceDatabase::Content::ClassesOnly);
    return tessal::MakeClassListFrom(*database, out);
  } catch (...) {
    return 0;
  }
}

void FreeClassList(_DRV_CLASS* list) { tessal::FreeClassRecords(list); }

void OpenDevicePropertiesPage(platform::WindowHandle owner, _DRV_DEVICE* device) {
  if (!device) return;
  try {
    // Read no further than the field, in case a caller's record lacks its terminator.
    const char16_t* end = std::find(device->DeviceId, device->DeviceId + kDrvDeviceIdChars, u'\0');
    std::u16string_view instanceId(device->DeviceId, static_cast<size_t>(end - device->DeviceId));
    auto outcome = platform::RunDevicePropertiesDialog(owner, instanceId);
    if (outcome.result != platform::DialogResult::Closed)
      platform::OutputDebugText(u"OpenDevicePropertiesPage: " + outcome.reason + u"\n");
  } catch (...) {
    // nothing crosses the library's boundary
  }
}
