// USB devices and interfaces of the live device source, from
// /sys/bus/usb/devices/*: root hubs, single-function devices, and composite
// devices with one node per interface, in the platform's ID forms.
#include <map>

#include "platform/live_device_scan.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// The setup class the platform files a USB class code under.
std::u16string_view UsbSetupClass(uint8_t cls, uint8_t sub, uint8_t protocol) {
  switch (cls) {
    case 0x01: case 0x10: return u"MEDIA";
    case 0x02: case 0x0A: return u"Ports";
    case 0x03: return u"HIDClass";
    case 0x06: case 0x0E: return u"Image";
    case 0x00: case 0x07: case 0x08: case 0x09: case 0xEF: return u"USB";
    case 0x0B: return u"SmartCardReader";
    case 0xE0: return sub == 0x01 && protocol == 0x01 ? u"Bluetooth" : u"Net";
    default: return u"Unknown";
  }
}

// The platform's generic name of a function of that class.
std::string_view UsbGenericName(uint8_t cls) {
  switch (cls) {
    case 0x01: return "USB Audio Device";
    case 0x02: return "USB Serial Device";
    case 0x03: return "USB Input Device";
    case 0x06: return "USB Imaging Device";
    case 0x07: return "USB Printing Support";
    case 0x08: return "USB Mass Storage Device";
    case 0x09: return "Generic USB Hub";
    case 0x0E: return "USB Video Device";
    default: return "Unknown device";
  }
}

struct ClassTriple {
  uint32_t cls = 0, sub = 0, protocol = 0;
};

std::optional<uint32_t> HexAttribute(const fs::path& folder, std::string_view name, unsigned digits) {
  auto text = ReadSysfsAttribute(folder, name);
  if (!text) return std::nullopt;
  return ParseSysfsHex(*text, digits);
}

std::string TextAttribute(const fs::path& folder, std::string_view name) {
  auto text = ReadSysfsAttribute(folder, name);
  return text ? SysfsText(*text) : std::string();
}

std::optional<ClassTriple> ReadTriple(const fs::path& folder, std::string_view prefix) {
  std::string p(prefix);
  auto cls = HexAttribute(folder, p + "Class", 2), sub = HexAttribute(folder, p + "SubClass", 2),
       protocol = HexAttribute(folder, p + "Protocol", 2);
  if (!cls || !sub || !protocol) return std::nullopt;
  return ClassTriple{*cls, *sub, *protocol};
}

std::vector<std::string> ClassIds(const ClassTriple& t) {
  std::string base = "USB\\Class_" + UpperHex(t.cls, 2);
  return {base + "&SubClass_" + UpperHex(t.sub, 2) + "&Prot_" + UpperHex(t.protocol, 2),
          base + "&SubClass_" + UpperHex(t.sub, 2), base};
}

struct Interface {
  std::string name;  // sysfs name "1-1:1.0"
  uint32_t number = 0;
  ClassTriple triple;
};

// The port a device hangs on: the last number of its sysfs name ("1-1.4" -> 4).
uint32_t PortOf(const std::string& name) {
  size_t cut = name.find_last_of("-.");
  return ParseSysfsDecimal(cut == std::string::npos ? "0" : name.substr(cut + 1)).value_or(0);
}

std::string Describe(LiveDeviceScan& scan, uint16_t vendor, uint16_t product, const std::string& reported,
                     uint8_t cls) {
  if (auto known = scan.UsbNames().Device(vendor, product)) return SysfsText(*known);
  if (!reported.empty()) return reported;
  return std::string(UsbGenericName(cls));
}

}  // namespace

void ReadUsbDevices(LiveDeviceScan& scan) {
  const fs::path bus = scan.Path("sys/bus/usb/devices");
  std::vector<std::string> entries = SortedEntries(bus);
  std::map<std::string, std::vector<Interface>> interfaces;  // by device name
  for (const auto& name : entries) {
    size_t colon = name.find(':');
    if (colon == std::string::npos) continue;
    Interface entry;
    entry.name = name;
    auto number = HexAttribute(bus / name, "bInterfaceNumber", 2);
    auto triple = ReadTriple(bus / name, "bInterface");
    if (!number || !triple) continue;
    entry.number = *number;
    entry.triple = *triple;
    interfaces[name.substr(0, colon)].push_back(entry);
  }

  for (const auto& name : entries) {
    if (name.find(':') != std::string::npos) continue;
    const fs::path folder = bus / name;
    auto vendor = HexAttribute(folder, "idVendor", 4), product = HexAttribute(folder, "idProduct", 4),
         revision = HexAttribute(folder, "bcdDevice", 4);
    auto triple = ReadTriple(folder, "bDevice");
    if (!vendor || !product || !revision || !triple) continue;
    // A root hub's interfaces are named after its bus: usb1 has 1-0:1.0.
    const std::vector<Interface>& functions =
        interfaces[name.rfind("usb", 0) == 0 ? name.substr(3) + "-0" : name];
    HardwareIdNames& names = scan.UsbNames();
    const auto vid = static_cast<uint16_t>(*vendor), pid = static_cast<uint16_t>(*product);

    const std::string vidPid = "USB\\VID_" + UpperHex(*vendor, 4) + "&PID_" + UpperHex(*product, 4);
    const std::string rev = "&REV_" + UpperHex(*revision, 4);
    std::string manufacturer = SysfsText(names.Vendor(vid).value_or(""));
    if (manufacturer.empty()) manufacturer = TextAttribute(folder, "manufacturer");
    if (manufacturer.empty()) manufacturer = "(Standard USB Host Controller)";
    std::string parentHash = InstanceHash(name.substr(0, name.find_last_of("-.") == std::string::npos
                                                             ? name.size()
                                                             : name.find_last_of("-.")));

    LiveDevice device;
    device.manufacturer = manufacturer;
    device.location = "Port_#" + UpperHex(PortOf(name), 4) + ".Hub_#" + UpperHex(
        ParseSysfsDecimal(TextAttribute(folder, "busnum")).value_or(0), 4);

    if (name.rfind("usb", 0) == 0) {
      // A root hub: named after the USB version it serves.
      std::string version = TextAttribute(folder, "version");
      std::string hub = version.rfind("3", 0) == 0 ? "USB\\ROOT_HUB30" : version.rfind("2", 0) == 0 ? "USB\\ROOT_HUB20"
                                                                                                 : "USB\\ROOT_HUB";
      device.hardwareIds = {hub + "&VID" + UpperHex(*vendor, 4) + "&PID" + UpperHex(*product, 4) + "&REV" +
                                UpperHex(*revision, 4),
                            hub + "&VID" + UpperHex(*vendor, 4) + "&PID" + UpperHex(*product, 4), hub};
      device.instanceId = hub + "\\4&" + InstanceHash(name) + "&0";
      device.description = hub == "USB\\ROOT_HUB30" ? "USB Root Hub (USB 3.0)" : "USB Root Hub";
      device.setupClass = u"USB";
      if (!functions.empty()) device.driver = scan.DriverOf(bus / functions.front().name);
      scan.Add(std::move(device));
      continue;
    }

    device.hardwareIds = {vidPid + rev, vidPid};
    std::string serial = TextAttribute(folder, "serial");
    std::string placed = vidPid + "\\5&" + parentHash + "&0&" + std::to_string(PortOf(name));
    device.instanceId = IsUsableSerial(serial) && scan.IsFree(vidPid + "\\" + serial) ? vidPid + "\\" + serial
                                                                                      : placed;
    const bool composite = functions.size() > 1 && (triple->cls == 0x00 || triple->cls == 0xEF);
    if (composite) {
      std::string devClass = "USB\\DevClass_" + UpperHex(triple->cls, 2);
      device.compatibleIds = {devClass + "&SubClass_" + UpperHex(triple->sub, 2) + "&Prot_" +
                                  UpperHex(triple->protocol, 2),
                              devClass + "&SubClass_" + UpperHex(triple->sub, 2), devClass, "USB\\COMPOSITE"};
      device.description = "USB Composite Device";
      device.setupClass = u"USB";
      device.driver = scan.DriverOf(folder);
      const std::string parentId = device.instanceId;
      scan.Add(std::move(device));
      for (const Interface& function : functions) {
        LiveDevice child;
        const std::string mi = "&MI_" + UpperHex(function.number, 2);
        child.hardwareIds = {vidPid + rev + mi, vidPid + mi};
        child.compatibleIds = ClassIds(function.triple);
        child.instanceId = vidPid + mi + "\\6&" + InstanceHash(parentId) + "&0&" + UpperHex(function.number, 4);
        auto cls = static_cast<uint8_t>(function.triple.cls);
        std::string reported = TextAttribute(bus / function.name, "interface");
        child.description = reported.empty() ? std::string(UsbGenericName(cls)) : reported;
        child.manufacturer = manufacturer;
        child.setupClass = UsbSetupClass(cls, static_cast<uint8_t>(function.triple.sub),
                                         static_cast<uint8_t>(function.triple.protocol));
        child.location = "0000." + UpperHex(function.number, 4);
        child.driver = scan.DriverOf(bus / function.name);
        scan.Add(std::move(child));
      }
      continue;
    }

    // One function: the device node carries it, with the class of its only
    // interface when the device leaves the class to its interfaces.
    ClassTriple effective = *triple;
    if (effective.cls == 0 && !functions.empty()) effective = functions.front().triple;
    device.compatibleIds = ClassIds(effective);
    auto cls = static_cast<uint8_t>(effective.cls);
    device.setupClass = UsbSetupClass(cls, static_cast<uint8_t>(effective.sub), static_cast<uint8_t>(effective.protocol));
    device.description = Describe(scan, vid, pid, TextAttribute(folder, "product"), cls);
    if (!functions.empty()) device.driver = scan.DriverOf(bus / functions.front().name);
    scan.Add(std::move(device));
  }
}

}  // namespace platform
