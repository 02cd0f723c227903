/*
 * Parses a package's metadata XML into a DriverPackage and decides which devices and systems a
 * package serves. Each field is checked as it is read; the first failing check sets `error` and
 * returns nothing, so later checks never run. ParseDecimal backs every numeric check and demands
 * that the whole text be the number. Hardware IDs match by a case-insensitive prefix that must end
 * at "&" or at the end of the device's ID, and systems match by an exact major and minor pair.
 */
#include "server/driver_package.h"

#include <pugixml.hpp>

#include <charconv>

#include "server/text_util.h"

namespace driver_server {

namespace {

// Refusal limit for version, provider and manufacturer; a hardware ID longer than this is skipped
// instead.
constexpr size_t kMaxFieldLength = 256;

// pugixml gives an empty string for a missing child, so an absent field and a blank one look the
// same to every caller.
std::string Field(const pugi::xml_node& root, const char* name) {
  return std::string(TrimSpaces(root.child(name).text().as_string()));
}

template <typename Number>
bool ParseDecimal(std::string_view text, Number& value) {
  // Empty text, trailing characters ("12x") and out-of-range values all fail. For signed types a
  // leading '-' is accepted, so callers check the range themselves.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

// Tokens are split by whitespace or commas, and runs of separators give empty tokens that are
// skipped. For example, "10.0, 6.1" yields 10.0, then " 6.1" is trimmed and yields 6.1. Empty text
// succeeds with no systems, which means every system. "10" (no dot) and "10.0.1" (minor part
// "0.1") both fail. On failure, `systems` may already hold earlier entries; the caller then drops
// the package.
bool ParseSystems(std::string_view text, std::vector<SystemVersion>& systems) {
  while (true) {
    text = TrimSpaces(text);
    if (text.empty()) return true;
    size_t end = text.find_first_of(" \t\r\n,");
    std::string_view token = text.substr(0, end);
    // With no separator left, the token is the whole remaining text.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (token.empty()) continue;
    size_t dot = token.find('.');
    SystemVersion system;
    if (dot == std::string_view::npos || !ParseDecimal(token.substr(0, dot), system.major) ||
        !ParseDecimal(token.substr(dot + 1), system.minor) || system.major > 255 || system.minor > 255)
      return false;
    systems.push_back(system);
  }
}

// Rejects both kinds of path separator and NUL, so the name cannot point outside the package
// folder.
bool IsPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\\') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

}  // namespace

// Checks the exact shape YYYY-MM-DD, a year of at least 1980 and the month's day count. February
// allows 29 in the table, and the leap rule then filters it. Unsigned parsing rejects signs, so
// "2024-+1-05" fails.
bool IsIsoDate(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  unsigned year = 0, month = 0, day = 0;
  if (!ParseDecimal(text.substr(0, 4), year) || !ParseDecimal(text.substr(5, 2), month) ||
      !ParseDecimal(text.substr(8, 2), day))
    return false;
  static constexpr unsigned kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1980 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) return false;
  // Example: 2100-02-29 is refused, since 2100 is divisible by 100 but not by 400.
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return !(month == 2 && day == 29 && !leap);
}

std::optional<DriverPackage> ParsePackageMetadata(std::string_view xml, std::string& error) {
  pugi::xml_document document;
  pugi::xml_parse_result parsed = document.load_buffer(xml.data(), xml.size());
  if (!parsed) {
    error = std::string("not well-formed XML: ") + parsed.description();
    return std::nullopt;
  }
  // Only the root element's children are read; the root's own name is not checked.
  pugi::xml_node root = document.document_element();
  if (!root) {
    error = "no root element";
    return std::nullopt;
  }

  DriverPackage package;
  package.version = Field(root, "version");
  package.date = Field(root, "date");
  package.provider = Field(root, "provider");
  package.manufacturer = Field(root, "manufacturer");
  if (package.version.empty()) {
    error = "no <version>";
    return std::nullopt;
  }
  if (!IsIsoDate(package.date)) {
    error = "<date> is not a date written YYYY-MM-DD";
    return std::nullopt;
  }
  for (const std::string* text : {&package.version, &package.provider, &package.manufacturer}) {
    if (text->size() > kMaxFieldLength) {
      error = "a text field is longer than 256 bytes";
      return std::nullopt;
    }
  }
  // Optional: when absent, size stays 0. "3000000000" parses into the 64-bit field but exceeds
  // INT32_MAX, and "-1" parses but is negative; both are refused.
  if (std::string size = Field(root, "size"); !size.empty()) {
    // The client reads sizes as signed 32-bit numbers.
    if (!ParseDecimal(size, package.size) || package.size < 0 || package.size > INT32_MAX) {
      error = "<size> is not a byte count below 2 GiB";
      return std::nullopt;
    }
  }
  // Optional: when absent, category stays 0. Zero and negative values given explicitly are
  // refused.
  if (std::string category = Field(root, "category"); !category.empty()) {
    if (!ParseDecimal(category, package.category) || package.category <= 0) {
      error = "<category> is not a positive category id";
      return std::nullopt;
    }
  }
  if (!ParseSystems(Field(root, "systems"), package.systems)) {
    error = "<systems> is not a list of MAJOR.MINOR versions";
    return std::nullopt;
  }
  // Blank or over-long IDs are dropped silently rather than refusing the document; it is an error
  // only when none are left.
  for (pugi::xml_node id : root.children("hardware-id")) {
    std::string_view text = TrimSpaces(id.text().as_string());
    if (!text.empty() && text.size() <= kMaxFieldLength) package.hardwareIds.emplace_back(text);
  }
  if (package.hardwareIds.empty()) {
    error = "no <hardware-id>";
    return std::nullopt;
  }
  // When absent, the default archive name from the struct stays.
  if (std::string archive = Field(root, "archive"); !archive.empty()) {
    if (!IsPlainFileName(archive)) {
      error = "<archive> must be a file name inside the package folder";
      return std::nullopt;
    }
    package.archive = archive;
  }
  return package;
}

// Example: package ID "PCI\VEN_8086" matches "pci\ven_8086&dev_24c5" because the prefix agrees
// ignoring case and the next character is '&'. Against "PCI\VEN_80861" the next character is '1',
// so it does not match. An empty package ID never matches.
bool HardwareIdMatches(std::string_view packageId, std::string_view deviceId) {
  if (packageId.empty() || !StartsWithIgnoreCase(deviceId, packageId)) return false;
  return deviceId.size() == packageId.size() || deviceId[packageId.size()] == '&';
}

// True when any of the package's IDs matches either the device's hardware ID or its compatible ID.
bool PackageMatchesDevice(const DriverPackage& package, std::string_view hardwareId, std::string_view compatibleId) {
  for (const std::string& id : package.hardwareIds)
    if (HardwareIdMatches(id, hardwareId) || HardwareIdMatches(id, compatibleId)) return true;
  return false;
}

// Example: "262" is 0x0106, giving major 6 and minor 1. Bits above the low 16 are ignored, and a
// negative number fails the unsigned parse.
std::optional<SystemVersion> UnpackSystemVersion(std::string_view text) {
  uint32_t packed = 0;
  if (!ParseDecimal(TrimSpaces(text), packed)) return std::nullopt;
  return SystemVersion{packed & 0xFF, (packed >> 8) & 0xFF};
}

// An empty system list serves every system; otherwise the pair must match exactly.
bool SupportsSystem(const DriverPackage& package, const SystemVersion& system) {
  if (package.systems.empty()) return true;
  for (const SystemVersion& s : package.systems)
    if (s.major == system.major && s.minor == system.minor) return true;
  return false;
}

}  // namespace driver_server
