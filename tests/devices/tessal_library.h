// The device library as the kernel uses it: one generation's build loaded by
// its path in the program folder, its list functions looked up by name.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/drv_device.h"
#include "platform/window_messages.h"
#include "tests/support/temp_root.h"

namespace tessal_testing {

class TessalLibrary {
 public:
  explicit TessalLibrary(std::string_view generation = "winxp");
  ~TessalLibrary();
  TessalLibrary(const TessalLibrary&) = delete;
  TessalLibrary& operator=(const TessalLibrary&) = delete;

  bool loaded() const { return handle_ != nullptr; }
  const std::string& error() const { return error_; }

  uint32_t (*MakeDeviceList)(_DRV_DEVICE**) = nullptr;
  void (*FreeDeviceList)(_DRV_DEVICE*) = nullptr;
  uint32_t (*MakeClassList)(_DRV_CLASS**) = nullptr;
  void (*FreeClassList)(_DRV_CLASS*) = nullptr;
  void (*OpenDevicePropertiesPage)(platform::WindowHandle, _DRV_DEVICE*) = nullptr;
  uint32_t (*BackupDeviceDriver)(_DRV_DEVICE*, const char16_t*, char16_t*) = nullptr;
  uint32_t (*RestoreDeviceDriver)(_DRV_DEVICE*, const char16_t*, int*) = nullptr;

 private:
  void* handle_ = nullptr;
  std::string error_;
};

// A device list made through the library and freed when it goes.
class DeviceList {
 public:
  explicit DeviceList(const TessalLibrary& library) : library_(library) { count_ = library.MakeDeviceList(&records_); }
  ~DeviceList() { library_.FreeDeviceList(records_); }
  DeviceList(const DeviceList&) = delete;
  DeviceList& operator=(const DeviceList&) = delete;
  uint32_t count() const { return count_; }
  const _DRV_DEVICE* records() const { return records_; }
  const _DRV_DEVICE& operator[](size_t i) const { return records_[i]; }
  // The record with this instance ID among the filled ones, or null.
  const _DRV_DEVICE* Find(std::u16string_view instanceId) const;

 private:
  const TessalLibrary& library_;
  _DRV_DEVICE* records_ = nullptr;
  uint32_t count_ = 0;
};

class ClassList {
 public:
  explicit ClassList(const TessalLibrary& library) : library_(library) { count_ = library.MakeClassList(&records_); }
  ~ClassList() { library_.FreeClassList(records_); }
  ClassList(const ClassList&) = delete;
  ClassList& operator=(const ClassList&) = delete;
  uint32_t count() const { return count_; }
  const _DRV_CLASS* records() const { return records_; }
  const _DRV_CLASS& operator[](size_t i) const { return records_[i]; }

 private:
  const TessalLibrary& library_;
  _DRV_CLASS* records_ = nullptr;
  uint32_t count_ = 0;
};

// UTF-8 of a record text (null reads as "(null)").
std::string Text(const char16_t* text);
// The strings of a string list, joined with '|' ("(null)" for a missing list).
std::string Strings(const char16_t* const* list);

// Copies the shipped sample machine into a fresh root.
void CopySampleMachine(const testing_support::TempMachineRoot& root);

// Writes a device database: `body` goes between <DeviceDatabase> and its end tag.
void WriteDatabase(const testing_support::TempMachineRoot& root, std::string_view body);

// True when every byte of the slots from `first` to the end of a list is zero.
bool SlotsAreZero(const void* records, size_t recordSize, size_t first);

}  // namespace tessal_testing
