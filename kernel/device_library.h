// The device access library bound by path: the build for the running system
// generation, its exports looked up by name. A missing export leaves a null
// pointer, and callers check before calling through it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/drv_device.h"
#include "platform/library.h"
#include "platform/version.h"
#include "platform/window_messages.h"

namespace velmor {

using MakeDeviceListFn = uint32_t (*)(_DRV_DEVICE**);
using FreeDeviceListFn = void (*)(_DRV_DEVICE*);
using MakeClassListFn = uint32_t (*)(_DRV_CLASS**);
using FreeClassListFn = void (*)(_DRV_CLASS*);
using OpenDevicePropertiesPageFn = void (*)(platform::WindowHandle, _DRV_DEVICE*);
using BackupDeviceDriverFn = uint32_t (*)(_DRV_DEVICE*, const char16_t*, char16_t*);
using RestoreDeviceDriverFn = uint32_t (*)(_DRV_DEVICE*, const char16_t*, int*);

// The library's file name inside its generation subfolder.
inline constexpr char kDeviceLibraryFileName[] = "libtessal.so";

struct DeviceLibrary {
  MakeDeviceListFn MakeDeviceList = nullptr;
  FreeDeviceListFn FreeDeviceList = nullptr;
  MakeClassListFn MakeClassList = nullptr;
  FreeClassListFn FreeClassList = nullptr;
  OpenDevicePropertiesPageFn OpenDevicePropertiesPage = nullptr;
  BackupDeviceDriverFn BackupDeviceDriver = nullptr;
  RestoreDeviceDriverFn RestoreDeviceDriver = nullptr;
  platform::LoadedLibrary module;
  std::filesystem::path path;  // the file that was bound

  // The list functions a snapshot needs are all there.
  bool CanList() const { return MakeDeviceList && FreeDeviceList && MakeClassList && FreeClassList; }
};

// The generation subfolder for a system version: "win2000" for NT 5.0,
// "winxp" for 5.1, "vista" for 5.2 and 6.x, "winxp" for anything else or an
// unknown version.
std::string DeviceLibrarySubfolder(const std::optional<platform::OsVersion>& version);

// The running system's version (the extended query, then the basic one).
std::optional<platform::OsVersion> RunningSystemVersion();

// Binds program folder + subfolder + library file. False when the file is
// missing or can't be loaded; missing exports leave null pointers.
bool BindDeviceLibrary(const std::filesystem::path& programFolder, DeviceLibrary& library);

}  // namespace velmor
