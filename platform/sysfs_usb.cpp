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
  // Only the class byte decides, except for 0xE0: subclass 1 with protocol 1 files under Bluetooth
  // and every other pair under Net. Unlisted codes give Unknown.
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
  // Classes not listed here, such as 0x0A or 0xEF, give "Unknown device". Callers use this only
  // when no product or interface string was found.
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

// Class, subclass and protocol held as parsed in 32 bits; callers cast each back to a byte.
struct ClassTriple {
  uint32_t cls = 0, sub = 0, protocol = 0;
};

// An attribute of the entry `name` below the bus folder.
std::optional<std::string> Attribute(int busFd, const std::string& name, std::string_view attribute) {
  // Reads the path name/attribute relative to the open bus folder's descriptor, e.g. "1-2" and
  // "idVendor" read "1-2/idVendor".
  return ReadSysfsAttributeAt(busFd, name + "/" + std::string(attribute));
}

// Empty when the attribute can't be read or ParseSysfsHex rejects it; digits is the expected field
// width, 2 for class bytes and 4 for IDs.
std::optional<uint32_t> HexAttribute(int busFd, const std::string& name, std::string_view attribute, unsigned digits) {
  auto text = Attribute(busFd, name, attribute);
  if (!text) return std::nullopt;
  return ParseSysfsHex(*text, digits);
}

std::string TextAttribute(int busFd, const std::string& name, std::string_view attribute) {
  auto text = Attribute(busFd, name, attribute);
  return text ? SysfsText(*text) : std::string();
}

// prefix picks the attribute family, e.g. "bDevice" reads bDeviceClass, bDeviceSubClass and
// bDeviceProtocol. All three must parse or the result is empty.
std::optional<ClassTriple> ReadTriple(int busFd, const std::string& name, std::string_view prefix) {
  std::string p(prefix);
  auto cls = HexAttribute(busFd, name, p + "Class", 2), sub = HexAttribute(busFd, name, p + "SubClass", 2),
       protocol = HexAttribute(busFd, name, p + "Protocol", 2);
  if (!cls || !sub || !protocol) return std::nullopt;
  return ClassTriple{*cls, *sub, *protocol};
}

// One entry of the bus folder as the kernel tells it, read on any thread: a
// device ("1-2", "usb1") or one of its interfaces ("1-2:1.0"). The device's
// uevent holds its IDs, class and bus in one read, an interface's its class
// and (in the module alias) its number; without one, the single attributes.
struct UsbEntry {
  // The folder name under the bus, e.g. "1-1.4", "usb2" or "1-1.4:1.0"; interfaces are grouped
  // under the part before ':'.
  std::string name;
  bool isInterface = false;
  // Set only when ReadEntry got every required value; ReadUsbDevices skips entries left false.
  bool valid = false;
  uint32_t vendor = 0, product = 0, revision = 0, busNumber = 0;  // a device's
  uint32_t number = 0;                                            // an interface's
  ClassTriple triple;
  std::string serial;  // a device's serial number
  std::string text;    // an interface's own string
  std::optional<std::string> driver;  // the uevent's driver ("" none); nothing: follow the driver link
};

// entry.name and isInterface must be set before the call. It writes only into entry, so separate
// entries can be read at the same time.
void ReadEntry(int busFd, UsbEntry& entry) {
  auto uevent = Attribute(busFd, entry.name, "uevent");
  // A readable uevent without a DRIVER line gives an empty string, meaning no driver. Only an
  // unreadable uevent leaves driver unset, so that the driver link is followed.
  if (uevent) entry.driver = std::string(UeventValue(*uevent, "DRIVER").value_or(""));
  if (entry.isInterface) {
    uint32_t triple[3];
    std::optional<uint32_t> number;
    // The uevent's class triple is kept only together with an interface number from MODALIAS. If
    // either is missing, both come from the bInterface* files.
    if (uevent && ParseUeventNumbers(UeventValue(*uevent, "INTERFACE"), 0, triple)) {
      // "usb:v046DpC52Bd1201dc00dsc00dp00ic03isc01ip01in00": the number ends it.
      std::string_view alias = UeventValue(*uevent, "MODALIAS").value_or("");
      // Checks that the two characters before the last two are "in", then parses the last two as
      // hex: "...ip01in00" gives interface 0.
      if (alias.size() > 4 && alias.substr(alias.size() - 4, 2) == "in")
        number = ParseSysfsHex(alias.substr(alias.size() - 2), 2);
    }
    if (number) {
      entry.number = *number;
      entry.triple = ClassTriple{triple[0], triple[1], triple[2]};
    } else {
      auto fileNumber = HexAttribute(busFd, entry.name, "bInterfaceNumber", 2);
      auto fileTriple = ReadTriple(busFd, entry.name, "bInterface");
      // Without both files the entry stays invalid and no node is made for this interface.
      if (!fileNumber || !fileTriple) return;
      entry.number = *fileNumber;
      entry.triple = *fileTriple;
    }
    entry.text = TextAttribute(busFd, entry.name, "interface");
    entry.valid = true;
    return;
  }
  uint32_t ids[3], triple[3];
  std::optional<uint32_t> busNumber;
  // PRODUCT and TYPE must both parse; a partial uevent falls back to reading every ID file.
  if (uevent && ParseUeventNumbers(UeventValue(*uevent, "PRODUCT"), 4, ids) &&
      ParseUeventNumbers(UeventValue(*uevent, "TYPE"), 0, triple)) {
    entry.vendor = ids[0], entry.product = ids[1], entry.revision = ids[2];
    entry.triple = ClassTriple{triple[0], triple[1], triple[2]};
    // BUSNUM is optional; when it is absent or unparsable, the busnum file is tried below.
    if (auto text = UeventValue(*uevent, "BUSNUM")) busNumber = ParseSysfsDecimal(*text);
  } else {
    auto vendor = HexAttribute(busFd, entry.name, "idVendor", 4), product = HexAttribute(busFd, entry.name, "idProduct", 4),
         revision = HexAttribute(busFd, entry.name, "bcdDevice", 4);
    auto fileTriple = ReadTriple(busFd, entry.name, "bDevice");
    if (!vendor || !product || !revision || !fileTriple) return;
    entry.vendor = *vendor, entry.product = *product, entry.revision = *revision;
    entry.triple = *fileTriple;
  }
  if (!busNumber) busNumber = ParseSysfsDecimal(TextAttribute(busFd, entry.name, "busnum"));
  // A bus number that neither source gives becomes 0 in the location.
  entry.busNumber = busNumber.value_or(0);
  entry.serial = TextAttribute(busFd, entry.name, "serial");
  entry.valid = true;
}

std::vector<std::string> ClassIds(const ClassTriple& t) {
  std::string base = "USB\\Class_" + UpperHex(t.cls, 2);
  return {base + "&SubClass_" + UpperHex(t.sub, 2) + "&Prot_" + UpperHex(t.protocol, 2),
          base + "&SubClass_" + UpperHex(t.sub, 2), base};
}

// The port a device hangs on: the last number of its sysfs name ("1-1.4" -> 4).
uint32_t PortOf(const std::string& name) {
  size_t cut = name.find_last_of("-.");
  return ParseSysfsDecimal(cut == std::string::npos ? "0" : name.substr(cut + 1)).value_or(0);
}

}  // namespace

// Makes one node per root hub and plain device, and one child node per interface of a composite
// device. It tells scan which node each interface belongs to. All entries are read first, then
// nodes are added in the order of the bus listing.
void ReadUsbDevices(LiveDeviceScan& scan) {
  const fs::path bus = scan.Path("sys/bus/usb/devices");
  OpenFolder busFolder(bus);
  // An unopenable bus folder yields no USB devices at all.
  if (busFolder.fd() < 0) return;
  std::vector<UsbEntry> entries;
  for (std::string& name : SortedEntries(bus)) {
    UsbEntry entry;
    // A ':' marks an interface such as "1-2:1.0"; devices and root hubs such as "1-2" or "usb1"
    // have none.
    entry.isInterface = name.find(':') != std::string::npos;
    entry.name = std::move(name);
    entries.push_back(std::move(entry));
  }
  const int busFd = busFolder.fd();
  // Each call writes only entries[i]. The vector is not resized afterwards, so the pointers taken
  // below stay valid.
  ForEachIndex(entries.size(), [&](size_t i) { ReadEntry(busFd, entries[i]); });
  scan.Reserve(entries.size());

  // The driver an entry's uevent names, else the one its link leads to.
  auto driverOf = [&](const UsbEntry& entry) {
    // An empty driver string from the uevent still goes to DriverNamed. Only an unread uevent
    // falls back to the sysfs driver link.
    return entry.driver ? scan.DriverNamed("usb", *entry.driver) : scan.DriverOf(bus / entry.name);
  };

  // Keyed by the device part of the name: "1-2:1.0" and "1-2:1.1" both file under "1-2", in the
  // order of entries.
  std::map<std::string, std::vector<const UsbEntry*>> interfaces;  // by device name
  for (const UsbEntry& entry : entries)
    if (entry.isInterface && entry.valid) interfaces[entry.name.substr(0, entry.name.find(':'))].push_back(&entry);

  for (const UsbEntry& entry : entries) {
    if (entry.isInterface || !entry.valid) continue;
    HardwareIdNames& names = scan.UsbNames();
    // The lookup below uses operator[], so a device without interfaces gets an empty list instead
    // of failing. The reference stays valid because std::map never moves its values.
    const std::string& name = entry.name;
    // A root hub's interfaces are named after its bus: usb1 has 1-0:1.0.
    const std::vector<const UsbEntry*>& functions =
        interfaces[name.rfind("usb", 0) == 0 ? name.substr(3) + "-0" : name];
    const auto vid = static_cast<uint16_t>(entry.vendor), pid = static_cast<uint16_t>(entry.product);
    const ClassTriple& triple = entry.triple;

    const std::string vidPid = "USB\\VID_" + UpperHex(entry.vendor, 4) + "&PID_" + UpperHex(entry.product, 4);
    const std::string rev = "&REV_" + UpperHex(entry.revision, 4);
    // Manufacturer order is the vendor name from names, then the device's manufacturer string,
    // then a fixed host-controller text; composite children inherit it.
    std::string manufacturer = SysfsText(names.Vendor(vid).value_or(""));
    if (manufacturer.empty()) manufacturer = TextAttribute(busFd, name, "manufacturer");
    if (manufacturer.empty()) manufacturer = "(Standard USB Host Controller)";
    // Hashes the text before the last '-' or '.': "1-1.4" gives "1-1", "1-2" gives "1", and "usb1"
    // is hashed whole.
    std::string parentHash = InstanceHash(name.substr(0, name.find_last_of("-.") == std::string::npos
                                                             ? name.size()
                                                             : name.find_last_of("-.")));

    LiveDevice device;
    device.manufacturer = manufacturer;
    // For "1-1.4" on bus 1 this gives Port_#0004.Hub_#0001. Root hubs get port 0, since their name
    // has no '-' or '.'.
    device.location = "Port_#" + UpperHex(PortOf(name), 4) + ".Hub_#" + UpperHex(entry.busNumber, 4);

    if (name.rfind("usb", 0) == 0) {
      // A root hub: named after the USB version it serves.
      std::string version = TextAttribute(busFd, name, "version");
      // Chosen by the first character of the version attribute: "3.00" gives ROOT_HUB30 and "2.00"
      // ROOT_HUB20. Anything else, including an unread version, gives ROOT_HUB.
      std::string hub = version.rfind("3", 0) == 0 ? "USB\\ROOT_HUB30" : version.rfind("2", 0) == 0 ? "USB\\ROOT_HUB20"
                                                                                                 : "USB\\ROOT_HUB";
      // Three IDs from most to least specific; unlike other devices, these use "&VID" and "&PID"
      // without an underscore.
      device.hardwareIds = {hub + "&VID" + UpperHex(entry.vendor, 4) + "&PID" + UpperHex(entry.product, 4) + "&REV" +
                                UpperHex(entry.revision, 4),
                            hub + "&VID" + UpperHex(entry.vendor, 4) + "&PID" + UpperHex(entry.product, 4), hub};
      device.instanceId = hub + "\\4&" + InstanceHash(name) + "&0";
      device.description = hub == "USB\\ROOT_HUB30" ? "USB Root Hub (USB 3.0)" : "USB Root Hub";
      device.setupClass = u"USB";
      // The hub takes its driver from its first interface and has none without one. Root hubs get
      // no compatible IDs and place no interfaces.
      if (!functions.empty()) device.driver = driverOf(*functions.front());
      scan.Add(std::move(device));
      continue;
    }

    device.hardwareIds = {vidPid + rev, vidPid};
    const std::string& serial = entry.serial;
    // Joins the parent hash with the decimal port, e.g. ...\5&<hash of "1-1">&0&4 for "1-1.4".
    std::string placed = vidPid + "\\5&" + parentHash + "&0&" + std::to_string(PortOf(name));
    // The serial form is used only when IsUsableSerial accepts the serial and scan.IsFree accepts
    // that ID; otherwise the placement form is used.
    device.instanceId = IsUsableSerial(serial) && scan.IsFree(vidPid + "\\" + serial) ? vidPid + "\\" + serial
                                                                                      : placed;
    // Composite only with two or more interfaces and a device class of 0x00 or 0xEF. Any other
    // device keeps all its interfaces on the one node below.
    const bool composite = functions.size() > 1 && (triple.cls == 0x00 || triple.cls == 0xEF);
    if (composite) {
      std::string devClass = "USB\\DevClass_" + UpperHex(triple.cls, 2);
      device.compatibleIds = {devClass + "&SubClass_" + UpperHex(triple.sub, 2) + "&Prot_" +
                                  UpperHex(triple.protocol, 2),
                              devClass + "&SubClass_" + UpperHex(triple.sub, 2), devClass, "USB\\COMPOSITE"};
      device.description = "USB Composite Device";
      device.setupClass = u"USB";
      device.driver = driverOf(entry);
      // Copied before the move into scan.Add, because each child's instance ID hashes it.
      const std::string parentId = device.instanceId;
      scan.Add(std::move(device));
      for (const UsbEntry* function : functions) {
        LiveDevice child;
        // Interface 1 gives "&MI_01", so its hardware IDs end in "&REV_xxxx&MI_01" and "&MI_01".
        const std::string mi = "&MI_" + UpperHex(function->number, 2);
        child.hardwareIds = {vidPid + rev + mi, vidPid + mi};
        child.compatibleIds = ClassIds(function->triple);
        // For interface 1 this ends in \6&<hash of parent ID>&0&0001, and the location below is
        // 0000.0001.
        child.instanceId = vidPid + mi + "\\6&" + InstanceHash(parentId) + "&0&" + UpperHex(function->number, 4);
        auto cls = static_cast<uint8_t>(function->triple.cls);
        child.description = function->text.empty() ? std::string(UsbGenericName(cls)) : function->text;
        child.manufacturer = manufacturer;
        child.setupClass = UsbSetupClass(cls, static_cast<uint8_t>(function->triple.sub),
                                         static_cast<uint8_t>(function->triple.protocol));
        child.location = "0000." + UpperHex(function->number, 4);
        child.driver = driverOf(*function);
        // Copied because child is moved into Add. The function is placed only when Add reports
        // success, together with the device's revision and the interface number.
        std::string childId = child.instanceId;
        if (scan.Add(std::move(child)))
          scan.PlaceUsbFunction(function->name, {std::move(childId), static_cast<uint16_t>(entry.revision),
                                                 static_cast<uint8_t>(function->number)});
      }
      continue;
    }

    // One function: the device node carries it, with the class of its only
    // interface when the device leaves the class to its interfaces.
    ClassTriple effective = triple;
    // Class 0 leaves the class to the interfaces, so the first interface's triple is used; with no
    // interfaces the zero triple stays.
    if (effective.cls == 0 && !functions.empty()) effective = functions.front()->triple;
    device.compatibleIds = ClassIds(effective);
    auto cls = static_cast<uint8_t>(effective.cls);
    device.setupClass = UsbSetupClass(cls, static_cast<uint8_t>(effective.sub), static_cast<uint8_t>(effective.protocol));
    // The name usb.ids knows, else the device's product string, else the class's.
    if (auto known = names.Device(vid, pid)) {
      device.description = SysfsText(*known);
    } else {
      device.description = TextAttribute(busFd, name, "product");
      if (device.description.empty()) device.description = std::string(UsbGenericName(cls));
    }
    // As with a root hub, the driver comes from the first interface, not from the device entry.
    if (!functions.empty()) device.driver = driverOf(*functions.front());
    std::string deviceId = device.instanceId;
    // Every interface is placed on this one node, with no interface number.
    if (scan.Add(std::move(device)))
      for (const UsbEntry* function : functions)
        scan.PlaceUsbFunction(function->name, {deviceId, static_cast<uint16_t>(entry.revision), std::nullopt});
  }
}

}  // namespace platform
