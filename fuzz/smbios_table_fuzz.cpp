// Any bytes as an SMBIOS structure table: every structure walked, the four
// kept ones read, nothing read past the table.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sysinfo/smbios_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto inventory = kapsel::ParseSmbiosTable(std::string_view(reinterpret_cast<const char*>(data), size));
  size_t total = inventory.bios.vendor.size() + inventory.system.uuid.size() + inventory.baseboard.assetTag.size() +
                 inventory.chassis.manufacturer.size();
  volatile size_t sink = total;
  (void)sink;
  return 0;
}
