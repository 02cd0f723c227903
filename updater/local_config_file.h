// Writing "mdconf.xml": the update client and the installer hooks both build
// the whole file from the template and their own values, in one order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace halcor {

// The values of the local configuration, as written.
struct LocalConfigValues {
  std::u16string code;
  std::u16string oem;
  std::u16string title;
  std::u16string url;
  int infoUser = 1;
  std::u16string lastInfoTime;  // already formatted
  int32_t timeSpan = 30;
  std::u16string lastMessageId = u"0";
};

struct ProductRow {
  std::u16string id;
  std::u16string version;
  int enable = 1;
};

// The document text: the template with "base" (code, oem, title, url),
// "common" (infouser, lastinfotime, timespan), "message" (lastmsgid) filled
// in, and one "item" (id, version, enable) per product, in the order given.
// Empty when the template can't be loaded.
std::string BuildLocalConfigDocument(const LocalConfigValues& values, const std::vector<ProductRow>& products);

// Writes that document to `path` whole (a new file renamed over the old one,
// so a failed save leaves the former content). True when saved.
bool SaveLocalConfigFile(const std::filesystem::path& path, const LocalConfigValues& values,
                         const std::vector<ProductRow>& products);

}  // namespace halcor
