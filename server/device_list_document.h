// The device list a computer uploads: an XML document whose root holds one
// "Item" per device and one for the computer itself. Only what the server
// matches drivers by and shows back is kept.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace driver_server {

// Device keys are 32 hexadecimal digits; anything longer is not a key the
// client could ever send back, so it is not stored.
inline constexpr size_t kMaxDeviceKeyLength = 40;

struct UploadedDevice {
  std::string key;             // "DeviceId"
  std::string modelId;         // "DeviceModelId": the instance ID, or "COMPUTER\" + key
  std::string hardwareId;      // "DeviceHwId": the first hardware ID
  std::string compatibleId;    // "DeviceCpId": the first compatible ID
  std::string description;     // "Describes"
  std::string company;         // "Company"
  std::string className;       // "DeviceClassName"; "Computer" for the computer item
  std::string driverVersion;   // "DriverVersion", empty without a driver
  std::string driverDate;      // "DriverDate"
  std::string driverProvider;  // "DriverProvider"
  bool isComputer = false;
};

// Parses the document (UTF-8). Items without a usable key are skipped; a key
// seen before keeps its first item. Nothing when the text is not XML or has
// no root element.
std::optional<std::vector<UploadedDevice>> ParseDeviceListDocument(std::string_view xml);

}  // namespace driver_server
