// The device manager library: the stand-in of the platform's "devmgr.dll",
// which a program loads at run time to show a device's property sheet, so
// that the toolkit behind the sheet is loaded only when a sheet is shown.
// File: libvantro_devmgr.so in the program folder. Its one export has the
// platform's run-from-a-command-line shape; the command line is
//   /MachineName "" /DeviceId <device instance ID>
// (the local machine, then the device). The call shows the sheet
// (platform/device_properties_dialog.h) and returns when it is closed; when
// nothing can be shown it says why on the debugger output.
#pragma once

#include "platform/window_messages.h"

#define VANTRO_DEVMGR_API extern "C" __attribute__((visibility("default")))

namespace platform {

inline constexpr char kDeviceManagerLibrary[] = "libvantro_devmgr.so";
inline constexpr char kDevicePropertiesEntry[] = "DeviceProperties_RunDLLW";
// The show command the caller passes (SW_SHOW); the sheet is always shown.
inline constexpr int kShowWindow = 5;

using DevicePropertiesEntryFn = void (*)(WindowHandle owner, void* instance, const char16_t* commandLine,
                                         int showCommand);

}  // namespace platform

VANTRO_DEVMGR_API void DeviceProperties_RunDLLW(platform::WindowHandle owner, void* instance,
                                                const char16_t* commandLine, int showCommand);
