// The device library's exports, looked up by name at run time by the modules
// that load it. Each generation's build exports the same functions.
#pragma once

#include <cstdint>

#include "common/drv_device.h"
#include "platform/window_messages.h"

#define TESSAL_EXPORT extern "C" __attribute__((visibility("default")))

// Allocates the 4096-slot device array into *out and fills it with every device
// instance, present or not. Returns the number of records; 0 leaves *out null.
TESSAL_EXPORT uint32_t MakeDeviceList(_DRV_DEVICE** out);

// Releases a device array and everything its records point to; null does nothing.
TESSAL_EXPORT void FreeDeviceList(_DRV_DEVICE* list);

// Allocates the 4096-slot class array into *out and fills it with the installed
// setup classes. Returns the number of records; 0 leaves *out null.
TESSAL_EXPORT uint32_t MakeClassList(_DRV_CLASS** out);

// Releases a class array and its icons; null does nothing.
TESSAL_EXPORT void FreeClassList(_DRV_CLASS* list);

// Shows the device's property sheet (a modal dialog, through the device
// manager library) and returns when it is closed. Returns at once, and says
// why on the debugger output, when nothing can be shown: no display, no such
// device, no device manager library. The owner window is not the dialog's
// parent: it is one of our message windows, not a window of the toolkit.
TESSAL_EXPORT void OpenDevicePropertiesPage(platform::WindowHandle owner, _DRV_DEVICE* device);

// Writes the driver package installed for `device` into one cabinet archive at
// `archivePath`: 0 written, 2 no memory, 3 no device, 4 no installed package or
// INF, 5 the archive couldn't be written (and no archive is left). `infName`,
// when not null, is a buffer of 260 characters that receives the name the INF
// is stored under.
TESSAL_EXPORT uint32_t BackupDeviceDriver(_DRV_DEVICE* device, const char16_t* archivePath, char16_t* infName);

// Installs the driver package archive at `archivePath` through the package
// installer: 0 installed, 1 no temporary folder, 6 not an archive that unpacks,
// 7 no INF in it, else the installer's error code. `needReboot` receives the
// installer's restart flag. The device record is not used.
TESSAL_EXPORT uint32_t RestoreDeviceDriver(_DRV_DEVICE* device, const char16_t* archivePath, int* needReboot);

// Function types for callers that look the exports up by name.
using MakeDeviceListFn = uint32_t (*)(_DRV_DEVICE**);
using FreeDeviceListFn = void (*)(_DRV_DEVICE*);
using MakeClassListFn = uint32_t (*)(_DRV_CLASS**);
using FreeClassListFn = void (*)(_DRV_CLASS*);
using OpenDevicePropertiesPageFn = void (*)(platform::WindowHandle, _DRV_DEVICE*);
using BackupDeviceDriverFn = uint32_t (*)(_DRV_DEVICE*, const char16_t*, char16_t*);
using RestoreDeviceDriverFn = uint32_t (*)(_DRV_DEVICE*, const char16_t*, int*);
