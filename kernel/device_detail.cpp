/*
 * Reads a device-list answer from the driver server into maps of categories, manufacturers and
 * devices, using small helpers that take a child element's text or leading integer.
 * ParseDeviceDetail fills a fresh structure and moves it into the caller's only at the end.
 */
#include "kernel/device_detail.h"

#include <limits>

#include "platform/text.h"

namespace velmor {

std::u16string ChildText(const pugi::xml_node& node, const char* name, std::u16string_view fallback) {
  pugi::xml_node child = node.child(name);
  // Only a missing child gives the fallback; a child that is present but empty gives empty text.
  if (!child) return std::u16string(fallback);
  return platform::Utf8ToUtf16(child.text().get());
}

int32_t ChildInteger(const pugi::xml_node& node, const char* name) {
  pugi::xml_node child = node.child(name);
  return child ? LeadingInteger(child.text().get()) : 0;
}

int32_t LeadingInteger(std::string_view text) {
  // Example: "  -42x" skips the blanks, takes the sign, stops at x and returns -42; "abc" and "-"
  // give 0.
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Accumulation is held at 2^31, which is enough for INT32_MIN's magnitude and keeps the 64-bit
    // value from overflowing on long digit runs.
    if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1) value = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  }
  if (negative) value = -value;
  // So "-2147483648" returns INT32_MIN exactly, while "99999999999" is held at 2^31 and then
  // clamped to INT32_MAX.
  if (value > std::numeric_limits<int32_t>::max()) value = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}

bool ParseDeviceDetail(const pugi::xml_document& document, DeviceDetailData& data) {
  pugi::xml_node root = document.document_element();
  if (!root) return false;

  DeviceDetailData fresh;
  for (const auto& selected : root.select_nodes("./CategoryList/Item")) {
    pugi::xml_node item = selected.node();
    int32_t id = ChildInteger(item, "Id");
    // try_emplace keeps the first item for a repeated id; an item with no Id child is filed under
    // 0.
    fresh.categories.try_emplace(id, CategoryInfo{ChildText(item, "Name", kUnknownCategoryName), ChildText(item, "Pic")});
  }
  for (const auto& selected : root.select_nodes("./ManufactoryList/Item")) {
    pugi::xml_node item = selected.node();
    fresh.manufacturers.try_emplace(ChildInteger(item, "Id"), ChildText(item, "Name", kUnknownManufacturerName));
  }
  for (const auto& selected : root.select_nodes(kDeviceItemsPath)) {
    pugi::xml_node item = selected.node();
    DeviceInfo info;
    info.key = ChildText(item, "DeviceId");
    info.databaseId = ChildInteger(item, "DeviceDbId");
    info.deviceName = ChildText(item, "DeviceName");
    info.categoryId = ChildInteger(item, "CategoryId");
    info.manufacturerId = ChildInteger(item, "ManufactoryId");
    info.inUse = ChildInteger(item, "be_used");
    for (const auto& v : item.select_nodes(kVersionItemsPath)) {
      pugi::xml_node node = v.node();
      VersionInfo version;
      version.id = ChildInteger(node, "Id");
      version.name = ChildText(node, "Name");
      version.systemVersion = ChildInteger(node, "SystemVersion");
      version.date = ChildText(node, "Date");
      // IsUpload counts as 1 only for the text "1" in any case; a missing child reads as "0".
      version.uploaded = platform::EqualsNoCase(ChildText(node, "IsUpload", u"0"), u"1") ? 1 : 0;
      version.size = ChildInteger(node, "Size");
      version.provider = ChildText(node, "Provider");
      version.manufacturer = ChildText(node, "Manufactory");
      info.versions.try_emplace(version.id, std::move(version));
    }
    // The key is copied first, so it is still intact when info is moved within the same call.
    std::u16string key = info.key;
    fresh.devices.try_emplace(std::move(key), std::move(info));
  }
  // data is replaced as a whole, so devices missing from this answer disappear from it.
  data = std::move(fresh);
  return true;
}

}  // namespace velmor
