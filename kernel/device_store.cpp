/*
 * Builds and owns the device snapshot. BindAndSnapshot binds the device library, takes its class
 * and device lists, and files them into maps keyed by formatted GUID and device key. The map
 * entries point into the arrays the library owns. Classes must be filed before devices, since a
 * device is kept only when its class was filed. ParseDeviceDetailDocument replaces the server data
 * whole under the write lock. ReleaseLists, also run by the destructor, empties the maps before
 * handing the arrays back.
 */
#include "kernel/device_store.h"

#include <system_error>

#include "kernel/device_key.h"
#include "kernel/kernel_log.h"
#include "platform/folders.h"

namespace velmor {

// The body runs before any member is destroyed, so the library's free functions are still bound
// when ReleaseLists hands the arrays back.
CDeviceStore::~CDeviceStore() { ReleaseLists(); }

int CDeviceStore::BindAndSnapshot(const std::filesystem::path& programFolder) {
  // Without its list functions the library can neither list nor give back
  // what it listed: such a build is as unusable as a missing one.
  if (!BindDeviceLibrary(programFolder, library_) || !library_.CanList()) {
    KernelLog().Write(u"加载 Tessal.dll 失败");
    return 0;
  }
  // Classes are filed first because FileDevices drops every device whose class GUID has no class
  // entry.
  uint32_t classCount = library_.MakeClassList(&classArray_);
  KernelLog().Write(u"MakeClassList return %d", classCount);
  // A null array is filed as an empty list, whatever count the library returned.
  FileClasses(classArray_ ? classCount : 0);

  uint32_t deviceCount = library_.MakeDeviceList(&deviceArray_);
  KernelLog().Write(u"MakeDeviceList return %d", deviceCount);
  FileDevices(deviceArray_ ? deviceCount : 0);
  return 1;
}

void CDeviceStore::FileClasses(uint32_t count) {
  // A larger count is cut to the capacity, so at most kDrvListCapacity records are read from the
  // array.
  if (count > kDrvListCapacity) count = kDrvListCapacity;
  for (uint32_t i = 0; i < count; ++i) {
    const _DRV_CLASS& record = classArray_[i];
    // try_emplace keeps the first record of a GUID listed twice. The entry's pointer stays valid
    // until ReleaseLists frees the array.
    classes_.try_emplace(platform::FormatGuid(record.ClassGuid), ClassEntry{&record, 0});
    KernelLog().Write(u"发现第 %d 个设备类,name = %s,desc = %s", i, record.ClassName, record.ClassDesc);
  }
}

void CDeviceStore::FileDevices(uint32_t count) {
  if (count > kDrvListCapacity) count = kDrvListCapacity;
  for (uint32_t i = 0; i < count; ++i) {
    const _DRV_DEVICE& record = deviceArray_[i];
    // Devices are dropped in this order: hidden, legacy non-PnP class, no usable key, unknown
    // class. Only the first reason that applies is logged.
    if (record.Status & kDrvStatusNoShowInDm) {
      KernelLog().Write(u"DeviceId = %s 为隐藏设备，被忽略", record.DeviceId);
      continue;
    }
    if (record.ClassGuid == kDrvLegacyDriverClass) {
      KernelLog().Write(u"DeviceId = %s 为非PNP设备，被忽略", record.DeviceId);
      continue;
    }
    auto key = MakeDeviceKey(record.HardwareIds);
    if (!key) {
      KernelLog().Write(u"DeviceId = %s 设备ID为空，被忽略", record.DeviceId);
      continue;
    }
    auto cls = classes_.find(platform::FormatGuid(record.ClassGuid));
    if (cls == classes_.end()) {
      KernelLog().Write(u"Deviceid = %s , desc = %s 没有对应的类别，被忽略", record.DeviceId, record.DeviceDesc);
      continue;
    }
    // The class count rises before the insert. A second device with an already-filed key is
    // therefore counted, although only the first record is kept.
    ++cls->second.deviceCount;
    devices_.try_emplace(*key, DeviceEntry{&record, *key, 0});
    KernelLog().Write(u"device id = %s,desc = %s,status = %x", record.DeviceId, record.DeviceDesc, record.Status);
  }
}

int CDeviceStore::LoadDeviceDetailFile(const std::filesystem::path& path) {
  std::error_code ec;
  // A missing or unreadable path returns 0 without a log line; only a parse failure is logged.
  if (!std::filesystem::is_regular_file(path, ec)) return 0;
  pugi::xml_document document;
  if (!document.load_file(path.c_str())) {
    KernelLog().Write(u"load %s failure", platform::PathToUtf16(path));
    return 0;
  }
  return ParseDeviceDetailDocument(document);
}

int CDeviceStore::ParseDeviceDetailDocument(const pugi::xml_document& document) {
  // Parsed outside the lock; only the swap holds readers off.
  DeviceDetailData fresh;
  // On failure the previous server data stays in place untouched.
  if (!ParseDeviceDetail(document, fresh)) return 0;
  auto lock = WriteServerData();
  server_ = std::move(fresh);
  return 1;
}

const DeviceEntry* CDeviceStore::FindDevice(std::u16string_view key) const {
  // The key is copied into a std::u16string because the maps use the default comparator, which
  // offers no lookup by string_view.
  auto it = devices_.find(std::u16string(key));
  return it == devices_.end() ? nullptr : &it->second;
}

bool CDeviceStore::SetDatabaseId(std::u16string_view key, int32_t databaseId) {
  auto it = devices_.find(std::u16string(key));
  if (it == devices_.end()) return false;
  it->second.databaseId = databaseId;
  return true;
}

const _DRV_CLASS* CDeviceStore::FindClass(const platform::Guid& guid) const {
  auto it = classes_.find(platform::FormatGuid(guid));
  // This returns the library's class record, not the ClassEntry, so the filed device count is not
  // reachable through it.
  return it == classes_.end() ? nullptr : it->second.record;
}

bool CDeviceStore::IsBackupCapable(const DeviceEntry& entry) {
  // Status is compared for equality with the problem value, not masked.
  return entry.record && entry.record->Driver && entry.record->Status != kDrvStatusHasProblem;
}

const DeviceInfo* CDeviceStore::FindDeviceInfo(std::u16string_view key) const {
  auto it = server_.devices.find(std::u16string(key));
  return it == server_.devices.end() ? nullptr : &it->second;
}

const VersionInfo* CDeviceStore::FindVersion(const DeviceInfo& info, int32_t versionId) {
  auto it = info.versions.find(versionId);
  return it == info.versions.end() ? nullptr : &it->second;
}

void CDeviceStore::ReleaseLists() {
  // The maps point into the arrays: they go first.
  classes_.clear();
  devices_.clear();
  {
    // The reset takes the write lock, so a reader holding ReadServerData never sees the data half
    // cleared.
    auto lock = WriteServerData();
    server_ = {};
  }
  // Each array is handed back only when both it and its free function exist. The pointer is
  // cleared either way, so a second call leaves the arrays alone.
  if (classArray_ && library_.FreeClassList) library_.FreeClassList(classArray_);
  classArray_ = nullptr;
  if (deviceArray_ && library_.FreeDeviceList) library_.FreeDeviceList(deviceArray_);
  deviceArray_ = nullptr;
}

}  // namespace velmor
