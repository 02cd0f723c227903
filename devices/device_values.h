// Reading a device's registry properties and driver-key values the way the
// library reads them: plain strings only, up to their first terminator.
#pragma once

#include <optional>
#include <string_view>

#include "platform/devices.h"

namespace tessal {

// Texts read from the registry with a buffer of 256 characters, the
// terminator included: longer values don't fit and read as missing.
inline constexpr size_t kValueChars = 256;

// A single-string property; absent when it is missing or not stored as a
// plain string (a number or binary data is never read as text).
std::optional<std::u16string_view> StringProperty(const platform::DeviceNode& device, platform::DeviceProperty property);

// A plain-string driver-key value that fits the value buffer.
std::optional<std::u16string_view> DriverKeyString(const platform::DeviceNode& device, std::u16string_view name);

}  // namespace tessal
