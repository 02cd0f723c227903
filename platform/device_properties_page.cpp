/*
 * Builds what a device's property sheet shows from one DeviceNode and the setup classes of its
 * DeviceDatabase, without touching a display. Small readers turn registry properties and
 * driver-key values into texts, and fall back to "Not available" when a value is absent or of
 * another type. MakeDevicePropertiesPage combines them with the node-status query into the general
 * rows, into driver rows only when the device has a driver key, and into the hardware and
 * compatible ID lists. DescribeDeviceProblem and DescribeDeviceStatus turn the query's numbers
 * into sentences and are also used on their own.
 */
#include "platform/device_properties_page.h"

#include <cstdio>
#include <optional>
#include <string_view>

#include "platform/text.h"

namespace platform {
namespace {

// Shown for any row whose value is absent, of the wrong type, or empty.
constexpr std::u16string_view kNotAvailable = u"Not available";
// Used when the device stores no class GUID or one that does not parse, so a class lookup is still
// tried.
constexpr std::u16string_view kOtherDevicesClass = u"{4D36E97E-E325-11CE-BFC1-08002BE10318}";

// Text up to its first terminator, as a string read from the registry ends.
std::u16string_view TerminatedText(const RegValue& value) {
  // When there is no terminator, find gives npos and substr keeps the whole text.
  std::u16string_view text = value.text;
  return text.substr(0, text.find(u'\0'));
}

// Gives nothing for an absent property, a type other than String (ExpandString included), or an
// empty text. Callers can then supply every fallback with value_or.
std::optional<std::u16string> StringProperty(const DeviceNode& device, DeviceProperty property) {
  const RegValue* value = GetDeviceProperty(device, property);
  if (!value || value->type != RegType::String) return std::nullopt;
  std::u16string_view text = TerminatedText(*value);
  if (text.empty()) return std::nullopt;
  return std::u16string(text);
}

// Splits a multi-string at each terminator and skips empty entries, so "A\0\0B\0" gives {A, B}. A
// last entry without a terminator is kept.
std::vector<std::u16string> ListProperty(const DeviceNode& device, DeviceProperty property) {
  std::vector<std::u16string> strings;
  const RegValue* value = GetDeviceProperty(device, property);
  if (!value || value->type != RegType::MultiString) return strings;
  std::u16string_view rest = value->text;
  while (!rest.empty()) {
    size_t end = rest.find(u'\0');
    std::u16string_view one = rest.substr(0, end);
    if (!one.empty()) strings.emplace_back(one);
    // Without this break, remove_prefix(npos + 1) would wrap to zero and the loop would never end.
    if (end == std::u16string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return strings;
}

// Unlike StringProperty, this also accepts ExpandString. The text is shown unexpanded, and every
// failure becomes "Not available" rather than nothing.
std::u16string DriverValue(const DeviceNode& device, std::u16string_view name) {
  const RegValue* value = GetDriverKeyValue(device, name);
  if (!value || (value->type != RegType::String && value->type != RegType::ExpandString)) {
    return std::u16string(kNotAvailable);
  }
  std::u16string_view text = TerminatedText(*value);
  return text.empty() ? std::u16string(kNotAvailable) : std::u16string(text);
}

// Each char becomes one char16_t, which suits only ASCII. Every caller here passes snprintf output
// or the fixed English tables.
std::u16string Ascii(std::string_view text) { return std::u16string(text.begin(), text.end()); }

// The driver key stores its date as "M-D-YYYY"; the sheet shows it year first.
// A text of another shape is shown as it stands.
std::u16string DriverDateText(const DeviceNode& device) {
  // Gets "Not available" back when the value is missing. That text fails the scan and is returned
  // as it stands.
  std::u16string stored = DriverValue(device, u"DriverDate");
  unsigned month = 0, day = 0, year = 0;
  char tail = 0;
  std::string ascii = Utf16ToUtf8(stored);
  // A count of 3 means nothing follows the year. Any trailing character fills `tail` and gives 4,
  // so "3-7-2021x" is shown unchanged. The day is checked only against 1..31, not against the
  // month.
  if (std::sscanf(ascii.c_str(), "%u-%u-%u%c", &month, &day, &year, &tail) != 3 || month < 1 || month > 12 ||
      day < 1 || day > 31 || year > 9999) {
    return stored;
  }
  char text[16];
  // For example, "3-7-2021" becomes "2021-03-07".
  std::snprintf(text, sizeof text, "%04u-%02u-%02u", year, month, day);
  return Ascii(text);
}

// Maps each query result to a line. Only Success reads the status flags. Failure and any other
// result fall to the default.
std::u16string StatusLine(const DevNodeStatus& node) {
  switch (node.result) {
    case ConfigRet::Success:
      return DescribeDeviceStatus(node.status);
    case ConfigRet::NoSuchDevNode:
      return u"Not present: the device is installed but not connected";
    case ConfigRet::NoSuchValue:
      return u"Not reported by the device";
    default:
      return u"Could not be read";
  }
}

std::u16string ProblemLine(const DevNodeStatus& node) {
  // When the status query did not succeed, the problem number is 0 by convention and does not mean
  // "no problem", so it is not described.
  if (node.result != ConfigRet::Success) return std::u16string(kNotAvailable);
  if (node.problem == 0) return u"None: this device is working properly";
  return DescribeDeviceProblem(node.problem);
}

}  // namespace

// For example, 22 gives "This device is disabled. (Code 22)", and an unlisted 7 gives "Problem
// (Code 7)".
std::u16string DescribeDeviceProblem(uint32_t problem) {
  // The codes a device node reports most often, in the platform's numbering.
  struct Known {
    uint32_t code;
    const char* text;
  };
  static constexpr Known kProblems[] = {
      {1, "This device is not configured correctly."},
      {3, "The driver for this device might be corrupted, or the system is low on memory."},
      {10, "This device cannot start."},
      {12, "This device cannot find enough free resources that it can use."},
      {14, "This device cannot work properly until the computer is restarted."},
      {18, "The drivers for this device must be reinstalled."},
      {19, "The configuration of this device in the registry is incomplete or damaged."},
      {21, "The system is removing this device."},
      {22, "This device is disabled."},
      {24, "This device is not present, not working properly, or lacks some of its drivers."},
      {28, "The drivers for this device are not installed."},
      {29, "This device is disabled because its firmware did not give it the resources it needs."},
      {31, "The system cannot load the drivers this device needs."},
      {32, "A driver (service) of this device has been disabled."},
      {37, "The system cannot initialize the driver of this device."},
      {39, "The system cannot load the driver of this device; it may be corrupted or missing."},
      {43, "The system stopped this device because it reported problems."},
      {45, "This device is not connected to the computer."},
  };
  // 32 chars hold "(Code " plus the largest 10-digit uint32_t with room to spare.
  char code[32];
  std::snprintf(code, sizeof code, "(Code %u)", problem);
  for (const auto& known : kProblems)
    if (known.code == problem) return Ascii(known.text) + u" " + Ascii(code);
  return u"Problem " + Ascii(code);
}

std::u16string DescribeDeviceStatus(uint32_t status) {
  struct Flag {
    uint32_t bit;
    const char* word;
  };
  static constexpr Flag kFlags[] = {
      {0x00000008, "started"},           // DN_STARTED
      {0x00000002, "driver loaded"},     // DN_DRIVER_LOADED
      {0x00000400, "has a problem"},     // DN_HAS_PROBLEM
      {0x00004000, "removable"},         // DN_REMOVABLE
      {0x00002000, "can be disabled"},   // DN_DISABLEABLE
      {0x40000000, "hidden"},            // DN_NO_SHOW_IN_DM
  };
  // Words follow the table's order, not bit order. For example, 0x0000000A gives "started, driver
  // loaded".
  std::string words;
  for (const auto& flag : kFlags) {
    if (!(status & flag.bit)) continue;
    words += words.empty() ? "" : ", ";
    words += flag.word;
  }
  // Guarantees at least one word. A status of 0 gives "not started", so words[0] below always
  // exists.
  if (!(status & 0x00000008)) words = words.empty() ? "not started" : "not started, " + words;
  // Capitalises by arithmetic, which holds because every word in the tables starts with a
  // lowercase ASCII letter.
  words[0] = static_cast<char>(words[0] - 'a' + 'A');
  char hex[24];
  // For example, status 0 ends as "Not started (0x00000000)".
  std::snprintf(hex, sizeof hex, " (0x%08X)", status);
  return Ascii(words + hex);
}

DevicePropertiesPage MakeDevicePropertiesPage(const DeviceDatabase& database, const DeviceNode& device) {
  DevicePropertiesPage page;
  // value_or builds its argument eagerly, so the description is read even when a friendly name
  // exists. The result is the same.
  page.title = StringProperty(device, DeviceProperty::FriendlyName)
                   .value_or(StringProperty(device, DeviceProperty::DeviceDesc).value_or(u"Unknown device"));

  // The class: the one the GUID names (a device without one belongs to the
  // class of other devices), else the class name the device stores.
  std::optional<Guid> classGuid;
  if (auto guidText = StringProperty(device, DeviceProperty::ClassGuid)) classGuid = ParseGuid(*guidText);
  // Reached for both a missing GUID text and one ParseGuid rejects.
  if (!classGuid) classGuid = ParseGuid(kOtherDevicesClass);
  const SetupClass* setupClass = database.FindClass(*classGuid);
  // Fallback order: the class's non-empty description, then its non-empty name, then the Class
  // property, then "Other devices".
  if (setupClass && setupClass->description && !setupClass->description->empty()) {
    page.typeName = *setupClass->description;
  } else if (setupClass && setupClass->name && !setupClass->name->empty()) {
    page.typeName = *setupClass->name;
  } else {
    page.typeName = StringProperty(device, DeviceProperty::Class).value_or(u"Other devices");
  }
  // With no class found, the icon stays empty.
  if (setupClass) page.icon = setupClass->icon;

  // Queried once, and shared by the Status and Problem rows so both describe the same answer.
  DevNodeStatus node = GetDevNodeStatus(device);
  page.general = {
      {u"Device type", page.typeName},
      {u"Manufacturer", StringProperty(device, DeviceProperty::Mfg).value_or(std::u16string(kNotAvailable))},
      {u"Location",
       StringProperty(device, DeviceProperty::LocationInformation).value_or(std::u16string(kNotAvailable))},
      {u"Instance ID", device.instanceId},
      {u"Status", StatusLine(node)},
      {u"Problem", ProblemLine(node)},
  };

  // `driver` stays empty when there is no driver key, matching hasDriver being false.
  page.hasDriver = device.hasDriverKey;
  if (page.hasDriver) {
    page.driver = {
        {u"Provider", DriverValue(device, u"ProviderName")},
        {u"Date", DriverDateText(device)},
        {u"Version", DriverValue(device, u"DriverVersion")},
        {u"INF file", DriverValue(device, u"InfPath")},
        {u"INF section", DriverValue(device, u"InfSection")},
    };
  }
  page.hardwareIds = ListProperty(device, DeviceProperty::HardwareId);
  page.compatibleIds = ListProperty(device, DeviceProperty::CompatibleIds);
  return page;
}

}  // namespace platform
