/*
 * Builds three small XML documents from the device snapshot and the server's device data. Each
 * starts an empty ReportDocument and resolves the device key to its DeviceInfo, normally through
 * the store's device entry and, for the computer itself, directly. Version elements are then
 * appended through AddVersion. The upload list instead walks every device and keeps those
 * UploadVerdict accepts. The server data is passed in, so the caller chooses the lock that guards
 * it.
 */
#include "kernel/driver_version_documents.h"

#include "kernel/driver_verdicts.h"
#include "kernel/report_document.h"
#include "platform/text.h"

namespace velmor {

namespace {

void AddVersion(ReportDocument& document, pugi::xml_node parent, const VersionInfo& version,
                uint32_t systemVersion) {
  // Every version element gets the same seven children in this order. SystemVersion is the
  // caller's value, not a field of the version.
  pugi::xml_node node = parent.append_child("version");
  document.AddNumber(node, "Id", version.id);
  document.AddText(node, "Version", version.name);
  document.AddNumber(node, "SystemVersion", systemVersion);
  document.AddText(node, "Date", version.date);
  document.AddNumber(node, "Size", version.size);
  document.AddText(node, "Provider", version.provider);
  document.AddText(node, "Manufactory", version.manufacturer);
}

const DeviceInfo* FindInfo(const DeviceDetailData& server, std::u16string_view key) {
  auto found = server.devices.find(std::u16string(key));
  return found == server.devices.end() ? nullptr : &found->second;
}

}  // namespace

std::optional<std::u16string> BuildUpgradeDocument(const CDeviceStore& store, const DeviceDetailData& server,
                                                   std::u16string_view deviceKey, uint32_t systemVersion) {
  ReportDocument document;
  if (!document.ok()) return std::nullopt;
  const DeviceEntry* entry = store.FindDevice(deviceKey);
  if (!entry || !entry->record) return std::nullopt;
  const DeviceInfo* info = FindInfo(server, entry->key);
  // A device without a record or without server data gives no document, rather than an empty one.
  if (!info) return std::nullopt;

  // One converter serves the whole document, so each distinct date text is converted once; for
  // example, ten versions sharing one date cost one conversion.
  DriverDateConverter dates;
  // A device without a driver gives -1, so every version with a valid date passes below. A version
  // whose date doesn't parse also gives -1 and never passes.
  int64_t installed = InstalledDriverTime(*entry->record, dates);
  for (const auto& [id, version] : info->versions)
    if (dates(version.date) > installed) AddVersion(document, document.root(), version, systemVersion);
  return document.Text();
}

std::optional<std::u16string> BuildVersionDocument(const CDeviceStore& store, const DeviceDetailData& server,
                                                   std::u16string_view deviceKey,
                                                   std::u16string_view computerDeviceId, uint32_t systemVersion) {
  ReportDocument document;
  if (!document.ok()) return std::nullopt;
  const DeviceInfo* info = nullptr;
  // The computer's id matches only when it is not empty, ignoring case, so an empty id never
  // matches an empty key.
  if (!computerDeviceId.empty() && platform::EqualsNoCase(deviceKey, computerDeviceId)) {
    info = FindInfo(server, deviceKey);
  } else {
    const DeviceEntry* entry = store.FindDevice(deviceKey);
    if (!entry) return std::nullopt;
    info = FindInfo(server, entry->key);
  }
  if (!info) return std::nullopt;

  pugi::xml_node item = document.root().append_child("item");
  document.AddText(item, "DeviceId", info->key);
  document.AddNumber(item, "DeviceDbId", info->databaseId);
  document.AddText(item, "DeviceName", info->deviceName);
  document.AddNumber(item, "be_used", info->inUse);
  document.AddNumber(item, "category_id", info->categoryId);
  document.AddNumber(item, "factory_id", info->manufacturerId);
  auto category = server.categories.find(info->categoryId);
  if (category != server.categories.end()) {
    document.AddText(item, "name", category->second.name);
    document.AddText(item, "pic", category->second.picture);
  } else {
    document.AddText(item, "name", u"");
  }
  auto manufacturer = server.manufacturers.find(info->manufacturerId);
  document.AddText(item, "manufactory",
                   manufacturer != server.manufacturers.end() ? std::u16string_view(manufacturer->second) : u"");
  pugi::xml_node list = item.append_child("versionlist");
  // Unlike the upgrade document, every version is listed here, whatever its date or upload state.
  for (const auto& [id, version] : info->versions) AddVersion(document, list, version, systemVersion);
  return document.Text();
}

std::optional<std::u16string> BuildUploadListDocument(const CDeviceStore& store, const DeviceDetailData& server,
                                                      std::u16string_view folder) {
  ReportDocument document;
  if (!document.ok()) return std::nullopt;
  pugi::xml_node param = document.root().append_child("param");
  document.AddAttribute(param, "path", folder);
  for (const auto& [key, entry] : store.devices())
    if (UploadVerdict(entry, nullptr, server) == 1) document.AddText(param, "DeviceId", key);
  return document.Text();
}

}  // namespace velmor
