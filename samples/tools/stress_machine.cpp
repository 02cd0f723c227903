/*
 * Generates a machine root for load tests: a fixed registry export and an XML device database
 * whose devices are derived purely from their index, so the same count always yields the same
 * files. WriteStressMachine writes the class list first, then calls AddDevice once per index.
 * AddDevice picks a class by cycling through kClasses and builds IDs, state and driver values by
 * arithmetic on the index. The XML tree is built entirely in memory and serialized before the
 * single device file is written.
 */
#include "samples/tools/stress_machine.h"

#include <pugixml.hpp>

#include <cstdio>
#include <sstream>
#include <string>

#include "platform/atomic_file.h"

namespace samples {
namespace {

// One setup class. Devices pick one by index modulo the table size, and the bus becomes the first
// component of their hardware and instance IDs.
struct StressClass {
  const char* guid;
  const char* name;
  const char* description;
  const char* bus;  // instance ID prefix of its devices
};

// Ten classes, so device 0 is Display, device 1 is Net and device 10 is Display again.
constexpr StressClass kClasses[] = {
    {"{4D36E968-E325-11CE-BFC1-08002BE10318}", "Display", "显示卡", "PCI"},
    {"{4D36E972-E325-11CE-BFC1-08002BE10318}", "Net", "网络适配器", "PCI"},
    {"{4D36E96C-E325-11CE-BFC1-08002BE10318}", "MEDIA", "声音、视频和游戏控制器", "PCI"},
    {"{36FC9E60-C465-11CF-8056-444553540000}", "USB", "通用串行总线控制器", "USB"},
    {"{745A17A0-74D3-11D0-B6FE-00A0C90F57DA}", "HIDClass", "人体学输入设备", "HID"},
    {"{4D36E967-E325-11CE-BFC1-08002BE10318}", "DiskDrive", "磁盘驱动器", "IDE"},
    {"{4D36E97D-E325-11CE-BFC1-08002BE10318}", "System", "系统设备", "ACPI"},
    {"{4D36E978-E325-11CE-BFC1-08002BE10318}", "Ports", "端口 (COM 和 LPT)", "ACPI"},
    {"{4D36E96E-E325-11CE-BFC1-08002BE10318}", "Monitor", "监视器", "DISPLAY"},
    {"{4D36E97B-E325-11CE-BFC1-08002BE10318}", "SCSIAdapter", "SCSI 和 RAID 控制器", "PCI"},
};

// Uppercase hexadecimal zero-padded to at least `digits`: Hex(10, 2) gives 0A. Wider values are
// not cut.
std::string Hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

void AddText(pugi::xml_node device, const char* name, const std::string& text) {
  device.append_child(name).text().set(text.c_str());
}

void AddStrings(pugi::xml_node device, const char* name, std::initializer_list<std::string> strings) {
  auto list = device.append_child(name);
  for (const auto& text : strings) list.append_child("String").text().set(text.c_str());
}

void AddDevice(pugi::xml_node root, uint32_t index) {
  const StressClass& cls = kClasses[index % std::size(kClasses)];
  // Vendor stays within 0x1000..0x8FFF and product within 16 bits. For index 1 this gives vendor
  // 0x1000 + 7919 = 0x2EEF and product 104729 & 0xFFFF = 0x9919.
  uint32_t vendor = 0x1000 + (index * 7919) % 0x8000;
  uint32_t product = (index * 104729) & 0xFFFF;
  // For index 1 (class Net) this gives PCI\VEN_2EEF&DEV_9919&SUBSYS_9E3779B1&REV_01. The products
  // wrap in 32 bits, and multiplying by an odd constant maps distinct indexes to distinct SUBSYS
  // values, so every device gets a distinct ID.
  std::string hardwareId = std::string(cls.bus) + "\\VEN_" + Hex(vendor, 4) + "&DEV_" + Hex(product, 4) +
                           "&SUBSYS_" + Hex(index * 2654435761u, 8) + "&REV_" + Hex(index % 16, 2);
  std::string instanceId = hardwareId + "\\3&" + Hex(index * 40503u, 8) + "&0&" + Hex(index % 256, 2);

  auto device = root.append_child("Device");
  device.append_attribute("id").set_value(instanceId.c_str());
  // Indexes 3, 10, 17 and so on are marked absent and get no status attribute; all others carry
  // the same status value.
  if (index % 7 == 3) {
    device.append_attribute("state").set_value("absent");
  } else {
    device.append_attribute("status").set_value("0x0180200A");
  }
  AddText(device, "DeviceDesc", std::string(cls.name) + " device " + std::to_string(index));
  // Only indexes divisible by three get a friendly name, built from the class description and the
  // index.
  if (index % 3 == 0) AddText(device, "FriendlyName", std::string(cls.description) + " #" + std::to_string(index));
  AddStrings(device, "HardwareID",
             {hardwareId, std::string(cls.bus) + "\\VEN_" + Hex(vendor, 4) + "&DEV_" + Hex(product, 4)});
  AddStrings(device, "CompatibleIDs", {std::string(cls.bus) + "\\VEN_" + Hex(vendor, 4) + "&CC_0300"});
  AddText(device, "ClassGUID", cls.guid);
  AddText(device, "Class", cls.name);
  AddText(device, "Mfg", "Vendor " + Hex(vendor, 4));
  // Built from the index alone, whatever the class's bus: index 300 gives bus 1, device 12,
  // function 0.
  AddText(device, "LocationInformation", "PCI bus " + std::to_string(index / 256) + ", device " +
                                             std::to_string(index % 32) + ", function 0");
  // Indexes 5, 16, 27 and so on stop here, leaving the device without a DriverKey element.
  if (index % 11 == 5) return;  // no driver installed
  auto key = device.append_child("DriverKey");
  // Each call appends one named Value child to the DriverKey element.
  auto value = [&key](const char* name, const std::string& text) {
    auto node = key.append_child("Value");
    node.append_attribute("name").set_value(name);
    node.text().set(text.c_str());
  };
  value("DriverDesc", std::string(cls.name) + " device " + std::to_string(index));
  value("ProviderName", "Vendor " + Hex(vendor, 4));
  char date[16];
  // Month-day-year: index 0 gives 01-01-2001 and index 13 gives 02-14-2006.
  std::snprintf(date, sizeof date, "%02u-%02u-%04u", 1 + index % 12, 1 + index % 28, 2001 + index % 8);
  value("DriverDate", date);
  // Index 0 gives 5.0.2600.0; index 1234 gives 6.4.2834.1234.
  value("DriverVersion", std::to_string(5 + index % 3) + "." + std::to_string(index % 10) + "." +
                             std::to_string(2600 + index % 1000) + "." + std::to_string(index % 20000));
  // Only 64 INF names are used, so devices 64 indexes apart share one.
  value("InfPath", "oem" + std::to_string(index % 64) + ".inf");
  value("InfSection", std::string(cls.name) + "_Install");
}

}  // namespace

bool WriteStressMachine(const std::filesystem::path& root, uint32_t deviceCount) {
  static constexpr std::string_view kRegistry =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion]\r\n"
      "\"CurrentVersion\"=\"5.1\"\r\n"
      "\"CurrentBuildNumber\"=\"2600\"\r\n"
      "\"CSDVersion\"=\"Service Pack 3\"\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage]\r\n"
      "\"ACP\"=\"936\"\r\n";
  // The error_code overload reports no error when the folders already exist. A failure here stops
  // before any file is written.
  std::error_code error;
  std::filesystem::create_directories(root / "devices", error);
  // The registry file is written before the device database; if it fails, no XML is produced.
  if (error || !platform::WriteFileWhole(root / "registry.reg", kRegistry)) return false;

  pugi::xml_document document;
  // The declaration names UTF-8, matching the encoding passed to save below.
  auto declaration = document.append_child(pugi::node_declaration);
  declaration.append_attribute("version").set_value("1.0");
  declaration.append_attribute("encoding").set_value("utf-8");
  auto database = document.append_child("DeviceDatabase");
  // All Class elements precede the Device elements.
  for (const auto& cls : kClasses) {
    auto node = database.append_child("Class");
    node.append_attribute("guid").set_value(cls.guid);
    node.append_attribute("name").set_value(cls.name);
    node.append_attribute("description").set_value(cls.description);
  }
  for (uint32_t i = 0; i < deviceCount; ++i) AddDevice(database, i);
  std::ostringstream text;
  // Indented with two spaces. The whole document is held as text in memory before the write, so
  // memory grows with deviceCount.
  document.save(text, "  ", pugi::format_default, pugi::encoding_utf8);
  return platform::WriteFileWhole(root / "devices" / "devices.xml", text.str());
}

}  // namespace samples
