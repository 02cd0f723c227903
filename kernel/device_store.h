// The process's device snapshot and server device data. The device access
// library is bound once, both lists are taken once and the devices filtered
// and filed under their device keys; the server data is replaced whenever a
// device-list answer arrives.
//
// Threads: the snapshot (class and device maps, records) is written only while
// the store is being built and is read-only afterwards, so any thread may read
// it. The server data is written by the notification thread and read by
// reports on the owner's thread: it is guarded by a reader/writer lock, and
// FindDeviceInfo / FindVersion results are valid only while the caller holds
// ReadServerData() (or WriteServerData()).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

#include "common/drv_device.h"
#include "kernel/device_detail.h"
#include "kernel/device_library.h"

namespace velmor {

inline constexpr char16_t kDeviceDetailFileName[] = u"DeviceDetail.xml";

struct ClassEntry {
  const _DRV_CLASS* record = nullptr;
  int32_t deviceCount = 0;  // kept devices of the class, duplicates included
};

struct DeviceEntry {
  const _DRV_DEVICE* record = nullptr;
  std::u16string key;
  int32_t databaseId = 0;  // assigned by a device-list upload answer; guarded by the server-data lock
};

class CDeviceStore {
 public:
  CDeviceStore() = default;
  // Releases the lists and frees the library.
  ~CDeviceStore();
  CDeviceStore(const CDeviceStore&) = delete;
  CDeviceStore& operator=(const CDeviceStore&) = delete;

  // Binds the library of the running system's generation below
  // `programFolder` and takes the snapshot. 0 when the library can't be bound
  // or lacks a list function.
  int BindAndSnapshot(const std::filesystem::path& programFolder);

  // Loads a saved device detail document; 0 when the file is missing or is
  // not XML (the server data then stays as it was).
  int LoadDeviceDetailFile(const std::filesystem::path& path);
  // Replaces the server data from a loaded document; 0 when it has no element.
  int ParseDeviceDetailDocument(const pugi::xml_document& document);

  const std::map<std::u16string, ClassEntry>& classes() const { return classes_; }
  const std::map<std::u16string, DeviceEntry>& devices() const { return devices_; }
  const DeviceLibrary& library() const { return library_; }

  const DeviceEntry* FindDevice(std::u16string_view key) const;
  // Records the server's database id of a device; false for an unknown key.
  // The id is server data: call with WriteServerData() held.
  bool SetDatabaseId(std::u16string_view key, int32_t databaseId);
  const _DRV_CLASS* FindClass(const platform::Guid& guid) const;
  // A driver is installed and the device's status is not "has a problem" alone.
  static bool IsBackupCapable(const DeviceEntry& entry);

  std::shared_lock<std::shared_mutex> ReadServerData() const { return std::shared_lock(serverLock_); }
  std::unique_lock<std::shared_mutex> WriteServerData() { return std::unique_lock(serverLock_); }
  const DeviceDetailData& serverData() const { return server_; }
  DeviceDetailData& serverData() { return server_; }
  const DeviceInfo* FindDeviceInfo(std::u16string_view key) const;
  static const VersionInfo* FindVersion(const DeviceInfo& info, int32_t versionId);

  // Hands both lists back to the library and clears every map.
  void ReleaseLists();

 private:
  void FileClasses(uint32_t count);
  void FileDevices(uint32_t count);

  std::map<std::u16string, ClassEntry> classes_;
  std::map<std::u16string, DeviceEntry> devices_;
  mutable std::shared_mutex serverLock_;
  DeviceDetailData server_;
  _DRV_DEVICE* deviceArray_ = nullptr;
  _DRV_CLASS* classArray_ = nullptr;
  DeviceLibrary library_;
};

}  // namespace velmor
