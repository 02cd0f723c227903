// The device library's records: one device instance, its installed driver and
// driver package, and one device setup class. The library allocates both list
// arrays and every pointer inside a record; only its FreeDeviceList and
// FreeClassList release them. Callers read records and never free or replace
// a pointer in them. Records are plain data: no constructors, zero means empty.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/guid.h"

// Capacity of each list: the arrays always have this many slots; records fill
// slots 0 to count-1 and the slots after them stay zero.
inline constexpr uint32_t kDrvListCapacity = 4096;

// Inline text fields, in UTF-16 characters including the terminator.
inline constexpr size_t kDrvDeviceIdChars = 200;
inline constexpr size_t kDrvDeviceDescChars = 256;
inline constexpr size_t kDrvClassNameChars = 32;
inline constexpr size_t kDrvClassDescChars = 256;

// A string list: a null-terminated array of pointers into one contiguous
// multi-string buffer. The array is allocated with one hidden slot in front of
// element 0 that holds the buffer's address, so releasing the list frees the
// buffer and then the array. A missing list is null; a list without strings
// holds only the terminator.
typedef char16_t** DRV_STRING_LIST;

// Number of strings in a list (0 for a missing one).
inline size_t DrvStringListCount(const char16_t* const* list) {
  size_t count = 0;
  if (list)
    while (list[count]) ++count;
  return count;
}

// The installed driver. A pointer is null when its allocation failed.
struct _DRV_DRIVER {
  char16_t* Version;      // "%u.%u.%u.%u", most significant part first
  char16_t* Date;         // "%04u-%02u-%02u", year-month-day
  char16_t* Provider;     // the driver key's "ProviderName"
  char16_t* Manufactory;  // the device's manufacturer property
};

// The installed driver package; filled only by the package query, so null in
// every device list.
struct _DRV_PACKAGE {
  uint32_t Rank;            // rank of the installed driver node
  char16_t* InfPath;        // full path of the installed INF file
  char16_t* InfSection;     // the driver's install section in that INF
  char16_t* CatalogPath;    // full path of the package's catalog file, or null
  DRV_STRING_LIST Files;    // full target path of every file the installation copies
};

// A class's large icon as the library loaded it: the image file's bytes and
// the file's path. Destroyed by FreeClassList.
struct _DRV_ICON {
  char16_t* Path;
  unsigned char* Image;
  uint32_t ImageSize;
};
typedef _DRV_ICON* HDRVICON;

// One device instance.
struct _DRV_DEVICE {
  char16_t DeviceId[kDrvDeviceIdChars];      // device instance ID, never empty in a stored record
  char16_t DeviceDesc[kDrvDeviceDescChars];  // friendly name, else description, else "Unknown device"
  DRV_STRING_LIST HardwareIds;               // null when absent
  DRV_STRING_LIST CompatibleIds;             // null when absent
  char16_t* Location;                        // location information, null when absent
  platform::Guid ClassGuid;                  // the "Other devices" class when the device names none
  uint32_t Status;                           // DN_ flags; 0 for a device node that is not present
  uint32_t Problem;                          // CM_PROB_ code; 0 for a device node that is not present
  _DRV_DRIVER* Driver;                       // null when the driver key lacks a value read
  _DRV_PACKAGE* Package;                     // null unless the package query filled it
};

// One device setup class.
struct _DRV_CLASS {
  platform::Guid ClassGuid;
  char16_t ClassName[kDrvClassNameChars];
  char16_t ClassDesc[kDrvClassDescChars];  // the class name when the class has no description
  HDRVICON ClassIcon;                       // null when the class has no loadable icon
};

// Device node status flags and the class GUID that callers test.
inline constexpr uint32_t kDrvStatusHasProblem = 0x00000400;   // DN_HAS_PROBLEM
inline constexpr uint32_t kDrvStatusNoShowInDm = 0x40000000;   // DN_NO_SHOW_IN_DM: a hidden device
inline constexpr platform::Guid kDrvLegacyDriverClass = {
    0x8ECC055D, 0x047F, 0x11D1, {0xA5, 0x37, 0x00, 0x00, 0xF8, 0x75, 0x3E, 0xD1}};  // non-Plug-and-Play drivers
inline constexpr platform::Guid kDrvUnknownClass = {
    0x4D36E97E, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};  // "Other devices"

static_assert(sizeof(_DRV_DEVICE::DeviceId) == kDrvDeviceIdChars * sizeof(char16_t));
static_assert(sizeof(_DRV_DEVICE::DeviceDesc) == kDrvDeviceDescChars * sizeof(char16_t));
static_assert(sizeof(_DRV_CLASS::ClassName) == kDrvClassNameChars * sizeof(char16_t));
static_assert(sizeof(_DRV_CLASS::ClassDesc) == kDrvClassDescChars * sizeof(char16_t));
static_assert(sizeof(_DRV_DEVICE::ClassGuid) == 16 && sizeof(_DRV_CLASS::ClassGuid) == 16);
static_assert(sizeof(_DRV_DEVICE::Status) == 4 && sizeof(_DRV_DEVICE::Problem) == 4);
static_assert(sizeof(_DRV_PACKAGE::Rank) == 4);
// Field order is part of the shared layout.
static_assert(offsetof(_DRV_DEVICE, DeviceId) == 0);
static_assert(offsetof(_DRV_DEVICE, DeviceDesc) == 400);
static_assert(offsetof(_DRV_DEVICE, HardwareIds) == 912);
static_assert(offsetof(_DRV_DEVICE, CompatibleIds) > offsetof(_DRV_DEVICE, HardwareIds));
static_assert(offsetof(_DRV_DEVICE, Location) > offsetof(_DRV_DEVICE, CompatibleIds));
static_assert(offsetof(_DRV_DEVICE, ClassGuid) > offsetof(_DRV_DEVICE, Location));
static_assert(offsetof(_DRV_DEVICE, Status) == offsetof(_DRV_DEVICE, ClassGuid) + 16);
static_assert(offsetof(_DRV_DEVICE, Problem) == offsetof(_DRV_DEVICE, Status) + 4);
static_assert(offsetof(_DRV_DEVICE, Driver) > offsetof(_DRV_DEVICE, Problem));
static_assert(offsetof(_DRV_DEVICE, Package) > offsetof(_DRV_DEVICE, Driver));
static_assert(offsetof(_DRV_CLASS, ClassName) == 16);
static_assert(offsetof(_DRV_CLASS, ClassDesc) == 16 + 64);
