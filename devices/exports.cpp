// The exported functions. The list functions each read their own snapshot of
// the device database, so they may run on several threads at once.
#include "devices/exports.h"

#include "devices/class_list.h"
#include "devices/device_list.h"
#include "devices/driver_backup.h"
#include "devices/driver_restore.h"
#include "devices/property_sheet.h"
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
  try {
    tessal::OpenPropertySheet(owner, device);
  } catch (...) {
    // nothing crosses the library's boundary
  }
}

uint32_t BackupDeviceDriver(_DRV_DEVICE* device, const char16_t* archivePath, char16_t* infName) {
  try {
    return tessal::BackupDriver(device, archivePath, infName);
  } catch (const std::bad_alloc&) {
    return tessal::kBackupNoTable;
  } catch (...) {
    return tessal::kBackupNotWritten;
  }
}

uint32_t RestoreDeviceDriver(_DRV_DEVICE* device, const char16_t* archivePath, int* needReboot) {
  try {
    return tessal::RestoreDriver(device, archivePath, needReboot);
  } catch (...) {
    return tessal::kRestoreNotUnpacked;
  }
}
