/*
 * Parses an uploaded device list with pugixml into UploadedDevice records, walking the root
 * element's direct Item children in document order. Each item's key is checked for length and for
 * a case-insensitive duplicate before its other fields are read. An item whose DeviceModelId
 * starts with the computer prefix is marked as the computer, and its class and driver fields are
 * not read.
 */
#include "server/device_list_document.h"

#include <pugixml.hpp>

#include <set>

#include "server/text_util.h"

namespace driver_server {

namespace {

constexpr std::string_view kComputerModelPrefix = "COMPUTER\\";

// A missing child or empty text gives an empty string.
std::string Child(const pugi::xml_node& item, const char* name) { return item.child(name).text().as_string(); }

}  // namespace

std::optional<std::vector<UploadedDevice>> ParseDeviceListDocument(std::string_view xml) {
  pugi::xml_document document;
  if (!document.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8)) return std::nullopt;
  pugi::xml_node root = document.document_element();
  // The root's own name is not checked; only its Item children matter.
  if (!root) return std::nullopt;

  std::vector<UploadedDevice> devices;
  std::set<std::string> seen;
  for (pugi::xml_node item : root.children("Item")) {
    UploadedDevice device;
    device.key = Child(item, "DeviceId");
    if (device.key.empty() || device.key.size() > kMaxDeviceKeyLength) continue;
    // Keys are compared in ASCII upper case, so "ab12" after "AB12" counts as a duplicate and is
    // skipped.
    if (!seen.insert(ToUpperAscii(device.key)).second) continue;
    device.modelId = Child(item, "DeviceModelId");
    device.hardwareId = Child(item, "DeviceHwId");
    device.compatibleId = Child(item, "DeviceCpId");
    device.description = Child(item, "Describes");
    device.company = Child(item, "Company");
    // The prefix match ignores case, so "computer\..." also marks the computer item.
    device.isComputer = StartsWithIgnoreCase(device.modelId, kComputerModelPrefix);
    // The computer item carries SMBIOS texts in the class and driver fields.
    if (device.isComputer) {
      device.className = "Computer";
    } else {
      device.className = Child(item, "DeviceClassName");
      device.driverVersion = Child(item, "DriverVersion");
      device.driverDate = Child(item, "DriverDate");
      device.driverProvider = Child(item, "DriverProvider");
    }
    devices.push_back(std::move(device));
  }
  return devices;
}

}  // namespace driver_server
