// ACPI devices of the live device source, from /sys/bus/acpi/devices/*: the
// firmware's devices with a hardware ID ("PNP0A08", "ACPI0003") in the
// platform's ACPI forms. Linux's own pseudo devices (LNXSYSTM, LNXCPU,
// LNXPWRBN...) and entries without an ID are left out, and so is a device
// whose status says it is not present.
#include "platform/live_device_scan.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// The devices the platform names and files by their ACPI ID; others are
// "Unknown device" under "Other devices".
struct KnownAcpiDevice {
  std::string_view id;
  std::u16string_view setupClass;
  std::string_view description;
};

constexpr KnownAcpiDevice kKnownDevices[] = {
    {"ACPI0003", u"Battery", "AC Adapter"},
    {"PNP0000", u"System", "Programmable interrupt controller"},
    {"PNP0100", u"System", "System timer"},
    {"PNP0103", u"System", "High precision event timer"},
    {"PNP0200", u"System", "Direct memory access controller"},
    {"PNP0303", u"Keyboard", "Standard PS/2 Keyboard"},
    {"PNP0400", u"Ports", "Printer Port"},
    {"PNP0401", u"Ports", "ECP Printer Port"},
    {"PNP0501", u"Ports", "Communications Port"},
    {"PNP0700", u"fdc", "Standard floppy disk controller"},
    {"PNP0800", u"System", "System speaker"},
    {"PNP0A03", u"System", "PCI bus"},
    {"PNP0A08", u"System", "PCI Express Root Complex"},
    {"PNP0B00", u"System", "System CMOS/real time clock"},
    {"PNP0C01", u"System", "System board"},
    {"PNP0C02", u"System", "Motherboard resources"},
    {"PNP0C04", u"System", "Numeric data processor"},
    {"PNP0C0A", u"Battery", "ACPI-Compliant Control Method Battery"},
    {"PNP0C0B", u"System", "ACPI Fan"},
    {"PNP0C0C", u"System", "ACPI Power Button"},
    {"PNP0C0D", u"System", "ACPI Lid"},
    {"PNP0C0E", u"System", "ACPI Sleep Button"},
    {"PNP0F03", u"Mouse", "PS/2 Compatible Mouse"},
    {"PNP0F13", u"Mouse", "PS/2 Compatible Mouse"},
};

// The manufacturer the platform's own driver for a class names.
std::string_view StandardManufacturer(std::u16string_view setupClass) {
  if (setupClass == u"Keyboard") return "(Standard keyboards)";
  if (setupClass == u"Mouse") return "(Standard mouse types)";
  if (setupClass == u"Ports") return "(Standard port types)";
  if (setupClass == u"fdc") return "(Standard floppy disk controllers)";
  return "(Standard system devices)";
}

}  // namespace

void ReadAcpiDevices(LiveDeviceScan& scan) {
  const fs::path bus = scan.Path("sys/bus/acpi/devices");
  OpenFolder busFolder(bus);
  if (busFolder.fd() < 0) return;
  for (const std::string& name : SortedEntries(bus)) {
    auto attribute = [&](std::string_view file) {
      auto text = ReadSysfsAttributeAt(busFolder.fd(), name + "/" + std::string(file));
      return text ? SysfsText(*text, 64) : std::string();
    };
    const std::string id = attribute("hid");
    if (!IsAcpiId(id) || id.rfind("LNX", 0) == 0) continue;
    // _STA: bit 0 present. No status file: the firmware reports none, which means present.
    if (auto status = ReadSysfsAttributeAt(busFolder.fd(), name + "/status")) {
      auto value = ParseSysfsDecimal(*status);
      if (!value || !(*value & 1)) continue;
    }

    LiveDevice device;
    device.hardwareIds = {"ACPI\\" + id, "*" + id};
    // "acpi:PNP0A08:PNP0A03:": the device's own ID, then the compatible ones.
    std::string alias = attribute("modalias");
    if (alias.rfind("acpi:", 0) == 0) {
      size_t at = 5;
      bool own = true;
      while (at < alias.size()) {
        size_t end = alias.find(':', at);
        if (end == std::string::npos) end = alias.size();
        std::string compatible = alias.substr(at, end - at);
        if (!own && IsAcpiId(compatible) && compatible != id) {
          device.compatibleIds.push_back("ACPI\\" + compatible);
          device.compatibleIds.push_back("*" + compatible);
        }
        own = false;
        at = end + 1;
      }
    }
    // The firmware's unique ID (_UID) ends the instance ID; without one, a
    // number made from the device's sysfs name.
    std::string uid = attribute("uid");
    device.instanceId = "ACPI\\" + id + "\\" + (IsUsableSerial(uid) ? uid : "4&" + InstanceHash(name) + "&0");

    const KnownAcpiDevice* known = nullptr;
    for (const auto& entry : kKnownDevices)
      if (entry.id == id) known = &entry;
    if (known) {
      device.setupClass = known->setupClass;
      device.description = std::string(known->description);
    } else {
      device.description = "Unknown device";
    }
    // Without a manufacturer the driver record of a device with a bound
    // driver would be incomplete; as for PCI, the standard one stands in.
    device.manufacturer = std::string(StandardManufacturer(device.setupClass));
    // An ACPI driver binds to the ACPI device itself (button, battery, ac);
    // others to the device it stands for (its physical node: a PNP or
    // platform device, or the PCI root bus).
    // Links are taken from the device's own folder (the bus entry links there).
    auto placed = ReadLinkAt(busFolder.fd(), name);
    const fs::path folder = placed ? (bus / *placed).lexically_normal() : bus / name;
    device.driver = scan.DriverOf(folder);
    if (!device.driver)
      if (auto physical = ReadLinkAt(busFolder.fd(), name + "/physical_node"))
        device.driver = scan.DriverOf((folder / *physical).lexically_normal());
    scan.Add(std::move(device));
  }
}

}  // namespace platform
