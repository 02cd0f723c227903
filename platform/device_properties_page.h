// What a device's property sheet shows, read from the device database: the
// heading, the general and driver rows, and the hardware and compatible IDs.
// No windowing here, so the content can be checked without a display; the
// dialog (platform/device_properties_dialog.h) lays it out.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/devices.h"

namespace platform {

struct PropertyRow {
  std::u16string label;
  std::u16string value;
};

struct DevicePropertiesPage {
  std::u16string title;          // the device's description: friendly name, else description
  std::u16string typeName;       // the setup class's description, else its name
  std::filesystem::path icon;    // the class's large icon; empty when it has none
  std::vector<PropertyRow> general;
  bool hasDriver = false;        // false: the device has no driver key
  std::vector<PropertyRow> driver;  // empty when there is no driver
  std::vector<std::u16string> hardwareIds;
  std::vector<std::u16string> compatibleIds;
};

// The page of one device of `database`.
DevicePropertiesPage MakeDevicePropertiesPage(const DeviceDatabase& database, const DeviceNode& device);

// A sentence for a device node problem number (CM_PROB_ code), ending with the
// code itself; unknown codes are named by their number only.
std::u16string DescribeDeviceProblem(uint32_t problem);

// The notable DN_ flags of a node status, as words ("started, driver loaded"),
// followed by the flags in hexadecimal.
std::u16string DescribeDeviceStatus(uint32_t status);

}  // namespace platform
