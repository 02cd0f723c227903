// Any bytes as the device database file: parsed, then both lists made from
// the snapshot and freed, so every value the reader accepts reaches the
// record-filling code (fallbacks, cuts, date and version scans).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "devices/class_list.h"
#include "devices/device_list.h"
#include "platform/devices.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view xml(reinterpret_cast<const char*>(data), size);
  // Icons are looked up below a folder that doesn't exist: no file is read.
  auto database = platform::DeviceDatabase::Parse(xml, "/nonexistent/vantro-fuzz");

  _DRV_DEVICE* devices = nullptr;
  tessal::MakeDeviceListFrom(database, &devices);
  tessal::FreeDeviceRecords(devices);

  _DRV_CLASS* classes = nullptr;
  tessal::MakeClassListFrom(*database, &classes);
  tessal::FreeClassRecords(classes);

  if (!database->devices().empty())
    platform::DeviceInfoSet::ForInstance(database, database->devices().front().instanceId);
  return 0;
}
