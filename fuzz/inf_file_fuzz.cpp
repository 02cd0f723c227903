// Any bytes as an INF file: parsed, then everything a driver install reads
// from it (driver date, the driver list for a fixed device on three system
// versions, the decorated install section and its file queue).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/inf_driver_list.h"
#include "platform/inf_file.h"
#include "platform/inf_file_queue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto inf = platform::InfFile::Parse(bytes);
  if (!inf) return 0;
  platform::ParseDriverVer(*inf);
  const std::vector<std::u16string> hardware = {u"PCI\\VEN_10EC&DEV_8139&SUBSYS_813910EC&REV_10",
                                                u"PCI\\VEN_10EC&DEV_8139"};
  const std::vector<std::u16string> compatible = {u"PCI\\VEN_10EC&DEV_8139&REV_10", u"*PNP0303"};
  for (const platform::OsVersion& os : {platform::OsVersion{5, 0, 2195, 2, {}}, platform::OsVersion{5, 1, 2600, 2, {}},
                                        platform::OsVersion{6, 0, 6000, 2, {}}}) {
    for (const auto& node : platform::BuildCompatibleDriverList(*inf, hardware, compatible, os)) {
      if (auto section = platform::DecoratedInstallSection(*inf, node.installSection)) {
        platform::QueueInstallFiles(*inf, *section);
        platform::ParseDriverVer(*inf, *section);
      }
    }
  }
  // Every section as an install section, so file lists are reached without a model.
  for (const auto& section : inf->sections()) platform::QueueInstallFiles(*inf, section.name);
  return 0;
}
