/*
 * Builds the device detail report. The store's devices are first bucketed by setup class GUID;
 * then each class that has devices gets a class element. Its device children carry the installed
 * driver, the upload and upgrade verdicts and, when the server knows the device, its category and
 * manufacturer. The server data is only read, and one DriverDateConverter serves every device.
 */
#include "kernel/device_detail_document.h"

#include <cstring>
#include <map>
#include <vector>

#include "kernel/driver_verdicts.h"
#include "kernel/report_document.h"
#include "platform/guid.h"

namespace velmor {

namespace {

// A byte-wise order over the GUID's memory, which is all the map needs to group equal GUIDs
// together.
struct GuidOrder {
  bool operator()(const platform::Guid& a, const platform::Guid& b) const { return std::memcmp(&a, &b, sizeof a) < 0; }
};

void AddDevice(ReportDocument& document, pugi::xml_node cls, const DeviceEntry& entry,
               const DeviceDetailData& server, DriverDateConverter& dates) {
  const _DRV_DEVICE& device = *entry.record;
  auto found = server.devices.find(entry.key);
  // info stays null for a device that the server's last answer didn't list, and the verdicts then
  // receive null.
  const DeviceInfo* info = found == server.devices.end() ? nullptr : &found->second;

  pugi::xml_node node = cls.append_child("device");
  document.AddAttribute(node, "deviceid", entry.key);
  document.AddAttribute(node, "dbid", entry.databaseId);
  document.AddAttribute(node, "upload", UploadVerdict(entry, info, server));
  document.AddAttribute(node, "upgrade", UpgradeVerdict(entry, info, dates));
  // Status 0x1000 alone (a device that is not started, nothing else set) reads as not in use.
  document.AddAttribute(node, "use", device.Status == 0x1000 ? 0 : 1);

  const _DRV_DRIVER* driver = device.Driver;
  document.AddText(node, "id", FixedText(device.DeviceId));
  document.AddText(node, "desc", FixedText(device.DeviceDesc));
  // Only the first hardware ID is reported.
  document.AddText(node, "hwid", device.HardwareIds ? device.HardwareIds[0] : nullptr);
  document.AddText(node, "location", device.Location);
  document.AddNumber(node, "status", static_cast<int32_t>(device.Status));
  document.AddNumber(node, "problem", static_cast<int32_t>(device.Problem));
  document.AddText(node, "version", driver ? driver->Version : nullptr);
  document.AddText(node, "date", driver ? driver->Date : nullptr);
  document.AddText(node, "provider", driver ? driver->Provider : nullptr);
  document.AddText(node, "mfg", driver ? driver->Manufactory : nullptr);
  // Without server data, the element ends after the local driver fields.
  if (!info) return;

  // An unknown category or manufacturer falls back on what a single-device
  // answer said about the device itself.
  auto category = server.categories.find(info->categoryId);
  bool knownCategory = category != server.categories.end();
  document.AddText(node, "name", knownCategory ? category->second.name : info->ownName);
  document.AddText(node, "pic", knownCategory ? category->second.picture : info->ownPicture);
  document.AddNumber(node, "category_id", info->categoryId);
  document.AddNumber(node, "be_used", info->inUse);
  auto manufacturer = server.manufacturers.find(info->manufacturerId);
  document.AddText(node, "manufactory",
                   manufacturer != server.manufacturers.end() ? manufacturer->second : info->ownManufacturer);
  document.AddNumber(node, "factory_id", info->manufacturerId);
}

}  // namespace

std::u16string BuildDeviceDetailDocument(const CDeviceStore& store, const DeviceDetailData& server) {
  ReportDocument document;
  if (!document.ok()) return {};

  // The devices of each class, in ascending device key, gathered in one pass
  // so that building stays linear in the number of devices.
  std::map<platform::Guid, std::vector<const DeviceEntry*>, GuidOrder> byClass;
  // Entries without a record have no class GUID and are left out.
  for (const auto& [key, entry] : store.devices())
    if (entry.record) byClass[entry.record->ClassGuid].push_back(&entry);

  DriverDateConverter dates;
  for (const auto& [classKey, classEntry] : store.classes()) {
    // A class with a zero device count or without a record gets no element.
    if (classEntry.deviceCount == 0 || !classEntry.record) continue;
    pugi::xml_node cls = document.root().append_child("class");
    document.AddAttribute(cls, "guid", classKey);
    document.AddAttribute(cls, "name", FixedText(classEntry.record->ClassName));
    document.AddAttribute(cls, "desc", FixedText(classEntry.record->ClassDesc));
    auto devices = byClass.find(classEntry.record->ClassGuid);
    // A class that the store counts devices for, but whose GUID matches no bucket, keeps its
    // element with no device children.
    if (devices == byClass.end()) continue;
    for (const DeviceEntry* entry : devices->second) AddDevice(document, cls, *entry, server, dates);
  }
  return document.Text();
}

}  // namespace velmor
