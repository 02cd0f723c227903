// What the driver server said about this machine's devices: categories,
// manufacturers and per-device driver versions of the last device-list
// answer, kept in the working folder as "DeviceDetail.xml".
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include <pugixml.hpp>

namespace velmor {

inline constexpr char16_t kUnknownCategoryName[] = u"未知设备";
inline constexpr char16_t kUnknownManufacturerName[] = u"未知厂商";

struct CategoryInfo {
  std::u16string name;
  std::u16string picture;
};

struct VersionInfo {
  int32_t id = 0;
  std::u16string name;  // the version string
  int32_t systemVersion = 0;
  std::u16string date;  // year-month-day
  int uploaded = 0;     // 1 when the server already holds the package
  int32_t size = 0;
  std::u16string provider;
  std::u16string manufacturer;
};

struct DeviceInfo {
  std::u16string key;
  std::u16string deviceName;
  int32_t databaseId = 0;
  int32_t categoryId = 0;
  int32_t manufacturerId = 0;
  std::u16string ownName, ownManufacturer, ownPicture;  // filled by single-device answers
  int32_t inUse = 0;
  std::map<int32_t, VersionInfo> versions;
};

struct DeviceDetailData {
  std::map<int32_t, CategoryInfo> categories;
  std::map<int32_t, std::u16string> manufacturers;
  std::map<std::u16string, DeviceInfo> devices;
};

// Where the answers list devices (below the document element) and versions
// (below a device item): every matching item, from every list of that name.
inline constexpr char kDeviceItemsPath[] = "./DeviceList/Item";
inline constexpr char kVersionItemsPath[] = "./VersionList/Item";

// Reads the three lists below the document element (whatever its name). A
// missing list gives an empty map; a missing child its default. False when
// the document has no element at all.
bool ParseDeviceDetail(const pugi::xml_document& document, DeviceDetailData& data);

// A signed decimal number from the leading characters of `text` (blanks, a
// sign, digits); 0 when there are none; clamped to the 32-bit range.
int32_t LeadingInteger(std::string_view text);

// The text of the first child element named `name`, or `fallback` when there
// is no such child.
std::u16string ChildText(const pugi::xml_node& node, const char* name, std::u16string_view fallback = {});

// The leading integer of the first child named `name`; 0 when there is none.
int32_t ChildInteger(const pugi::xml_node& node, const char* name);

}  // namespace velmor
