// Any bytes as a saved device detail document: loaded as XML, then parsed
// into the server data, with the lookups reports make afterwards.
#include <cstddef>
#include <cstdint>

#include <pugixml.hpp>

#include "kernel/device_detail.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pugi::xml_document document;
  if (!document.load_buffer(data, size)) return 0;
  velmor::DeviceDetailData parsed;
  if (!velmor::ParseDeviceDetail(document, parsed)) return 0;
  size_t versions = 0;
  for (const auto& [key, info] : parsed.devices) {
    versions += info.versions.size();
    (void)parsed.categories.count(info.categoryId);
    (void)parsed.manufacturers.count(info.manufacturerId);
  }
  volatile size_t sink = versions;
  (void)sink;
  return 0;
}
