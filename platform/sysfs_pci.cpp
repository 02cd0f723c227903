// PCI devices of the live device source, from /sys/bus/pci/devices/*: the
// platform's hardware and compatible IDs, an instance ID built from the slot,
// the setup class of the class code, names from pci.ids.
#include "platform/live_device_scan.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// The setup class the platform files a PCI class code under.
std::u16string_view PciSetupClass(uint8_t base, uint8_t sub) {
  switch (base) {
    case 0x00: return sub == 0x01 ? u"Display" : u"Unknown";
    case 0x01:
      switch (sub) {
        case 0x01: case 0x05: case 0x06: return u"hdc";  // IDE, ATA, SATA
        case 0x02: return u"fdc";
        default: return u"SCSIAdapter";  // SCSI, RAID, SAS, NVMe and others
      }
    case 0x02: return u"Net";
    case 0x03: return u"Display";
    case 0x04: return sub == 0x03 ? u"System" : u"MEDIA";  // the HD audio controller is a system device
    case 0x05: case 0x06: case 0x08: case 0x0A: case 0x0E: case 0x10: case 0x11: return u"System";
    case 0x07:
      if (sub == 0x00 || sub == 0x01) return u"Ports";
      return sub == 0x03 ? u"Modem" : u"System";
    case 0x09: return sub == 0x00 ? u"Keyboard" : sub == 0x02 ? u"Mouse" : u"HIDClass";
    case 0x0B: return u"Processor";
    case 0x0C:
      switch (sub) {
        case 0x00: return u"1394";
        case 0x03: return u"USB";
        case 0x04: return u"SCSIAdapter";
        default: return u"System";
      }
    case 0x0D: return sub == 0x11 ? u"Bluetooth" : u"Net";
    default: return u"Unknown";
  }
}

struct PciIds {
  uint32_t vendor = 0, device = 0, subVendor = 0, subDevice = 0, classCode = 0, revision = 0;
};

// A device's attribute: "PLACE/NAME" below an open folder (the bus folder with
// the slot's name, or sys/ with the device folder's own path).
struct DeviceAttributes {
  int folderFd;
  std::string place;
  std::optional<std::string> Read(std::string_view name) const {
    return ReadSysfsAttributeAt(folderFd, place + "/" + std::string(name));
  }
};

std::optional<uint32_t> HexAttribute(const DeviceAttributes& folder, std::string_view name, unsigned digits) {
  auto text = folder.Read(name);
  if (!text) return std::nullopt;
  return ParseSysfsHex(*text, digits);
}

// "VVVV:DDDD" of a uevent line.
bool IdPair(std::optional<std::string_view> text, uint32_t& first, uint32_t& second) {
  if (!text || text->size() != 9 || (*text)[4] != ':') return false;
  auto a = ParseSysfsHex(text->substr(0, 4), 4), b = ParseSysfsHex(text->substr(5), 4);
  if (!a || !b) return false;
  first = *a, second = *b;
  return true;
}

// The IDs of a device; nothing when vendor, device or class can't be read.
// The device's uevent holds all but the revision in one read; without it the
// single attributes are read. Missing subsystem or revision attributes read as
// 0, as the configuration space of a device without them holds. `driver` gets
// the bound driver's name the uevent gives.
std::optional<PciIds> ReadIds(const DeviceAttributes& folder, std::string& driver) {
  PciIds ids;
  if (auto uevent = folder.Read("uevent")) {
    auto classCode = UeventValue(*uevent, "PCI_CLASS");
    auto parsed = classCode ? ParseSysfsHex(*classCode, 6) : std::nullopt;
    if (parsed && IdPair(UeventValue(*uevent, "PCI_ID"), ids.vendor, ids.device) &&
        IdPair(UeventValue(*uevent, "PCI_SUBSYS_ID"), ids.subVendor, ids.subDevice) && ids.vendor != 0xFFFF) {
      ids.classCode = *parsed;
      ids.revision = HexAttribute(folder, "revision", 2).value_or(0);
      driver = std::string(UeventValue(*uevent, "DRIVER").value_or(""));
      return ids;
    }
  }
  auto vendor = HexAttribute(folder, "vendor", 4), device = HexAttribute(folder, "device", 4),
       classCode = HexAttribute(folder, "class", 6);
  if (!vendor || !device || !classCode || *vendor == 0xFFFF) return std::nullopt;
  ids.vendor = *vendor;
  ids.device = *device;
  ids.classCode = *classCode;
  ids.subVendor = HexAttribute(folder, "subsystem_vendor", 4).value_or(0);
  ids.subDevice = HexAttribute(folder, "subsystem_device", 4).value_or(0);
  ids.revision = HexAttribute(folder, "revision", 2).value_or(0);
  driver = "\n";  // not told: follow the driver link
  return ids;
}

// "DDDD:BB:DD.F" into its numbers.
bool ParseSlot(const std::string& slot, uint32_t& domain, uint32_t& bus, uint32_t& device, uint32_t& function) {
  if (slot.size() != 12 || slot[4] != ':' || slot[7] != ':' || slot[10] != '.') return false;
  auto d = ParseSysfsHex(slot.substr(0, 4), 4), b = ParseSysfsHex(slot.substr(5, 2), 2),
       s = ParseSysfsHex(slot.substr(8, 2), 2), f = ParseSysfsHex(slot.substr(11, 1), 1);
  if (!d || !b || !s || !f || *s > 0x1F || *f > 7) return false;
  domain = *d, bus = *b, device = *s, function = *f;
  return true;
}

// What the kernel tells of one slot, read on any thread.
struct PciSlot {
  std::string name;  // "0000:00:1f.3"
  uint32_t domain = 0, bus = 0, device = 0, function = 0;
  std::optional<PciIds> ids;
  std::string driverName;  // from the uevent; "\n": not told, follow the driver link
  std::string parent;      // the bridges above the slot, as its place in the tree names them
  int depth = 3;
  // Found on the scan's thread: the names and the bound driver.
  std::string_view description, manufacturer;
  std::optional<BoundDriver> driver;
  std::string instanceId;  // the record's, kept for the devices below the slot
};

void ReadSlot(int busFd, int sysFd, PciSlot& slot) {
  // "../../../devices/pci0000:00/0000:00:1c.0/0000:02:00.0": where the
  // device's folder is; its files are opened there, below sys/, which spares
  // the kernel following the link for each of them.
  auto placed = ReadLinkAt(busFd, slot.name);
  constexpr std::string_view kFromBus = "../../../devices/";
  DeviceAttributes attributes{busFd, slot.name};
  if (placed && placed->rfind(kFromBus, 0) == 0 && placed->find("/..", kFromBus.size() - 1) == std::string::npos &&
      sysFd >= 0)
    attributes = DeviceAttributes{sysFd, placed->substr(kFromBus.size() - std::string_view("devices/").size())};
  slot.ids = ReadIds(attributes, slot.driverName);
  if (!slot.ids) return;
  slot.parent = "pci" + UpperHex(slot.domain, 4) + ":" + UpperHex(slot.bus, 2);
  // The parent from "devices/" on, one level deeper for each bridge.
  if (placed) {
    size_t from = placed->find("devices/");
    size_t to = placed->rfind('/');
    if (from != std::string::npos && to != std::string::npos && to > from) {
      slot.parent = placed->substr(from, to - from);
      slot.depth = 2;
      for (size_t at = slot.parent.find('/'); at != std::string::npos; at = slot.parent.find('/', at + 1))
        ++slot.depth;
    }
  }
}

void AppendHex(std::string& out, uint32_t value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xF];
}

// The device of a slot whose IDs, names and driver are known.
LiveDevice MakeRecord(const PciSlot& slot) {
  const PciIds& ids = *slot.ids;
  std::string ven = "PCI\\VEN_";
  AppendHex(ven, ids.vendor, 4);
  std::string venDev = ven + "&DEV_";
  AppendHex(venDev, ids.device, 4);
  std::string subsys = "&SUBSYS_";
  AppendHex(subsys, ids.subDevice, 4);
  AppendHex(subsys, ids.subVendor, 4);
  std::string rev = "&REV_";
  AppendHex(rev, ids.revision, 2);
  std::string cc6 = "CC_";
  AppendHex(cc6, ids.classCode, 6);
  std::string cc4 = "CC_";
  AppendHex(cc4, ids.classCode >> 8, 4);

  LiveDevice device;
  device.hardwareIds = {venDev + subsys + rev, venDev + subsys, venDev + "&" + cc6, venDev + "&" + cc4};
  device.compatibleIds = {venDev + rev, venDev, ven + "&" + cc6, ven + "&" + cc4, ven, "PCI\\" + cc6,
                          "PCI\\" + cc4};
  device.instanceId = device.hardwareIds.front() + "\\" + std::to_string(slot.depth) + "&" +
                      InstanceHash(slot.parent) + "&0&";
  AppendHex(device.instanceId, slot.device << 3 | slot.function, 2);
  device.setupClass = PciSetupClass(static_cast<uint8_t>(ids.classCode >> 16), static_cast<uint8_t>(ids.classCode >> 8));
  device.description = SysfsText(slot.description);
  device.manufacturer = SysfsText(slot.manufacturer);
  device.location = "PCI bus " + std::to_string(slot.bus) + ", device " + std::to_string(slot.device) +
                    ", function " + std::to_string(slot.function);
  device.driver = slot.driver;
  return device;
}

}  // namespace

void ReadPciDevices(LiveDeviceScan& scan) {
  const fs::path bus = scan.Path("sys/bus/pci/devices");
  OpenFolder busFolder(bus);
  if (busFolder.fd() < 0) return;
  std::vector<PciSlot> slots;
  for (std::string& name : SortedEntries(bus)) {
    PciSlot slot;
    if (!ParseSlot(name, slot.domain, slot.bus, slot.device, slot.function)) continue;
    slot.name = std::move(name);
    slots.push_back(std::move(slot));
  }
  OpenFolder sysFolder(scan.Path("sys"));
  ForEachIndex(slots.size(), [&](size_t i) { ReadSlot(busFolder.fd(), sysFolder.fd(), slots[i]); });
  scan.Reserve(slots.size());

  for (PciSlot& slot : slots) {
    if (!slot.ids) continue;
    HardwareIdNames& names = scan.PciNames();
    const PciIds& ids = *slot.ids;
    const auto vendor = static_cast<uint16_t>(ids.vendor), product = static_cast<uint16_t>(ids.device);
    std::optional<std::string_view> name = names.Subsystem(vendor, product, static_cast<uint16_t>(ids.subVendor),
                                                           static_cast<uint16_t>(ids.subDevice));
    if (!name) name = names.Device(vendor, product);
    if (!name) name = names.ClassName(static_cast<uint8_t>(ids.classCode >> 16), static_cast<uint8_t>(ids.classCode >> 8),
                                      static_cast<uint8_t>(ids.classCode));
    slot.description = name.value_or("PCI Device");
    slot.manufacturer = names.Vendor(vendor).value_or("(Standard system devices)");
    slot.driver =
        slot.driverName == "\n" ? scan.DriverOf(bus / slot.name) : scan.DriverNamed("pci", slot.driverName);
  }

  std::vector<LiveDeviceScan::PreparedDevice> records(slots.size());
  ForEachIndex(slots.size(), [&](size_t i) {
    if (!slots[i].ids) return;
    LiveDevice device = MakeRecord(slots[i]);
    slots[i].instanceId = device.instanceId;
    records[i] = scan.Prepare(std::move(device));
  });
  for (size_t i = 0; i < slots.size(); ++i)
    if (slots[i].ids && scan.Add(std::move(records[i])))
      scan.PlacePci(std::move(slots[i].name), std::move(slots[i].instanceId));
}

}  // namespace platform
