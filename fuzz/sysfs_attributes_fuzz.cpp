// Any bytes as what the live device source reads from the running system:
// sysfs attributes (hexadecimal, decimal, text, uevent lines and their
// "a/b/c" numbers, ACPI IDs, HID IDs, capability bitmaps), the kernel's
// version text, module versions, serial numbers, and a hardware ID database
// (pci.ids or usb.ids) asked for the names of IDs taken from the input; link
// targets and parent instance IDs as the readers of devices below others take them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/hardware_id_names.h"
#include "platform/live_device_scan.h"
#include "platform/sysfs_attributes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (unsigned digits = 1; digits <= 9; ++digits) platform::ParseSysfsHex(text, digits);
  platform::ParseSysfsDecimal(text);
  std::string cleaned = platform::SysfsText(text);
  if (cleaned.size() > 255) __builtin_trap();
  platform::SysfsText(text, size % 7);
  for (std::string_view key : {"PCI_ID", "PCI_SUBSYS_ID", "PCI_CLASS", "DRIVER", ""})
    if (auto value = platform::UeventValue(text, key))
      if (value->data() < text.data() || value->data() + value->size() > text.data() + text.size()) __builtin_trap();
  if (auto date = platform::ParseKernelBuildDate(text))
    if (date->month < 1 || date->month > 12 || date->day < 1 || date->day > 31) __builtin_trap();
  if (auto version = platform::DriverVersionFromText(text))
    if (version->size() > 4 * 4 + 3) __builtin_trap();
  platform::IsUsableSerial(text);
  uint32_t numbers[3];
  for (unsigned digits : {0u, 2u, 4u})
    if (platform::ParseUeventNumbers(text, digits, numbers) && digits == 0)
      for (uint32_t n : numbers)
        if (n > 0xFF) __builtin_trap();
  if (platform::IsAcpiId(text) && text.size() != 7 && text.size() != 8) __builtin_trap();
  platform::ParseHidId(text);
  if (auto hid = platform::UeventValue(text, "HID_ID")) platform::ParseHidId(hid);
  for (unsigned bit : {0u, 1u, 31u, 63u, 64u, 0x110u, static_cast<unsigned>(size * 8)}) platform::SysfsBitmapHas(text, bit);
  std::string_view parent = platform::ParentFolderName(text);
  if (!parent.empty() && (parent.data() < text.data() || parent.data() + parent.size() > text.data() + text.size()))
    __builtin_trap();
  if (platform::ChildInstancePrefix(text, 5).size() > 3 + 1 + 8 + 3) __builtin_trap();

  platform::HardwareIdNames names{std::string(text)};
  auto id = [&](size_t at) -> uint16_t {
    return size > at + 1 ? static_cast<uint16_t>(data[at] | data[at + 1] << 8) : 0x8086;
  };
  names.Vendor(id(0));
  names.Device(id(0), id(2));
  names.Subsystem(id(0), id(2), id(4), id(6));
  names.ClassName(static_cast<uint8_t>(id(8)), static_cast<uint8_t>(id(9)), static_cast<uint8_t>(id(10)));
  // A second look-up of the same vendor reads its indexed block.
  names.Device(id(0), id(4));
  return 0;
}
