/*
 * Reads a device's registry properties and driver-key values as text. Both readers accept only
 * plain-string values and cut each at its first terminator through TerminatedText; the driver-key
 * reader also drops text too long for the value buffer.
 */
#include "devices/device_values.h"

namespace tessal {
namespace {

// Text up to its first terminator, as a string read from the registry ends.
std::u16string_view TerminatedText(const platform::RegValue& value) {
  std::u16string_view text = value.text;
  // With no terminator, find returns npos and substr keeps the whole text.
  return text.substr(0, text.find(u'\0'));
}

}  // namespace

std::optional<std::u16string_view> StringProperty(const platform::DeviceNode& device,
                                                  platform::DeviceProperty property) {
  const platform::RegValue* value = platform::GetDeviceProperty(device, property);
  if (!value || value->type != platform::RegType::String) return std::nullopt;
  return TerminatedText(*value);
}

std::optional<std::u16string_view> DriverKeyString(const platform::DeviceNode& device, std::u16string_view name) {
  const platform::RegValue* value = platform::GetDriverKeyValue(device, name);
  if (!value || value->type != platform::RegType::String) return std::nullopt;
  std::u16string_view text = TerminatedText(*value);
  // A value of 255 characters still fits beside its terminator; one of 256 reads as missing.
  if (text.size() >= kValueChars) return std::nullopt;
  return text;
}

}  // namespace tessal
